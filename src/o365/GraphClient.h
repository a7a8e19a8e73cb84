#pragma once
// Microsoft Graph v1.0 over HTTPS with a bearer token. The client only ever
// talks to the Graph endpoint of the settings: a next-page link that points
// anywhere else is refused, so the token never travels to another host.
// Throttled answers (429, 503) are retried a bounded number of times after
// their Retry-After. A token that the client requested itself is renewed once
// when Graph refuses it (401), and the refused request is sent again.
#include "HttpsClient.h"
#include "TokenRequest.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// One element of a listing page.
struct ST_GRAPH_ENTRY
{
    QString strId;
    QString strMail;
};

// One listing page: the entries that carry both an id and a mail address,
// every mail address present (members), and the next page's address.
struct ST_GRAPH_PAGE
{
    QList<ST_GRAPH_ENTRY> listEntries;
    QList<QString> listMails;
    QString strNextLink;
};

class CGraphClient
{
public:
    // How often a throttled request is sent again, and the longest wait.
    static constexpr int MaxThrottleRetries = 3;
    static constexpr int MaxRetryAfterMs = 60000;

    // strEndpoint: scheme and host of Graph (the setting when empty).
    explicit CGraphClient(const QString& strEndpoint = QString());

    // The client-credentials token for the Graph scope; on success every
    // later request carries it, and a request refused with 401 gets a new
    // token of the same application and is sent once more.
    bool AcquireToken(const QString& strClientId, const QString& strSecret, const QString& strTenant,
                      ST_TOKEN_ERROR& error);
    // A token from elsewhere; it is not renewed.
    void SetToken(const QString& strToken);
    bool HasToken() const { return !m_strToken.isEmpty(); }
    QString Token() const { return m_strToken; }

    // Endpoint + "/v1.0/" + the segments, each percent-encoded, + an already
    // encoded query ("" for none).
    QUrl BuildUrl(const QStringList& listSegments, const QByteArray& strEncodedQuery = QByteArray()) const;
    // True when the address is an https address on the Graph endpoint.
    bool IsOnEndpoint(const QUrl& url) const;

    // GET with the token; true when the server answered (any status),
    // throttling retried and an expired token renewed. Refuses an address
    // off the endpoint; false too when a renewal of the token failed.
    bool Get(const QUrl& url, CHttpResponse& response, QString& strError);

    // A listing page: false on no answer, a status other than 200, or a body
    // that is not a JSON object.
    bool GetPage(const QUrl& url, ST_GRAPH_PAGE& page, QString& strError);

    static bool ParsePage(const QByteArray& body, ST_GRAPH_PAGE& page);
    // Retry-After in milliseconds: delta seconds (fractions allowed) or an
    // HTTP date; -1 when absent or unreadable.
    static int ParseRetryAfter(const QByteArray& strValue);

    // Tests replace the pause between throttled attempts.
    void SetSleeper(std::function<void(int)> fnSleep) { m_fnSleep = std::move(fnSleep); }

private:
    // A token for the application of AcquireToken.
    bool RequestToken(QString& strToken, ST_TOKEN_ERROR& error);
    void UseToken(const QString& strToken);
    // A new token in place of a refused one; the old one stays when none
    // comes, and renewing stops.
    bool RenewToken(QString& strError);

    CHttpsClient m_http;
    QUrl m_endpoint;
    QString m_strEndpoint;
    QString m_strToken;
    // The application whose token a 401 renews; renewing stops for good once
    // a renewal fails or a fresh token is refused as well.
    QString m_strClientId;
    QString m_strSecret;
    QString m_strTenant;
    bool m_bRenewable = false;
    std::function<void(int)> m_fnSleep;
};
