#include "DelayRelay.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

namespace {
// One client connection and its connection to the target. The target's
// bytes wait in a queue, each chunk with the time it is due at the client.
class CRelayedConnection : public QObject
{
public:
    CRelayedConnection(QTcpSocket* pClient, quint16 nTargetPort, int nDelayMs)
        : m_pClient(pClient)
        , m_nDelayMs(nDelayMs)
    {
        m_pClient->setParent(this);
        m_pTarget = new QTcpSocket(this);
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_clock.start();
        // No Nagle delay in the relay, as on a router: a request's tail held
        // back until the server's delayed acknowledgement would add 40 ms.
        // The target's option takes only once it is connected.
        m_pClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_pClient, &QTcpSocket::readyRead, this, [this] { m_pTarget->write(m_pClient->readAll()); });
        connect(m_pTarget, &QTcpSocket::readyRead, this, &CRelayedConnection::OnTargetData);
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
            m_pTarget->write(m_pClient->readAll());
        });
        m_pTarget->connectToHost(QHostAddress::LocalHost, nTargetPort);
    }

private:
    void OnTargetData()
    {
        m_queue.push_back({m_clock.elapsed() + m_nDelayMs, m_pTarget->readAll()});
        if (!m_timer.isActive())
            Deliver();
    }

    // Hands every due chunk to the client and waits for the next one.
    void Deliver()
    {
        const qint64 nNow = m_clock.elapsed();
        while (!m_queue.empty() && m_queue.front().nDueMs <= nNow) {
            m_pClient->write(m_queue.front().bytes);
            m_queue.pop_front();
        }
        if (!m_queue.empty())
            m_timer.start(int(m_queue.front().nDueMs - nNow));
        else if (m_bTargetGone)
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
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<CChunk> m_queue;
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

void CDelayRelay::run()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        m_strError = QStringLiteral("the relay cannot listen: ") + server.errorString();
        return;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket* pClient = server.nextPendingConnection())
            (new CRelayedConnection(pClient, m_nTargetPort, m_nDelayMs))->setParent(&server);
    });
    m_nPort = server.serverPort();
    exec();
}
