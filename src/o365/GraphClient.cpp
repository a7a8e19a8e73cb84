/*
 * Sends authenticated GET requests to Microsoft Graph and reads its listing pages. AcquireToken
 * keeps the application's credentials so that RenewToken can ask for a fresh token later; SetToken
 * uses a token from elsewhere and never renews it. Get is the single path to the network: it
 * checks the address against the endpoint, renews the token once on a 401, and waits and resends
 * on 429 or 503. GetPage adds a status check and ParsePage on top of Get.
 */
#include "GraphClient.h"

#include "ServiceSettings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QThread>
#include <QTimeZone>

#include <cmath>

namespace {
// The wait used when a throttled answer has no readable Retry-After.
constexpr int kDefaultRetryAfterMs = 1000;

// A JSON member that is missing, not a string, empty or the text "null"
// counts as absent.
QString TextMember(const QJsonObject& obj, const QString& strName)
{
    const QJsonValue value = obj.value(strName);
    if (!value.isString())
        return QString();
    const QString strText = value.toString();
    return strText == QLatin1String("null") ? QString() : strText;
}
} // namespace

CGraphClient::CGraphClient(const QString& strEndpoint)
    : m_strEndpoint(strEndpoint.isEmpty() ? GetGraphEndpoint() : strEndpoint)
    , m_fnSleep([](int nMs) { QThread::msleep(static_cast<unsigned long>(nMs)); })
{
    while (m_strEndpoint.endsWith(QLatin1Char('/')))
        m_strEndpoint.chop(1);
    // If the endpoint is invalid, IsOnEndpoint is false for every address, so Get refuses every
    // request.
    m_endpoint = QUrl(m_strEndpoint, QUrl::StrictMode);
}

bool CGraphClient::AcquireToken(const QString& strClientId, const QString& strSecret, const QString& strTenant,
                                ST_TOKEN_ERROR& error)
{
    m_strClientId = strClientId;
    m_strSecret = strSecret;
    m_strTenant = strTenant;
    QString strToken;
    // If the request fails, strToken stays empty, so UseToken clears the token and Get then
    // refuses to send anything.
    m_bRenewable = RequestToken(strToken, error);
    UseToken(strToken);
    return m_bRenewable;
}

void CGraphClient::SetToken(const QString& strToken)
{
    UseToken(strToken);
    m_bRenewable = false;
}

bool CGraphClient::RequestToken(QString& strToken, ST_TOKEN_ERROR& error)
{
    // The token request goes without the token in hand: a Graph token is
    // sent to Graph only.
    m_http.SetBearerToken(QString());
    const bool bOk = CTokenRequest::Acquire(m_http, GetTokenEndpoint(), m_strTenant, m_strClientId, m_strSecret,
                                            m_strEndpoint + QStringLiteral("/.default"), strToken, error);
    // Puts back m_strToken, which RequestToken never changes, so a failed request leaves the
    // previous token in use.
    m_http.SetBearerToken(m_strToken);
    return bOk;
}

void CGraphClient::UseToken(const QString& strToken)
{
    m_strToken = strToken;
    m_http.SetBearerToken(strToken);
}

bool CGraphClient::RenewToken(QString& strError)
{
    QString strToken;
    ST_TOKEN_ERROR error;
    if (!RequestToken(strToken, error)) {
        m_bRenewable = false;
        strError = QStringLiteral("The access token for Microsoft Graph could not be renewed: ") + error.strMessage;
        return false;
    }
    UseToken(strToken);
    return true;
}

QUrl CGraphClient::BuildUrl(const QStringList& listSegments, const QByteArray& strEncodedQuery) const
{
    // Each segment is percent-encoded on its own, so an id such as "a/b" becomes "a%2Fb" and stays
    // one path segment.
    QByteArray strUrl = m_endpoint.toEncoded() + QByteArrayLiteral("/v1.0");
    for (const QString& strSegment : listSegments)
        strUrl += '/' + QUrl::toPercentEncoding(strSegment);
    if (!strEncodedQuery.isEmpty())
        strUrl += '?' + strEncodedQuery;
    return QUrl::fromEncoded(strUrl, QUrl::StrictMode);
}

bool CGraphClient::IsOnEndpoint(const QUrl& url) const
{
    if (!url.isValid() || !m_endpoint.isValid() || url.scheme() != QLatin1String("https")
        || m_endpoint.scheme() != QLatin1String("https"))
        return false;
    if (url.host().compare(m_endpoint.host(), Qt::CaseInsensitive) != 0 || url.port(443) != m_endpoint.port(443)
        || !url.userInfo().isEmpty())
        return false;
    const QString strBasePath = m_endpoint.path(QUrl::FullyEncoded);
    // The added "/" keeps a base path "/graph" from matching "/graphx/..."; an empty base path
    // accepts any path on the host.
    return strBasePath.isEmpty() || url.path(QUrl::FullyEncoded).startsWith(strBasePath + QLatin1Char('/'));
}

bool CGraphClient::Get(const QUrl& url, CHttpResponse& response, QString& strError)
{
    if (!IsOnEndpoint(url)) {
        strError = QStringLiteral("The address \"%1\" is not on the Graph endpoint.")
                       .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        return false;
    }
    if (m_strToken.isEmpty()) {
        strError = QStringLiteral("There is no access token for Microsoft Graph.");
        return false;
    }
    bool bRenewed = false;
    // nThrottled counts resends after throttling; a token renewal does not reset it.
    for (int nThrottled = 0;;) {
        response = CHttpResponse();
        if (!m_http.Get(url, response, strError))
            return false;
        if (response.nStatusCode == 401 && m_bRenewable) {
            // A token expires while a long listing runs: once a new one, and
            // the same request again. A new token that is refused too shows
            // that the token is not the reason.
            if (bRenewed) {
                // A fresh token was refused as well: renewing stops for good, and the caller gets
                // the 401 answer.
                m_bRenewable = false;
                return true;
            }
            bRenewed = true;
            if (!RenewToken(strError))
                return false;
            continue;
        }
        const bool bThrottled = response.nStatusCode == 429 || response.nStatusCode == 503;
        // With MaxThrottleRetries 3, the counts 0, 1 and 2 each lead to a resend, and at 3 the
        // answer is returned. A request is therefore sent at most four times for throttling.
        if (!bThrottled || nThrottled++ >= MaxThrottleRetries)
            return true;
        int nWaitMs = ParseRetryAfter(response.Header(QByteArrayLiteral("Retry-After")));
        if (nWaitMs < 0)
            nWaitMs = kDefaultRetryAfterMs;
        // Waits at most MaxRetryAfterMs.
        m_fnSleep(qMin(nWaitMs, MaxRetryAfterMs));
    }
}

bool CGraphClient::GetPage(const QUrl& url, ST_GRAPH_PAGE& page, QString& strError)
{
    CHttpResponse response;
    if (!Get(url, response, strError))
        return false;
    if (response.nStatusCode != 200) {
        strError = CHttpsClient::StatusErrorText(response.nStatusCode, response.strReason);
        return false;
    }
    if (!ParsePage(response.body, page)) {
        strError = QStringLiteral("Microsoft Graph answered with a page that is not a JSON object.");
        return false;
    }
    return true;
}

bool CGraphClient::ParsePage(const QByteArray& body, ST_GRAPH_PAGE& page)
{
    // The page is cleared first, so a body that fails to parse leaves an empty page.
    page = ST_GRAPH_PAGE();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject obj = doc.object();
    page.strNextLink = TextMember(obj, QStringLiteral("@odata.nextLink"));
    for (const QJsonValue& value : obj.value(QStringLiteral("value")).toArray()) {
        const QJsonObject element = value.toObject();
        const QString strMail = TextMember(element, QStringLiteral("mail"));
        const QString strId = TextMember(element, QStringLiteral("id"));
        // An element without a mail address is dropped. One with a mail address but no id goes
        // only to listMails.
        if (strMail.isEmpty())
            continue;
        page.listMails.append(strMail);
        if (!strId.isEmpty())
            page.listEntries.append({strId, strMail});
    }
    return true;
}

int CGraphClient::ParseRetryAfter(const QByteArray& strValue)
{
    const QByteArray strText = strValue.trimmed();
    if (strText.isEmpty())
        return -1;
    bool bOk = false;
    const double dSeconds = strText.toDouble(&bOk);
    if (bOk) {
        if (!std::isfinite(dSeconds) || dSeconds < 0)
            return -1;
        // The cap is applied before the cast, so a large value cannot overflow the int. For
        // example, "120" gives 60000 and "0.0004" gives ceil(0.4) = 1.
        return dSeconds * 1000.0 >= MaxRetryAfterMs ? MaxRetryAfterMs : static_cast<int>(std::ceil(dSeconds * 1000.0));
    }
    // The C locale lets English day and month names parse whatever the system language is.
    QDateTime dtWhen = QLocale::c().toDateTime(QString::fromLatin1(strText), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!dtWhen.isValid())
        return -1;
    // setTimeZone keeps the read clock time and marks it as UTC, which matches the "GMT" in the
    // text.
    dtWhen.setTimeZone(QTimeZone::utc());
    const qint64 nMs = QDateTime::currentDateTimeUtc().msecsTo(dtWhen);
    // A date that has already passed gives 0, so the request is resent without waiting.
    return nMs <= 0 ? 0 : static_cast<int>(qMin<qint64>(nMs, MaxRetryAfterMs));
}
