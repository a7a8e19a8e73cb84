/*
 * Accepts TLS connections on localhost, speaks a small HTTP/1.1 on each one, and hands every
 * complete request to CFakeHttpsServer::Dispatch. The listener loads the certificate chain and
 * key. Each accepted socket gets a CFakeHttpsConnection parented to that socket, so the connection
 * is deleted with the socket when the peer disconnects. A connection buffers incoming bytes,
 * parses a head, waits for the Content-Length body and keeps NTLM state across requests. It writes
 * the reply at once, after a delay or when a hold condition clears, and handles no further
 * pipelined request while a reply is pending.
 */
#include "FakeHttpsListener.h"

#include "FakeHttpsServer.h"
#include "FakeNtlm.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

namespace {
constexpr int kHoldPollMs = 5;

QByteArray ReasonOf(int nStatus)
{
    switch (nStatus) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
} // namespace

CFakeHttpsListener::CFakeHttpsListener(CFakeHttpsServer* pServer)
    : m_pServer(pServer)
{
}

CFakeHttpsListener::~CFakeHttpsListener() = default;

bool CFakeHttpsListener::Listen(const QString& strCertFile, const QString& strKeyFile, quint16 nPort,
                                quint16& nPortOut, QString& strError)
{
    const QList<QSslCertificate> listCerts = QSslCertificate::fromPath(strCertFile, QSsl::Pem);
    QFile keyFile(strKeyFile);
    if (listCerts.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        strError = QStringLiteral("cannot read the server certificate or key");
        return false;
    }
    // Only an RSA key in PEM form is read; any other key makes Listen fail with this error.
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        strError = QStringLiteral("cannot read the server key");
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(listCerts);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_pSslServer = new QSslServer(this);
    m_pSslServer->setSslConfiguration(config);
    connect(m_pSslServer, &QSslServer::pendingConnectionAvailable, this, &CFakeHttpsListener::OnNewConnection);
    // The server binds to the loopback address only. A port of 0 lets the system choose one, which
    // nPortOut then reports.
    if (!m_pSslServer->listen(QHostAddress::LocalHost, nPort)) {
        strError = m_pSslServer->errorString();
        return false;
    }
    nPortOut = m_pSslServer->serverPort();
    return true;
}

void CFakeHttpsListener::OnNewConnection()
{
    // All pending connections are drained in one call, since one signal may stand for several. A
    // socket that is not a QSslSocket is dropped without being counted.
    while (QTcpSocket* pSocket = m_pSslServer->nextPendingConnection()) {
        auto* pSslSocket = qobject_cast<QSslSocket*>(pSocket);
        if (!pSslSocket) {
            pSocket->deleteLater();
            continue;
        }
        m_pServer->CountConnection();
        new CFakeHttpsConnection(pSslSocket, m_pServer);
    }
}

CFakeHttpsConnection::CFakeHttpsConnection(QSslSocket* pSocket, CFakeHttpsServer* pServer)
    : QObject(pSocket)
    , m_pSocket(pSocket)
    , m_pServer(pServer)
{
    connect(pSocket, &QSslSocket::readyRead, this, &CFakeHttpsConnection::OnReadyRead);
    // The socket deletes itself on disconnect, which also deletes this connection as its child.
    connect(pSocket, &QSslSocket::disconnected, pSocket, &QObject::deleteLater);
    // Bytes may already be in the socket before readyRead was connected, so a queued call reads
    // them instead of waiting for more data.
    if (pSocket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &CFakeHttpsConnection::OnReadyRead);
}

bool CFakeHttpsConnection::ParseHead()
{
    const int nEnd = m_buffer.indexOf("\r\n\r\n");
    if (nEnd < 0)
        return false;
    // Lines are split on '\n' and trimmed, which drops each '\r'. The head and its blank line are
    // removed from the buffer, leaving the body and anything after it.
    const QList<QByteArray> listLines = m_buffer.left(nEnd).split('\n');
    m_buffer.remove(0, nEnd + 4);
    const QList<QByteArray> listRequest = listLines.value(0).trimmed().split(' ');
    m_strMethod = listRequest.value(0);
    m_strTarget = listRequest.value(1);
    m_listHeaders.clear();
    m_nBodyLength = 0;
    for (int i = 1; i < listLines.size(); ++i) {
        const QByteArray line = listLines[i].trimmed();
        const int nColon = line.indexOf(':');
        if (nColon <= 0)
            continue;
        const QByteArray strName = line.left(nColon).trimmed();
        const QByteArray strValue = line.mid(nColon + 1).trimmed();
        m_listHeaders.append({strName, strValue});
        if (strName.compare("Content-Length", Qt::CaseInsensitive) == 0)
            m_nBodyLength = strValue.toLongLong();
        // A Transfer-Encoding header sets the length to -2, which OnReadyRead answers with 411;
        // whichever of the two length headers comes last decides the value.
        if (strName.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            m_nBodyLength = -2;
    }
    m_bSentContinue = false;
    return true;
}

void CFakeHttpsConnection::OnReadyRead()
{
    m_buffer += m_pSocket->readAll();
    // A negative length means no head has been parsed yet. The loop handles pipelined requests one
    // after another until the buffer holds no complete request, and it stops while m_bBusy marks a
    // reply that is still waiting.
    while (!m_bBusy) {
        if (m_nBodyLength < 0 && !ParseHead())
            return;
        if (m_nBodyLength == -2) {
            // Chunked request bodies are not read. The reply closes the connection, and the length
            // stays -2, so no further request is parsed.
            Send(CFakeHttpReply::Text(411, "text/plain", "Length Required"), true);
            return;
        }
        if (m_buffer.size() < m_nBodyLength) {
            // 100 Continue goes out at most once per request, and only when the client sent
            // Expect: 100-continue and the body is not yet complete.
            if (!m_bSentContinue) {
                m_bSentContinue = true;
                for (const auto& header : m_listHeaders) {
                    if (header.first.compare("Expect", Qt::CaseInsensitive) == 0 &&
                        header.second.compare("100-continue", Qt::CaseInsensitive) == 0)
                        m_pSocket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
            }
            return;
        }
        Handle();
    }
}

void CFakeHttpsConnection::Handle()
{
    CFakeHttpRequest request;
    request.strMethod = m_strMethod;
    request.strTarget = m_strTarget;
    request.listHeaders = m_listHeaders;
    // When the buffer holds exactly the body, it is moved out whole. Otherwise the body is cut
    // off, and the rest, the start of a pipelined request, stays buffered.
    if (m_buffer.size() == m_nBodyLength) {
        request.body = std::move(m_buffer);
        m_buffer = QByteArray();
    } else {
        request.body = m_buffer.left(int(m_nBodyLength));
        m_buffer.remove(0, int(m_nBodyLength));
    }
    m_nBodyLength = -1;
    const QUrl url(QString::fromUtf8(m_strTarget));
    request.strPath = url.path();
    request.strQuery = url.query();

    // NTLM authenticates the connection: type 1 gets a challenge, type 3 is
    // checked, and the connection's user then stands for later requests.
    const QByteArray strAuthorization = request.Header("Authorization");
    if (strAuthorization.startsWith("NTLM ") && m_pServer->NtlmEnabled()) {
        const QByteArray message = QByteArray::fromBase64(strAuthorization.mid(5).trimmed());
        const int nType = CFakeNtlm::MessageType(message);
        // The challenge is a 401 that keeps the connection open, because the type 3 answer must
        // arrive on this connection to be checked against m_strNtlmChallenge.
        if (nType == 1) {
            CFakeHttpReply reply = CFakeHttpReply::Text(401, "text/html", QByteArray());
            reply.listHeaders.append(qMakePair(QByteArray("WWW-Authenticate"), "NTLM " + CFakeNtlm::Challenge(m_strNtlmChallenge).toBase64()));
            Send(reply, false);
            return;
        }
        QString strUser;
        // A failed type 3 leaves any user from an earlier success in place. The challenge is
        // dropped either way, so each challenge serves only one type 3 check.
        if (nType == 3 && m_pServer->VerifyNtlm(message, m_strNtlmChallenge, strUser))
            m_strNtlmUser = strUser;
        m_strNtlmChallenge.clear();
        // The NTLM Authorization headers are removed so Dispatch never sees the token. A
        // connection without a verified user gets the header "NTLM refused" in their place.
        for (int i = 0; i < request.listHeaders.size(); ++i) {
            if (request.listHeaders[i].first.compare("Authorization", Qt::CaseInsensitive) == 0)
                request.listHeaders.removeAt(i--);
        }
        if (m_strNtlmUser.isEmpty())
            request.listHeaders.append(qMakePair(QByteArray("Authorization"), QByteArray("NTLM refused")));
    }

    const CFakeHttpReply reply = m_pServer->Dispatch(request, m_strNtlmUser);
    bool bClose = request.Header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    if (reply.nDelayMs > 0 || reply.fnHeldUntil) {
        // Until the delayed reply is sent, OnReadyRead only buffers, so replies on this connection
        // keep the order of the requests.
        m_bBusy = true;
        SendLater(reply, bClose, reply.nDelayMs);
        return;
    }
    Send(reply, bClose);
}

void CFakeHttpsConnection::SendLater(const CFakeHttpReply& reply, bool bClose, int nDelayMs)
{
    QTimer::singleShot(nDelayMs, this, [this, reply, bClose] {
        // While the hold condition is false and the peer is still connected, it is checked again
        // every kHoldPollMs. If the peer has left, Send below writes nothing. Requests buffered
        // meanwhile are handled after the send.
        if (reply.fnHeldUntil && !reply.fnHeldUntil() && m_pSocket->state() == QAbstractSocket::ConnectedState) {
            SendLater(reply, bClose, kHoldPollMs);
            return;
        }
        m_bBusy = false;
        Send(reply, bClose);
        if (!bClose)
            OnReadyRead();
    });
}

void CFakeHttpsConnection::Send(const CFakeHttpReply& reply, bool bClose)
{
    if (m_pSocket->state() != QAbstractSocket::ConnectedState)
        return;
    if (reply.eCut == CFakeHttpReply::Cut::Close) {
        m_pSocket->disconnectFromHost();
        return;
    }
    if (reply.eCut == CFakeHttpReply::Cut::Reset) {
        // Closing with a zero linger time sends RST instead of FIN.
        const linger noLinger{1, 0};
        ::setsockopt(int(m_pSocket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof(noLinger));
        m_pSocket->abort();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.nStatus) + ' ' +
                      (reply.strReason.isEmpty() ? ReasonOf(reply.nStatus) : reply.strReason) + "\r\n";
    for (const auto& header : reply.listHeaders)
        head += header.first + ": " + header.second + "\r\n";
    if (reply.bEndlessBody) {
        SendEndlessBody(head);
        return;
    }
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (bClose)
        head += "Connection: close\r\n";
    head += "\r\n";
    m_pSocket->write(head);
    m_pSocket->write(reply.body);
    if (bClose)
        m_pSocket->disconnectFromHost();
}

void CFakeHttpsConnection::SendEndlessBody(const QByteArray& head)
{
    // 64 KB chunks for as long as the client reads them, kept a few chunks
    // ahead of what the socket has sent.
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
    m_pSocket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
    const auto fill = [this, chunk] {
        // Writes continue until four chunks are queued, and each encryptedBytesWritten tops the
        // queue up again, so the body goes on for as long as the client stays connected.
        while (m_pSocket->state() == QAbstractSocket::ConnectedState && m_pSocket->bytesToWrite() < 4 * chunk.size())
            m_pSocket->write(chunk);
    };
    connect(m_pSocket, &QSslSocket::encryptedBytesWritten, this, fill);
    fill();
}
