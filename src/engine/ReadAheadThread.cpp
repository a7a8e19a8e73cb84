/*
 * Runs posted jobs one at a time, in posting order, on a single thread that starts with the
 * process-wide instance. The destructor sets the quit flag under the mutex and waits for that
 * thread to end.
 */
#include "ReadAheadThread.h"

CReadAheadThread& CReadAheadThread::Instance()
{
    static CReadAheadThread thread;
    return thread;
}

CReadAheadThread::CReadAheadThread() : m_pThread(QThread::create([this] { Run(); }))
{
    m_pThread->start();
}

CReadAheadThread::~CReadAheadThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_condition.notify_all();
    m_pThread->wait();
}

void CReadAheadThread::Post(std::function<void()> fnJob)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(fnJob));
    }
    m_condition.notify_all();
}

void CReadAheadThread::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_condition.wait(lock, [this] { return m_bQuit || !m_jobs.empty(); });
        // Quit ends the loop only once the queue is empty, so jobs already posted still run first.
        if (m_jobs.empty())
            return;
        const std::function<void()> fnJob = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        fnJob();
        lock.lock();
    }
}
