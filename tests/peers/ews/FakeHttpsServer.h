#pragma once
// A small HTTPS/1.1 server for tests: QSslServer on a loopback port, on a
// thread of its own, with requests routed by exact path.
//
// Extending it: a fake service registers its handlers with AddRoute (one
// path each, e.g. "/ews/exchange.asmx", "/<tenant>/oauth2/v2.0/token",
// "/v1.0/users") from its own files; a handler gets the parsed request and
// returns the reply. Handlers run on the server thread, so state they share
// with the test thread needs its own lock. Routes that require a login accept
// the users of AddUser (Basic or NTLM) and the tokens of AddBearerToken
// (which a token endpoint handler may call itself). Every request is kept in
// the request log together with the reply that was sent.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class CFakeHttpsListener;

using CFakeHeaderList = QList<QPair<QByteArray, QByteArray>>;

struct CFakeHttpRequest
{
    QByteArray strMethod;
    QByteArray strTarget;   // as sent: path and query
    QString strPath;        // decoded path without the query
    QString strQuery;       // query without the '?'
    CFakeHeaderList listHeaders;
    QByteArray body;
    QString strUser;        // the authenticated user or token owner; "" when none
    QString strAuthScheme;  // "Basic", "NTLM", "Bearer" or ""

    QByteArray Header(const QByteArray& strName) const;
};

struct CFakeHttpReply
{
    int nStatus = 200;
    QByteArray strReason;   // "" = the usual phrase of the status
    CFakeHeaderList listHeaders;
    QByteArray body;
    int nDelayMs = 0;       // answer this much later (slow server)
    // Held until this answers true (asked every few milliseconds) or the
    // client goes away; empty for an answer sent at once.
    std::function<bool()> fnHeldUntil;
    bool bEndlessBody = false; // a chunked body that never ends (body ignored)
    // The connection ends instead of the answer: closed (TLS close and FIN)
    // or reset (RST), as when a server or a device on the way drops a
    // kept-alive connection after the request came in.
    enum class Cut
    {
        None,
        Close,
        Reset,
    };
    Cut eCut = Cut::None;

    static CFakeHttpReply Text(int nStatus, const QByteArray& strContentType, const QByteArray& body);
    static CFakeHttpReply NoAnswer(Cut eCut);
};

struct CFakeLoggedExchange
{
    CFakeHttpRequest request;
    CFakeHttpReply reply;
};

using CFakeRouteHandler = std::function<CFakeHttpReply(const CFakeHttpRequest&)>;

class CFakeHttpsServer
{
public:
    CFakeHttpsServer();
    ~CFakeHttpsServer();
    CFakeHttpsServer(const CFakeHttpsServer&) = delete;
    CFakeHttpsServer& operator=(const CFakeHttpsServer&) = delete;

    // Listens on 127.0.0.1, on nPort or a free port when 0.
    bool Start(const QString& strCertFile, const QString& strKeyFile, QString& strError, quint16 nPort = 0);
    void Stop();
    quint16 Port() const { return m_nPort; }
    // "localhost:<port>", the host part of the service URLs.
    QString HostAndPort() const;
    QString BaseUrl() const { return QStringLiteral("https://") + HostAndPort(); }

    // strMethod "" accepts every method. A later route for the same path replaces it.
    void AddRoute(const QByteArray& strMethod, const QString& strPath, CFakeRouteHandler handler,
                  bool bRequireLogin = true);

    void AddUser(const QString& strUser, const QString& strPassword);
    void AddBearerToken(const QString& strToken, const QString& strOwner);
    void RemoveBearerToken(const QString& strToken);
    // Which challenges a 401 offers; Basic only by default.
    void SetAuthSchemes(bool bBasic, bool bNtlm);

    // The next nCount requests to strPath get this reply instead of the
    // handler's (401, 503, a slow answer, ...). strPath "" matches any path.
    void InjectReply(const QString& strPath, const CFakeHttpReply& reply, int nCount = 1);
    void ClearInjectedReplies();

    // TCP connections accepted since Start (keep-alive shows as fewer connections than requests).
    int ConnectionCount() const { return m_nConnections.load(); }
    void CountConnection() { ++m_nConnections; }

    QList<CFakeLoggedExchange> RequestLog() const;
    void ClearRequestLog();
    // Keep request and reply bodies in the log (on by default; long runs turn it off).
    void SetLogBodies(bool bLogBodies);

    // Called by the listener on the server thread.
    CFakeHttpReply Dispatch(CFakeHttpRequest& request, const QString& strConnectionUser);
    bool NtlmEnabled() const;
    bool VerifyNtlm(const QByteArray& strAuthenticate, const QByteArray& strServerChallenge, QString& strUser) const;

private:
    struct Route
    {
        QByteArray strMethod;
        CFakeRouteHandler handler;
        bool bRequireLogin;
    };
    struct Injection
    {
        QString strPath;
        CFakeHttpReply reply;
        int nCount;
    };

    bool Authenticate(CFakeHttpRequest& request, const QString& strConnectionUser);
    CFakeHttpReply Unauthorized() const;

    mutable QMutex m_mutex;
    QMap<QString, Route> m_mapRoutes;
    QMap<QString, QString> m_mapUsers;
    QMap<QString, QString> m_mapTokens;
    QList<Injection> m_listInjections;
    QList<CFakeLoggedExchange> m_listLog;
    bool m_bLogBodies = true;
    bool m_bBasic = true;
    bool m_bNtlm = false;

    QThread* m_pThread = nullptr;
    CFakeHttpsListener* m_pListener = nullptr;
    quint16 m_nPort = 0;
    std::atomic<int> m_nConnections{0};
};
