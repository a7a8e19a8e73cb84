// The client against a real Dovecot: login, TLS checks, SELECT, UID SEARCH
// and FETCH with the exact bytes, and the seen flag a fetch sets.
#include "AppSettings.h"
#include "DovecotServer.h"
#include "ImapTestHelpers.h"
#include "TestCertificates.h"
#include "TestMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>

namespace
{
const QString kUser = "alice";
const QString kPassword = "Alice-Secret-1";
const QString kOddUser = "bob";
const QString kOddPassword = QString::fromUtf16(u"b\"o b\\ä€");

class ImapClientDovecotTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QString strError;
        s_pServer = StartTestDovecot({{kUser, kPassword}, {kOddUser, kOddPassword}}, strError).release();
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
        if (s_pServer == nullptr)
            return;
        s_baSmall = MakeTestMessage(1024, 1);
        s_baLarge = MakeTestMessage(20 * 1024 * 1024, 2);
        s_nSmall = s_pServer->AddMessage(kUser, "INBOX", s_baSmall);
        s_nLarge = s_pServer->AddMessage(kUser, "INBOX", s_baLarge);
        s_pServer->AddMessage(kUser, "Archive", MakeTestMessage(300, 3), true);
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override
    {
        if (s_pServer == nullptr)
            GTEST_SKIP() << "dovecot is not installed";
    }

    static CDovecotServer* s_pServer;
    static QByteArray s_baSmall;
    static QByteArray s_baLarge;
    static qint64 s_nSmall;
    static qint64 s_nLarge;
};
CDovecotServer* ImapClientDovecotTest::s_pServer = nullptr;
QByteArray ImapClientDovecotTest::s_baSmall;
QByteArray ImapClientDovecotTest::s_baLarge;
qint64 ImapClientDovecotTest::s_nSmall = -1;
qint64 ImapClientDovecotTest::s_nLarge = -1;

bool TryTls(int nPort, const QString& strHost, QString& strError)
{
    CImapClient client;
    client.SetPort(nPort);
    client.SetSsl(true);
    const bool bOk = client.Connect(strHost, strError) && client.Login(kUser, kPassword, strError);
    client.Disconnect();
    return bOk;
}
} // namespace

TEST_F(ImapClientDovecotTest, LoginAcceptsRightAndRefusesWrongPasswords)
{
    const struct
    {
        QString strLogin;
        QString strPassword;
        bool bOk;
    } kCases[] = {
        {kUser, kPassword, true},
        {kOddUser, kOddPassword, true},
        {kUser, "wrong", false},
        {kUser, kPassword + "\r\nA1 LOGOUT", false},
        {"nobody-here", kPassword, false},
    };
    for (const auto& c : kCases)
    {
        QString strError;
        auto pClient = ConnectPlain(s_pServer->PlainPort(), c.strLogin, c.strPassword, strError);
        EXPECT_EQ(pClient != nullptr, c.bOk) << c.strLogin.toStdString() << ": " << strError.toStdString();
        if (!c.bOk)
        {
            EXPECT_TRUE(strError.startsWith("LOGIN failed: ")) << strError.toStdString();
            EXPECT_TRUE(strError.contains("AUTHENTICATIONFAILED")) << strError.toStdString();
            EXPECT_FALSE(strError.contains(c.strPassword));
        }
    }
}

TEST_F(ImapClientDovecotTest, ImplicitTlsNeedsATrustedCertificateForTheHost)
{
    const CTestCertificates& certs = TestCertificates();
    QString strError;
    {
        CScopedSettings settings({{"ExtraCaFile", certs.strCaFile}});
        ASSERT_TRUE(ApplyTlsSettings(strError));
        EXPECT_TRUE(TryTls(s_pServer->TlsPort(), "localhost", strError)) << strError.toStdString();
        EXPECT_TRUE(TryTls(s_pServer->TlsPort(), "127.0.0.1", strError)) << strError.toStdString();

        // Same CA, but the certificate names another host.
        CDovecotServer wrongHost;
        wrongHost.AddUser(kUser, kPassword);
        wrongHost.SetCertificate(certs.strWrongHostCert, certs.strWrongHostKey);
        ASSERT_TRUE(wrongHost.Start(strError)) << strError.toStdString();
        EXPECT_FALSE(TryTls(wrongHost.TlsPort(), "localhost", strError));
        EXPECT_TRUE(strError.contains("certificate")) << strError.toStdString();
        EXPECT_TRUE(strError.contains("(TLS)")) << strError.toStdString();

        // Plain text on the TLS port is not IMAP; TLS on the plain port fails.
        EXPECT_FALSE(TryTls(s_pServer->PlainPort(), "localhost", strError));
    }
    ASSERT_TRUE(ApplyTlsSettings(strError));
    // Without the test CA the server is not trusted.
    EXPECT_FALSE(TryTls(s_pServer->TlsPort(), "localhost", strError));
    EXPECT_TRUE(strError.contains("certificate")) << strError.toStdString();
}

TEST_F(ImapClientDovecotTest, APlainConnectionToTheTlsPortSaysSoAtTheTimeOut)
{
    // The TLS port waits in silence for a handshake that never comes.
    CImapClient client;
    client.SetPort(s_pServer->TlsPort());
    client.SetReadTimeout(1000);
    QString strError;
    EXPECT_FALSE(client.Connect("127.0.0.1", strError));
    EXPECT_TRUE(strError.startsWith("No greeting from the IMAP server: No answer from the server within 1 seconds."))
        << strError.toStdString();
    // The hint names what the user can change: the IMAP form has no SSL
    // choice, the mapping CSV has.
    EXPECT_TRUE(strError.endsWith(" If the server expects SSL/TLS on this port, use port 993 (always SSL/TLS) or "
                                  "import the source from a mapping CSV with 1 in its column \"Connect with SSL(0 or "
                                  "1)\"."))
        << strError.toStdString();
}

TEST_F(ImapClientDovecotTest, StartTlsProtectsTheLoginOnThePlainPort)
{
    // What the SSL flag on port 143 does, against the plain port here: the
    // login happens inside TLS, with the certificate checked for the host.
    const CTestCertificates& certs = TestCertificates();
    QString strError;
    {
        CScopedSettings settings({{"ExtraCaFile", certs.strCaFile}});
        ASSERT_TRUE(ApplyTlsSettings(strError));
        CImapClient client;
        ASSERT_TRUE(client.ConnectOnPort("localhost", s_pServer->PlainPort(), CImapClient::ETlsMode::StartTls, strError))
            << strError.toStdString();
        EXPECT_TRUE(client.IsEncrypted());
        EXPECT_TRUE(client.Login(kUser, kPassword, strError)) << strError.toStdString();
        EXPECT_TRUE(client.SelectMailbox("INBOX", strError)) << strError.toStdString();
        client.Disconnect();
    }
    ASSERT_TRUE(ApplyTlsSettings(strError));
    // Without the test CA the upgrade fails and nothing is sent in clear.
    CImapClient client;
    EXPECT_FALSE(client.ConnectOnPort("localhost", s_pServer->PlainPort(), CImapClient::ETlsMode::StartTls, strError));
    EXPECT_TRUE(strError.contains("(STARTTLS)")) << strError.toStdString();
    EXPECT_TRUE(strError.contains("certificate")) << strError.toStdString();
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(ImapClientDovecotTest, SelectSearchAndFetchGiveTheExactBytes)
{
    QString strError;
    auto pClient = ConnectPlain(s_pServer->PlainPort(), kUser, kPassword, strError);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    ASSERT_TRUE(pClient->SelectMailbox("INBOX", strError)) << strError.toStdString();
    EXPECT_EQ(pClient->GetSelectedMessageCount(), 2);
    QList<quint32> listUids;
    ASSERT_TRUE(pClient->Search(true, listUids, strError)) << strError.toStdString();
    ASSERT_EQ(listUids.size(), 2);

    EXPECT_EQ(s_pServer->MessageFlags(kUser, "INBOX", s_nSmall), QString());
    CImapFetchedMessage message;
    ASSERT_TRUE(pClient->FetchSingle(1, false, message, strError)) << strError.toStdString();
    EXPECT_TRUE(message.m_baMime == s_baSmall);
    EXPECT_EQ(message.m_nSequenceNumber, 1u);
    EXPECT_FALSE(message.m_baInternalDate.isEmpty());
    // Not a peek: the server now has the message as seen.
    EXPECT_TRUE(s_pServer->MessageFlags(kUser, "INBOX", s_nSmall).contains('S'));
    EXPECT_FALSE(s_pServer->MessageFlags(kUser, "INBOX", s_nLarge).contains('S'));

    ASSERT_TRUE(pClient->FetchSingle(listUids.at(1), true, message, strError)) << strError.toStdString();
    EXPECT_EQ(message.m_baMime.size(), s_baLarge.size());
    EXPECT_TRUE(message.m_baMime == s_baLarge);
    EXPECT_EQ(message.m_nUid, listUids.at(1));
    EXPECT_EQ(message.m_nSequenceNumber, 2u);
    EXPECT_TRUE(s_pServer->MessageFlags(kUser, "INBOX", s_nLarge).contains('S'));

    // A message that is not there is an error, not an empty message.
    EXPECT_FALSE(pClient->FetchSingle(listUids.at(1) + 100, true, message, strError));
    EXPECT_TRUE(strError.contains("no message")) << strError.toStdString();
    EXPECT_FALSE(pClient->FetchSingle(3, false, message, strError));
    // The connection is still usable after those errors.
    ASSERT_TRUE(pClient->FetchSingle(1, false, message, strError)) << strError.toStdString();
    EXPECT_TRUE(message.HasFlag("\\Seen"));
}

TEST_F(ImapClientDovecotTest, FolderInfoAndSelectOfMissingFolders)
{
    QString strError;
    auto pClient = ConnectPlain(s_pServer->PlainPort(), kUser, kPassword, strError);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    CImapFolderInfo info;
    int nCount = 0;
    ASSERT_TRUE(pClient->FindFolder("Archive", info, strError)) << strError.toStdString();
    EXPECT_TRUE(info.m_bSelectable);
    ASSERT_TRUE(pClient->GetMessageCount("Archive", nCount, strError)) << strError.toStdString();
    EXPECT_EQ(nCount, 1);
    EXPECT_FALSE(pClient->FindFolder("Nowhere", info, strError));
    EXPECT_TRUE(strError.contains("does not exist")) << strError.toStdString();
    EXPECT_FALSE(pClient->SelectMailbox("Nowhere", strError));
    EXPECT_TRUE(strError.startsWith("SELECT failed: ")) << strError.toStdString();
    QList<quint32> listUids;
    EXPECT_FALSE(pClient->Search(true, listUids, strError));
}

namespace
{
// Counts the events delivered to the objects it watches.
class CEventCounter : public QObject
{
public:
    int m_nEvents = 0;
    bool eventFilter(QObject*, QEvent*) override
    {
        ++m_nEvents;
        return false;
    }
};
} // namespace

TEST_F(ImapClientDovecotTest, HandingTheSessionBetweenThreadsLeavesNoEventsBehind)
{
    // The read-ahead lends the session to its own thread for each message;
    // neither thread runs an event loop. Whatever Qt posts to the socket on
    // a move must not stay queued and travel with it, growing every round.
    QString strError;
    auto pClient = ConnectPlain(s_pServer->PlainPort(), kUser, kPassword, strError);
    ASSERT_NE(pClient, nullptr) << strError.toStdString();
    ASSERT_TRUE(pClient->SelectMailbox("INBOX", strError)) << strError.toStdString();
    QCoreApplication::sendPostedEvents();
    QThread* pHome = QThread::currentThread();
    constexpr int kRounds = 100;
    int nFetched = 0;
    for (int i = 0; i < kRounds; ++i) {
        std::unique_ptr<QThread> pThread(QThread::create([&] {
            CImapFetchedMessage message;
            QString strFetchError;
            if (pClient->FetchSingle(1, false, message, strFetchError, true) && message.m_baMime == s_baSmall)
                ++nFetched;
            pClient->MoveToThread(pHome);
        }));
        pClient->MoveToThread(pThread.get());
        pThread->start();
        pThread->wait();
    }
    EXPECT_EQ(nFetched, kRounds);

    // Whatever is still queued for this thread is delivered now.
    CEventCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_LT(counter.m_nEvents, 10) << "events left queued after " << kRounds << " hand-overs";
    CImapFetchedMessage message;
    EXPECT_TRUE(pClient->FetchSingle(1, false, message, strError, true)) << strError.toStdString();
}
