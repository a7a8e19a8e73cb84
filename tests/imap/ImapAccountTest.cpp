// Credential check, opening a source for a run, and the folder-tree listing
// of the connection object, against Dovecot, microsocks and the scripted
// server.
#include "DovecotServer.h"
#include "Globals.h"
#include "ImapClient.h"
#include "ImapSession.h"
#include "ImapTestEnvironment.h"
#include "MailboxConnection.h"
#include "MicrosocksProxy.h"
#include "ScriptedImapServer.h"
#include "TestCertificates.h"
#include "TestMessages.h"

#include <QDir>
#include <QAtomicInt>
#include <QMutex>
#include <QSet>
#include <gtest/gtest.h>

namespace
{
const QString kUser = "carol";
const QString kPassword = "Carol-Pass-3";
// This is the source name each listed row is tagged with in listMailbox, as opposed to the login
// kUser.
const QString kMailbox = "carol@example.com";

// The folder tree of carol: wire names, message counts.
const struct
{
    // The folder name as IMAP sends it, with "/" as separator and non-ASCII in modified UTF-7;
    // kExpectedRows shows the same names decoded.
    const char* pszWireName;
    // Number of test messages seeded into the folder by SetUpTestSuite, and so the count the
    // listing must report.
    int nMessages;
} kFolders[] = {
    {"INBOX", 2},
    {"INBOX/Work", 1},
    {"Sent", 3},
    {"&AMQ-rger", 1},                  // Ärger
    {"Par/Child", 1},                  // Par itself does not exist: \Noselect
    {"Projekte", 0},
    {"Projekte/2024", 1},
    {"Projekte/2024/&ZeVnLIqe-", 2},   // 日本語
};

// One expected listing row: the decoded path with backslash separators, the wire name as kept in
// listUri, and the message count.
struct ST_ROW
{
    QString strPath;
    QString strRawName;
    int nCount;
};

// Together with the size check in the test, this table is the whole listing. "Par" has no row: it
// exists only as the \Noselect parent of "Par/Child".
const ST_ROW kExpectedRows[] = {
    {"INBOX", "INBOX", 2},
    {"INBOX\\Work", "INBOX/Work", 1},
    {"Sent", "Sent", 3},
    {QString::fromUtf16(u"Ärger"), "&AMQ-rger", 1},
    {"Par\\Child", "Par/Child", 1},
    {"Projekte", "Projekte", 0},
    {"Projekte\\2024", "Projekte/2024", 1},
    {QString::fromUtf16(u"Projekte\\2024\\日本語"), "Projekte/2024/&ZeVnLIqe-", 2},
};

// Records each progress text in order, so the test can compare them with the rows.
class CRecordingProgress : public CFolderListingProgress
{
public:
    void SetSecondLine(const QString& strText) override { m_listTexts.append(strText); }
    QStringList m_listTexts;
};

// The four parallel lists that ListSourceFolders appends to; index i in each describes the same
// row.
struct CListing
{
    QList<QString> listMailbox;
    QList<QString> listPath;
    QList<QString> listUri;
    QList<int> listCount;
};

class ImapAccountTest : public ::testing::Test
{
protected:
    // Starts one Dovecot for the whole suite and seeds it. A null server with an empty error means
    // dovecot is missing, and SetUp then skips every test.
    static void SetUpTestSuite()
    {
        QString strError;
        s_pServer = StartTestDovecot({{kUser, kPassword}}, strError).release();
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
        if (s_pServer == nullptr)
            return;
        // nSeed runs across all folders, so no two seeded messages get the same seed.
        int nSeed = 0;
        for (const auto& folder : kFolders)
        {
            ASSERT_TRUE(s_pServer->AddFolder(kUser, folder.pszWireName));
            for (int i = 0; i < folder.nMessages; ++i)
                ASSERT_GE(s_pServer->AddMessage(kUser, folder.pszWireName, MakeTestMessage(500, ++nSeed)), 0);
        }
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

    // Uses a fresh connection object on the plain port. The lists in listing are appended to, so
    // rows already in them stay.
    bool List(CListing& listing, QString& strError, CFolderListingProgress* pProgress = nullptr,
              const QString& strPassword = kPassword)
    {
        CMailboxConnectionHolder handler;
        return handler->ListSourceFolders(kMailbox, kUser, strPassword, &listing.listMailbox, &listing.listPath,
                                          &listing.listUri, &listing.listCount, strError, pProgress, "127.0.0.1", false,
                                          false, s_pServer->PlainPort(), false, QString(), 0);
    }

    // Shared by all tests of the suite; null when dovecot is unavailable.
    static CDovecotServer* s_pServer;
};
CDovecotServer* ImapAccountTest::s_pServer = nullptr;

// Depth-first: the rows below a folder follow it as one block.
void ExpectDepthFirst(const QList<QString>& listPath)
{
    // For each row i, j first walks past the contiguous block of rows under it, and no later row
    // may carry the same prefix. Example: "INBOX", then "INBOX\Work", then "Sent" stops j, and
    // nothing after "Sent" may start with "INBOX\".
    for (qsizetype i = 0; i < listPath.size(); ++i)
    {
        // The trailing backslash keeps "Projekte" from claiming a sibling such as "Projekte2".
        const QString strPrefix = listPath.at(i) + "\\";
        qsizetype j = i + 1;
        while (j < listPath.size() && listPath.at(j).startsWith(strPrefix))
            ++j;
        for (qsizetype k = j; k < listPath.size(); ++k)
            EXPECT_FALSE(listPath.at(k).startsWith(strPrefix)) << listPath.at(k).toStdString() << " is apart from "
                                                               << listPath.at(i).toStdString();
    }
}
} // namespace

// Each case checks credentials once, either directly or through a SOCKS proxy. It checks the
// result, the error text, and that no password reaches the error or the log.
TEST_F(ImapAccountTest, CredentialCheckDirectAndThroughTheProxy)
{
    const CTestCertificates& certs = TestCertificates();
    // Gives the data folder the test CA file, which the implicit TLS cases connect against.
    CLoggingDataFolder data({{"ExtraCaFile", certs.strCaFile}});
    CMicrosocksProxy openProxy;
    // This proxy demands the user "proxyuser" with the password "proxy:pass". The colon has to be
    // percent-encoded in the proxy string, as the "proxy with login" case does with %3A.
    CMicrosocksProxy loginProxy;
    QString strError;
    ASSERT_TRUE(openProxy.Start(QString(), QString(), strError)) << strError.toStdString();
    ASSERT_TRUE(loginProxy.Start("proxyuser", "proxy:pass", strError)) << strError.toStdString();
    const struct
    {
        const char* pszName;
        QString strServer;
        int nPort;
        bool bSsl;
        QString strPassword;
        QString strProxy;
        // An empty strProxy with port 0 means a direct connection.
        int nProxyPort;
        bool bOk;
        // Text the error must contain. It is empty for the success cases, and every string
        // contains the empty string.
        const char* pszErrorPart;
    } kCases[] = {
        {"plain", "127.0.0.1", s_pServer->PlainPort(), false, kPassword, "", 0, true, ""},
        {"implicit TLS", "localhost", s_pServer->TlsPort(), true, kPassword, "", 0, true, ""},
        {"wrong password", "127.0.0.1", s_pServer->PlainPort(), false, "nope", "", 0, false, "AUTHENTICATIONFAILED"},
        {"open proxy", "localhost", s_pServer->PlainPort(), false, kPassword, "127.0.0.1", openProxy.Port(), true, ""},
        {"open proxy, TLS", "localhost", s_pServer->TlsPort(), true, kPassword, "127.0.0.1", openProxy.Port(), true, ""},
        {"proxy with login", "localhost", s_pServer->PlainPort(), false, kPassword, "proxyuser:proxy%3Apass@127.0.0.1",
         loginProxy.Port(), true, ""},
        {"proxy login wrong", "localhost", s_pServer->PlainPort(), false, kPassword, "proxyuser:bad@127.0.0.1",
         loginProxy.Port(), false, "Cannot connect to localhost"},
        {"proxy login missing", "localhost", s_pServer->PlainPort(), false, kPassword, "127.0.0.1", loginProxy.Port(),
         false, "Cannot connect to localhost"},
        {"no server", "127.0.0.1", 1, false, kPassword, "", 0, false, "Cannot connect to 127.0.0.1:1"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CMailboxConnectionHolder handler;
        QString strCheckError;
        EXPECT_EQ(handler->CheckImapCredentials(c.strServer, kUser, c.strPassword, c.nPort, c.bSsl, c.strProxy,
                                                c.nProxyPort, strCheckError),
                  c.bOk)
            << strCheckError.toStdString();
        EXPECT_TRUE(strCheckError.contains(c.pszErrorPart)) << strCheckError.toStdString();
        EXPECT_EQ(strCheckError.isEmpty(), c.bOk);
        // A failed check must not echo the real password. The check is limited to failing cases
        // that sent kPassword, so the "nope" case is not held to it.
        EXPECT_FALSE(strCheckError.contains(c.strPassword) && !c.bOk && c.strPassword == kPassword);
        // The decoded proxy password must not show up, whichever proxy case failed.
        EXPECT_FALSE(strCheckError.contains("proxy:pass"));
    }
    // The log collected for data must not contain the account password from any case.
    EXPECT_FALSE(data.DeepLog().contains(kPassword));
}

TEST_F(ImapAccountTest, OpenImapAccountOpensBothConnectionsOrSaysWhy)
{
    CLoggingDataFolder data;
    {
        CMailboxConnectionHolder handler;
        QString strError;
        ASSERT_TRUE(handler->OpenImapAccount(kUser, kPassword, "127.0.0.1", s_pServer->PlainPort(), 0, QString(), 0,
                                             strError))
            << strError.toStdString();
        EXPECT_TRUE(strError.isEmpty());
        // A successful open sets the global connection flag and the global session client.
        EXPECT_TRUE(gbConnected);
        ASSERT_NE(gpImapSessionClient, nullptr);
        ASSERT_TRUE(handler->m_clientIMAP);
        int nCount = 0;
        ASSERT_TRUE(handler->m_clientIMAP->GetMessageCount("Sent", nCount, strError)) << strError.toStdString();
        EXPECT_EQ(nCount, 3);
        // SetImapFolder selects a folder on the global session; Sent was seeded with 3 messages.
        SetImapFolder("Sent");
        EXPECT_EQ(gpImapSessionClient->GetSelectedMessageCount(), 3);
        // The listing's folder ids are the names as the server lists them.
        SetImapFolder("Projekte/2024/&ZeVnLIqe-");
        EXPECT_EQ(gpImapSessionClient->GetSelectedMessageCount(), 2);
        ASSERT_TRUE(handler->m_clientIMAP->GetMessageCount("&AMQ-rger", nCount, strError))
            << strError.toStdString();
        EXPECT_EQ(nCount, 1);
    }
    // Releasing the object closed the session.
    EXPECT_EQ(gpImapSessionClient, nullptr);
    EXPECT_FALSE(gbConnected);

    // A second, separate open with a wrong password must fail and leave the globals unconnected.
    CMailboxConnectionHolder handler;
    QString strError;
    EXPECT_FALSE(handler->OpenImapAccount(kUser, "wrong-one", "127.0.0.1", s_pServer->PlainPort(), 0, QString(), 0,
                                          strError));
    EXPECT_FALSE(gbConnected);
    // The server's refusal alone: no TLS attempt against the plain port
    // follows it.
    EXPECT_EQ(strError, "The IMAP session could not be opened: LOGIN failed: [AUTHENTICATIONFAILED] Authentication failed.");
    // The refused password must not appear in the error text or in the log.
    EXPECT_FALSE(strError.contains("wrong-one"));
    EXPECT_FALSE(data.DeepLog().contains("wrong-one"));
}

// A row of another source is placed ahead of the listing to show that rows are appended, not
// replaced.
TEST_F(ImapAccountTest, TheFolderTreeIsListedDepthFirstWithCounts)
{
    CListing listing;
    listing.listMailbox.append("other@example.com"); // a row of another source stays
    listing.listPath.append("INBOX");
    listing.listUri.append("INBOX");
    listing.listCount.append(9);
    CRecordingProgress progress;
    QString strError;
    ASSERT_TRUE(List(listing, strError, &progress)) << strError.toStdString();
    EXPECT_TRUE(strError.isEmpty());

    const qsizetype nRows = std::size(kExpectedRows);
    // One row per expected row, plus the row of the other source.
    ASSERT_EQ(listing.listPath.size(), nRows + 1);
    ASSERT_EQ(listing.listUri.size(), nRows + 1);
    ASSERT_EQ(listing.listCount.size(), nRows + 1);
    ASSERT_EQ(listing.listMailbox.size(), nRows + 1);
    EXPECT_EQ(listing.listPath.at(0), QString("INBOX"));
    EXPECT_EQ(listing.listCount.at(0), 9);
    for (const ST_ROW& row : kExpectedRows)
    {
        // Searching from index 1 skips the other source's "INBOX" row at index 0.
        const qsizetype i = listing.listPath.indexOf(row.strPath, 1);
        ASSERT_GE(i, 1) << row.strPath.toStdString();
        EXPECT_EQ(listing.listMailbox.at(i), kMailbox);
        EXPECT_EQ(listing.listUri.at(i), row.strRawName);
        EXPECT_EQ(listing.listCount.at(i), row.nCount) << row.strPath.toStdString();
        // Every path appears once among carol's rows. "INBOX" appears twice in total, because of
        // the other source's row.
        EXPECT_EQ(listing.listPath.count(row.strPath), 1 + (row.strPath == "INBOX" ? 1 : 0));
    }
    // mid(1) drops the other source's row before the order check.
    ExpectDepthFirst(listing.listPath.mid(1));
    // One progress line per row, in row order, with the decoded name.
    QStringList listExpectedProgress;
    for (qsizetype i = 1; i < listing.listPath.size(); ++i)
        listExpectedProgress.append(kMailbox + "-" + QString(listing.listPath.at(i)).replace('\\', '/'));
    EXPECT_EQ(progress.m_listTexts, listExpectedProgress);
}

// The empty folder "RemovePrefix" inside the folder named by the MarkerFolder setting turns on the
// stripping of INBOX segments.
TEST_F(ImapAccountTest, RemovePrefixMarkerStripsInboxFromPaths)
{
    CTempFolder markers;
    ASSERT_TRUE(QDir().mkpath(markers.Path() + "RemovePrefix"));
    CScopedSettings settings({{"MarkerFolder", markers.Path()}});
    CListing listing;
    // Only whole INBOX segments go, and never the last one: two source
    // folders must not end up with one path.
    const QList<QPair<QString, QString>> listCases = {
        {"INBOX\\A\\INBOX\\B", "A\\B"},        {"INBOX\\", "INBOX\\"},
        {"INBOX\\MyINBOX\\Sub", "MyINBOX\\Sub"}, {"INBOX\\INBOXES\\X", "INBOXES\\X"},
        {"INBOX\\INBOX", "INBOX"},                {"INBOX\\A\\INBOX", "A\\INBOX"},
    };
    // The cases are rows of another source already in the list. They come back rewritten, so the
    // rewrite covers every row, not only the newly listed ones.
    for (const auto& c : listCases) {
        listing.listMailbox.append("other@example.com");
        listing.listPath.append(c.first);
        // The raw names use "/", which lets the test show that listUri is left as it was.
        listing.listUri.append(QString(c.first).replace('\\', '/'));
        listing.listCount.append(1);
    }
    QString strError;
    ASSERT_TRUE(List(listing, strError)) << strError.toStdString();
    // Example: "INBOX\A\INBOX\B" loses both INBOX segments. "INBOX\A\INBOX" keeps its last one,
    // and "INBOX\MyINBOX\Sub" keeps MyINBOX because that is not a whole INBOX segment.
    for (qsizetype i = 0; i < listCases.size(); ++i)
        EXPECT_EQ(listing.listPath.at(i), listCases[i].second) << listCases[i].first.toStdString();
    // carol's own "INBOX" stays, since its only segment is also its last; "INBOX\Work" becomes
    // "Work".
    EXPECT_TRUE(listing.listPath.contains("INBOX"));
    EXPECT_TRUE(listing.listPath.contains("Work"));
    EXPECT_FALSE(listing.listPath.contains("INBOX\\Work"));
    EXPECT_TRUE(listing.listUri.contains("INBOX/Work")); // the raw name is untouched
}

TEST_F(ImapAccountTest, AFailedLoginListsNothingAndSaysWhy)
{
    CLoggingDataFolder data;
    CListing listing;
    QString strError;
    // The wrong password goes in through List's last parameter.
    EXPECT_FALSE(List(listing, strError, nullptr, "bad-password"));
    // Nothing may be appended when the login fails.
    EXPECT_TRUE(listing.listPath.isEmpty());
    EXPECT_TRUE(strError.contains("AUTHENTICATIONFAILED")) << strError.toStdString();
    // The log must still carry an entry from CCommonAsposeManager::GetAll365Folders, even though
    // the login failed.
    EXPECT_TRUE(data.DeepLog().contains("CCommonAsposeManager::GetAll365Folders"));
    EXPECT_FALSE(data.DeepLog().contains("bad-password"));
}

namespace
{
// A server whose LIST answers come from a table: pattern -> reply lines.
CScriptedImapServer::Script ListingServer(QMap<QByteArray, QByteArray> mapReplies)
{
    // Every connection gets a mailbox with a LIST hook. Only LIST is answered here; for any other
    // command the hook returns false.
    return [mapReplies](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        // Every folder of this server then has 4 messages, which is why the scripted listings
        // expect counts of 4.
        mailbox.nExists = 4;
        mailbox.fnHook = [mapReplies](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (command.baName != "LIST")
                return false;
            // The second argument is the pattern. An empty pattern asks only for the separator,
            // which is answered with the \Noselect empty name and "/".
            const QByteArray baPattern = command.listArguments.value(1);
            if (baPattern.isEmpty())
                return c.Send("* LIST (\\Noselect) \"/\" \"\"\r\n" + command.baTag + " OK done\r\n");
            // A pattern missing from the table gets no folders, just OK. This is what ends the
            // descent at leaf folders.
            if (!mapReplies.contains(baPattern))
                return c.Send(command.baTag + " OK done\r\n");
            const QByteArray baReply = mapReplies.value(baPattern);
            // A reply that starts with "NO" is sent as the tagged result instead of untagged
            // lines, so that LIST fails.
            if (baReply.startsWith("NO"))
                return c.Send(command.baTag + " " + baReply + "\r\n");
            return c.Send(baReply + command.baTag + " OK done\r\n");
        };
        ServeMailbox(connection, mailbox);
    };
}

// Lists kMailbox on a scripted server at nPort, logging in as "u" with "p".
bool ListScripted(int nPort, CListing& listing, QString& strError)
{
    CMailboxConnectionHolder handler;
    return handler->ListSourceFolders(kMailbox, "u", "p", &listing.listMailbox, &listing.listPath, &listing.listUri,
                                      &listing.listCount, strError, nullptr, "127.0.0.1", false, false, nPort, false,
                                      QString(), 0);
}
} // namespace

TEST(ImapListingScriptedTest, OddListRepliesGiveOneRowPerFolder)
{
    CLoggingDataFolder data;
    // INBOX twice at the top; below INBOX the server lists INBOX/ and INBOX
    // again besides the real child.
    CScriptedImapServer server(ListingServer({
        {"%", "* LIST () \"/\" INBOX\r\n* LIST () \"/\" INBOX\r\n* LIST () \"/\" Sent\r\n"},
        {"INBOX/%", "* LIST () \"/\" \"INBOX/\"\r\n* LIST () \"/\" INBOX\r\n* LIST () \"/\" \"INBOX/Work\"\r\n"},
    }));
    ASSERT_TRUE(server.Start());
    CListing listing;
    QString strError;
    ASSERT_TRUE(ListScripted(server.Port(), listing, strError)) << strError.toStdString();
    // The top-level duplicate "INBOX" yields one row. Under "INBOX/%", the names "INBOX/" and
    // "INBOX" add nothing; only "INBOX/Work" gets a row.
    EXPECT_EQ(listing.listPath, (QList<QString>{"INBOX", "INBOX\\Work", "Sent"}));
    EXPECT_EQ(listing.listUri, (QList<QString>{"INBOX", "INBOX/Work", "Sent"}));
    EXPECT_EQ(listing.listCount, (QList<int>{4, 4, 4}));
}

TEST(ImapListingScriptedTest, AFailingSubTreeIsReportedAndTheRestListed)
{
    CLoggingDataFolder data;
    CScriptedImapServer server(ListingServer({
        {"%", "* LIST () \"/\" A\r\n* LIST () \"/\" B\r\n"},
        {"A/%", "NO [SERVERBUG] Internal error occurred"},
        {"B/%", "* LIST () \"/\" \"B/C\"\r\n"},
    }));
    ASSERT_TRUE(server.Start());
    CListing listing;
    QString strError;
    // The call returns false but keeps the rows it got. "A" keeps its row; only the folders below
    // it are missing.
    EXPECT_FALSE(ListScripted(server.Port(), listing, strError));
    EXPECT_EQ(listing.listPath, (QList<QString>{"A", "B", "B\\C"}));
    EXPECT_TRUE(strError.contains("Folders below \"A\" could not be listed")) << strError.toStdString();
    EXPECT_TRUE(strError.contains("Internal error occurred")) << strError.toStdString();
    EXPECT_TRUE(data.DeepLog().contains("CCommonAsposeManager::ListSubFoldersIMAP"));
}

TEST(ImapListingScriptedTest, AnEndlesslyDeepTreeIsCutAndReported)
{
    // Every LIST "X/%" answers "X/A", 3,000 levels down: the listing stops
    // at 64 levels, says where, and asks for no folder twice.
    CLoggingDataFolder data;
    // The mutex guards listPatterns between the server's hook and the test, which reads it only
    // after Stop.
    QMutex mutex;
    QList<QByteArray> listPatterns;
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 1;
        mailbox.fnHook = [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (command.baName != "LIST")
                return false;
            const QByteArray baPattern = command.listArguments.value(1);
            {
                QMutexLocker lock(&mutex);
                listPatterns.append(baPattern);
            }
            if (baPattern.isEmpty())
                return c.Send("* LIST (\\Noselect) \"/\" \"\"\r\n" + command.baTag + " OK done\r\n");
            // Strips "%" from the top pattern, or "/%" otherwise. Example: "A/A/%" gives the
            // parent "A/A".
            const QByteArray baParent = baPattern.chopped(baPattern == "%" ? 1 : 2);
            QByteArray baReply;
            // Each parent up to 3,000 separators deep gets one child. Example: "" gives "A", and
            // "A" gives "A/A".
            if (baParent.count('/') < 3000)
            {
                const QByteArray baName = baParent.isEmpty() ? "A" : baParent + "/A";
                // The name is sent as a literal {n}, so its length never matters to the quoting.
                baReply = "* LIST () \"/\" {" + QByteArray::number(baName.size()) + "}\r\n" + baName + "\r\n";
            }
            return c.Send(baReply + command.baTag + " OK done\r\n");
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    CListing listing;
    QString strError;
    EXPECT_FALSE(ListScripted(server.Port(), listing, strError));
    // Exactly 64 rows are listed, from "A" down to the 64-level path; the 65th level is never
    // listed.
    ASSERT_EQ(listing.listPath.size(), 64);
    QStringList listLevels(64, "A");
    EXPECT_EQ(listing.listPath.last(), listLevels.join('\\'));
    EXPECT_EQ(listing.listUri.last(), listLevels.join('/'));
    // The error names the deepest listed folder by its wire name, with "/" separators.
    EXPECT_EQ(strError.toStdString(), QString("The folder tree below \"%1\" is deeper than 64 levels; its deeper folders "
                                              "were not listed.")
                                          .arg(listLevels.join('/'))
                                          .toStdString());
    // Stopping the server first means no hook can append while the patterns are copied.
    server.Stop();
    const QList<QByteArray> listAsked = listPatterns;
    // Equal sizes of the set and the list mean no pattern was sent twice.
    EXPECT_EQ(QSet<QByteArray>(listAsked.begin(), listAsked.end()).size(), listAsked.size());
}

TEST(ImapListingScriptedTest, FolderNamesAreUsedAsTheServerSentThem)
{
    // Names in forms a strict encoder would not make: each folder is found
    // only when STATUS and SELECT name it with exactly the listed bytes.
    CLoggingDataFolder data;
    const QList<QByteArray> listWireNames = {
        "Caf&AOk-",            // canonical
        "&AGMAYQBm-&AOk-",     // "café" with the ASCII letters shifted too
        "&AEMAYQBm-&AOk-",     // "Café" again, shifted: a folder of its own
        "Caf\xC3\xA9",         // "Café" once more, in raw UTF-8
        "&Jjo",                // a shift that never ends
        "Caf\xC3\xA9 100%",    // raw UTF-8 with a percent sign
        "Ol\xE9",              // a raw Latin-1 byte
    };
    // Only names that equal a table entry byte for byte are known. Any other spelling of "Café" is
    // unknown.
    auto fnKnown = [&](const QByteArray& baName) { return listWireNames.contains(baName); };
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 2;
        mailbox.fnHook = [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            // For STATUS and SELECT, the mailbox name is the first argument.
            const QByteArray baName = command.listArguments.value(0);
            // The top-level listing names all seven folders, each as a literal and flagged
            // \HasNoChildren.
            if (command.baName == "LIST" && command.listArguments.value(1) == "%")
            {
                QByteArray baReply;
                for (const QByteArray& baWire : listWireNames)
                    baReply += "* LIST (\\HasNoChildren) \"/\" {" + QByteArray::number(baWire.size()) + "}\r\n" + baWire +
                               "\r\n";
                return c.Send(baReply + command.baTag + " OK done\r\n");
            }
            // A LIST that names exactly one known folder echoes that folder back. Child patterns
            // such as "Caf&AOk-/%" are not known, and the hook returns false for them.
            if (command.baName == "LIST")
            {
                const QByteArray baPattern = command.listArguments.value(1);
                if (!fnKnown(baPattern))
                    return false;
                return c.Send("* LIST () \"/\" {" + QByteArray::number(baPattern.size()) + "}\r\n" + baPattern + "\r\n" +
                              command.baTag + " OK done\r\n");
            }
            // Unknown names get NONEXISTENT, so a folder asked for under a re-encoded name is not
            // found.
            if ((command.baName == "STATUS" || command.baName == "SELECT") && !fnKnown(baName))
                return c.Send(command.baTag + " NO [NONEXISTENT] Mailbox doesn't exist\r\n");
            return false;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    CListing listing;
    QString strError;
    ASSERT_TRUE(ListScripted(server.Port(), listing, strError)) << strError.toStdString();
    // Three spellings of one name are three folders: each has its row.
    const QString strCafe = QString::fromUtf16(u"Café");
    // "&Jjo" is kept as its own bytes. The raw UTF-8 and Latin-1 names are both decoded to "é"
    // forms; three of the rows read "Café" yet stay separate.
    EXPECT_EQ(listing.listPath, (QList<QString>{strCafe, QString::fromUtf16(u"café"), strCafe, strCafe, "&Jjo",
                                 QString::fromUtf16(u"Café 100%"), QString::fromUtf16(u"Olé")}));
    EXPECT_EQ(listing.listCount, (QList<int>{2, 2, 2, 2, 2, 2, 2}));
    // One id per wire name, in the same order; the loop below opens each by its id.
    ASSERT_EQ(listing.listUri.size(), listWireNames.size());

    // The ids open the folders for a run.
    CImapClient client;
    client.SetPort(server.Port());
    ASSERT_TRUE(client.Connect("127.0.0.1", strError) && client.Login("u", "p", strError)) << strError.toStdString();
    for (const QString& strId : listing.listUri)
    {
        SCOPED_TRACE(strId.toStdString());
        CImapFolderInfo info;
        int nCount = 0;
        EXPECT_TRUE(client.FindFolder(strId, info, strError)) << strError.toStdString();
        EXPECT_TRUE(client.GetMessageCount(strId, nCount, strError)) << strError.toStdString();
        EXPECT_EQ(nCount, 2);
        EXPECT_TRUE(client.SelectMailbox(strId, strError)) << strError.toStdString();
    }
    client.Disconnect();
    server.Stop();
}

namespace
{
// A server that answers every LIST "X/%" with ten children X/0 .. X/9, down
// to nLevels levels; every LIST it was sent is recorded.
class CFloodingServer
{
public:
    explicit CFloodingServer(int nLevels)
        : m_server([this, nLevels](CScriptedConnection& connection, int) {
              ST_SCRIPTED_MAILBOX mailbox;
              mailbox.nExists = 1;
              mailbox.fnHook = [this, nLevels](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                  if (command.baName != "LIST")
                      return false;
                  const QByteArray baPattern = command.listArguments.value(1);
                  if (baPattern.isEmpty())
                      return c.Send("* LIST (\\Noselect) \"/\" \"\"\r\n" + command.baTag + " OK done\r\n");
                  // The separator query is not counted, so Lists() reports only folder listings.
                  m_nLists.fetchAndAddRelaxed(1);
                  const QByteArray baParent = baPattern.chopped(baPattern == "%" ? 1 : 2);
                  QByteArray baReply;
                  // With nLevels 3: "" gets 0..9, "0" gets 0/0..0/9, and "0/0" gets ten more.
                  // "0/0/0" has 2 slashes, and 3 is not below 3, so it gets none. That is
                  // 10+100+1,000 folders.
                  if (baParent.isEmpty() || baParent.count('/') + 1 < nLevels)
                  {
                      for (int i = 0; i < 10; ++i)
                          baReply += "* LIST () \"/\" \"" + (baParent.isEmpty() ? "" : baParent + "/") +
                                     QByteArray::number(i) + "\"\r\n";
                  }
                  return c.Send(baReply + command.baTag + " OK done\r\n");
              };
              ServeMailbox(connection, mailbox);
          })
    {
    }
    bool Start() { return m_server.Start(); }
    int Port() const { return m_server.Port(); }
    // A relaxed load is enough, since only the final count is read.
    int Lists() const { return m_nLists.loadRelaxed(); }

private:
    // m_nLists is declared before m_server. It is therefore built before m_server and destroyed
    // after it, so the hook, which uses it through this, never outlives it.
    QAtomicInt m_nLists;
    CScriptedImapServer m_server;
};

// Raises its cancel flag once the listing has shown nRows rows.
class CStoppingProgress : public CFolderListingProgress
{
public:
    explicit CStoppingProgress(int nRows) : m_nRows(nRows) {}
    void SetSecondLine(const QString&) override
    {
        // With nRows 15, the flag is raised while the 15th row is shown.
        if (++m_nShown >= m_nRows)
            m_bCancelled = true;
    }
    // The listing polls this flag to learn of the stop.
    const std::atomic<bool>* GetCancelFlag() const override { return &m_bCancelled; }

private:
    int m_nRows;
    int m_nShown = 0;
    std::atomic<bool> m_bCancelled{false};
};
} // namespace

TEST(ImapListingScriptedTest, AFloodOfFoldersEndsAtTheCapWithAClearError)
{
    // 1,110 folders in three levels; the cap is 200.
    CLoggingDataFolder data;
    // Lowers the folder cap to 200.
    CScopedSettings settings({{"MaxImapFolders", "200"}});
    CFloodingServer server(3);
    ASSERT_TRUE(server.Start());
    CListing listing;
    QString strError;
    EXPECT_FALSE(ListScripted(server.Port(), listing, strError));
    // One LIST per folder read, each below the cap (the whole tree: 1,111).
    EXPECT_LE(listing.listPath.size(), 200);
    // At most one LIST per folder read, plus the top-level LIST: 201.
    EXPECT_LE(server.Lists(), 201);
    EXPECT_TRUE(strError.contains("The server named more than 200 folders in the mailbox " + kMailbox +
                                  "; the listing was ended there (the MaxImapFolders setting)."))
        << strError.toStdString();
}

TEST(ImapListingScriptedTest, StopEndsTheListing)
{
    CLoggingDataFolder data;
    CFloodingServer server(3);
    ASSERT_TRUE(server.Start());
    // Raises the flag once 15 rows have been shown.
    CStoppingProgress progress(15);
    CListing listing;
    QString strError;
    CMailboxConnectionHolder handler;
    EXPECT_FALSE(handler->ListSourceFolders(kMailbox, "u", "p", &listing.listMailbox, &listing.listPath,
                                            &listing.listUri, &listing.listCount, strError, &progress, "127.0.0.1",
                                            false, false, server.Port(), false, QString(), 0));
    // A row is shown before its folder's LIST: no LIST after Stop.
    EXPECT_EQ(listing.listPath.size(), 15);
    EXPECT_LE(server.Lists(), 15);
    EXPECT_TRUE(strError.contains("The folder listing was stopped.")) << strError.toStdString();
}

namespace
{
// The "INBOX." layout: separator ".", the user's folders below "INBOX.",
// another user's shared folder and public folders, one of them visible but
// not readable.
class ImapInboxPrefixListingTest : public ::testing::Test
{
protected:
    // Uses the InboxPrefix layout with two users, jade and kim.
    static void SetUpTestSuite()
    {
        QString strError;
        s_pServer = StartTestDovecot({{"jade", "Jade-Pass-1"}, {"kim", "Kim-Pass-2"}}, strError,
                                     CDovecotServer::ELayout::InboxPrefix)
                        .release();
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
        if (s_pServer == nullptr)
            return;
        // "Back\slash" has a backslash in its name. "Back.slash" is the child "slash" of "Back"
        // under the "." separator.
        for (const char* pszFolder : {"INBOX.Back\\slash", "INBOX.Back.slash", "INBOX.Work"})
            ASSERT_GE(s_pServer->AddMessage("jade", pszFolder, MakeTestMessage(300, 1)), 0);
        // kim shares INBOX.Team with jade with the rights "lr". "Secret" gets only "l".
        ASSERT_TRUE(s_pServer->ShareFolder("kim", "INBOX.Team", "jade", "lr"));
        ASSERT_TRUE(s_pServer->AddPublicFolder("News", "lr"));
        ASSERT_TRUE(s_pServer->AddPublicFolder("Secret", "l"));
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
    // Lists jade's folders, with "jade" as both the source name and the login.
    bool List(CListing& listing, QString& strError)
    {
        CMailboxConnectionHolder handler;
        return handler->ListSourceFolders("jade", "jade", "Jade-Pass-1", &listing.listMailbox, &listing.listPath,
                                          &listing.listUri, &listing.listCount, strError, nullptr, "127.0.0.1", false,
                                          false, s_pServer->PlainPort(), false, QString(), 0);
    }

    static CDovecotServer* s_pServer;
};
CDovecotServer* ImapInboxPrefixListingTest::s_pServer = nullptr;
} // namespace

TEST_F(ImapInboxPrefixListingTest, OnlyTheUsersOwnFoldersEachWithItsOwnRow)
{
    CLoggingDataFolder data;
    CListing listing;
    QString strError;
    ASSERT_TRUE(List(listing, strError)) << strError.toStdString();
    // "Back\slash" is one level, beside the folder "Back" with its child.
    QStringList listRows;
    for (qsizetype i = 0; i < listing.listUri.size(); ++i)
        listRows.append(listing.listUri.at(i) + " > " + listing.listPath.at(i) + " > " +
                        QString::number(listing.listCount.at(i)));
    listRows.sort();
    // A backslash inside a name becomes U+FF3C in the path, so it is not taken for a separator.
    // Without the namespace setting, only jade's own folders are listed.
    EXPECT_EQ(listRows, (QStringList{"INBOX > INBOX > 0", "INBOX.Back.slash > INBOX\\Back\\slash > 1",
                                     QString::fromUtf16(u"INBOX.Back\\slash > INBOX\\Back\uFF3Cslash > 1"),
                                     "INBOX.Work > INBOX\\Work > 1"}));
}

TEST_F(ImapInboxPrefixListingTest, AllNamespacesOnRequestAndAnUnreadableFolderIsReported)
{
    CLoggingDataFolder data;
    // Turns on the listing of the shared and public namespaces.
    CScopedSettings settings({{"ListOtherImapNamespaces", "1"}});
    CListing listing;
    QString strError;
    // The call fails only because of Secret's message count.
    EXPECT_FALSE(List(listing, strError));
    // The rest of the listing goes on; the folder is named in the error.
    EXPECT_TRUE(listing.listUri.contains("shared.kim.Team"));
    EXPECT_TRUE(listing.listUri.contains("Public.News"));
    EXPECT_TRUE(listing.listUri.contains("INBOX.Work"));
    // The unreadable folder gets no row.
    EXPECT_FALSE(listing.listUri.contains("Public.Secret"));
    EXPECT_TRUE(strError.startsWith("The folder \"Public.Secret\" was left out: its message count could not be "
                                    "read: STATUS failed: [NOPERM] Permission denied"))
        << strError.toStdString();
    // The one left-out folder yields a single error with no line break.
    EXPECT_FALSE(strError.contains("\r\n")) << "one error only";
}
