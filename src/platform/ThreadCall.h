#pragma once
// Calls from a worker thread into the object (normally a dialog) that owns it.
// SendToThread waits until the receiver's thread has run the function
// (a "sent" message); PostToThread queues it and returns (a "posted" one).
// SendToThread runs the function directly when already on the receiver's
// thread; a posted call always goes through the receiver's event loop.
#include <QObject>
#include <functional>

void SendToThread(QObject* pReceiver, const std::function<void()>& fn);
void PostToThread(QObject* pReceiver, const std::function<void()>& fn);
