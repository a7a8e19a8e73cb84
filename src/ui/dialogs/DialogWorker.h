#pragma once
// The one worker thread of a dialog. Start waits for the previous worker
// first; the destructor waits for the running one. A worker never touches a
// widget: it hands its results to the dialog's thread (ThreadCall.h).
#include <functional>
#include <thread>

class CDialogWorker
{
public:
    CDialogWorker() = default;
    ~CDialogWorker();
    CDialogWorker(const CDialogWorker&) = delete;
    CDialogWorker& operator=(const CDialogWorker&) = delete;

    void Start(std::function<void()> fnWork);
    // Returns once the worker, if any, has ended.
    void Wait();

private:
    std::thread m_thread;
};
