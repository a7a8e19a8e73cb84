#pragma once
// The thread on which reads ahead run (see MessageReadAhead.h): one for the
// process, started at its first use and ended when the program ends, so a
// folder run does not pay for starting and ending a thread of its own. Jobs
// run one after the other, in the order they were posted.
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CReadAheadThread
{
public:
    static CReadAheadThread& Instance();
    ~CReadAheadThread();
    CReadAheadThread(const CReadAheadThread&) = delete;
    CReadAheadThread& operator=(const CReadAheadThread&) = delete;

    // The thread, to move the objects a job uses to it.
    QThread* Thread() const { return m_pThread.get(); }
    void Post(std::function<void()> fnJob);

private:
    CReadAheadThread();
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::function<void()>> m_jobs;
    bool m_bQuit = false;
    std::unique_ptr<QThread> m_pThread;
};
