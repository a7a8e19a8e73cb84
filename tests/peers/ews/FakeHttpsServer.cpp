/*
 * Holds the test server's shared state (routes, users, bearer tokens, injected replies and the
 * request log) under one mutex, because the test thread sets it up while the listener's thread
 * dispatches requests. Start creates a thread, moves a listener onto it and blocks until the
 * listener is listening; Stop tears this down in reverse order. Each parsed request goes through
 * Dispatch, which picks an injected reply or a route, checks the login, runs the handler and logs
 * the exchange. NTLM answers are checked against the same user map that Basic uses.
 */
#include "FakeHttpsServer.h"

#include "FakeHttpsListener.h"
#include "FakeNtlm.h"

#include <QMetaObject>
#include <QThread>
#include <QUrl>

// Returns the first header whose name matches regardless of case; an absent header and an empty
// value both give an empty array.
QByteArray CFakeHttpRequest::Header(const QByteArray& strName) const
{
    for (const auto& header : listHeaders) {
        if (header.first.compare(strName, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

// Only the status, one Content-Type header and the body are set; delay, hold and cut keep their
// defaults.
CFakeHttpReply CFakeHttpReply::Text(int nStatus, const QByteArray& strContentType, const QByteArray& body)
{
    CFakeHttpReply reply;
    reply.nStatus = nStatus;
    reply.listHeaders.append(qMakePair(QByteArray("Content-Type"), strContentType));
    reply.body = body;
    return reply;
}

CFakeHttpReply CFakeHttpReply::NoAnswer(Cut eCut)
{
    CFakeHttpReply reply;
    reply.eCut = eCut;
    return reply;
}

CFakeHttpsServer::CFakeHttpsServer() = default;

CFakeHttpsServer::~CFakeHttpsServer()
{
    // Joins the server thread before the maps are destroyed, so a handler on that thread can no
    // longer reach them.
    Stop();
}

bool CFakeHttpsServer::Start(const QString& strCertFile, const QString& strKeyFile, QString& strError, quint16 nPort)
{
    // A second Start begins from scratch, because the previous thread and listener are removed
    // first.
    Stop();
    m_pThread = new QThread();
    m_pThread->setObjectName(QStringLiteral("FakeHttpsServer"));
    m_pThread->start();
    m_pListener = new CFakeHttpsListener(this);
    // The listener is built on the calling thread and then moved, so the work Listen does runs on
    // the server thread.
    m_pListener->moveToThread(m_pThread);
    bool bOk = false;
    // The lambda captures locals by reference, which holds only because this thread blocks until
    // Listen has returned and written bOk, m_nPort and strError.
    QMetaObject::invokeMethod(
        m_pListener,
        [&] { bOk = m_pListener->Listen(strCertFile, strKeyFile, nPort, m_nPort, strError); },
        Qt::BlockingQueuedConnection);
    if (!bOk)
        Stop();
    return bOk;
}

void CFakeHttpsServer::Stop()
{
    if (!m_pThread)
        return;
    if (m_pListener) {
        CFakeHttpsListener* pListener = m_pListener;
        // The listener is deleted on its own thread while this thread waits, so it is gone before
        // that thread's event loop quits.
        QMetaObject::invokeMethod(pListener, [pListener] { delete pListener; }, Qt::BlockingQueuedConnection);
        m_pListener = nullptr;
    }
    m_pThread->quit();
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    m_nPort = 0;
}

QString CFakeHttpsServer::HostAndPort() const
{
    return QStringLiteral("localhost:%1").arg(m_nPort);
}

void CFakeHttpsServer::AddRoute(const QByteArray& strMethod, const QString& strPath, CFakeRouteHandler handler,
                                bool bRequireLogin)
{
    QMutexLocker lock(&m_mutex);
    m_mapRoutes.insert(strPath, Route{strMethod, std::move(handler), bRequireLogin});
}

void CFakeHttpsServer::AddUser(const QString& strUser, const QString& strPassword)
{
    QMutexLocker lock(&m_mutex);
    // The name is stored lower-cased, so Basic and NTLM logins match the user name in any case,
    // while the password must match exactly.
    m_mapUsers.insert(strUser.toLower(), strPassword);
}

void CFakeHttpsServer::AddBearerToken(const QString& strToken, const QString& strOwner)
{
    QMutexLocker lock(&m_mutex);
    m_mapTokens.insert(strToken, strOwner);
}

void CFakeHttpsServer::RemoveBearerToken(const QString& strToken)
{
    QMutexLocker lock(&m_mutex);
    m_mapTokens.remove(strToken);
}

void CFakeHttpsServer::SetAuthSchemes(bool bBasic, bool bNtlm)
{
    QMutexLocker lock(&m_mutex);
    m_bBasic = bBasic;
    m_bNtlm = bNtlm;
}

void CFakeHttpsServer::InjectReply(const QString& strPath, const CFakeHttpReply& reply, int nCount)
{
    QMutexLocker lock(&m_mutex);
    m_listInjections.append(Injection{strPath, reply, nCount});
}

void CFakeHttpsServer::ClearInjectedReplies()
{
    QMutexLocker lock(&m_mutex);
    m_listInjections.clear();
}

QList<CFakeLoggedExchange> CFakeHttpsServer::RequestLog() const
{
    QMutexLocker lock(&m_mutex);
    return m_listLog;
}

void CFakeHttpsServer::ClearRequestLog()
{
    QMutexLocker lock(&m_mutex);
    m_listLog.clear();
}

void CFakeHttpsServer::SetLogBodies(bool bLogBodies)
{
    QMutexLocker lock(&m_mutex);
    m_bLogBodies = bLogBodies;
}

// Dispatch calls this with m_mutex held, which guards both flags. With both schemes on, the reply
// carries two WWW-Authenticate headers, NTLM first.
CFakeHttpReply CFakeHttpsServer::Unauthorized() const
{
    CFakeHttpReply reply = CFakeHttpReply::Text(401, "text/html", "<html><body>401 Unauthorized</body></html>");
    if (m_bNtlm)
        reply.listHeaders.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("NTLM")));
    if (m_bBasic)
        reply.listHeaders.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"localhost\"")));
    return reply;
}

bool CFakeHttpsServer::Authenticate(CFakeHttpRequest& request, const QString& strConnectionUser)
{
    const QByteArray strAuthorization = request.Header("Authorization");
    // A connection that has passed the NTLM handshake carries its user in strConnectionUser, and a
    // request without its own Authorization header inherits it.
    if (strAuthorization.isEmpty() && !strConnectionUser.isEmpty()) {
        request.strUser = strConnectionUser;
        request.strAuthScheme = QStringLiteral("NTLM");
        return true;
    }
    // With no space, indexOf gives -1, so left(-1) and mid(0) both give the whole header; an empty
    // header therefore ends in the final return false.
    const int nSpace = strAuthorization.indexOf(' ');
    const QByteArray strScheme = strAuthorization.left(nSpace).toLower();
    const QByteArray strValue = strAuthorization.mid(nSpace + 1).trimmed();
    if (strScheme == "basic" && m_bBasic) {
        const QByteArray strDecoded = QByteArray::fromBase64(strValue);
        const int nColon = strDecoded.indexOf(':');
        if (nColon <= 0)
            return false;
        const QString strUser = QString::fromUtf8(strDecoded.left(nColon));
        const QString strPassword = QString::fromUtf8(strDecoded.mid(nColon + 1));
        const auto it = m_mapUsers.constFind(strUser.toLower());
        if (it == m_mapUsers.constEnd() || it.value() != strPassword)
            return false;
        request.strUser = strUser;
        request.strAuthScheme = QStringLiteral("Basic");
        return true;
    }
    // Bearer is accepted whatever SetAuthSchemes chose, and the token's owner becomes the user.
    if (strScheme == "bearer") {
        const auto it = m_mapTokens.constFind(QString::fromUtf8(strValue));
        if (it == m_mapTokens.constEnd())
            return false;
        request.strUser = it.value();
        request.strAuthScheme = QStringLiteral("Bearer");
        return true;
    }
    return false;
}

CFakeHttpReply CFakeHttpsServer::Dispatch(CFakeHttpRequest& request, const QString& strConnectionUser)
{
    CFakeHttpReply reply;
    CFakeRouteHandler handler;
    {
        // This locked pass only picks the reply or the handler. The handler runs after the lock is
        // released, because a handler may call locked methods such as AddBearerToken on this
        // non-recursive mutex.
        QMutexLocker lock(&m_mutex);
        bool bInjected = false;
        // Injections come before routes and skip the login check. Example: nCount 2 for "/a"
        // serves the next two requests to "/a", and the count reaching 0 removes the entry; an
        // nCount of 0 or less still serves once.
        for (int i = 0; i < m_listInjections.size(); ++i) {
            Injection& injection = m_listInjections[i];
            if (injection.strPath.isEmpty() || injection.strPath == request.strPath) {
                reply = injection.reply;
                if (--injection.nCount <= 0)
                    m_listInjections.removeAt(i);
                bInjected = true;
                break;
            }
        }
        if (!bInjected) {
            const auto it = m_mapRoutes.constFind(request.strPath);
            if (it == m_mapRoutes.constEnd()) {
                reply = CFakeHttpReply::Text(404, "text/plain", "Not Found");
            } else if (!it->strMethod.isEmpty() && it->strMethod != request.strMethod) {
                reply = CFakeHttpReply::Text(405, "text/plain", "Method Not Allowed");
            } else if (it->bRequireLogin && !Authenticate(request, strConnectionUser)) {
                reply = Unauthorized();
            } else {
                handler = it->handler;
            }
        }
    }
    if (handler)
        reply = handler(request);

    // The exchange is logged with the reply the handler returned; bodies are cleared only in the
    // logged copy, not in the reply that is sent.
    QMutexLocker lock(&m_mutex);
    CFakeLoggedExchange logged{request, reply};
    if (!m_bLogBodies) {
        logged.request.body.clear();
        logged.reply.body.clear();
    }
    m_listLog.append(logged);
    return reply;
}

bool CFakeHttpsServer::NtlmEnabled() const
{
    QMutexLocker lock(&m_mutex);
    return m_bNtlm;
}

bool CFakeHttpsServer::VerifyNtlm(const QByteArray& strAuthenticate, const QByteArray& strServerChallenge,
                                  QString& strUser) const
{
    // The lock also covers m_mapUsers while Verify looks up the password; with NTLM off, every
    // answer fails.
    QMutexLocker lock(&m_mutex);
    return m_bNtlm && CFakeNtlm::Verify(strAuthenticate, strServerChallenge, m_mapUsers, strUser);
}
