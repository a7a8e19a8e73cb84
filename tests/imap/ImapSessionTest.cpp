// The process-wide IMAP session: opening with its two attempts, closing,
// selecting, re-opening and the hand-off file of a fetched message.
#include "AppSettings.h"
#include "DovecotServer.h"
#include "Globals.h"
#include "HandOffFile.h"
#include "ImapClient.h"
#include "ImapSession.h"
#include "ImapSessionAccount.h"
#include "ImapSessionReconnect.h"
#include "ImapTestEnvironment.h"
#include "ScriptedImapServer.h"
#include "TestCertificates.h"
#include "TestMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// The single account the shared server is created with; the tests also use this password to check
// that no log ever contains it.
const QString kUser = "dave";
const QString kPassword = "Dave-Pass-9";

// Fixture for the tests that need a real dovecot server. One server is started for the whole suite
// and shared by every test in it, and each test ends with the session torn down.
class ImapSessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QString strError;
        // release hands ownership of the server to the static pointer, which TearDownTestSuite
        // deletes.
        s_pServer = StartTestDovecot({{kUser, kPassword}}, strError).release();
        // A start failure with a reason is fatal for the suite; a null server with no reason makes
        // SetUp skip each test instead.
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
        if (s_pServer == nullptr)
            return;
        // Puts one message into the user's folder "Work", so the first test expects a selected
        // count of 1 and a search result of one UID.
        s_pServer->AddMessage(kUser, "Work", MakeTestMessage(2000, 1));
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
    // Runs after every test, also after a failed assertion, so no session held in the globals
    // reaches the next test.
    void TearDown() override { UninitializeImap(false); }

    static CDovecotServer* s_pServer;
};
CDovecotServer* ImapSessionTest::s_pServer = nullptr;

// QString::count counts non-overlapping matches; for example, "abab" counted for "ab" gives 2.
int CountOf(const QString& strText, const QString& strPart)
{
    return int(strText.count(strPart));
}
} // namespace

// Opens on the plain port, checks that the account record keeps each argument as given, then
// selects folders and closes.
TEST_F(ImapSessionTest, OpensSelectsAndClosesTheSession)
{
    CLoggingDataFolder data;
    // The session is process-wide, so its results are read from the globals gbConnected,
    // gpImapSessionClient and gpImapSessionAccount rather than from a return value.
    InitializeImap("127.0.0.1", s_pServer->PlainPort(), kUser, kPassword, false, "proxy.example");
    ASSERT_TRUE(gbConnected) << data.DeepLog().toStdString();
    ASSERT_NE(gpImapSessionClient, nullptr);
    ASSERT_NE(gpImapSessionAccount, nullptr);
    EXPECT_EQ(gpImapSessionAccount->m_strServerName, QString("127.0.0.1"));
    EXPECT_EQ(gpImapSessionAccount->m_nPortNumber, s_pServer->PlainPort());
    EXPECT_EQ(gpImapSessionAccount->m_strLoginName, kUser);
    EXPECT_EQ(gpImapSessionAccount->m_strLoginPassword, kPassword);
    EXPECT_FALSE(gpImapSessionAccount->m_bUseSSL);
    EXPECT_EQ(gpImapSessionAccount->m_strProxyServer, QString("proxy.example"));

    SetImapFolder("Work");
    EXPECT_EQ(gpImapSessionClient->GetSelectedMailbox(), QString("Work"));
    EXPECT_EQ(gpImapSessionClient->GetSelectedMessageCount(), 1);
    QList<quint32> listUids;
    QString strError;
    EXPECT_TRUE(gpImapSessionClient->Search(true, listUids, strError)) << strError.toStdString();
    EXPECT_EQ(listUids.size(), 1);

    // A folder that cannot be selected is not reported here; the search after it fails.
    SetImapFolder("Missing");
    EXPECT_FALSE(gpImapSessionClient->Search(true, listUids, strError));

    // After the close, the client pointer is null and the flag is cleared, but the account record
    // is kept.
    UninitializeImap(false);
    EXPECT_EQ(gpImapSessionClient, nullptr);
    EXPECT_FALSE(gbConnected);
    EXPECT_NE(gpImapSessionAccount, nullptr); // the record stays
    SetImapFolder("Work"); // no session: nothing happens
    // The deep log stays empty for the whole test, so a successful open, select and close write
    // nothing to it.
    EXPECT_EQ(data.DeepLog(), QString());
}

// Each case opens a session and reads from the deep log the "(SSL Val: n), " record of each failed
// attempt, in order; a first attempt that works leaves no record.
TEST_F(ImapSessionTest, TwoAttemptsButNeverFromTlsDownToPlainText)
{
    const CTestCertificates& certs = TestCertificates();
    // The data folder names the test CA as ExtraCaFile, and ApplyTlsSettings is called after it,
    // so the TLS settings it applies include that file.
    CLoggingDataFolder data({{"ExtraCaFile", certs.strCaFile}});
    QString strError;
    ASSERT_TRUE(ApplyTlsSettings(strError));
    const struct
    {
        const char* pszName;
        int nPort;
        bool bSsl;
        QString strPassword;
        bool bConnected;
        QStringList listRecords; // "(SSL Val: " records in order
        QString strNoSecondAttempt; // why the second attempt was not made
        QString strOpenError; // the reason given, where it is the server's own
    } kCases[] = {
        // Plain port, SSL cleared, right password: the first attempt works.
        {"plain works", s_pServer->PlainPort(), false, kPassword, true, {}, "", ""},
        // TLS port, SSL set: the first attempt works.
        {"tls works", s_pServer->TlsPort(), true, kPassword, true, {}, "", ""},
        // SSL set against a plain server: TLS fails and is not retried in plain text.
        {"tls against plain", s_pServer->PlainPort(), true, kPassword, false, {"(SSL Val: 1), "}, "no retry without TLS", ""},
        // A wrong password, over TLS or not: the login is tried once more on
        // the transport the server answered on, and its refusal alone is the
        // reason given.
        {"tls wrong password", s_pServer->TlsPort(), true, "wrong", false, {"(SSL Val: 1), ", "(SSL Val: 1), "}, "",
         "LOGIN failed: [AUTHENTICATIONFAILED] Authentication failed."},
        {"plain wrong password", s_pServer->PlainPort(), false, "wrong", false, {"(SSL Val: 0), ", "(SSL Val: 0), "}, "",
         "LOGIN failed: [AUTHENTICATIONFAILED] Authentication failed."},
        // A submission port: both attempts refused.
        {"port 587", 587, false, kPassword, false, {"(SSL Val: 0), ", "(SSL Val: 1), "}, "", ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // The log is cleared for each case, so records from earlier cases are not counted.
        data.ClearDeepLog();
        InitializeImap("localhost", c.nPort, kUser, c.strPassword, c.bSsl, QString());
        EXPECT_EQ(gbConnected, c.bConnected);
        // A failed open still leaves a client object, so the later checks must not assume a null
        // client after a failure.
        ASSERT_NE(gpImapSessionClient, nullptr); // also after a failure: created, not connected
        EXPECT_EQ(gpImapSessionAccount->m_bUseSSL, c.bSsl);
        const QString strLog = data.DeepLog();
        const QRegularExpression re("\\(SSL Val: [01]\\), ");
        QStringList listFound;
        for (auto it = re.globalMatch(strLog); it.hasNext();)
            listFound.append(it.next().captured(0));
        EXPECT_EQ(listFound, c.listRecords) << strLog.toStdString();
        // One "IMAP connection failed" line for each failed open, however many attempts were made:
        // the wrong-password cases have two records but only one such line.
        EXPECT_EQ(CountOf(strLog, "IMAP connection failed"), c.bConnected ? 0 : 1);
        EXPECT_EQ(strLog.contains("Second attempt not made: "), !c.strNoSecondAttempt.isEmpty());
        if (!c.strNoSecondAttempt.isEmpty()) {
            EXPECT_TRUE(strLog.contains("Second attempt not made: " + c.strNoSecondAttempt)) << strLog.toStdString();
        }
        // No case may write the account password to the log.
        EXPECT_FALSE(strLog.contains(kPassword));
        // The open error is empty exactly when the session connected; where the table's
        // strOpenError is empty, only that it is non-empty on failure is checked.
        EXPECT_EQ(GetImapSessionOpenError().isEmpty(), c.bConnected) << GetImapSessionOpenError().toStdString();
        if (!c.strOpenError.isEmpty()) {
            EXPECT_EQ(GetImapSessionOpenError(), c.strOpenError);
        }
        UninitializeImap(false);
    }
}

// On port 993 a connection uses TLS whatever the flag, so the second
// attempt after a refused login goes over TLS again, and its record shows
// the flag inverted.
TEST_F(ImapSessionTest, OnPort993TheSecondAttemptIsRecordedWithTheInvertedFlag)
{
    {
        // The probe tries to bind port 993 and skips the test if it cannot; the inner block closes
        // the probe so the port is free again before dovecot binds it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 993))
            GTEST_SKIP() << "port 993 cannot be opened here: " << probe.errorString().toStdString();
    }
    const CTestCertificates& certs = TestCertificates();
    CLoggingDataFolder data({{"ExtraCaFile", certs.strCaFile}});
    QString strError;
    ASSERT_TRUE(ApplyTlsSettings(strError));
    // A separate server, not the suite's shared one, because this one must listen on 993.
    CDovecotServer server;
    server.AddUser(kUser, kPassword);
    server.SetCertificate(certs.strServerCert, certs.strServerKey);
    server.SetTlsPort(993);
    ASSERT_TRUE(server.Start(strError)) << strError.toStdString();

    InitializeImap("localhost", 993, kUser, "wrong", true, QString());
    EXPECT_FALSE(gbConnected);
    const QString strLog = data.DeepLog();
    // Matches each refused-login record; left(12) keeps "(SSL Val: n)", which is exactly 12
    // characters.
    const QRegularExpression re("\\(SSL Val: [01]\\), LOGIN failed: \\[AUTHENTICATIONFAILED\\]");
    QStringList listFound;
    for (auto it = re.globalMatch(strLog); it.hasNext();)
        listFound.append(it.next().captured(0).left(12));
    EXPECT_EQ(listFound, (QStringList{"(SSL Val: 1)", "(SSL Val: 0)"})) << strLog.toStdString();
    // The account record keeps the flag as given, even though the second attempt was recorded with
    // it inverted.
    EXPECT_EQ(gpImapSessionAccount->m_bUseSSL, true);
    UninitializeImap(false);
    server.Stop();
}

TEST_F(ImapSessionTest, TheMessageFileHoldsTheExactBytes)
{
    CLoggingDataFolder data;
    QString strError;
    CHandOffFile handOff;
    // A null message gives an empty path with an empty error, unlike a failed write, which fills
    // strError.
    EXPECT_EQ(WriteFetchedMessageFile(nullptr, handOff, strError), QString());
    EXPECT_EQ(strError, QString());

    CImapFetchedMessage message;
    message.m_baMime = MakeTestMessage(70000, 9);
    const QString strPath = WriteFetchedMessageFile(&message, handOff, strError);
    ASSERT_FALSE(strPath.isEmpty()) << strError.toStdString();
    EXPECT_EQ(strError, QString());
    EXPECT_TRUE(strPath.startsWith(data.Path()));
    const QString strName = QFileInfo(strPath).fileName();
    // The file name is a GUID in braces, in uppercase hex groups of 8-4-4-4-12 digits.
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$").match(strName).hasMatch())
        << strName.toStdString();
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == message.m_baMime);
    // Neither the group nor others may read the message file.
    EXPECT_EQ(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // The hand-off object tracks the file: Remove deletes the file that the object was given by
    // the write.
    handOff.Remove();
    EXPECT_FALSE(QFile::exists(strPath));

    // A data folder that cannot be written: no path, and the system's reason.
    if (geteuid() != 0)
    {
        ::chmod(QFile::encodeName(data.Path()).constData(), 0555);
        // A fresh hand-off object, so the refused write is not mixed up with the file already
        // removed.
        CHandOffFile refused;
        EXPECT_EQ(WriteFetchedMessageFile(&message, refused, strError), QString());
        // The reason ends with the system's text for the refused write.
        EXPECT_TRUE(strError.endsWith("Permission denied")) << strError.toStdString();
        ::chmod(QFile::encodeName(data.Path()).constData(), 0755);
    }
}

TEST_F(ImapSessionTest, AWriteThatDoesNotFitSaysWhyAndLeavesNoFile)
{
    // A file-size limit stands in for a full disk: the write fails part-way
    // and the system's text comes back instead of a path to a short file.
    CLoggingDataFolder data;
    CImapFetchedMessage message;
    message.m_baMime = MakeTestMessage(200000, 3);
    // The current file-size limit is saved so that it can be put back right after the write.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with "File too large" instead of the
    // signal ending the process.
    const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 64 * 1024 = 65536 bytes, so the write of the message stops part-way.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString strError;
    CHandOffFile handOff;
    // The limit and the handler are restored on the next lines, before any assertion can return,
    // so later tests run under the normal limit.
    const QString strPath = WriteFetchedMessageFile(&message, handOff, strError);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(strPath, QString());
    // The error quotes the full file path inside the data folder, then ends with the system's
    // text.
    EXPECT_TRUE(strError.startsWith("Cannot write \"" + data.Path())) << strError.toStdString();
    EXPECT_TRUE(strError.endsWith("\": File too large")) << strError.toStdString();
    // The short file is not left behind: the data folder holds no files.
    EXPECT_TRUE(QDir(data.Path()).entryList(QDir::Files).isEmpty());
}

namespace
{
// Records the commands the scripted server receives, each tagged with its connection index; the
// mutex guards the list against the server's hooks and the test using it at the same time.
struct CServerLog
{
    QMutex mutex;
    QList<QByteArray> listCommands;
    void Add(int nConnection, const QByteArray& baName)
    {
        QMutexLocker lock(&mutex);
        // Entries read like "0 LOGIN", with the connection index first.
        listCommands.append(QByteArray::number(nConnection) + " " + baName);
    }
    QList<QByteArray> Commands()
    {
        QMutexLocker lock(&mutex);
        // Returns a copy taken under the lock, so the caller can read it without holding the
        // mutex.
        return listCommands;
    }
};
} // namespace

TEST(ImapSessionScriptedTest, ReconnectAfterADroppedConnection)
{
    CLoggingDataFolder data;
    CServerLog log;
    const QByteArray baBody = MakeTestMessage(3000, 4);
    // The handler runs once per connection, and nConnection counts from 0.
    CScriptedImapServer server([&](CScriptedConnection& connection, int nConnection) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 1;
        mailbox.fnMessage = [&](int) { return baBody; };
        mailbox.fnHook = [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            log.Add(nConnection, command.baName);
            if (nConnection == 0 && command.baName == "FETCH")
            {
                // On the first connection FETCH announces a 3000-byte literal, sends only a few
                // bytes of it and closes, so the client's read fails part-way.
                c.Send("* 1 FETCH (BODY[] {3000}\r\nFrom: x");
                c.Close();
                return true;
            }
            // false lets ServeMailbox answer the command itself; true means the hook has already
            // answered.
            return false;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    InitializeImap("127.0.0.1", server.Port(), "user", "pass", false, QString());
    ASSERT_TRUE(gbConnected);
    SetImapFolder("INBOX");
    CImapFetchedMessage message;
    QString strError;
    EXPECT_FALSE(gpImapSessionClient->FetchSingle(1, false, message, strError));
    EXPECT_TRUE(strError.contains("closed")) << strError.toStdString();

    // Reconnect opens connection 1 with the kept account record; the folder has to be selected
    // again because the new session has none selected.
    EXPECT_TRUE(CImapSessionReconnect::Reconnect());
    ASSERT_TRUE(gbConnected);
    SetImapFolder("INBOX");
    ASSERT_TRUE(gpImapSessionClient->FetchSingle(1, false, message, strError)) << strError.toStdString();
    EXPECT_TRUE(message.m_baMime == baBody);

    // The session dropped by a new connection object is closed, not left open.
    UninitializeImap(true);
    EXPECT_EQ(gpImapSessionClient, nullptr);
    EXPECT_FALSE(gbConnected);
    server.Stop();
    // LOGOUT appears only on connection 1: the closing sent it there, while the dropped first
    // connection never got one.
    EXPECT_EQ(log.Commands(), (QList<QByteArray>{"0 LOGIN", "0 SELECT", "0 FETCH", "1 LOGIN", "1 SELECT", "1 FETCH",
                                                 "1 LOGOUT"}));

    // With the server gone, the re-open says so.
    EXPECT_FALSE(CImapSessionReconnect::Reconnect());
    EXPECT_FALSE(gbConnected);
    UninitializeImap(false);
}

// A refused login is tried once more: a refusal of the moment gives way to
// the second attempt; when that fails too, whether refused again or cut off,
// the server's refusal is the reason given.
TEST(ImapSessionScriptedTest, ARefusedLoginIsTriedOnceMore)
{
    // The hook sends this refusal after the command's own tag.
    const QByteArray baRefusal = "NO [UNAVAILABLE] Temporary authentication failure";
    enum class ESecond
    {
        Accepted,
        Refused,
        NoGreeting, // the second connection closes before the greeting
    };
    const struct
    {
        const char* pszName;
        ESecond nSecond;
        bool bConnected;
        QString strOpenError;
    } kCases[] = {
        {"accepted the second time", ESecond::Accepted, true, ""},
        {"refused again", ESecond::Refused, false, "LOGIN failed: [UNAVAILABLE] Temporary authentication failure"},
        {"second connection cut", ESecond::NoGreeting, false,
         "LOGIN failed: [UNAVAILABLE] Temporary authentication failure"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CLoggingDataFolder data;
        CServerLog log;
        CScriptedImapServer server([&](CScriptedConnection& connection, int nConnection) {
            // Returning without serving closes the second connection before any greeting is sent.
            if (nConnection == 1 && c.nSecond == ESecond::NoGreeting)
                return;
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.fnHook = [&](CScriptedConnection& conn, const ST_IMAP_COMMAND& command) {
                log.Add(nConnection, command.baName);
                // Only LOGIN is refused, and on connection 1 it is refused unless the case is
                // Accepted.
                if (command.baName != "LOGIN" || (nConnection == 1 && c.nSecond == ESecond::Accepted))
                    return false;
                conn.Send(command.baTag + " " + baRefusal + "\r\n");
                return true;
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        InitializeImap("127.0.0.1", server.Port(), "user", "Secret-Pass-7", false, QString());
        EXPECT_EQ(gbConnected, c.bConnected);
        // Both failing cases report the first refusal's text, even when the second connection was
        // cut before any login.
        EXPECT_EQ(GetImapSessionOpenError(), c.strOpenError);
        const QString strLog = data.DeepLog();
        // The refusal record appears twice only when both logins were refused, and otherwise once,
        // from the first connection.
        EXPECT_EQ(CountOf(strLog, "(SSL Val: 0), LOGIN failed: [UNAVAILABLE] Temporary authentication failure"),
                  c.nSecond == ESecond::Refused ? 2 : 1)
            << strLog.toStdString();
        // There is one record per failed attempt: 1 when the second attempt connects, and 2
        // otherwise, including the cut second connection.
        EXPECT_EQ(CountOf(strLog, "(SSL Val: "), c.bConnected ? 1 : 2) << strLog.toStdString();
        EXPECT_FALSE(strLog.contains("Secret-Pass-7"));
        UninitializeImap(false);
        server.Stop();
        // Every case makes exactly two connections.
        EXPECT_EQ(server.ConnectionCount(), 2);
        const QList<QByteArray> listCommands = log.Commands();
        // In the NoGreeting case the second connection reads no commands, so only one LOGIN is
        // seen.
        EXPECT_EQ(std::count_if(listCommands.begin(), listCommands.end(),
                                [](const QByteArray& baCommand) { return baCommand.endsWith(" LOGIN"); }),
                  c.nSecond == ESecond::NoGreeting ? 1 : 2);
    }
}

TEST(ImapSessionScriptedTest, StopEndsAWaitOfTheSession)
{
    // The server never answers FETCH; the read time-out is a minute, and
    // Stop (raised from another thread) ends the wait.
    CLoggingDataFolder data;
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 1;
        mailbox.fnHook = [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (command.baName != "FETCH")
                return false;
            // The stall of 120000 ms (two minutes) outlasts the one-minute read time-out, so only
            // gbStop can end the wait within the test.
            c.Stall(120000);
            return true;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    // gbStop is cleared first so that a value left over from elsewhere cannot end the open or the
    // select.
    gbStop = false;
    InitializeImap("127.0.0.1", server.Port(), "user", "pass", false, QString());
    ASSERT_TRUE(gbConnected);
    SetImapFolder("INBOX");
    // After 300 ms the FETCH is already waiting; setting gbStop from this thread ends that wait.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gbStop = true;
    });
    CImapFetchedMessage message;
    QString strError;
    EXPECT_FALSE(gpImapSessionClient->FetchSingle(1, false, message, strError));
    stopper.join();
    // The stop is reported as the FETCH failing, with this exact text.
    EXPECT_EQ(strError.toStdString(), "FETCH failed: Stopped by the user.");
    // gbStop is cleared again so the close and any later test are not stopped.
    gbStop = false;
    UninitializeImap(false);
    server.Stop();
}
