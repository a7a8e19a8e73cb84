#pragma once
// The server-thread half of CFakeHttpsServer: the QSslServer and one parser
// per connection (HTTP/1.1 with Content-Length bodies, keep-alive,
// "Expect: 100-continue", NTLM's per-connection handshake).
#include <QByteArray>
#include <QObject>
#include <QString>

class CFakeHttpsServer;
class QSslServer;
class QSslSocket;
struct CFakeHttpReply;
struct CFakeHttpRequest;

class CFakeHttpsListener : public QObject
{
    Q_OBJECT
public:
    explicit CFakeHttpsListener(CFakeHttpsServer* pServer);
    ~CFakeHttpsListener() override;
    bool Listen(const QString& strCertFile, const QString& strKeyFile, quint16 nPort, quint16& nPortOut,
                QString& strError);

private:
    void OnNewConnection();
    CFakeHttpsServer* m_pServer;
    QSslServer* m_pSslServer = nullptr;
};

class CFakeHttpsConnection : public QObject
{
    Q_OBJECT
public:
    CFakeHttpsConnection(QSslSocket* pSocket, CFakeHttpsServer* pServer);

private:
    void OnReadyRead();
    bool ParseHead();
    void Handle();
    void Send(const CFakeHttpReply& reply, bool bClose);
    // Sends the reply nDelayMs from now, or later while it is held.
    void SendLater(const CFakeHttpReply& reply, bool bClose, int nDelayMs);
    void SendEndlessBody(const QByteArray& head);

    QSslSocket* m_pSocket;
    CFakeHttpsServer* m_pServer;
    QByteArray m_buffer;
    // Current request: head parsed when m_nBodyLength >= 0.
    QByteArray m_strMethod;
    QByteArray m_strTarget;
    QList<QPair<QByteArray, QByteArray>> m_listHeaders;
    qint64 m_nBodyLength = -1;
    bool m_bSentContinue = false;
    bool m_bBusy = false; // a delayed or held reply is pending
    // NTLM state of the connection.
    QByteArray m_strNtlmChallenge;
    QString m_strNtlmUser;
};
