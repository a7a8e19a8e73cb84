/*
 * Runs one background thread at a time, joining the earlier one before a new start and on
 * destruction.
 */
#include "DialogWorker.h"

CDialogWorker::~CDialogWorker()
{
    Wait();
}

void CDialogWorker::Start(std::function<void()> fnWork)
{
    Wait();
    m_thread = std::thread(std::move(fnWork));
}

void CDialogWorker::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
