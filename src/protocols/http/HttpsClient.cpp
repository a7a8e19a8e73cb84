#include "HttpsClient.h"

#include "AppSettings.h"
#include "CurlGlobal.h"
#include "Globals.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <curl/curl.h>

#include <chrono>
#include <optional>

namespace {
// What the callbacks of one request share with Send.
struct CTransfer
{
    CHttpResponse* pResponse = nullptr;
    QIODevice* pDevice = nullptr;
    qint64 nMaxBody = 0;
    // When the client first saw Stop (CHttpsClient::m_stopSeen).
    std::optional<std::chrono::steady_clock::time_point>* pStopSeen = nullptr;
    bool bStopped = false;
    bool bTooLarge = false;
    // HttpResend::Allowed: the body may go out again without an answer in between.
    bool bResendAllowed = true;
    // The body was handed to libcurl for sending and no answer has begun since.
    bool bBodyUnanswered = false;
    // libcurl wanted to send the body again after its connection died unanswered.
    bool bResendRefused = false;
};

bool SameName(const QByteArray& strA, const QByteArray& strB)
{
    return strA.compare(strB, Qt::CaseInsensitive) == 0;
}

size_t OnHeaderLine(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pTransfer = static_cast<CTransfer*>(pUser);
    const size_t nLength = nSize * nCount;
    const QByteArray strLine = QByteArray(pData, qsizetype(nLength)).trimmed();
    CHttpResponse& response = *pTransfer->pResponse;
    if (strLine.startsWith("HTTP/")) {
        // Each response starts afresh: a login challenge or an interim
        // answer comes before the final one.
        response = CHttpResponse();
        pTransfer->bBodyUnanswered = false;
        const qsizetype nCode = strLine.indexOf(' ');
        const qsizetype nReason = nCode < 0 ? -1 : strLine.indexOf(' ', nCode + 1);
        response.nStatusCode = strLine.mid(nCode + 1, nReason < 0 ? -1 : nReason - nCode - 1).toInt();
        if (nReason > 0)
            response.strReason = strLine.mid(nReason + 1);
        return nLength;
    }
    const qsizetype nColon = strLine.indexOf(':');
    if (nColon <= 0)
        return nLength;
    const QByteArray strName = strLine.left(nColon).trimmed();
    const QByteArray strValue = strLine.mid(nColon + 1).trimmed();
    if (SameName(strName, "Content-Length")) {
        const qint64 nLengthAnnounced = strValue.toLongLong();
        if (nLengthAnnounced > pTransfer->nMaxBody) {
            pTransfer->bTooLarge = true;
            return 0;
        }
        // Read into one allocation of the announced size.
        response.body.reserve(qsizetype(nLengthAnnounced));
    }
    response.listHeaders.append({strName, strValue});
    return nLength;
}

size_t OnBodyData(char* pData, size_t nSize, size_t nCount, void* pUser)
{
    auto* pTransfer = static_cast<CTransfer*>(pUser);
    const size_t nLength = nSize * nCount;
    QByteArray& body = pTransfer->pResponse->body;
    if (body.size() + qint64(nLength) > pTransfer->nMaxBody) {
        pTransfer->bTooLarge = true;
        return 0;
    }
    body.append(pData, qsizetype(nLength));
    return nLength;
}

size_t OnUploadData(char* pBuffer, size_t nSize, size_t nCount, void* pUser)
{
    auto* pTransfer = static_cast<CTransfer*>(pUser);
    pTransfer->bBodyUnanswered = true;
    const qint64 nRead = pTransfer->pDevice->read(pBuffer, qint64(nSize * nCount));
    return nRead < 0 ? CURL_READFUNC_ABORT : size_t(nRead);
}

// libcurl rewinds the body when it sends it again: after a login challenge,
// or on a fresh connection when the kept-alive one died before any answer.
// The second is refused for a request that must not go out twice, which
// ends the transfer.
int OnUploadSeek(void* pUser, curl_off_t nOffset, int nOrigin)
{
    auto* pTransfer = static_cast<CTransfer*>(pUser);
    if (!pTransfer->bResendAllowed && pTransfer->bBodyUnanswered) {
        pTransfer->bResendRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }
    return nOrigin == SEEK_SET && pTransfer->pDevice->seek(nOffset) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

// How long after Stop a client's requests may still run, all of them
// together, counted from the moment the client first saw it: an answer on
// its way, or a short request that finishes what was in flight (the move of
// a message just stored), still arrives; a server that holds its answers
// keeps nobody waiting longer.
constexpr std::chrono::milliseconds kStopGrace{1500};

// True once Stop is up and the client's grace is spent; the first sight of
// Stop starts the grace.
bool StopGraceSpent(std::optional<std::chrono::steady_clock::time_point>& stopSeen)
{
    if (!gbStop.load())
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (!stopSeen)
        stopSeen = now;
    return now - *stopSeen >= kStopGrace;
}

// Called at least once a second while a request runs.
int OnProgress(void* pUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* pTransfer = static_cast<CTransfer*>(pUser);
    if (!StopGraceSpent(*pTransfer->pStopSeen))
        return 0;
    pTransfer->bStopped = true;
    return 1;
}

// The system's authorities and those of the ExtraCaFile setting, in PEM;
// empty when the setting is not given and libcurl's defaults apply as they are.
QByteArray ExtraTrustedAuthorities(CURL* pCurl)
{
    const QString strExtra = CAppSettings::Value(QStringLiteral("ExtraCaFile"));
    QFile extra(strExtra);
    if (strExtra.isEmpty() || !extra.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray pem;
    char* pszBundle = nullptr;
    if (curl_easy_getinfo(pCurl, CURLINFO_CAINFO, &pszBundle) == CURLE_OK && pszBundle) {
        QFile bundle(QString::fromLocal8Bit(pszBundle));
        if (bundle.open(QIODevice::ReadOnly))
            pem = bundle.readAll() + '\n';
    }
    return pem + extra.readAll();
}

// Content-Type, the client's headers, the request's own (a name given again
// replaces the earlier value), the bearer token; and none of libcurl's
// "Expect: 100-continue", which would hold every larger body back.
curl_slist* RequestHeaders(const QByteArray& strContentType, const CHttpHeaderList& listClient,
                           const CHttpHeaderList& listExtra, const QString& strBearerToken)
{
    CHttpHeaderList listHeaders;
    const auto put = [&listHeaders](const QByteArray& strName, const QByteArray& strValue) {
        for (auto& header : listHeaders) {
            if (SameName(header.first, strName)) {
                header.second = strValue;
                return;
            }
        }
        listHeaders.append({strName, strValue});
    };
    if (!strContentType.isEmpty())
        put("Content-Type", strContentType);
    for (const auto& header : listClient)
        put(header.first, header.second);
    for (const auto& header : listExtra)
        put(header.first, header.second);
    if (!strBearerToken.isEmpty())
        put("Authorization", "Bearer " + strBearerToken.toUtf8());

    curl_slist* pList = curl_slist_append(nullptr, "Expect:");
    for (const auto& header : listHeaders) {
        // "Name:" would remove the header; "Name;" sends it empty.
        const QByteArray strLine =
            header.second.isEmpty() ? header.first + ';' : header.first + ": " + header.second;
        pList = curl_slist_append(pList, strLine.constData());
    }
    return pList;
}

QString TransportErrorText(CURLcode code, const CTransfer& transfer, const char* pszDetail, const QUrl& url)
{
    const QString strPrefix = QStringLiteral("The request failed. ");
    const QString strDetail = QString::fromUtf8(pszDetail).trimmed();
    const QString strClosed =
        strPrefix + QStringLiteral("The underlying connection was closed: The connection was closed unexpectedly.");
    if (transfer.bStopped)
        return strPrefix + QStringLiteral("The request was canceled.");
    if (transfer.bTooLarge)
        return strPrefix + QStringLiteral("The response is larger than the %1 bytes the MaxResponseBytes setting allows.")
                               .arg(transfer.nMaxBody);
    if (transfer.bResendRefused)
        return strClosed;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return strPrefix + QStringLiteral("The operation has timed out.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return strPrefix +
               QStringLiteral("The underlying connection was closed: Could not establish trust relationship for the "
                              "SSL/TLS secure channel. (%1)")
                   .arg(strDetail);
    case CURLE_SSL_CONNECT_ERROR:
        return strPrefix + QStringLiteral("The underlying connection was closed: Could not establish secure channel "
                                          "for SSL/TLS. (%1)")
                               .arg(strDetail);
    case CURLE_COULDNT_CONNECT:
        return strPrefix + QStringLiteral("Unable to connect to the remote server");
    case CURLE_COULDNT_RESOLVE_HOST:
        return strPrefix + QStringLiteral("The remote name could not be resolved: '%1'").arg(url.host());
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return strClosed;
    default:
        // libcurl's fixed text for the code: it never holds request data.
        return strPrefix + QString::fromUtf8(curl_easy_strerror(code));
    }
}
} // namespace

QByteArray CHttpResponse::Header(const QByteArray& strName) const
{
    for (const auto& header : listHeaders) {
        if (SameName(header.first, strName))
            return header.second;
    }
    return QByteArray();
}

CHttpsClient::CHttpsClient() = default;

CHttpsClient::~CHttpsClient()
{
    CloseHandle();
}

void CHttpsClient::SetCredentials(const QString& strUser, const QString& strPassword)
{
    m_strUser = strUser;
    m_strPassword = strPassword;
    m_strBearerToken.clear();
    // NTLM logs in a connection, not a request: a new login needs a new one.
    CloseHandle();
}

void CHttpsClient::SetBearerToken(const QString& strToken)
{
    m_strBearerToken = strToken;
    m_strUser.clear();
    m_strPassword.clear();
    CloseHandle();
}

void CHttpsClient::SetTimeout(int nMilliseconds)
{
    m_nTimeoutMs = nMilliseconds > 0 ? nMilliseconds : DefaultTimeoutMs;
}

void CHttpsClient::SetHeader(const QByteArray& strName, const QByteArray& strValue)
{
    for (auto& header : m_listHeaders) {
        if (SameName(header.first, strName)) {
            header.second = strValue;
            return;
        }
    }
    m_listHeaders.append({strName, strValue});
}

bool CHttpsClient::HasHeader(const QByteArray& strName) const
{
    for (const auto& header : m_listHeaders) {
        if (SameName(header.first, strName))
            return true;
    }
    return false;
}

bool CHttpsClient::Post(const QUrl& url, const QByteArray& strContentType, const QByteArray& body,
                        CHttpResponse& response, QString& strError, const CHttpHeaderList& listExtraHeaders,
                        HttpResend resend)
{
    return Send(url, strContentType, &body, nullptr, response, strError, listExtraHeaders, resend);
}

bool CHttpsClient::Post(const QUrl& url, const QByteArray& strContentType, QIODevice* pBody, CHttpResponse& response,
                        QString& strError, const CHttpHeaderList& listExtraHeaders, HttpResend resend)
{
    return Send(url, strContentType, nullptr, pBody, response, strError, listExtraHeaders, resend);
}

bool CHttpsClient::Get(const QUrl& url, CHttpResponse& response, QString& strError,
                       const CHttpHeaderList& listExtraHeaders)
{
    return Send(url, QByteArray(), nullptr, nullptr, response, strError, listExtraHeaders, HttpResend::Allowed);
}

CURL* CHttpsClient::Handle()
{
    if (m_pCurl || !CCurlGlobal::EnsureInitialised())
        return m_pCurl;
    m_pCurl = curl_easy_init();
    if (!m_pCurl)
        return nullptr;
    curl_easy_setopt(m_pCurl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_pCurl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_pCurl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(m_pCurl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray authorities = ExtraTrustedAuthorities(m_pCurl);
    if (!authorities.isEmpty()) {
        curl_blob blob{const_cast<char*>(authorities.constData()), size_t(authorities.size()), CURL_BLOB_COPY};
        curl_easy_setopt(m_pCurl, CURLOPT_CAINFO_BLOB, &blob);
    }
    // Straight to the server, whatever proxy the environment names.
    curl_easy_setopt(m_pCurl, CURLOPT_PROXY, "");
    curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, OnBodyData);
    curl_easy_setopt(m_pCurl, CURLOPT_READFUNCTION, OnUploadData);
    curl_easy_setopt(m_pCurl, CURLOPT_SEEKFUNCTION, OnUploadSeek);
    curl_easy_setopt(m_pCurl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(m_pCurl, CURLOPT_NOPROGRESS, 0L);
    if (!m_strUser.isEmpty()) {
        curl_easy_setopt(m_pCurl, CURLOPT_USERNAME, m_strUser.toUtf8().constData());
        curl_easy_setopt(m_pCurl, CURLOPT_PASSWORD, m_strPassword.toUtf8().constData());
        curl_easy_setopt(m_pCurl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_NTLM));
    }
    return m_pCurl;
}

void CHttpsClient::CloseHandle()
{
    if (m_pCurl)
        curl_easy_cleanup(m_pCurl);
    m_pCurl = nullptr;
}

bool CHttpsClient::Send(const QUrl& url, const QByteArray& strContentType, const QByteArray* pBody,
                        QIODevice* pDevice, CHttpResponse& response, QString& strError,
                        const CHttpHeaderList& listExtraHeaders, HttpResend resend)
{
    response = CHttpResponse();
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        strError = QStringLiteral("The request failed. Only https:// addresses are allowed.");
        return false;
    }
    // Stop is released when its run ends: a later request starts afresh.
    if (!gbStop.load())
        m_stopSeen.reset();
    else if (StopGraceSpent(m_stopSeen)) {
        strError = QStringLiteral("The request failed. The request was canceled.");
        return false;
    }
    CURL* pCurl = Handle();
    if (!pCurl) {
        strError = QStringLiteral("The request failed. The HTTPS transport could not be set up.");
        return false;
    }

    // libcurl sends a body given as bytes again whenever it likes; one that
    // must not go out twice is read through the read callback instead, whose
    // rewind can be refused.
    QBuffer bodyDevice;
    if (pBody && resend == HttpResend::Never) {
        bodyDevice.setData(*pBody);
        bodyDevice.open(QIODevice::ReadOnly);
        pDevice = &bodyDevice;
        pBody = nullptr;
    }

    QUrl target = url;
    target.setUserInfo(QString());
    curl_easy_setopt(pCurl, CURLOPT_URL, target.toEncoded().constData());
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT_MS, long(m_nTimeoutMs));
    if (pBody) {
        curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(pBody->size()));
        curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, pBody->constData());
    } else if (pDevice) {
        curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        curl_easy_setopt(pCurl, CURLOPT_POST, 1L);
        curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(pDevice->size()));
    } else {
        curl_easy_setopt(pCurl, CURLOPT_HTTPGET, 1L);
    }
    curl_slist* pHeaders = RequestHeaders(strContentType, m_listHeaders, listExtraHeaders, m_strBearerToken);
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);

    CTransfer transfer;
    transfer.pResponse = &response;
    transfer.pDevice = pDevice;
    transfer.nMaxBody = CAppSettings::Value(QStringLiteral("MaxResponseBytes")).toLongLong();
    if (transfer.nMaxBody <= 0)
        transfer.nMaxBody = DefaultMaxResponseBytes;
    transfer.pStopSeen = &m_stopSeen;
    transfer.bResendAllowed = resend == HttpResend::Allowed;
    for (const CURLoption option : {CURLOPT_HEADERDATA, CURLOPT_WRITEDATA, CURLOPT_READDATA, CURLOPT_SEEKDATA,
                                    CURLOPT_XFERINFODATA})
        curl_easy_setopt(pCurl, option, &transfer);
    char szDetail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, szDetail);

    const CURLcode code = curl_easy_perform(pCurl);

    // Nothing of this request may stay pointed at from the handle.
    curl_easy_setopt(pCurl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    curl_slist_free_all(pHeaders);
    if (code == CURLE_OK && response.nStatusCode > 0)
        return true;
    response = CHttpResponse();
    strError = TransportErrorText(code, transfer, szDetail, target);
    return false;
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

QString CHttpsClient::StatusErrorText(int nStatusCode, const QByteArray& strReason)
{
    QByteArray strText = StatusDescription(nStatusCode);
    if (strText.isEmpty())
        strText = strReason;
    QString strResult = QStringLiteral("The request failed. The remote server returned an error: (%1)").arg(nStatusCode);
    if (!strText.isEmpty())
        strResult += QLatin1Char(' ') + QString::fromLatin1(strText);
    return strResult + QLatin1Char('.');
}
