/*
 * Requests one access token with the client-credentials grant. Acquire checks the tenant and
 * builds the token URL, then posts the form body through the given HTTPS client and hands the
 * answer to ParseResponse. Every failure fills ST_TOKEN_ERROR in three texts: a short message, the
 * inner message and a full text in exception style. On failure the secret is masked in all three
 * before they are returned.
 */
#include "TokenRequest.h"

#include "HttpsClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace {
constexpr const char* kErrorType = "TokenRequestException";

QByteArray FormField(const char* chName, const QString& strValue)
{
    // Percent-encodes everything except unreserved characters, so '&', '=' and spaces in a secret
    // cannot split the form. For example, "a b&c" becomes "a%20b%26c".
    return QByteArray(chName) + '=' + QUrl::toPercentEncoding(strValue);
}

QString FullText(const QString& strMessage, const QString& strInner)
{
    // For example, message "m" and inner "i" give "TokenRequestException: m ---> i".
    QString strText = QString::fromLatin1(kErrorType) + QStringLiteral(": ") + strMessage;
    if (!strInner.isEmpty())
        strText += QStringLiteral(" ---> ") + strInner;
    return strText;
}
} // namespace

QString ST_TOKEN_ERROR::ComposedText() const
{
    // The lines are, in order, the message, the inner message (only when it is not empty) and the
    // full text.
    QString strText = strMessage;
    if (!strInnerMessage.isEmpty())
        strText += QLatin1Char('\n') + strInnerMessage;
    strText += QLatin1Char('\n') + strFullText;
    return strText;
}

bool CTokenRequest::IsValidTenant(const QString& strTenant)
{
    // fromString also accepts the braced form, which is 38 characters long. The length check keeps
    // only the plain 36-character GUID.
    if (!QUuid::fromString(strTenant).isNull() && strTenant.size() == 36)
        return true;
    // A domain is dot-separated labels of 1 to 63 letters, digits and hyphens, with no hyphen at
    // either end and at most 253 characters in all. A single label such as "contoso" passes, while
    // '/', '?' and empty labels fail.
    static const QRegularExpression reDomain(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return reDomain.match(strTenant).hasMatch();
}

bool CTokenRequest::BuildTokenUrl(const QString& strEndpoint, const QString& strTenant, QUrl& url, QString& strError)
{
    // The tenant is checked before it is pasted into the path, so it cannot add path segments or a
    // query.
    if (!IsValidTenant(strTenant)) {
        strError = QStringLiteral("The tenant \"%1\" is not a tenant id or domain name.").arg(strTenant);
        return false;
    }
    QString strBase = strEndpoint;
    // Trailing slashes are dropped so that the join yields exactly one '/'.
    while (strBase.endsWith(QLatin1Char('/')))
        strBase.chop(1);
    url = QUrl(strBase + QLatin1Char('/') + strTenant + QStringLiteral("/oauth2/v2.0/token"), QUrl::StrictMode);
    // The check rejects http endpoints and any text that StrictMode could not parse into an
    // address with a host.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        strError = QStringLiteral("The token endpoint \"%1\" is not an https address.").arg(strEndpoint);
        return false;
    }
    return true;
}

QByteArray CTokenRequest::BuildFormBody(const QString& strSecret, const QString& strClientId, const QString& strScope)
{
    return FormField("client_secret", strSecret) + '&' + FormField("client_id", strClientId) + '&'
           + FormField("scope", strScope) + '&' + FormField("grant_type", QStringLiteral("client_credentials"));
}

bool CTokenRequest::ParseResponse(const CHttpResponse& response, QString& strToken, ST_TOKEN_ERROR& error)
{
    strToken.clear();
    QJsonParseError parseError;
    // The document is parsed before the status is looked at, because a refusal also carries its
    // reasons as JSON. A body that is not JSON gives an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    const QJsonObject obj = doc.object();
    if (!response.IsSuccess()) {
        // The identity platform's refusal: error, error_description (whose
        // first line is the message; the rest are trace lines), error_codes.
        const QString strCode = obj.value(QStringLiteral("error")).toString();
        QString strDescription = obj.value(QStringLiteral("error_description")).toString();
        // Only the first line of error_description is kept.
        const qsizetype nLineEnd = strDescription.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
        if (nLineEnd >= 0)
            strDescription.truncate(nLineEnd);
        strDescription = strDescription.trimmed();
        error.strInnerMessage = CHttpsClient::StatusErrorText(response.nStatusCode, response.strReason);
        // The message is chosen in order: the description, then the error code, then a generic
        // text.
        if (!strDescription.isEmpty())
            error.strMessage = strDescription;
        else if (!strCode.isEmpty())
            error.strMessage = QStringLiteral("The token request was refused: %1.").arg(strCode);
        else
            error.strMessage = QStringLiteral("The token request was refused.");
        QString strDetails;
        if (!strCode.isEmpty()) {
            QStringList listCodes;
            // The codes are joined with commas. For example, code "invalid_client" with codes [1,
            // 2] gives " (error: invalid_client, codes: 1,2)".
            for (const QJsonValue& value : obj.value(QStringLiteral("error_codes")).toArray())
                listCodes << QString::number(value.toInteger());
            strDetails = QStringLiteral(" (error: %1%2)")
                             .arg(strCode, listCodes.isEmpty() ? QString()
                                                               : QStringLiteral(", codes: ") + listCodes.join(u','));
        }
        // The code details go only into the full text, not into strMessage.
        error.strFullText = FullText(error.strMessage + strDetails, error.strInnerMessage);
        return false;
    }
    const QString strType = obj.value(QStringLiteral("token_type")).toString();
    const QString strAccess = obj.value(QStringLiteral("access_token")).toString();
    // A missing token_type is accepted; a token_type that is present must be "Bearer", in any
    // letter case.
    if (parseError.error != QJsonParseError::NoError || strAccess.isEmpty()
        || (!strType.isEmpty() && strType.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0)) {
        error.strMessage = QStringLiteral("The token endpoint answered without a bearer access token.");
        error.strInnerMessage.clear();
        error.strFullText = FullText(error.strMessage, QString());
        return false;
    }
    strToken = strAccess;
    return true;
}

bool CTokenRequest::Acquire(CHttpsClient& http, const QString& strEndpoint, const QString& strTenant,
                            const QString& strClientId, const QString& strSecret, const QString& strScope,
                            QString& strToken, ST_TOKEN_ERROR& error)
{
    strToken.clear();
    // Cleared at the start, so no text from an earlier call is left in a failure.
    error = ST_TOKEN_ERROR();
    QUrl url;
    QString strError;
    if (!BuildTokenUrl(strEndpoint, strTenant, url, strError)) {
        error.strMessage = strError;
        error.strFullText = FullText(strError, QString());
        return false;
    }
    CHttpResponse response;
    bool bOk = false;
    // A transport failure and a refusal by the service are told apart. Only an answer that arrived
    // reaches ParseResponse.
    if (!http.Post(url, QByteArrayLiteral("application/x-www-form-urlencoded"),
                   BuildFormBody(strSecret, strClientId, strScope), response, strError)) {
        error.strMessage = strError;
        error.strFullText = FullText(strError, QString());
    } else {
        bOk = ParseResponse(response, strToken, error);
    }
    // The service's texts could in theory echo what it was sent: the secret
    // never goes into a text the program shows or logs.
    if (!bOk && !strSecret.isEmpty()) {
        // All three texts are masked, since each of them can be shown or logged.
        for (QString* pText : {&error.strMessage, &error.strInnerMessage, &error.strFullText})
            pText->replace(strSecret, QStringLiteral("***"));
    }
    return bOk;
}
