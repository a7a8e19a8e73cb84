// The client-credentials token request and the Graph client against the
// fake server: form order, refusals and their texts, paging guards and
// throttling.
#include "GraphClient.h"
#include "O365TestPeer.h"
#include "TokenRequest.h"

#include <gtest/gtest.h>

namespace {

class GraphClientTest : public ::testing::Test
{
protected:
    // If the peer does not start, its error text is printed and the test stops, because every case
    // here needs the server.
    void SetUp() override
    {
        QString strError;
        ASSERT_TRUE(m_peer.Start(strError)) << strError.toStdString();
    }

    // A request is kept when its path merely contains strPathPart. Tests pass fragments such as
    // "/oauth2/" to catch any tenant.
    QList<CFakeLoggedExchange> RequestsTo(const QString& strPathPart) const
    {
        QList<CFakeLoggedExchange> list;
        for (const CFakeLoggedExchange& exchange : m_peer.m_server.RequestLog()) {
            if (exchange.request.strPath.contains(strPathPart))
                list.append(exchange);
        }
        return list;
    }

    CO365TestPeer m_peer;
};

TEST(TokenRequestTest, FormFieldsInOrderAndEncoded)
{
    // The fields come in the order client_secret, client_id, scope, grant_type. Each value is
    // percent-encoded: "a+b&c=d" becomes a%2Bb%26c%3Dd, the space becomes %20, and : and / become
    // %3A and %2F.
    EXPECT_EQ(CTokenRequest::BuildFormBody(QStringLiteral("a+b&c=d"), QStringLiteral("id 1"),
                                           QStringLiteral("https://graph.example/.default")),
              QByteArray("client_secret=a%2Bb%26c%3Dd&client_id=id%201&scope=https%3A%2F%2Fgraph.example%2F.default"
                         "&grant_type=client_credentials"));
}

TEST(TokenRequestTest, TenantMustBeAnIdOrADomain)
{
    struct Case
    {
        const char* chTenant;
        bool bValid;
    } cases[] = {
        {"0a1b2c3d-0000-4000-8000-00000000abcd", true},
        {"contoso.onmicrosoft.com", true},
        {"contoso", true},
        {"", false},
        {"contoso.com/../common", false},
        {"contoso.com?x=1", false},
        {"evil.example#", false},
        {"user@contoso.com", false},
        {"-contoso.com", false},
        {"contoso..com", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTokenRequest::IsValidTenant(QString::fromLatin1(c.chTenant)), c.bValid) << c.chTenant;
    }
    QUrl url;
    QString strError;
    // The trailing slash on the base is not doubled: the URL is base/tenant/oauth2/v2.0/token.
    EXPECT_TRUE(CTokenRequest::BuildTokenUrl(QStringLiteral("https://login.example/"), QStringLiteral("contoso.test"),
                                             url, strError));
    EXPECT_EQ(url.toString(), QStringLiteral("https://login.example/contoso.test/oauth2/v2.0/token"));
    // An http base is refused, so the secret is never posted without TLS.
    EXPECT_FALSE(CTokenRequest::BuildTokenUrl(QStringLiteral("http://login.example"), QStringLiteral("contoso.test"),
                                              url, strError));
}

TEST_F(GraphClientTest, TokenRequestSendsTheFormAndReturnsTheToken)
{
    CGraphClient graph;
    ST_TOKEN_ERROR error;
    ASSERT_TRUE(graph.AcquireToken(QString::fromLatin1(CO365TestPeer::kClientId),
                                   QString::fromLatin1(CO365TestPeer::kSecret),
                                   QString::fromLatin1(CO365TestPeer::kTenantDomain), error))
        << error.ComposedText().toStdString();
    const QList<ST_FAKE_ISSUED_TOKEN> listIssued = m_peer.m_pTokens->IssuedTokens();
    // Exactly one token was issued, for the Graph scope, and the client holds that same token.
    ASSERT_EQ(listIssued.size(), 1);
    EXPECT_EQ(graph.Token(), listIssued[0].strToken);
    EXPECT_EQ(listIssued[0].strScope, m_peer.GraphScope());
    const QList<CFakeLoggedExchange> listRequests = RequestsTo(QStringLiteral("/oauth2/v2.0/token"));
    ASSERT_EQ(listRequests.size(), 1);
    EXPECT_EQ(listRequests[0].request.strPath, QStringLiteral("/contoso.test/oauth2/v2.0/token"));
    EXPECT_EQ(listRequests[0].request.Header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    const QList<QByteArray> listFields = listRequests[0].request.body.split('&');
    ASSERT_EQ(listFields.size(), 4);
    EXPECT_TRUE(listFields[0].startsWith("client_secret="));
    EXPECT_TRUE(listFields[1].startsWith("client_id="));
    EXPECT_TRUE(listFields[2].startsWith("scope="));
    EXPECT_EQ(listFields[3], QByteArray("grant_type=client_credentials"));
    // The token request authenticates only through the form body, so no Authorization header is
    // sent.
    EXPECT_TRUE(listRequests[0].request.Header("Authorization").isEmpty());
}

TEST_F(GraphClientTest, RefusedTokenRequestsGiveTheServiceTextAndNoSecret)
{
    struct Case
    {
        QString strTenant;
        QString strClientId;
        QString strSecret;
        QString strExpectedStart;
        bool bRequestSent;
    };
    m_peer.m_pTokens->AddUnknownTenant(QStringLiteral("nosuch.test"));
    const QString strClient = QString::fromLatin1(CO365TestPeer::kClientId);
    const QList<Case> cases = {
        {QStringLiteral("contoso.test"), strClient, QStringLiteral("Wrong+Secret&x"),
         QStringLiteral("AADSTS7000215: Invalid client secret provided."), true},
        {QStringLiteral("nosuch.test"), strClient, QString::fromLatin1(CO365TestPeer::kSecret),
         QStringLiteral("AADSTS90002: Tenant 'nosuch.test' not found."), true},
        {QStringLiteral("contoso.test"), QStringLiteral("99999999-0000-0000-0000-000000000000"),
         QString::fromLatin1(CO365TestPeer::kSecret), QStringLiteral("AADSTS700016: Application with identifier"),
         true},
        {QStringLiteral("contoso.test/../x"), strClient, QString::fromLatin1(CO365TestPeer::kSecret),
         QStringLiteral("The tenant \"contoso.test/../x\" is not a tenant id or domain name."), false},
    };
    for (const Case& c : cases) {
        // The log is cleared for each case so that the request count checks only that case.
        m_peer.m_server.ClearRequestLog();
        CGraphClient graph;
        ST_TOKEN_ERROR error;
        EXPECT_FALSE(graph.AcquireToken(c.strClientId, c.strSecret, c.strTenant, error)) << c.strTenant.toStdString();
        EXPECT_FALSE(graph.HasToken());
        const QString strText = error.ComposedText();
        EXPECT_TRUE(strText.startsWith(c.strExpectedStart)) << strText.toStdString();
        EXPECT_FALSE(strText.contains(c.strSecret)) << strText.toStdString();
        // The secret must not show up raw or percent-encoded, because the service may echo the
        // form in either form.
        EXPECT_FALSE(strText.contains(QString::fromUtf8(QUrl::toPercentEncoding(c.strSecret))));
        EXPECT_FALSE(strText.contains(QStringLiteral("Trace ID"))) << "trace lines stay out of the message";
        EXPECT_EQ(RequestsTo(QStringLiteral("/oauth2/")).size(), c.bRequestSent ? 1 : 0);
    }
}

TEST_F(GraphClientTest, WrongSecretTextHasMessageInnerAndFullTextLines)
{
    CGraphClient graph;
    ST_TOKEN_ERROR error;
    ASSERT_FALSE(graph.AcquireToken(QString::fromLatin1(CO365TestPeer::kClientId), QStringLiteral("nope"),
                                    QString::fromLatin1(CO365TestPeer::kTenantId), error));
    // The composed text has three lines: the AADSTS message, the general failure line with the
    // HTTP status, and the full service text holding the error code.
    const QStringList listLines = error.ComposedText().split(QLatin1Char('\n'));
    ASSERT_EQ(listLines.size(), 3);
    EXPECT_TRUE(listLines[0].startsWith(QStringLiteral("AADSTS7000215: ")));
    EXPECT_EQ(listLines[1], QStringLiteral("The request failed. The remote server returned an error: (401) Unauthorized."));
    EXPECT_TRUE(listLines[2].contains(QStringLiteral("invalid_client")));
    EXPECT_TRUE(listLines[2].contains(QStringLiteral("7000215")));
}

TEST_F(GraphClientTest, SecretEchoedByTheServiceIsMasked)
{
    const QString strSecret = QString::fromLatin1(CO365TestPeer::kSecret);
    // The injected reply repeats the secret in error_description. The message must replace it with
    // *** and keep the rest.
    m_peer.m_server.InjectReply(
        QStringLiteral("/contoso.test/oauth2/v2.0/token"),
        CFakeHttpReply::Text(400, "application/json",
                             QByteArray("{\"error\":\"invalid_request\",\"error_description\":\"AADSTS1: bad ")
                                 + strSecret.toUtf8() + "\"}"));
    CGraphClient graph;
    ST_TOKEN_ERROR error;
    EXPECT_FALSE(graph.AcquireToken(QString::fromLatin1(CO365TestPeer::kClientId), strSecret,
                                    QStringLiteral("contoso.test"), error));
    EXPECT_EQ(error.strMessage, QStringLiteral("AADSTS1: bad ***"));
    EXPECT_FALSE(error.ComposedText().contains(strSecret));
}

TEST_F(GraphClientTest, TokenAnswerWithoutTokenIsAFailure)
{
    // A 200 reply whose JSON has no access token must still count as a failed request.
    m_peer.m_server.InjectReply(QStringLiteral("/contoso.test/oauth2/v2.0/token"),
                                CFakeHttpReply::Text(200, "application/json", "{\"token_type\":\"Bearer\"}"));
    CGraphClient graph;
    ST_TOKEN_ERROR error;
    EXPECT_FALSE(graph.AcquireToken(QString::fromLatin1(CO365TestPeer::kClientId),
                                    QString::fromLatin1(CO365TestPeer::kSecret), QStringLiteral("contoso.test"), error));
    EXPECT_EQ(error.strMessage, QStringLiteral("The token endpoint answered without a bearer access token."));
    // Without a token nothing is asked of Graph: no empty Bearer header.
    CHttpResponse response;
    QString strError;
    // Get refuses without sending, so no request with an empty bearer value ever reaches /v1.0/.
    EXPECT_FALSE(graph.Get(graph.BuildUrl({QStringLiteral("users")}), response, strError));
    EXPECT_TRUE(RequestsTo(QStringLiteral("/v1.0/")).isEmpty());
}

TEST_F(GraphClientTest, PathSegmentsArePercentEncoded)
{
    CGraphClient graph;
    // Each segment is encoded as a whole: /, ?, # and @ become %2F, %3F, %23 and %40. A value like
    // a/../b therefore cannot climb out of users/.
    EXPECT_EQ(graph.BuildUrl({QStringLiteral("users"), QStringLiteral("a/../b?c#d@x.test"), QStringLiteral("mailboxSettings")})
                  .toEncoded(),
              m_peer.GraphEndpoint().toLatin1() + "/v1.0/users/a%2F..%2Fb%3Fc%23d%40x.test/mailboxSettings");
    // The query is appended exactly as given, with its $, + and quotes kept, so prepared OData
    // filters arrive unchanged.
    EXPECT_EQ(graph.BuildUrl({QStringLiteral("groups")}, "$filter=groupTypes/any(c:c+eq+'Unified')").toEncoded(),
              m_peer.GraphEndpoint().toLatin1() + "/v1.0/groups?$filter=groupTypes/any(c:c+eq+'Unified')");
}

TEST_F(GraphClientTest, OnlyTheGraphEndpointGetsTheToken)
{
    CGraphClient graph;
    ST_TOKEN_ERROR error;
    ASSERT_TRUE(graph.AcquireToken(QString::fromLatin1(CO365TestPeer::kClientId),
                                   QString::fromLatin1(CO365TestPeer::kSecret), QStringLiteral("contoso.test"), error));
    const QString strPort = QString::number(m_peer.m_server.Port());
    const struct
    {
        QString strUrl;
        bool bOn;
    } cases[] = {
        {m_peer.GraphEndpoint() + QStringLiteral("/v1.0/users?$skiptoken=2"), true},
        {QStringLiteral("https://localhost:") + strPort + QStringLiteral("/v1.0/users"), false},
        {QStringLiteral("http://127.0.0.1:") + strPort + QStringLiteral("/v1.0/users"), false},
        {QStringLiteral("https://127.0.0.1:1/v1.0/users"), false},
        {QStringLiteral("https://evil@127.0.0.1:") + strPort + QStringLiteral("/v1.0/users"), false},
        {QStringLiteral("https://127.0.0.1.evil.example:") + strPort + QStringLiteral("/v1.0/users"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graph.IsOnEndpoint(QUrl(c.strUrl)), c.bOn) << c.strUrl.toStdString();
    }
    m_peer.m_server.ClearRequestLog();
    CHttpResponse response;
    QString strError;
    // A URL off the endpoint is refused before any connection is made. The error text must not
    // contain the token.
    EXPECT_FALSE(graph.Get(QUrl(QStringLiteral("https://localhost:") + strPort + QStringLiteral("/v1.0/users")),
                           response, strError));
    EXPECT_TRUE(m_peer.m_server.RequestLog().isEmpty());
    EXPECT_FALSE(strError.contains(graph.Token()));
}

TEST_F(GraphClientTest, ThrottledRequestsAreRetriedAfterRetryAfterAndBounded)
{
    CGraphClient graph;
    QList<int> listWaits;
    // The sleeper records the requested waits instead of sleeping, which keeps the test fast and
    // makes the waits visible.
    graph.SetSleeper([&listWaits](int nMs) { listWaits.append(nMs); });
    ST_TOKEN_ERROR error;
    ASSERT_TRUE(graph.AcquireToken(QString::fromLatin1(CO365TestPeer::kClientId),
                                   QString::fromLatin1(CO365TestPeer::kSecret), QStringLiteral("contoso.test"), error));
    m_peer.m_pGraph->AddUser({QStringLiteral("u1"), QStringLiteral("a@contoso.test"), true});

    CFakeHttpReply throttled = FakeGraphError(429, QStringLiteral("TooManyRequests"), QStringLiteral("Please retry again later."));
    throttled.listHeaders.append(qMakePair(QByteArray("Retry-After"), QByteArray("2.128")));
    CFakeHttpReply busy = FakeGraphError(503, QStringLiteral("ServiceUnavailable"), QStringLiteral("Busy."));
    // The 429 reply and then the 503 reply are each served once before normal answers resume,
    // which is why exactly two waits are expected.
    m_peer.m_server.InjectReply(QStringLiteral("/v1.0/users"), throttled, 1);
    m_peer.m_server.InjectReply(QStringLiteral("/v1.0/users"), busy, 1);
    ST_GRAPH_PAGE page;
    QString strError;
    ASSERT_TRUE(graph.GetPage(graph.BuildUrl({QStringLiteral("users")}), page, strError)) << strError.toStdString();
    EXPECT_TRUE(page.listMails.contains(QStringLiteral("a@contoso.test")));
    // Retry-After 2.128 seconds gives 2128 ms. The 503 reply has no Retry-After, and its expected
    // wait is 1000 ms.
    EXPECT_EQ(listWaits, (QList<int>{2128, 1000}));

    listWaits.clear();
    // Ten throttled replies outnumber the retry limit. The call fails after MaxThrottleRetries
    // waits, with the 429 status in its error.
    m_peer.m_server.InjectReply(QStringLiteral("/v1.0/users"), throttled, 10);
    EXPECT_FALSE(graph.GetPage(graph.BuildUrl({QStringLiteral("users")}), page, strError));
    EXPECT_EQ(listWaits.size(), CGraphClient::MaxThrottleRetries);
    EXPECT_TRUE(strError.contains(QStringLiteral("(429)"))) << strError.toStdString();
    // Leftover injected replies are removed so they cannot affect anything that runs afterwards.
    m_peer.m_server.ClearInjectedReplies();
}

TEST(GraphParseTest, RetryAfterValues)
{
    // Seconds, with fractions allowed, become milliseconds. Surrounding spaces are ignored, and
    // large values are capped at MaxRetryAfterMs.
    EXPECT_EQ(CGraphClient::ParseRetryAfter("2.128"), 2128);
    EXPECT_EQ(CGraphClient::ParseRetryAfter(" 3 "), 3000);
    EXPECT_EQ(CGraphClient::ParseRetryAfter("0"), 0);
    EXPECT_EQ(CGraphClient::ParseRetryAfter("100000"), CGraphClient::MaxRetryAfterMs);
    // A negative, empty or non-numeric value gives -1. An HTTP date gives 0.
    EXPECT_EQ(CGraphClient::ParseRetryAfter("-1"), -1);
    EXPECT_EQ(CGraphClient::ParseRetryAfter(""), -1);
    EXPECT_EQ(CGraphClient::ParseRetryAfter("soon"), -1);
    EXPECT_EQ(CGraphClient::ParseRetryAfter("Wed, 21 Oct 2015 07:28:00 GMT"), 0);
}

TEST(GraphParseTest, PageEntriesSkipMissingNullAndEmptyMembers)
{
    ST_GRAPH_PAGE page;
    ASSERT_TRUE(CGraphClient::ParsePage(R"({"@odata.nextLink":"https://g/v1.0/users?$skiptoken=X",
        "value":[{"id":"1","mail":"A@x.test"},{"id":"2","mail":null},{"id":"3","mail":"null"},
                 {"id":"4","mail":""},{"id":"5"},{"mail":"noid@x.test"},{"id":"7","mail":"b@x.test"}]})",
                                        page));
    EXPECT_EQ(page.strNextLink, QStringLiteral("https://g/v1.0/users?$skiptoken=X"));
    // An entry needs both an id and a real mail value; null, the text "null" and "" do not count.
    // listMails still takes a mail whose id is missing.
    ASSERT_EQ(page.listEntries.size(), 2);
    EXPECT_EQ(page.listEntries[0].strId, QStringLiteral("1"));
    EXPECT_EQ(page.listEntries[0].strMail, QStringLiteral("A@x.test"));
    EXPECT_EQ(page.listEntries[1].strMail, QStringLiteral("b@x.test"));
    EXPECT_EQ(page.listMails, (QList<QString>{QStringLiteral("A@x.test"), QStringLiteral("noid@x.test"),
                               QStringLiteral("b@x.test")}));
    // A JSON array and text that is not JSON both fail, because a page must be a JSON object.
    EXPECT_FALSE(CGraphClient::ParsePage("[1,2]", page));
    EXPECT_FALSE(CGraphClient::ParsePage("not json", page));
}

} // namespace
