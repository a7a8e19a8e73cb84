#include "HttpsClient.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>

namespace {
const char* const kAuthTriedProperty = "fwAuthTried";

CString TransportErrorText(QNetworkReply* pReply, bool bTimedOut, const QList<QSslError>& listSslErrors)
{
    const CString strPrefix = QStringLiteral("The request failed. ");
    if (bTimedOut)
        return strPrefix + QStringLiteral("The operation has timed out.");
    if (!listSslErrors.isEmpty()) {
        return strPrefix +
               QStringLiteral("The underlying connection was closed: Could not establish trust relationship for the "
                              "SSL/TLS secure channel. (%1)")
                   .arg(listSslErrors.first().errorString());
    }
    switch (pReply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return strPrefix + QStringLiteral("Unable to connect to the remote server");
    case QNetworkReply::HostNotFoundError:
        return strPrefix +
               QStringLiteral("The remote name could not be resolved: '%1'").arg(pReply->url().host());
    case QNetworkReply::SslHandshakeFailedError:
        return strPrefix + QStringLiteral("The underlying connection was closed: Could not establish secure channel "
                                          "for SSL/TLS. (%1)")
                               .arg(pReply->errorString());
    case QNetworkReply::RemoteHostClosedError:
        return strPrefix + QStringLiteral("The underlying connection was closed: The connection was closed "
                                          "unexpectedly.");
    default:
        return strPrefix + pReply->errorString();
    }
}
} // namespace

QByteArray CHttpResponse::Header(const QByteArray& strName) const
{
    for (const auto& header : listHeaders) {
        if (header.first.compare(strName, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

CHttpsClient::CHttpsClient() = default;

CHttpsClient::~CHttpsClient()
{
    if (!m_pManager)
        return;
    if (m_pManager->thread() == QThread::currentThread())
        delete m_pManager;
    else
        m_pManager->deleteLater();
}

void CHttpsClient::SetCredentials(const CString& strUser, const CString& strPassword)
{
    m_strUser = strUser;
    m_strPassword = strPassword;
    m_strBearerToken.clear();
    if (m_pManager)
        m_pManager->clearAccessCache();
}

void CHttpsClient::SetBearerToken(const CString& strToken)
{
    m_strBearerToken = strToken;
    m_strUser.clear();
    m_strPassword.clear();
    if (m_pManager)
        m_pManager->clearAccessCache();
}

void CHttpsClient::SetTimeout(int nMilliseconds)
{
    m_nTimeoutMs = nMilliseconds > 0 ? nMilliseconds : DefaultTimeoutMs;
}

void CHttpsClient::SetHeader(const QByteArray& strName, const QByteArray& strValue)
{
    for (auto& header : m_listHeaders) {
        if (header.first.compare(strName, Qt::CaseInsensitive) == 0) {
            header.second = strValue;
            return;
        }
    }
    m_listHeaders.append({strName, strValue});
}

bool CHttpsClient::HasHeader(const QByteArray& strName) const
{
    for (const auto& header : m_listHeaders) {
        if (header.first.compare(strName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CHttpsClient::Post(const QUrl& url, const QByteArray& strContentType, const QByteArray& body,
                        CHttpResponse& response, CString& strError, const CHttpHeaderList& listExtraHeaders)
{
    return Send("POST", url, strContentType, body, nullptr, response, strError, listExtraHeaders);
}

bool CHttpsClient::Post(const QUrl& url, const QByteArray& strContentType, QIODevice* pBody, CHttpResponse& response,
                        CString& strError, const CHttpHeaderList& listExtraHeaders)
{
    return Send("POST", url, strContentType, QByteArray(), pBody, response, strError, listExtraHeaders);
}

bool CHttpsClient::Get(const QUrl& url, CHttpResponse& response, CString& strError,
                       const CHttpHeaderList& listExtraHeaders)
{
    return Send("GET", url, QByteArray(), QByteArray(), nullptr, response, strError, listExtraHeaders);
}

QNetworkAccessManager& CHttpsClient::Manager()
{
    // The manager belongs to the thread that first sends a request; a client
    // handed to another thread gets a fresh one there.
    if (m_pManager && m_pManager->thread() != QThread::currentThread()) {
        m_pManager->deleteLater();
        m_pManager = nullptr;
    }
    if (!m_pManager) {
        m_pManager = new QNetworkAccessManager();
        m_pManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QObject::connect(m_pManager, &QNetworkAccessManager::authenticationRequired, m_pManager,
                         [this](QNetworkReply* pReply, QAuthenticator* pAuthenticator) {
                             OnAuthenticationRequired(pReply, pAuthenticator);
                         });
    }
    return *m_pManager;
}

void CHttpsClient::OnAuthenticationRequired(QNetworkReply* pReply, QAuthenticator* pAuthenticator)
{
    // Answer one challenge per request; a second one means the credentials
    // were refused, and the request ends with the server's 401.
    if (m_strUser.isEmpty() || pReply->property(kAuthTriedProperty).toBool())
        return;
    pReply->setProperty(kAuthTriedProperty, true);
    pAuthenticator->setUser(m_strUser);
    pAuthenticator->setPassword(m_strPassword);
}

bool CHttpsClient::Send(const QByteArray& strVerb, const QUrl& url, const QByteArray& strContentType,
                        const QByteArray& body, QIODevice* pDevice, CHttpResponse& response, CString& strError,
                        const CHttpHeaderList& listExtraHeaders)
{
    response = CHttpResponse();
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        strError = QStringLiteral("The request failed. Only https:// addresses are allowed.");
        return false;
    }

    QUrl target = url;
    target.setUserInfo(QString());
    QNetworkRequest request(target);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!strContentType.isEmpty())
        request.setRawHeader("Content-Type", strContentType);
    for (const auto& header : m_listHeaders)
        request.setRawHeader(header.first, header.second);
    for (const auto& header : listExtraHeaders)
        request.setRawHeader(header.first, header.second);
    if (!m_strBearerToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_strBearerToken.toUtf8());

    QNetworkAccessManager& manager = Manager();
    QNetworkReply* pReply = nullptr;
    if (strVerb == "GET") {
        pReply = manager.get(request);
    } else if (pDevice) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, pDevice->size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        pReply = manager.sendCustomRequest(request, strVerb, pDevice);
    } else {
        pReply = manager.sendCustomRequest(request, strVerb, body);
    }

    QList<QSslError> listSslErrors;
    const QMetaObject::Connection sslConnection =
        QObject::connect(pReply, &QNetworkReply::sslErrors, pReply,
                         [&listSslErrors](const QList<QSslError>& listErrors) { listSslErrors += listErrors; });

    bool bTimedOut = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&bTimedOut, pReply] {
        bTimedOut = true;
        pReply->abort();
    });
    QObject::connect(pReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!pReply->isFinished()) {
        timer.start(m_nTimeoutMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        timer.stop();
    }

    const QVariant status = pReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool bAnswered = false;
    if (!bTimedOut && status.isValid() && status.toInt() > 0) {
        response.nStatusCode = status.toInt();
        response.strReason = pReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        for (const auto& pair : pReply->rawHeaderPairs())
            response.listHeaders.append(pair);
        response.body = pReply->readAll();
        bAnswered = true;
    } else {
        strError = TransportErrorText(pReply, bTimedOut, listSslErrors);
    }
    QObject::disconnect(sslConnection);
    // Deleted now, not later: a worker thread may run no event loop of its
    // own, and a reply keeps the request body alive.
    delete pReply;
    return bAnswered;
}

QByteArray CHttpsClient::StatusDescription(int nStatusCode)
{
    switch (nStatusCode) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Request Entity Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Server Unavailable";
    case 504: return "Gateway Timeout";
    default: return QByteArray();
    }
}

CString CHttpsClient::StatusErrorText(int nStatusCode, const QByteArray& strReason)
{
    QByteArray strText = StatusDescription(nStatusCode);
    if (strText.isEmpty())
        strText = strReason;
    CString strResult = QStringLiteral("The request failed. The remote server returned an error: (%1)").arg(nStatusCode);
    if (!strText.isEmpty())
        strResult += QLatin1Char(' ') + QString::fromLatin1(strText);
    return strResult + QLatin1Char('.');
}
