/*
 * Lets another thread break a blocking connection. Trip records the abort and shuts down this
 * object's own duplicate of the attached socket, so blocked reads and writes return. A mutex
 * guards both the flag and the descriptor.
 */
#include "ConnectionAbort.h"

#include <sys/socket.h>
#include <unistd.h>

CConnectionAbort::~CConnectionAbort()
{
    Detach();
}

void CConnectionAbort::Trip()
{
    QMutexLocker lock(&m_mutex);
    m_bTripped = true;
    if (m_nSocket >= 0)
        ::shutdown(m_nSocket, SHUT_RDWR);
}

bool CConnectionAbort::IsTripped() const
{
    QMutexLocker lock(&m_mutex);
    return m_bTripped;
}

void CConnectionAbort::Reset()
{
    QMutexLocker lock(&m_mutex);
    m_bTripped = false;
}

void CConnectionAbort::Attach(qintptr nSocket)
{
    QMutexLocker lock(&m_mutex);
    if (m_nSocket >= 0)
        ::close(m_nSocket);
    // The duplicate stays valid after the owner closes its descriptor. Shutting it down still
    // reaches the shared socket. A socket attached after Trip is shut down at once.
    m_nSocket = nSocket >= 0 ? ::dup(int(nSocket)) : -1;
    if (m_bTripped && m_nSocket >= 0)
        ::shutdown(m_nSocket, SHUT_RDWR);
}

void CConnectionAbort::Detach()
{
    QMutexLocker lock(&m_mutex);
    if (m_nSocket >= 0)
        ::close(m_nSocket);
    m_nSocket = -1;
}
