#pragma once
// One HTTPS client per connection object, on one libcurl easy handle: one
// connection, kept alive from request to request (with TCP_NODELAY, so a
// request larger than one TLS record is not held back by delayed ACKs).
// Every request runs to its end on the calling thread, with no event loop,
// and is bounded by the time-out. Once Stop is pressed (gbStop turning true)
// the client's requests, the running one and any that follow, share a grace
// of a second and a half from the moment the client first sees it, in which
// a server that answers still completes them; then the running one ends
// within a second and no further one is sent, until Stop is released at the
// end of the run. TLS 1.2 or later with chain and host-name
// verification, always: extra trusted authorities come only from the
// ExtraCaFile setting. Redirects are never followed. A response body larger
// than the MaxResponseBytes setting (default 256 MB) ends the request.
//
// Authentication: a user name and password answer the server's Basic or NTLM
// challenge; a bearer token goes into the Authorization header. Error texts
// never carry a password, a token, an Authorization header or a request body.
//
// When a kept-alive connection dies before any byte of the answer, libcurl
// sends the request again on a fresh connection. That is right for a request
// that only reads; one that changes something at the server may have been
// carried out already, so it is sent with HttpResend::Never and its caller
// gets no answer instead (a lost answer, to be settled by looking).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QIODevice;
typedef void CURL; // as libcurl declares it

using CHttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// Whether a request may go out a second time on its own when its connection
// dies after it was sent and before any answer came.
enum class HttpResend
{
    Allowed, // it only reads: a second sending changes nothing
    Never,   // it changes something: the transport reports the connection closed instead
};

struct CHttpResponse
{
    int nStatusCode = 0;
    QByteArray strReason;
    CHttpHeaderList listHeaders;
    QByteArray body;

    // First header of that name (case-insensitive), or an empty array.
    QByteArray Header(const QByteArray& strName) const;
    bool IsSuccess() const { return nStatusCode >= 200 && nStatusCode < 300; }
};

class CHttpsClient
{
public:
    // A request that is given no time-out of its own ends after this long.
    static constexpr int DefaultTimeoutMs = 100000;
    // Response bodies larger than this end the request, unless the
    // MaxResponseBytes setting says otherwise.
    static constexpr qint64 DefaultMaxResponseBytes = 256LL * 1024 * 1024;

    CHttpsClient();
    ~CHttpsClient();
    CHttpsClient(const CHttpsClient&) = delete;
    CHttpsClient& operator=(const CHttpsClient&) = delete;

    // Basic or NTLM, whichever the server asks for.
    void SetCredentials(const QString& strUser, const QString& strPassword);
    void SetBearerToken(const QString& strToken);

    // Milliseconds for the whole request; zero or less restores the default.
    void SetTimeout(int nMilliseconds);
    int Timeout() const { return m_nTimeoutMs; }

    // A header sent with every later request. Setting a name again replaces it.
    void SetHeader(const QByteArray& strName, const QByteArray& strValue);
    bool HasHeader(const QByteArray& strName) const;

    // True when the server answered, whatever the status; false with a text
    // when no answer came (time-out, TLS refused, connection failed).
    bool Post(const QUrl& url, const QByteArray& strContentType, const QByteArray& body, CHttpResponse& response,
              QString& strError, const CHttpHeaderList& listExtraHeaders = {},
              HttpResend resend = HttpResend::Allowed);
    // A body read from a random-access device of known size, sent as it is
    // read (not copied first); the device may be read again from the start
    // when the server asks for a login.
    bool Post(const QUrl& url, const QByteArray& strContentType, QIODevice* pBody, CHttpResponse& response,
              QString& strError, const CHttpHeaderList& listExtraHeaders = {},
              HttpResend resend = HttpResend::Allowed);
    bool Get(const QUrl& url, CHttpResponse& response, QString& strError,
             const CHttpHeaderList& listExtraHeaders = {});

    // "The request failed. The remote server returned an error: (401) Unauthorized."
    static QString StatusErrorText(int nStatusCode, const QByteArray& strReason = QByteArray());
    // The reason phrase of a status code as this program shows it.
    static QByteArray StatusDescription(int nStatusCode);

private:
    // pBody for a POST of bytes, pDevice for a POST read from a device,
    // neither for a GET.
    bool Send(const QUrl& url, const QByteArray& strContentType, const QByteArray* pBody, QIODevice* pDevice,
              CHttpResponse& response, QString& strError, const CHttpHeaderList& listExtraHeaders,
              HttpResend resend);
    // The easy handle with the options every request shares; created on the
    // first request after construction or a change of login.
    CURL* Handle();
    void CloseHandle();

    CURL* m_pCurl = nullptr;
    QString m_strUser;
    QString m_strPassword;
    QString m_strBearerToken;
    int m_nTimeoutMs = DefaultTimeoutMs;
    CHttpHeaderList m_listHeaders;
    // When a request of this client first saw the Stop that is up now.
    std::optional<std::chrono::steady_clock::time_point> m_stopSeen;
};
