// The 45-minute re-login test on an injected clock, and the retry loop of
// the re-login against a server that is gone.
#include "CommonAsposeManager.h"
#include "Globals.h"
#include "O365TestPeer.h"
#include "TestCertificates.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr qint64 kMinute = 60 * 1000;

TEST(ReLoginClockTest, FiresAfterFortyFiveMinutesOfTheWholeElapsedTime)
{
    qint64 nNow = 1000;
    CCommonAsposeManagerHandler handler;
    handler->SetMonotonicClock([&nNow]() { return nNow; });
    // A login (even a failed one) restarts the clock.
    CString strError;
    handler->Open365Account(QStringLiteral("a@b.test"), QStringLiteral("a@b.test"), QStringLiteral("x"), strError,
                            QStringLiteral("bad host/"), true);
    const QDateTime dtLogin = handler->m_dtLastAction;
    EXPECT_TRUE(dtLogin.isValid());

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
    while (!InfoLogText(strLogName).contains(strText))
        QThread::msleep(20);
}

TEST_F(ReLoginTest, RetriesWhileTheServerIsDownAndEndsOnStop)
{
    const QString strMailbox = QStringLiteral("stop-") + QString::fromLatin1(CO365TestPeer::kUser);
    m_peer.m_pExchange->AddMailbox(strMailbox);
    bool bLoggedIn = false;
    bool bHasClient = true;
    std::thread worker([&]() {
        CCommonAsposeManagerHandler handler;
        CString strError;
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
    EXPECT_FALSE(bHasClient);
    const QString strLogs = AllLogText();
    EXPECT_TRUE(strLogs.contains(QStringLiteral("Waiting till connection establish ")));
    EXPECT_FALSE(strLogs.contains(QString::fromLatin1(CO365TestPeer::kAdminPassword)));
}

TEST_F(ReLoginTest, RetryLogsInAgainOnceTheServerIsBack)
{
    const QString strMailbox = QStringLiteral("back-") + QString::fromLatin1(CO365TestPeer::kUser);
    m_peer.m_pExchange->AddMailbox(strMailbox);
    const quint16 nPort = m_peer.m_server.Port();
    bool bLoggedIn = false;
    bool bReLoggedIn = false;
    std::thread worker([&]() {
        CCommonAsposeManagerHandler handler;
        CString strError;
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
    ASSERT_TRUE(m_peer.m_server.Start(TestCertificates().strServerCert, TestCertificates().strServerKey, strError, nPort))
        << strError.toStdString();
    worker.join();
    EXPECT_TRUE(bLoggedIn);
    EXPECT_TRUE(bReLoggedIn);
    EXPECT_FALSE(gbStop);
}

} // namespace
