/*
 * Checks the cross-thread call helpers. A send from another thread runs the function on the
 * receiver's thread and returns only after it has run. A send on the receiver's own thread runs at
 * once, and a post is queued until events are processed, even on the same thread.
 */
#include "ThreadCall.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

TEST(ThreadCall, SendFromAWorkerRunsOnTheReceiversThreadAndWaits)
{
    QObject receiver;
    QThread* pReceiverThread = nullptr;
    bool bDoneWhenSendReturned = false;
    QThread* pWorker = QThread::create([&] {
        bool bDone = false;
        SendToThread(&receiver, [&] {
            pReceiverThread = QThread::currentThread();
            bDone = true;
        });
        bDoneWhenSendReturned = bDone;
    });
    bool bFinished = false;
    QObject::connect(pWorker, &QThread::finished, [&] { bFinished = true; });
    pWorker->start();
    // The receiver lives on this thread, so this thread must keep handling events while the
    // worker's send waits for the function to run.
    while (!bFinished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pWorker->wait();
    delete pWorker;
    EXPECT_EQ(pReceiverThread, receiver.thread());
    EXPECT_TRUE(bDoneWhenSendReturned);
}

TEST(ThreadCall, SendOnTheReceiversOwnThreadRunsDirectly)
{
    QObject receiver;
    bool bRan = false;
    SendToThread(&receiver, [&] { bRan = true; });
    EXPECT_TRUE(bRan);
}

TEST(ThreadCall, PostIsQueuedEvenOnTheSameThread)
{
    QObject receiver;
    bool bRan = false;
    PostToThread(&receiver, [&] { bRan = true; });
    EXPECT_FALSE(bRan);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bRan);
}
