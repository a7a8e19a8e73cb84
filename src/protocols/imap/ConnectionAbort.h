#pragma once
// Lets another thread close a connection that a worker is blocked on. The
// connection attaches its socket once connected; Trip() shuts the socket
// down, so that a blocked read or write returns at once, and a socket
// attached after Trip() is shut down as it attaches. The switch keeps its
// own duplicate of the socket descriptor, so it never touches a descriptor
// number the system has handed to something else.
#include <QMutex>
#include <QtGlobal>

class CConnectionAbort
{
public:
    CConnectionAbort() = default;
    ~CConnectionAbort();
    CConnectionAbort(const CConnectionAbort&) = delete;
    CConnectionAbort& operator=(const CConnectionAbort&) = delete;

    // Any thread.
    void Trip();
    bool IsTripped() const;
    // Makes the switch usable for the next connection.
    void Reset();

    // The connection's thread: the socket now in use, and its end.
    void Attach(qintptr nSocket);
    void Detach();

private:
    mutable QMutex m_mutex;
    int m_nSocket = -1; // our duplicate
    bool m_bTripped = false;
};
