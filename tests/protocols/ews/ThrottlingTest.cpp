// Throttling and passing failures of an Exchange server are waited out and
// the same request is sent again; what the server may have carried out is
// never sent twice. Waits are recorded instead of slept.
#include "EwsAddress.h"
#include "EwsTestFixture.h"
#include "MailMessage.h"

#include <QFile>
#include <QThread>

namespace {

const QString kBusyText = QStringLiteral("The server cannot service this request right now. Try again later.");

MailMessage TestMessage()
{
    return MailMessage("From: a@example.org\r\nSubject: throttled\r\nDate: Mon, 3 Jun 2019 11:22:33 +0200\r\n\r\nbody\r\n");
}

class ThrottlingTest : public EwsFixture
{
protected:
    void SetUp() override
    {
        EwsFixture::SetUp();
        m_pClient = UserClient();
        ASSERT_TRUE(m_pClient);
        // Each wait the retry policy asks for is recorded in milliseconds instead of slept, and
        // true is returned so the policy goes on to the next try; the tests then compare the exact
        // list of waits and run without delay.
        m_pClient->Service().RetryPolicy().SetWaiter([this](int nMs) {
            m_listWaits.append(nMs);
            return true;
        });
        // Requests made while the client was set up are dropped from the log, so that only the
        // tests' own requests are counted.
        m_server.ClearRequestLog();
    }

    // Only CreateItem requests are kept, picked out by their SOAPAction header, so other calls the
    // client makes to the same service do not add to the count of tries.
    QList<QByteArray> CreateItemBodies() const
    {
        QList<QByteArray> listBodies;
        for (const CFakeLoggedExchange& exchange : m_server.RequestLog()) {
            if (exchange.request.Header("SOAPAction").contains("CreateItem"))
                listBodies.append(exchange.request.body);
        }
        return listBodies;
    }

    // Builds a bare HTTP error page with no SOAP fault in it, so the retry can only go by the
    // status and the optional Retry-After value; an empty value leaves that header out.
    CFakeHttpReply Status(int nStatus, const QByteArray& strRetryAfter = QByteArray()) const
    {
        CFakeHttpReply reply = CFakeHttpReply::Text(nStatus, "text/html", "<html>busy</html>");
        if (!strRetryAfter.isEmpty())
            reply.listHeaders.append({"Retry-After", strRetryAfter});
        return reply;
    }

    std::unique_ptr<IEWSClient> m_pClient;
    QList<int> m_listWaits;
};

TEST_F(ThrottlingTest, ThrottledAppendIsWaitedOutAndStoredOnce)
{
    const QString strPath = QString::fromLatin1(CFakeExchange::EwsPath);
    // The wait used when the server names none; when refusals repeat it doubles, so three 429
    // answers give nFirst, 2 * nFirst and 4 * nFirst.
    const int nFirst = CEwsRetryPolicy::FirstBackOffMs;
    // Each case injects one kind of refusal and lists the waits the policy must ask for, one per
    // refused try: the busy fault with 5000 ms for two tries gives {5000, 5000} and a third,
    // accepted try; a back-off of 50000000 ms is cut to MaxWaitMs; Retry-After "7" becomes 7000
    // ms; a date already past gives 0.
    const struct
    {
        const char* pszCase;
        std::function<void()> fnInject;
        QList<int> listWaits;
    } cases[] = {
        {"ErrorServerBusy with BackOffMilliseconds",
         [&] { m_pExchange->InjectServerBusy(QStringLiteral("CreateItem"), 5000, 2); }, {5000, 5000}},
        {"back-off above the cap",
         [&] { m_pExchange->InjectServerBusy(QStringLiteral("CreateItem"), 50000000); }, {CEwsRetryPolicy::MaxWaitMs}},
        {"ErrorServerBusy without a back-off",
         [&] { m_pExchange->InjectFault(QStringLiteral("CreateItem"), QStringLiteral("ErrorServerBusy"), kBusyText); },
         {nFirst}},
        {"throttled item",
         [&] {
             // Here the busy code comes as a response error instead of a fault, and the expected
             // wait is the same first back-off as for the fault with no back-off given.
             m_pExchange->InjectResponseError(QStringLiteral("CreateItem"), QStringLiteral("ErrorServerBusy"), kBusyText);
         },
         {nFirst}},
        {"503 with Retry-After in seconds", [&] { m_server.InjectReply(strPath, Status(503, "7")); }, {7000}},
        {"503 with Retry-After as a past date",
         [&] { m_server.InjectReply(strPath, Status(503, "Wed, 21 Oct 2015 07:28:00 GMT")); }, {0}},
        {"429 without Retry-After", [&] { m_server.InjectReply(strPath, Status(429), 3); },
         {nFirst, 2 * nFirst, 4 * nFirst}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // The waits and the log are cleared for each case, so that what an earlier case left
        // behind is not counted again.
        m_listWaits.clear();
        m_server.ClearRequestLog();
        // However many tries a case needs, exactly one item must be stored in the end.
        const int nStoredBefore = m_pExchange->ItemCount();
        c.fnInject();
        QString strItem, strError;
        ASSERT_TRUE(m_pClient->AppendMessage(TestMessage(), strItem, strError)) << strError.toStdString();
        EXPECT_EQ(m_listWaits, c.listWaits);
        EXPECT_EQ(m_pExchange->ItemCount(), nStoredBefore + 1);
        EXPECT_TRUE(m_pExchange->Item(EwsAddress::IdFromUri(strItem)));
        // The same request each time.
        const QList<QByteArray> listBodies = CreateItemBodies();
        // Every wait comes before one more try, so the number of tries is the number of waits plus
        // one.
        EXPECT_EQ(listBodies.size(), c.listWaits.size() + 1);
        for (const QByteArray& body : listBodies)
            EXPECT_EQ(body, listBodies.first());
    }
}

TEST_F(ThrottlingTest, GivesUpAfterABoundedNumberOfTriesWithTheServiceText)
{
    // Five refusals more than the client will ever try, so the server is still refusing when the
    // client gives up.
    m_pExchange->InjectServerBusy(QStringLiteral("CreateItem"), 100, CEwsRetryPolicy::MaxTries + 5);
    QString strItem, strError;
    EXPECT_FALSE(m_pClient->AppendMessage(TestMessage(), strItem, strError));
    // The error handed back is the server's own fault text, not a text of the client.
    EXPECT_EQ(strError, kBusyText);
    EXPECT_EQ(m_pClient->LastError().strResponseCode, QStringLiteral("ErrorServerBusy"));
    // MaxTries requests with one wait between each pair, so MaxTries - 1 waits.
    EXPECT_EQ(m_pExchange->OperationCount(QStringLiteral("CreateItem")), CEwsRetryPolicy::MaxTries);
    EXPECT_EQ(m_listWaits.size(), CEwsRetryPolicy::MaxTries - 1);
    EXPECT_EQ(m_pExchange->ItemCount(), 0);
}

// Answers that are final, and no answer at all (the server may have stored
// the item), are not sent again.
TEST_F(ThrottlingTest, WhatIsNotRetried)
{
    const QString strPath = QString::fromLatin1(CFakeExchange::EwsPath);
    CFakeHttpReply slow = CFakeHttpReply::Text(200, "text/xml", "<x/>");
    // The 3000 ms delay is longer than the 1000 ms timeout set below, so this case ends by timing
    // out with no answer at all.
    slow.nDelayMs = 3000;
    const struct
    {
        const char* pszCase;
        std::function<void()> fnInject;
    } cases[] = {
        {"other error fault",
         [&] { m_pExchange->InjectFault(QStringLiteral("CreateItem"), QStringLiteral("ErrorInternalServerError"), {}); }},
        {"500 without a fault", [&] { m_server.InjectReply(strPath, Status(500)); }},
        {"401 without a re-login", [&] { m_server.InjectReply(strPath, Status(401)); }},
        {"time-out", [&] { m_server.InjectReply(strPath, slow); }},
    };
    m_pClient->SetTimeout(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        m_server.ClearRequestLog();
        c.fnInject();
        QString strItem, strError;
        EXPECT_FALSE(m_pClient->AppendMessage(TestMessage(), strItem, strError));
        // Each case sends exactly one CreateItem; none of these failures leads to a second try.
        EXPECT_EQ(CreateItemBodies().size(), 1);
    }
    // Checked once after all four cases: none of them asked for a wait.
    EXPECT_TRUE(m_listWaits.isEmpty());
}

TEST_F(ThrottlingTest, StopEndsTheWait)
{
    std::atomic<bool> bStop{false};
    // Dropping the recording waiter makes the policy really wait; the wait is MaxWaitMs long, so
    // only the stop flag can end this test quickly.
    m_pClient->Service().RetryPolicy().SetWaiter(nullptr);
    m_pClient->Service().RetryPolicy().SetStopFlag(&bStop);
    m_pExchange->InjectServerBusy(QStringLiteral("CreateItem"), CEwsRetryPolicy::MaxWaitMs);
    // The helper thread waits until the first CreateItem has reached the server and only then sets
    // the flag, so Stop lands during the wait and not before the first try.
    QThread* pStopper = QThread::create([&] {
        while (m_pExchange->OperationCount(QStringLiteral("CreateItem")) == 0)
            QThread::msleep(10);
        bStop = true;
    });
    pStopper->start();
    QString strItem, strError;
    EXPECT_FALSE(m_pClient->AppendMessage(TestMessage(), strItem, strError));
    // The helper thread is joined before it is deleted.
    pStopper->wait();
    delete pStopper;
    EXPECT_EQ(strError, kBusyText);
    // A single try: the stopped wait sends no retry, and the error keeps the text of the last busy
    // answer.
    EXPECT_EQ(m_pExchange->OperationCount(QStringLiteral("CreateItem")), 1);
    EXPECT_EQ(m_pExchange->ItemCount(), 0);
}

TEST_F(ThrottlingTest, RefusedTokenLogsInAgainOnce)
{
    const QString strRenewed = QStringLiteral("app-token-2");
    const struct
    {
        const char* pszCase;
        bool bServerTakesTheNewToken;
        bool bOk;
        int nRequests;
    } cases[] = {
        {"new token taken", true, true, 2},
        {"new token refused too", false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        m_pExchange->AddAppToken(kAppToken, true);
        QString strError;
        // A new client for each case, so that a token renewed in an earlier case does not carry
        // over.
        auto pClient = EWSClient::GetEWSClient(m_pExchange->EwsUrl(), OAuthNetworkCredential{kUser, kAppToken}, strError);
        ASSERT_TRUE(pClient);
        pClient->AddHeader(QStringLiteral("X-AnchorMailbox"), kUser);
        pClient->ImpersonateUser(kUser);
        int nReLogins = 0;
        // The re-login callback counts its calls and always puts the renewed token on the client
        // and reports success; only in the first case does it also register that token with the
        // fake service.
        pClient->Service().RetryPolicy().SetReLogin([&](QString&) {
            ++nReLogins;
            if (c.bServerTakesTheNewToken)
                                                    m_pExchange->AddAppToken(strRenewed, true);
            pClient->Service().SetBearerToken(strRenewed);
            return true;
        });
        // The token expires during the run.
        m_server.RemoveBearerToken(kAppToken);
        // The renewed token is removed as well, so the server takes it only where the callback
        // registers it again.
        m_server.RemoveBearerToken(strRenewed);
        m_server.ClearRequestLog();
        QString strItem;
        EXPECT_EQ(pClient->AppendMessage(TestMessage(), strItem, strError), c.bOk) << strError.toStdString();
        // One re-login in both cases: when the renewed token is refused as well, the second 401
        // ends the append, and no further login follows.
        EXPECT_EQ(nReLogins, 1);
        EXPECT_EQ(CreateItemBodies().size(), c.nRequests);
        if (!c.bOk) {
            // The refused request ends with the plain 401 text.
            EXPECT_EQ(strError,
                      QStringLiteral("The request failed. The remote server returned an error: (401) Unauthorized."));
        }
    }
}

// A plain test without the fixture; it is skipped where the shared folder or the sample file is
// absent.
TEST(ThrottlingSampleTest, BackOffOfTheRealFaultIsRead)
{
    const QString strShared = SharedFolder();
    if (strShared.isEmpty())
        GTEST_SKIP() << "shared folder absent";
    QFile file(strShared + QStringLiteral("/protocol-samples/throttling/fault-ErrorServerBusy-BackOffMilliseconds.xml"));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "throttling sample absent";
    CHttpResponse http;
    // The sample fault is read as the body of an HTTP 500 answer.
    http.nStatusCode = 500;
    http.body = file.readAll();
    CEwsResponse response;
    CEwsError error;
    EXPECT_FALSE(EwsResponseReader::Read(http, response, error));
    EXPECT_EQ(error.strResponseCode, QStringLiteral("ErrorServerBusy"));
    // The back-off is read from the BackOffMilliseconds value of the sample.
    EXPECT_EQ(error.nBackOffMs, 178510);
    EXPECT_EQ(error.strMessage, kBusyText);
    // For the first retry the policy asks for the server's back-off exactly as read.
    EXPECT_EQ(CEwsRetryPolicy::WaitBeforeRetry(1, http, error), 178510);
}

} // namespace
