// "Exclude Deleted folder": the folders the server marks \Trash, or by name
// where it marks none, with their sub-folders; against Dovecot.
#include "DeletedItemsFolders.h"
#include "DovecotServer.h"
#include "ImapTestEnvironment.h"
#include "MailboxConnection.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

namespace
{
// One test account: its login, the folders created for it, and the listed paths the test expects
// to be marked for exclusion.
struct ST_USER
{
    const char* pszLogin;
    QStringList listFolders;  // wire names
    QStringList listExcluded; // paths left out
};
} // namespace

TEST(DeletedItemsFoldersTest, ExcludesTheServersTrashOrElseTheKnownNames)
{
    if (!CDovecotServer::IsAvailable())
        GTEST_SKIP() << "dovecot is not installed";
    const CTestCertificates& certs = TestCertificates();
    ASSERT_TRUE(certs.bOk) << certs.strError.toStdString();
    CLoggingDataFolder data;
    // "Bin" is the special-use Trash wherever it exists: erin has it, so her
    // "Deleted Items" is an ordinary folder; frank has none, so names count.
    const ST_USER kUsers[] = {
        {"erin", {"Bin", "Bin/Old", "Deleted Items", "Work", "Trash-Notes"}, {"Bin", "Bin\\Old"}},
        {"frank",
         {"Deleted Items", "Deleted Items/Sub", "INBOX/trash", "DELETED MESSAGES", "Deleted Items Old", "Work/Trash Talk"},
         {"Deleted Items", "Deleted Items\\Sub", "INBOX\\trash", "DELETED MESSAGES"}},
    };
    CDovecotServer server;
    server.SetCertificate(certs.strServerCert, certs.strServerKey);
    server.SetSpecialUse("Bin", "\\Trash");
    for (const ST_USER& user : kUsers)
    {
        server.AddUser(user.pszLogin, "pw");
        for (const QString& strFolder : user.listFolders)
            ASSERT_TRUE(server.AddFolder(user.pszLogin, strFolder));
    }
    QString strStartError;
    ASSERT_TRUE(server.Start(strStartError)) << strStartError.toStdString();

    // These lists are shared by both users. Each ListSourceFolders call appends its rows, so after
    // the loop index i describes one folder of either user, and listMailbox tells whose it is.
    QList<QString> listMailbox;
    QList<QString> listPath;
    QList<QString> listUri;
    QList<int> listCount;
    QList<bool> listTrash;
    for (const ST_USER& user : kUsers)
    {
        CMailboxConnectionHolder handler;
        QString strError;
        ASSERT_TRUE(handler->ListSourceFolders(QString(user.pszLogin) + "@example.com", user.pszLogin, "pw", &listMailbox,
                                               &listPath, &listUri, &listCount, strError, nullptr, "127.0.0.1", false,
                                               false, server.PlainPort(), false, QString(), 0, &listTrash))
            << strError.toStdString();
    }
    // The trash flags must line up row by row with the paths, or FindDeletedItemsFolders would
    // read another folder's flag.
    ASSERT_EQ(listTrash.size(), listPath.size());
    // Both mailboxes' rows go in at once and one flag comes back per row. The loop below splits
    // them by mailbox again.
    const QList<bool> listExcluded = FindDeletedItemsFolders(listMailbox, listPath, listTrash);
    ASSERT_EQ(listExcluded.size(), listPath.size());
    for (const ST_USER& user : kUsers)
    {
        QStringList listFound;
        for (qsizetype i = 0; i < listPath.size(); ++i)
        {
            // Only this user's rows that are flagged count. For erin, "Deleted Items" and
            // "Trash-Notes" are listed but not flagged, which leaves {"Bin", "Bin\\Old"}.
            if (listMailbox.at(i) == QString(user.pszLogin) + "@example.com" && listExcluded.at(i))
                listFound.append(listPath.at(i));
        }
        // Sorting both sides keeps the check independent of the order in which the listing returns
        // rows.
        listFound.sort();
        QStringList listExpected = user.listExcluded;
        listExpected.sort();
        EXPECT_EQ(listFound, listExpected) << user.pszLogin;
    }
}
