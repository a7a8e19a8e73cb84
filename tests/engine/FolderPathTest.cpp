// Destination folder paths: mapping a path's first segment onto the
// mailbox's well-known folders, the display-name cache and the splitting of
// a path into its segments.
#include "EngineTestEnvironment.h"

#include <algorithm>

namespace {

class FolderPathTest : public CEngineTest
{
protected:
    // Runs the base setup first, then opens the destination; a failed open aborts the test, so
    // every test body can assume m_pObject is a logged-in connection.
    void SetUp() override
    {
        CEngineTest::SetUp();
        QString strError;
        ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
        m_pObject = m_pDestination->Get();
    }
    // Dereferences m_mailboxInfo unchecked, so it is valid only after SetUp's open succeeded.
    const ExchangeMailboxInfo& Info() const { return *m_pObject->m_mailboxInfo; }

    CMailboxConnection* m_pObject = nullptr;
};

TEST_F(FolderPathTest, FirstSegmentNamingAWellKnownFolder)
{
    const struct
    {
        QString strPath;
        // A pointer to member, so each case names which well-known URI it expects; it is resolved
        // against Info() in the loop, since the URIs are known only after login.
        QString ExchangeMailboxInfo::*pExpected;
        QString strRest;
    } kCases[] = {
        {"Sent Items\\2019", &ExchangeMailboxInfo::SentItemsUri, "2019"},
        {"sent items\\2019", &ExchangeMailboxInfo::SentItemsUri, "2019"},
        {"Sent\\2019", &ExchangeMailboxInfo::RootUri, "Sent\\2019"},
        {"INBOX", &ExchangeMailboxInfo::InboxUri, ""},
        {"Inbox\\", &ExchangeMailboxInfo::InboxUri, ""},
        {"Deleted Items\\A\\B", &ExchangeMailboxInfo::DeletedItemsUri, "A\\B"},
        {"Inbox Old\\A", &ExchangeMailboxInfo::RootUri, "Inbox Old\\A"},
        {"", &ExchangeMailboxInfo::RootUri, ""},
        {"\\Inbox", &ExchangeMailboxInfo::RootUri, "\\Inbox"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.strPath.toStdString());
        // GetUri takes the path by reference and strips the matched first segment, so a copy keeps
        // the case intact: "Deleted Items\\A\\B" yields DeletedItemsUri and leaves "A\\B".
        QString strPath = c.strPath;
        const QString strUri = m_pObject->GetUri(strPath);
        EXPECT_FALSE(strUri.isEmpty());
        // Matching is whole-segment and ignores letter case: "Inbox Old" and "Sent" fall back to
        // RootUri with the path untouched, as does "\\Inbox", whose first segment is empty.
        EXPECT_EQ(strUri, Info().*c.pExpected);
        EXPECT_EQ(strPath, c.strRest);
    }
}

TEST_F(FolderPathTest, DisplayNamesInTheMailboxLanguage)
{
    // The Inbox of this mailbox is called Posteingang.
    gListURI.append(Info().InboxUri);
    // gListURI and gListDisplayName are parallel lists, appended in step; a cached name replaces
    // the English one, so "INBOX" no longer matches the Inbox.
    gListDisplayName.append("Posteingang");
    QString strPath = "INBOX\\Work";
    EXPECT_EQ(m_pObject->GetUri(strPath), Info().RootUri);
    EXPECT_EQ(strPath, QString("INBOX\\Work"));
    strPath = "POSTEINGANG\\Work";
    EXPECT_EQ(m_pObject->GetUri(strPath), Info().InboxUri);
    EXPECT_EQ(strPath, QString("Work"));
}

TEST_F(FolderPathTest, DisplayNamesAreReadOnceAndOnlySuccessesAreCached)
{
    // A folder that is not a well-known one: its name is asked for.
    Exchange().AddFolder(FolderId(""), "Projects");
    QList<ExchangeFolderInfo> listTop;
    QString strError;
    ASSERT_TRUE(m_pObject->m_client->ListChildFolders(Info().RootUri, listTop, strError)) << strError.toStdString();
    const auto itProjects = std::find_if(listTop.begin(), listTop.end(),
                                         [](const ExchangeFolderInfo& info) { return info.DisplayName == "Projects"; });
    ASSERT_NE(itProjects, listTop.end());
    const QString strProjects = itProjects->Uri;

    // A baseline, so only this test's GetFolder requests are counted.
    const int nBefore = Count("GetFolder");
    // The well-known folders' names came with the login.
    EXPECT_EQ(m_pObject->GetFolderNameFromUri(Info().SentItemsUri), QString("Sent Items"));
    EXPECT_EQ(Count("GetFolder") - nBefore, 0);
    EXPECT_EQ(m_pObject->GetFolderNameFromUri(strProjects), QString("Projects"));
    EXPECT_EQ(m_pObject->GetFolderNameFromUri(strProjects), QString("Projects"));
    // The second lookup of the same URI is answered from the cache: one request in all.
    EXPECT_EQ(Count("GetFolder") - nBefore, 1);
    // Shared by every connection object of the process.
    CMailboxConnectionHolder other;
    // A new holder reads the same process-wide cache, so the count stays at 1.
    EXPECT_EQ(other->GetFolderNameFromUri(strProjects), QString("Projects"));
    EXPECT_EQ(other->GetFolderNameFromUri(Info().SentItemsUri), QString("Sent Items"));
    EXPECT_EQ(Count("GetFolder") - nBefore, 1);

    // An empty URI returns empty without any request.
    EXPECT_EQ(m_pObject->GetFolderNameFromUri(QString()), QString());
    EXPECT_EQ(Count("GetFolder") - nBefore, 1);

    const QString strGone = "6:nosuch:";
    EXPECT_EQ(m_pObject->GetFolderNameFromUri(strGone), QString());
    EXPECT_EQ(m_pObject->GetFolderNameFromUri(strGone), QString());
    // Each lookup of an unknown URI asks the server again, since failures are not cached: 1 + 2 =
    // 3.
    EXPECT_EQ(Count("GetFolder") - nBefore, 3);
    EXPECT_FALSE(gListURI.contains(strGone));
    EXPECT_EQ(gListURI.size(), gListDisplayName.size());
    EXPECT_FALSE(NewDeepRecords().isEmpty());
}

TEST(FolderPathSplitTest, EmptySegmentsAreSkipped)
{
    const struct
    {
        QString strPath;
        QStringList listSegments;
    } kCases[] = {
        {"A\\B\\C", {"A", "B", "C"}}, {"A\\B\\", {"A", "B"}}, {"A\\\\B", {"A", "B"}},
        {"\\A", {"A"}},               {"", {}},                {"Single", {"Single"}},
        {"\\\\", {}},
    };
    // Splitting needs no connection, so a default-constructed object is enough.
    CMailboxConnection object;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.strPath.toStdString());
        // Seeded with "kept" to show that the call appends segments after what is already in the
        // list.
        QList<QString> listSegments{"kept"};
        object.GetSeparatedFolderList(c.strPath, listSegments);
        EXPECT_EQ(listSegments, QStringList{"kept"} + c.listSegments);
    }
}

} // namespace
