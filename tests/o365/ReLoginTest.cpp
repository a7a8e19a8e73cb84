// The 45-minute re-login test on an injected clock, and the retry loop of
// the re-login against a server that is gone.
#include "Globals.h"
#include "MailMessage.h"
#include "MailboxConnection.h"
#include "O365TestPeer.h"
#include "TestCertificates.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Milliseconds, the unit the injected clock returns.
constexpr qint64 kMinute = 60 * 1000;

TEST(ReLoginClockTest, FiresAfterFortyFiveMinutesOfTheWholeElapsedTime)
{
    qint64 nNow = 1000;
    CMailboxConnectionHolder handler;
    // The lambda captures nNow by reference, so the test moves time by changing nNow.
    handler->SetMonotonicClock([&nNow]() { return nNow; });
    // A login (even a failed one) restarts the clock.
    QString strError;
    // "bad host/" fails the host check before any request is sent, yet the clock still restarts.
    handler->Open365Account(QStringLiteral("a@b.test"), QStringLiteral("a@b.test"), QStringLiteral("x"), strError,
                            QStringLiteral("bad host/"), true);
    const QDateTime dtLogin = handler->m_dtLastAction;
    EXPECT_TRUE(dtLogin.isValid());

    // At 44 minutes the re-login is not due, and at 46 it is. One millisecond later the answer is
    // false, so a true answer restarts the count. After 120 idle minutes it is due again, and
    // exactly 45 minutes after that it is not.
    nNow += 44 * kMinute;
    EXPECT_FALSE(handler->GetIf45MinOver());
    nNow += 2 * kMinute; // 46 minutes
    EXPECT_TRUE(handler->GetIf45MinOver());
    nNow += 1;
    EXPECT_FALSE(handler->GetIf45MinOver());
    // Two hours without a question: still due (the minutes part of the
    // elapsed time alone would say 0).
    nNow += 120 * kMinute;
    EXPECT_TRUE(handler->GetIf45MinOver());
    nNow += 45 * kMinute;
    EXPECT_FALSE(handler->GetIf45MinOver());
}

class ReLoginTest : public ::testing::Test
{
protected:
    // gbStop is a process global that ends the retry and wait loops, so it is cleared before and
    // after each test; every test gets a freshly started peer.
    void SetUp() override
    {
        gbStop = false;
        gTimeout = 0;
        QString strError;
        ASSERT_TRUE(m_peer.Start(strError)) << strError.toStdString();
    }
    void TearDown() override { gbStop = false; }

    CO365TestPeer m_peer;
};

// Waits (without a time limit of its own; ctest's time-out bounds the test)
// until the log holds the text.
void WaitForLog(const QString& strLogName, const QString& strText)
{
    // Polls every 20 ms and reads the log files from disk each time.
    while (!InfoLogText(strLogName).contains(strText))
        QThread::msleep(20);
}

TEST_F(ReLoginTest, RetriesWhileTheServerIsDownAndEndsOnStop)
{
    // A mailbox of its own makes the waiting line that names it belong to this test, since all
    // tests share one data folder.
    const QString strMailbox = QStringLiteral("stop-") + QString::fromLatin1(CO365TestPeer::kUser);
    m_peer.m_pExchange->AddMailbox(strMailbox);
    bool bLoggedIn = false;
    bool bHasClient = true;
    // The worker logs in, stops the server and then re-logs in. RefreshAccessToken keeps retrying
    // until the main thread sees the waiting line and sets gbStop.
    std::thread worker([&]() {
        CMailboxConnectionHolder handler;
        QString strError;
        bLoggedIn = handler->Open365Account(strMailbox, QString::fromLatin1(CO365TestPeer::kAdmin),
                                            QString::fromLatin1(CO365TestPeer::kAdminPassword), strError, QString(),
                                            true);
        if (!bLoggedIn)
            return;
        m_peer.m_server.Stop();
        handler->RefreshAccessToken();
        bHasClient = handler->m_client != nullptr;
    });
    WaitForLog(QStringLiteral("ConnectionError"), QStringLiteral("Waiting till connection establish...") + strMailbox);
    gbStop = true;
    worker.join();
    ASSERT_TRUE(bLoggedIn);
    // After the retry loop ends on stop, the handler holds no client.
    EXPECT_FALSE(bHasClient);
    const QString strLogs = AllLogText();
    EXPECT_TRUE(strLogs.contains(QStringLiteral("Waiting till connection establish ")));
    EXPECT_FALSE(strLogs.contains(QString::fromLatin1(CO365TestPeer::kAdminPassword)));
}

TEST_F(ReLoginTest, RetryLogsInAgainOnceTheServerIsBack)
{
    const QString strMailbox = QStringLiteral("back-") + QString::fromLatin1(CO365TestPeer::kUser);
    m_peer.m_pExchange->AddMailbox(strMailbox);
    // The port is kept so the server can restart on the address that the settings name.
    const quint16 nPort = m_peer.m_server.Port();
    bool bLoggedIn = false;
    bool bReLoggedIn = false;
    std::thread worker([&]() {
        CMailboxConnectionHolder handler;
        QString strError;
        bLoggedIn = handler->Open365Account(strMailbox, QString::fromLatin1(CO365TestPeer::kAdmin),
                                            QString::fromLatin1(CO365TestPeer::kAdminPassword), strError, QString(),
                                            true);
        if (!bLoggedIn)
            return;
        m_peer.m_server.Stop();
        handler->RefreshAccessToken();
        bReLoggedIn = handler->m_client && handler->m_mailboxInfo;
    });
    WaitForLog(QStringLiteral("ConnectionError"), QStringLiteral("Waiting till connection establish...") + strMailbox);
    QString strError;
    // Once the server is back on the same port, the blocked retry logs in by itself and gbStop
    // stays false.
    ASSERT_TRUE(m_peer.m_server.Start(TestCertificates().strServerCert, TestCertificates().strServerKey, strError, nPort))
        << strError.toStdString();
    worker.join();
    EXPECT_TRUE(bLoggedIn);
    EXPECT_TRUE(bReLoggedIn);
    EXPECT_FALSE(gbStop);
}

MailMessage RunMessage()
{
    return MailMessage("From: a@example.org\r\nSubject: during a run\r\nDate: Mon, 3 Jun 2019 11:22:33 +0200\r\n\r\nx\r\n");
}

// The app-only token expires in the middle of a run: both clients of the
// destination get a new one, and the refused request is sent once more.
TEST_F(ReLoginTest, ExpiredTokenDuringARunIsRenewedOnce)
{
    CMailboxConnectionHolder handler;
    QString strError;
    ASSERT_TRUE(handler->Open365Account(QString::fromLatin1(CO365TestPeer::kUser),
                                        QString::fromLatin1(CO365TestPeer::kClientId),
                                        QString::fromLatin1(CO365TestPeer::kSecret), strError,
                                        QString::fromLatin1(CO365TestPeer::kTenantDomain), true))
        << strError.toStdString();
    // Exactly one token has been issued so far; removing it from the server makes the next request
    // refused, as if it had expired.
    ASSERT_EQ(m_peer.m_pTokens->IssuedTokens().size(), 1);
    m_peer.m_server.RemoveBearerToken(m_peer.m_pTokens->IssuedTokens().first().strToken);
    const int nStoredBefore = m_peer.m_pExchange->ItemCount();

    QString strItem;
    ASSERT_TRUE(handler->m_client->AppendMessage(RunMessage(), strItem, strError)) << strError.toStdString();
    // AppendMessage fetched one new token and stored the item once. The later Bind on the normal
    // client needs no further token, so both clients got the renewed one.
    EXPECT_EQ(m_peer.m_pTokens->IssuedTokens().size(), 2);
    EXPECT_EQ(m_peer.m_pExchange->ItemCount(), nStoredBefore + 1);
    Folder inbox;
    EXPECT_TRUE(Folder::Bind(*handler->m_clientNormalEWS, WellKnownFolderName::Inbox, inbox, strError))
        << strError.toStdString();
    EXPECT_EQ(m_peer.m_pTokens->IssuedTokens().size(), 2);
    // The renewed token must not appear in any log.
    EXPECT_FALSE(AllLogText().contains(m_peer.m_pTokens->IssuedTokens().last().strToken));
}

// A throttled destination is waited out until Stop.
TEST_F(ReLoginTest, StopEndsAThrottlingWait)
{
    CMailboxConnectionHolder handler;
    QString strError;
    ASSERT_TRUE(handler->Open365Account(QString::fromLatin1(CO365TestPeer::kUser),
                                        QString::fromLatin1(CO365TestPeer::kAdmin),
                                        QString::fromLatin1(CO365TestPeer::kAdminPassword), strError, QString(), true))
        << strError.toStdString();
    // CreateItem is made busy with a wait of 10 * 60 * 1000. The stopper sets gbStop once the
    // first CreateItem is seen, so AppendMessage fails after that single attempt with
    // ErrorServerBusy.
    m_peer.m_pExchange->InjectServerBusy(QStringLiteral("CreateItem"), 10 * 60 * 1000);
    std::thread stopper([&]() {
        while (m_peer.m_pExchange->OperationCount(QStringLiteral("CreateItem")) == 0)
            QThread::msleep(10);
        gbStop = true;
    });
    QString strItem;
    EXPECT_FALSE(handler->m_client->AppendMessage(RunMessage(), strItem, strError));
    stopper.join();
    EXPECT_EQ(handler->m_client->LastError().strResponseCode, QStringLiteral("ErrorServerBusy"));
    EXPECT_EQ(m_peer.m_pExchange->OperationCount(QStringLiteral("CreateItem")), 1);
}

} // namespace
