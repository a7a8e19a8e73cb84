#include "ThreadCall.h"

#include <QThread>

void SendToThread(QObject* pReceiver, const std::function<void()>& fn)
{
    // A blocking queued call onto the caller's own thread would never return.
    if (QThread::currentThread() == pReceiver->thread())
        fn();
    else
        QMetaObject::invokeMethod(pReceiver, fn, Qt::BlockingQueuedConnection);
}

void PostToThread(QObject* pReceiver, const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(pReceiver, fn, Qt::QueuedConnection);
}
