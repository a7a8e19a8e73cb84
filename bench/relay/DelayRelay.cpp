#include "DelayRelay.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <sys/resource.h>

namespace {
// What the relay holds of each direction at most, bytes it has read and not
// yet handed to the kernel of the other side; beyond it the sender waits on
// TCP. The answers' bound covers what is in flight during the delay: at
// 20 ms, 8 MB still passes 400 MB a second.
constexpr qint64 kRequestBufferBytes = 256 * 1024;
constexpr qint64 kAnswerBufferBytes = 8 * 1024 * 1024;

// The round trips of all connections of a relay, on its thread.
struct CRoundTrips
{
    qint64 nCount = 0;
    // An answer reached a client since the last piece a client sent.
    bool bAnswered = true;
};

// One client connection and its connection to the target. The target's
// bytes wait in a queue, each chunk with the time it is due at the client.
class CRelayedConnection : public QObject
{
public:
    CRelayedConnection(QTcpSocket* pClient, quint16 nTargetPort, int nDelayMs,
                       const CDelayRelay::RequestTap& fnTap, CRoundTrips& roundTrips)
        : m_pClient(pClient)
        , m_nDelayMs(nDelayMs)
        , m_fnTap(fnTap)
        , m_roundTrips(roundTrips)
    {
        m_pClient->setParent(this);
        m_pTarget = new QTcpSocket(this);
        m_pClient->setReadBufferSize(kRequestBufferBytes);
        m_pTarget->setReadBufferSize(kAnswerBufferBytes);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_clock.start();
        // No Nagle delay in the relay, as on a router: a request's tail held
        // back until the server's delayed acknowledgement would add 40 ms.
        // The target's option takes only once it is connected.
        m_pClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_pClient, &QTcpSocket::readyRead, this, &CRelayedConnection::PassRequests);
        connect(m_pTarget, &QTcpSocket::bytesWritten, this, &CRelayedConnection::PassRequests);
        connect(m_pTarget, &QTcpSocket::readyRead, this, &CRelayedConnection::TakeAnswers);
        connect(m_pClient, &QTcpSocket::bytesWritten, this, &CRelayedConnection::TakeAnswers);
        connect(&m_timer, &QTimer::timeout, this, &CRelayedConnection::Deliver);
        connect(m_pClient, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(m_pTarget, &QTcpSocket::disconnected, this, [this] {
            m_bTargetGone = true;
            Deliver();
        });
        // Bytes the client sent before the target answered the connect wait in
        // the client socket until then.
        connect(m_pTarget, &QTcpSocket::connected, this, [this] {
            m_pTarget->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            PassRequests();
        });
        m_pTarget->connectToHost(QHostAddress::LocalHost, nTargetPort);
    }

private:
    // The client's bytes go on at once, as far as the target takes them.
    void PassRequests()
    {
        if (m_pTarget->state() != QAbstractSocket::ConnectedState)
            return;
        const qint64 nRoom = kRequestBufferBytes - m_pTarget->bytesToWrite();
        if (nRoom <= 0 || m_pClient->bytesAvailable() == 0)
            return;
        const QByteArray bytes = m_pClient->read(nRoom);
        if (m_roundTrips.bAnswered) {
            ++m_roundTrips.nCount;
            m_roundTrips.bAnswered = false;
        }
        if (m_fnTap)
            m_fnTap(bytes, m_roundTrips.nCount);
        m_pTarget->write(bytes);
    }

    // The target's bytes join the queue while the queue and what the client
    // has not taken yet stay within the bound.
    void TakeAnswers()
    {
        const qint64 nRoom = kAnswerBufferBytes - m_nQueuedBytes - m_pClient->bytesToWrite();
        if (nRoom <= 0 || m_pTarget->bytesAvailable() == 0)
            return;
        QByteArray bytes = m_pTarget->read(nRoom);
        m_nQueuedBytes += bytes.size();
        m_queue.push_back({m_clock.elapsed() + m_nDelayMs, std::move(bytes)});
        if (!m_timer.isActive())
            Deliver();
    }

    // Hands every due chunk to the client and waits for the next one.
    void Deliver()
    {
        const qint64 nNow = m_clock.elapsed();
        while (!m_queue.empty() && m_queue.front().nDueMs <= nNow) {
            m_nQueuedBytes -= m_queue.front().bytes.size();
            m_pClient->write(m_queue.front().bytes);
            m_queue.pop_front();
            m_roundTrips.bAnswered = true;
        }
        if (!m_queue.empty())
            m_timer.start(int(m_queue.front().nDueMs - nNow));
        else if (m_bTargetGone && m_pTarget->bytesAvailable() == 0)
            m_pClient->disconnectFromHost();
    }

    struct CChunk
    {
        qint64 nDueMs;
        QByteArray bytes;
    };
    QTcpSocket* m_pClient;
    QTcpSocket* m_pTarget;
    const int m_nDelayMs;
    const CDelayRelay::RequestTap m_fnTap;
    CRoundTrips& m_roundTrips;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<CChunk> m_queue;
    qint64 m_nQueuedBytes = 0;
    bool m_bTargetGone = false;
};
} // namespace

CDelayRelay::~CDelayRelay()
{
    Stop();
}

bool CDelayRelay::Start(quint16 nTargetPort, int nDelayMs, QString& strError)
{
    m_nTargetPort = nTargetPort;
    m_nDelayMs = nDelayMs;
    QThread::start();
    // run() sets the port, or the error and ends.
    while (m_nPort == 0 && !isFinished())
        QThread::msleep(5);
    if (m_nPort == 0) {
        wait();
        strError = m_strError;
        return false;
    }
    return true;
}

void CDelayRelay::Stop()
{
    quit();
    wait();
}

CDelayRelay::ProcessorTime CDelayRelay::ThreadProcessorTime()
{
    ProcessorTime time;
    QObject* pContext = m_pThreadContext;
    if (pContext == nullptr)
        return time;
    QMetaObject::invokeMethod(
        pContext,
        [&time] {
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            const auto us = [](const timeval& tv) { return qint64(tv.tv_sec) * 1000000 + tv.tv_usec; };
            time = {us(usage.ru_utime), us(usage.ru_stime)};
        },
        Qt::BlockingQueuedConnection);
    return time;
}

void CDelayRelay::run()
{
    // Outlives the connections, which the server owns.
    CRoundTrips roundTrips;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        m_strError = QStringLiteral("the relay cannot listen: ") + server.errorString();
        return;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server, &roundTrips] {
        while (QTcpSocket* pClient = server.nextPendingConnection())
            (new CRelayedConnection(pClient, m_nTargetPort, m_nDelayMs, m_fnTap, roundTrips))->setParent(&server);
    });
    m_pThreadContext = &server;
    m_nPort = server.serverPort();
    exec();
    m_pThreadContext = nullptr;
}
