// The HTTPS helper against the fake HTTPS server: TLS checks, the three ways
// of logging in, error texts and time-outs.
#include "AppSettings.h"
#include "FakeHttpsServer.h"
#include "Globals.h"
#include "HttpsClient.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

class HttpsClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test certificates are made once and checked; the scoped setting adds their CA, and
        // ApplyTlsSettings then puts it to use, so the client trusts the fake server's
        // certificate.
        const CTestCertificates& certs = TestCertificates();
        ASSERT_TRUE(certs.bOk) << certs.strError.toStdString();
        m_pSettings = std::make_unique<CScopedSettings>(QMap<QString, QString>{{"ExtraCaFile", certs.strCaFile}});
        QString strError;
        ASSERT_TRUE(ApplyTlsSettings(strError)) << strError.toStdString();
    }

    // The server gets one user with a password, and one bearer token whose user is "app". /echo
    // answers with the logged-in user, a bar and the request body, so a test sees both who logged
    // in and what body arrived. The false on /open lets requests without credentials reach it,
    // which the GETs below without a login rely on.
    void StartServer(const QString& strCert, const QString& strKey)
    {
        QString strError;
        ASSERT_TRUE(m_server.Start(strCert, strKey, strError)) << strError.toStdString();
        m_server.AddUser(QStringLiteral("admin@contoso.test"), QStringLiteral("S3cret&pass"));
        m_server.AddBearerToken(QStringLiteral("token-123"), QStringLiteral("app"));
        m_server.AddRoute("POST", QStringLiteral("/echo"), [](const CFakeHttpRequest& request) {
            return CFakeHttpReply::Text(200, "text/plain", request.strUser.toUtf8() + '|' + request.body);
        });
        m_server.AddRoute("GET", QStringLiteral("/open"),
                          [](const CFakeHttpRequest&) { return CFakeHttpReply::Text(200, "text/plain", "hello"); },
                          false);
    }

    void StartTrusted()
    {
        // This server certificate is signed by the CA that SetUp added, so TLS checks pass.
        StartServer(TestCertificates().strServerCert, TestCertificates().strServerKey);
    }

    QUrl Url(const QString& strPath) const { return QUrl(m_server.BaseUrl() + strPath); }

    // Held by pointer so a test can drop these settings and put others in their place.
    std::unique_ptr<CScopedSettings> m_pSettings;
    CFakeHttpsServer m_server;
};

TEST_F(HttpsClientTest, BasicLoginPostsBodyAndKeepsTheConnection)
{
    StartTrusted();
    CHttpsClient client;
    client.SetCredentials(QStringLiteral("admin@contoso.test"), QStringLiteral("S3cret&pass"));
    client.SetHeader("X-AnchorMailbox", "user@contoso.test");
    // Three POSTs on one client, each with its own body, so a body from an earlier request cannot
    // pass for a later one.
    for (int i = 0; i < 3; ++i) {
        CHttpResponse response;
        QString strError;
        ASSERT_TRUE(client.Post(Url("/echo"), "text/xml; charset=utf-8", "<a>" + QByteArray::number(i) + "</a>",
                                response, strError))
            << strError.toStdString();
        EXPECT_EQ(response.nStatusCode, 200);
        EXPECT_EQ(response.body, "admin@contoso.test|<a>" + QByteArray::number(i) + "</a>");
        EXPECT_EQ(response.Header("content-type"), "text/plain");
    }
    // The last request in the log shows that the extra header and the content type were sent
    // unchanged, and that it used Basic login.
    const QList<CFakeLoggedExchange> listLog = m_server.RequestLog();
    ASSERT_FALSE(listLog.isEmpty());
    EXPECT_EQ(listLog.last().request.Header("X-AnchorMailbox"), "user@contoso.test");
    EXPECT_EQ(listLog.last().request.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(listLog.last().request.strAuthScheme, QStringLiteral("Basic"));
    // All three requests went over a single connection, so the client keeps its connection open
    // between requests.
    EXPECT_EQ(m_server.ConnectionCount(), 1);
}

TEST_F(HttpsClientTest, WorksOnAWorkerThreadWithoutEventLoop)
{
    StartTrusted();
    int nOk = 0;
    QString strError;
    // The client is made and used inside a thread that runs no event loop; the count of requests
    // answered with 200 must reach 5.
    QThread* pThread = QThread::create([&] {
        CHttpsClient client;
        client.SetCredentials(QStringLiteral("admin@contoso.test"), QStringLiteral("S3cret&pass"));
        for (int i = 0; i < 5; ++i) {
            CHttpResponse response;
            if (client.Post(Url("/echo"), "text/plain", "x", response, strError) && response.nStatusCode == 200)
                ++nOk;
        }
    });
    pThread->start();
    // The wait is bounded, so a hanging request fails the test instead of blocking it.
    ASSERT_TRUE(pThread->wait(60000));
    delete pThread;
    EXPECT_EQ(nOk, 5) << strError.toStdString();
}

TEST_F(HttpsClientTest, NtlmLogin)
{
    StartTrusted();
    m_server.SetAuthSchemes(false, true);
    CHttpResponse response;
    QString strError;
    // The login must get through with either resend setting; the echoed body shows that the body
    // arrived after the handshake.
    for (const HttpResend resend : {HttpResend::Allowed, HttpResend::Never}) {
        CHttpsClient client;
        client.SetCredentials(QStringLiteral("admin@contoso.test"), QStringLiteral("S3cret&pass"));
        ASSERT_TRUE(client.Post(Url("/echo"), "text/plain", "x", response, strError, {}, resend))
            << strError.toStdString();
        EXPECT_EQ(response.nStatusCode, 200);
        EXPECT_EQ(response.body, "admin@contoso.test|x");
    }

    CHttpsClient wrong;
    wrong.SetCredentials(QStringLiteral("admin@contoso.test"), QStringLiteral("wrong"));
    // A wrong password is not a transport error: Post returns true, and the refusal comes back as
    // status 401.
    ASSERT_TRUE(wrong.Post(Url("/echo"), "text/plain", "x", response, strError));
    EXPECT_EQ(response.nStatusCode, 401);
}

TEST_F(HttpsClientTest, BearerToken)
{
    StartTrusted();
    CHttpsClient client;
    // Token "token-123" belongs to user "app", so the echo starts with "app|".
    client.SetBearerToken(QStringLiteral("token-123"));
    CHttpResponse response;
    QString strError;
    ASSERT_TRUE(client.Post(Url("/echo"), "text/plain", "x", response, strError)) << strError.toStdString();
    EXPECT_EQ(response.body, "app|x");
    EXPECT_EQ(m_server.RequestLog().last().request.Header("Authorization"), "Bearer token-123");
}

// Wrong password, unknown user, stale token and no credentials at all all end with a 401 and the
// same fixed text, built only from the status and its reason phrase.
TEST_F(HttpsClientTest, RefusedLoginGivesThe401TextWithoutSecrets)
{
    StartTrusted();
    const struct
    {
        const char* pszUser;
        const char* pszPassword;
        const char* pszToken;
    } cases[] = {
        {"admin@contoso.test", "Wrong&Password1", nullptr},
        {"nobody@contoso.test", "Wrong&Password1", nullptr},
        {nullptr, nullptr, "stale-token-xyz"},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        CHttpsClient client;
        if (c.pszUser)
            client.SetCredentials(QString::fromUtf8(c.pszUser), QString::fromUtf8(c.pszPassword));
        if (c.pszToken)
            client.SetBearerToken(QString::fromUtf8(c.pszToken));
        CHttpResponse response;
        QString strError;
        ASSERT_TRUE(client.Post(Url("/echo"), "text/plain", "secret-body", response, strError));
        EXPECT_EQ(response.nStatusCode, 401);
        const QString strText = CHttpsClient::StatusErrorText(response.nStatusCode, response.strReason);
        EXPECT_EQ(strText, QStringLiteral("The request failed. The remote server returned an error: (401) Unauthorized."));
    }
}

// Most texts use the server's reason phrase, but a 503 reads "Server Unavailable" whatever phrase
// the server sent, and an empty phrase ends the text right after "(599)".
TEST_F(HttpsClientTest, StatusTexts)
{
    const struct
    {
        int nStatus;
        QByteArray strReason;
        const char* pszText;
    } cases[] = {
        {401, "Unauthorized", "The request failed. The remote server returned an error: (401) Unauthorized."},
        {500, "Internal Server Error",
         "The request failed. The remote server returned an error: (500) Internal Server Error."},
        {503, "Service Unavailable", "The request failed. The remote server returned an error: (503) Server Unavailable."},
        {418, "I'm a teapot", "The request failed. The remote server returned an error: (418) I'm a teapot."},
        {599, "", "The request failed. The remote server returned an error: (599)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHttpsClient::StatusErrorText(c.nStatus, c.strReason), QString::fromUtf8(c.pszText)) << c.nStatus;
}

TEST_F(HttpsClientTest, TlsRefusedForUntrustedCaAndWrongHostName)
{
    const CTestCertificates& certs = TestCertificates();
    // One certificate comes from a CA the client does not trust; the other is for another host
    // name.
    const QPair<QString, QString> servers[] = {{certs.strUntrustedServerCert, certs.strUntrustedServerKey},
                                               {certs.strWrongHostCert, certs.strWrongHostKey}};
    for (const auto& server : servers) {
        CFakeHttpsServer peer;
        QString strError;
        ASSERT_TRUE(peer.Start(server.first, server.second, strError)) << strError.toStdString();
        peer.AddRoute("GET", QStringLiteral("/open"),
                      [](const CFakeHttpRequest&) { return CFakeHttpReply::Text(200, "text/plain", "hello"); }, false);
        CHttpsClient client;
        client.SetCredentials(QStringLiteral("admin@contoso.test"), QStringLiteral("S3cret&pass"));
        CHttpResponse response;
        QString strClientError;
        // Both connections fail in TLS: the server logs no request, and the error text holds no
        // part of the password.
        EXPECT_FALSE(client.Get(QUrl(peer.BaseUrl() + "/open"), response, strClientError));
        EXPECT_TRUE(strClientError.startsWith(QStringLiteral("The request failed. The underlying connection was closed")))
            << strClientError.toStdString();
        EXPECT_FALSE(strClientError.contains(QStringLiteral("S3cret")));
        EXPECT_TRUE(peer.RequestLog().isEmpty());
    }
}

TEST_F(HttpsClientTest, PlainHttpAndMissingServerAreRefused)
{
    CHttpsClient client;
    CHttpResponse response;
    QString strError;
    EXPECT_FALSE(client.Get(QUrl("http://localhost:1/open"), response, strError));
    EXPECT_EQ(strError, QStringLiteral("The request failed. Only https:// addresses are allowed."));

    CFakeHttpsServer closed;
    QString strStartError;
    // The server is started and stopped again to get an address on which nothing listens.
    ASSERT_TRUE(closed.Start(TestCertificates().strServerCert, TestCertificates().strServerKey, strStartError));
    const QUrl url(closed.BaseUrl() + "/open");
    closed.Stop();
    EXPECT_FALSE(client.Get(url, response, strError));
    EXPECT_EQ(strError, QStringLiteral("The request failed. Unable to connect to the remote server"));
}

TEST_F(HttpsClientTest, SlowServerEndsByTheTimeOut)
{
    StartTrusted();
    CFakeHttpReply slow = CFakeHttpReply::Text(200, "text/plain", "late");
    // The 6000 ms delay is well past the client's 1500 ms timeout.
    slow.nDelayMs = 6000;
    m_server.InjectReply(QStringLiteral("/open"), slow);
    CHttpsClient client;
    client.SetTimeout(1500);
    CHttpResponse response;
    QString strError;
    EXPECT_FALSE(client.Get(Url("/open"), response, strError));
    EXPECT_EQ(strError, QStringLiteral("The request failed. The operation has timed out."));

    // The next request on a fresh client goes through.
    CHttpsClient again;
    ASSERT_TRUE(again.Get(Url("/open"), response, strError)) << strError.toStdString();
    EXPECT_EQ(response.body, "hello");
}

TEST_F(HttpsClientTest, InjectedStatusReachesTheCaller)
{
    StartTrusted();
    // The 503 is injected for one reply only, so the second GET gets the normal answer from the
    // route.
    m_server.InjectReply(QStringLiteral("/open"), CFakeHttpReply::Text(503, "text/html", "busy"), 1);
    CHttpsClient client;
    CHttpResponse response;
    QString strError;
    // An error status is still an answer: Get returns true, and the status tells the failure.
    ASSERT_TRUE(client.Get(Url("/open"), response, strError));
    EXPECT_EQ(response.nStatusCode, 503);
    EXPECT_FALSE(response.IsSuccess());
    ASSERT_TRUE(client.Get(Url("/open"), response, strError));
    EXPECT_EQ(response.nStatusCode, 200);
}

TEST_F(HttpsClientTest, ResponseBodyLargerThanTheSettingEndsTheRequest)
{
    constexpr qint64 nLimit = 1024 * 1024;
    // The old scoped settings are dropped before the new ones are made, so only one scope is alive
    // at a time.
    m_pSettings.reset();
    m_pSettings = std::make_unique<CScopedSettings>(QMap<QString, QString>{
        {"ExtraCaFile", TestCertificates().strCaFile}, {"MaxResponseBytes", QString::number(nLimit)}});
    StartTrusted();
    // 1048576 is the limit of 1024 * 1024 set above.
    const QString strTooLarge = QStringLiteral(
        "The request failed. The response is larger than the 1048576 bytes the MaxResponseBytes setting allows.");
    CFakeHttpReply endless = CFakeHttpReply::Text(200, "text/plain", QByteArray());
    endless.bEndlessBody = true;
    // A chunked body with no end and an announced length one byte over the limit are both refused;
    // a body of exactly the limit is accepted, so the limit counts as allowed.
    const struct
    {
        const char* pszCase;
        CFakeHttpReply reply;
        bool bAnswered;
    } cases[] = {
        {"chunked body without end", endless, false},
        {"announced length one byte over", CFakeHttpReply::Text(200, "text/plain", QByteArray(nLimit + 1, 'y')), false},
        {"exactly the limit", CFakeHttpReply::Text(200, "text/plain", QByteArray(nLimit, 'z')), true},
    };
    CHttpsClient client;
    // The 20 s timeout leaves room for the size limit to end the endless body before any time-out
    // does.
    client.SetTimeout(20000);
    for (const auto& c : cases) {
        m_server.InjectReply(QStringLiteral("/open"), c.reply);
        CHttpResponse response;
        QString strError;
        EXPECT_EQ(client.Get(Url("/open"), response, strError), c.bAnswered) << c.pszCase;
        if (c.bAnswered) {
            EXPECT_EQ(response.body.size(), nLimit) << c.pszCase;
        } else {
            EXPECT_EQ(strError, strTooLarge) << c.pszCase;
            // A refused answer leaves no partial body in the response.
            EXPECT_TRUE(response.body.isEmpty()) << c.pszCase;
        }
        // The same client goes on with the next request.
        ASSERT_TRUE(client.Get(Url("/open"), response, strError)) << c.pszCase << strError.toStdString();
        EXPECT_EQ(response.body, "hello");
    }
}

// The server takes a request on a kept-alive connection and ends the
// connection without answering. libcurl sends a request that only reads
// again on a fresh connection; one that must not go out twice (as bytes or
// from a device) is sent once and ends as a closed connection. Either way
// the client goes on with its next request.
TEST_F(HttpsClientTest, ARequestThatMustNotGoOutTwiceIsNotResentWhenItsConnectionDies)
{
    StartTrusted();
    const struct
    {
        const char* pszCase;
        CFakeHttpReply::Cut eCut;
        HttpResend resend;
        bool bFromDevice;
    } cases[] = {
        {"closed, bytes", CFakeHttpReply::Cut::Close, HttpResend::Never, false},
        {"reset, bytes", CFakeHttpReply::Cut::Reset, HttpResend::Never, false},
        {"closed, device", CFakeHttpReply::Cut::Close, HttpResend::Never, true},
        {"reset, device", CFakeHttpReply::Cut::Reset, HttpResend::Never, true},
        {"closed, reading request", CFakeHttpReply::Cut::Close, HttpResend::Allowed, false},
        {"reset, reading request", CFakeHttpReply::Cut::Reset, HttpResend::Allowed, true},
    };
    // The counter gives each case its own body, "change 1" to "change 6", so counting in the log
    // finds only this case's request.
    int nCase = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CHttpsClient client;
        client.SetCredentials(QStringLiteral("admin@contoso.test"), QStringLiteral("S3cret&pass"));
        CHttpResponse response;
        QString strError;
        // The first request answers the login challenge (its body goes out
        // again after the 401) and leaves a kept-alive connection.
        ASSERT_TRUE(client.Post(Url("/echo"), "text/plain", "before", response, strError, {}, c.resend))
            << strError.toStdString();
        EXPECT_EQ(response.body, "admin@contoso.test|before");

        // Only the next request to /echo meets the cut connection; later ones are answered
        // normally.
        m_server.InjectReply(QStringLiteral("/echo"), CFakeHttpReply::NoAnswer(c.eCut));
        const QByteArray body = "change " + QByteArray::number(++nCase);
        QBuffer device;
        device.setData(body);
        device.open(QIODevice::ReadOnly);
        const bool bAnswered = c.bFromDevice
                                   ? client.Post(Url("/echo"), "text/plain", &device, response, strError, {}, c.resend)
                                   : client.Post(Url("/echo"), "text/plain", body, response, strError, {}, c.resend);
        // The log counts how often this body reached the server: once where resend is Never, twice
        // where it is Allowed, the cut try and the answered one.
        int nSent = 0;
        for (const CFakeLoggedExchange& exchange : m_server.RequestLog())
            nSent += exchange.request.body == body ? 1 : 0;
        if (c.resend == HttpResend::Never) {
            EXPECT_FALSE(bAnswered);
            EXPECT_EQ(strError, QStringLiteral("The request failed. The underlying connection was closed: The "
                                               "connection was closed unexpectedly."));
            EXPECT_EQ(nSent, 1);
        } else {
            ASSERT_TRUE(bAnswered) << strError.toStdString();
            EXPECT_EQ(response.body, "admin@contoso.test|" + body);
            EXPECT_EQ(nSent, 2);
        }

        // After the cut, the same client still gets its next request through.
        ASSERT_TRUE(client.Post(Url("/echo"), "text/plain", "after", response, strError, {}, c.resend))
            << strError.toStdString();
        EXPECT_EQ(response.body, "admin@contoso.test|after");
    }
}

// Stop pressed while a request waits for a server that holds its answer
// ends the request. The client's requests after Stop share a second and a half
// from the moment it first saw it: once they are spent, no request is sent
// at all (not even one that starts after Stop, such as a search for what a
// cut-short request may have stored). With Stop released, at the end of the
// run, requests go out again.
TEST_F(HttpsClientTest, StopEndsARunningRequestAndSendsNoneOnceItsGraceIsSpent)
{
    StartTrusted();
    CFakeHttpReply slow = CFakeHttpReply::Text(200, "text/plain", "late");
    // The server holds its answer for 30 s and the client's timeout is 60 s, so only Stop can end
    // this request.
    slow.nDelayMs = 30000;
    m_server.InjectReply(QStringLiteral("/open"), slow);
    CHttpsClient client;
    client.SetTimeout(60000);
    // The helper sets the global Stop flag only after the server has logged the request, so Stop
    // lands while the request is waiting.
    std::thread stopper([this] {
        while (m_server.RequestLog().isEmpty())
            QThread::msleep(20);
        gbStop = true;
    });
    CHttpResponse response;
    QString strError;
    EXPECT_FALSE(client.Get(Url("/open"), response, strError));
    stopper.join();
    EXPECT_EQ(strError, QStringLiteral("The request failed. The request was canceled."));

    // The first request used up the grace while waiting, so the next one fails at once and the log
    // does not grow.
    const qsizetype nSent = m_server.RequestLog().size();
    strError.clear();
    EXPECT_FALSE(client.Get(Url("/open"), response, strError));
    EXPECT_EQ(strError, QStringLiteral("The request failed. The request was canceled."));
    EXPECT_EQ(m_server.RequestLog().size(), nSent);

    // With Stop released, requests go out again.
    gbStop = false;
    ASSERT_TRUE(client.Get(Url("/open"), response, strError)) << strError.toStdString();
    EXPECT_EQ(response.body, "hello");
}

// A request that starts after Stop and is answered at once still completes:
// the message in flight is finished where the server answers in time.
TEST_F(HttpsClientTest, ARequestAfterStopThatIsAnsweredAtOnceCompletes)
{
    StartTrusted();
    CHttpsClient client;
    gbStop = true;
    CHttpResponse response;
    QString strError;
    const bool bAnswered = client.Get(Url("/open"), response, strError);
    // Stop is cleared before the assertion, so a failed assertion cannot leave it set for the
    // tests that follow.
    gbStop = false;
    ASSERT_TRUE(bAnswered) << strError.toStdString();
    EXPECT_EQ(response.body, "hello");
}

} // namespace
