// A whole mailbox from Dovecot into the fake Exchange server, once per folder
// layout: listed as the filter dialog lists it, each row migrated as the run
// worker migrates it, every destination folder compared byte for byte with
// its source folders; then re-runs copy nothing, and five new messages.
#include "DovecotServer.h"
#include "EngineTestEnvironment.h"

#include <QMap>

#include <algorithm>

namespace {

const QString kLayoutUser = QStringLiteral("hank");
const QString kLayoutPassword = QStringLiteral("Hank-Pass-7");
const QString kLayoutOwner = QStringLiteral("iris");

struct ST_SOURCE_FOLDER
{
    QString strWireName;
    int nMessages;
    QString strDestination; // display names below the mailbox's root, "\" between levels
};

struct ST_LAYOUT
{
    const char* pszName;
    CDovecotServer::ELayout nLayout;
    QList<ST_SOURCE_FOLDER> listFolders;
};

// A "\" in a name stays inside its level; two folders whose names differ
// only in letter case share one destination folder, as Exchange sees them.
const ST_LAYOUT kLayouts[] = {
    {"slash, folders at the top",
     CDovecotServer::ELayout::Default,
     {
         {"INBOX", 2, "Inbox"},
         {"Back\\slash", 1, QString::fromUtf16(u"Back\uFF3Cslash")},
         {"Back/slash", 2, "Back\\slash"},
         {"Caf&AOk-/Men&APw-", 1, QString::fromUtf16(u"Café\\Menü")},
         {"Work", 1, "Work"},
         {"work", 2, "Work"},
     }},
    {"dot, folders below INBOX., shared and public folders",
     CDovecotServer::ELayout::InboxPrefix,
     {
         {"INBOX", 2, "Inbox"},
         {"INBOX.Back\\slash", 1, QString::fromUtf16(u"Inbox\\Back\uFF3Cslash")},
         {"INBOX.Back.slash", 2, "Inbox\\Back\\slash"},
         {"INBOX.Work", 1, "Inbox\\Work"},
     }},
};

class MailboxLayoutsTest : public CEngineTest, public ::testing::WithParamInterface<ST_LAYOUT>
{
protected:
    void SetUp() override
    {
        QString strError;
        m_pServer = StartTestDovecot({{kLayoutUser, kLayoutPassword}, {kLayoutOwner, "Iris-Pass-8"}}, strError, GetParam().nLayout);
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
        if (m_pServer == nullptr)
            GTEST_SKIP() << "dovecot is not installed";
        CEngineTest::SetUp();
        if (GetParam().nLayout == CDovecotServer::ELayout::InboxPrefix) {
            // Neither belongs to the user's mailbox: they are not listed.
            ASSERT_TRUE(m_pServer->ShareFolder(kLayoutOwner, "INBOX.Team", kLayoutUser, "lr"));
            ASSERT_GE(m_pServer->AddMessage(kLayoutOwner, "INBOX.Team", MakeMail(900)), 0);
            ASSERT_TRUE(m_pServer->AddPublicFolder("News", "lr"));
        }
        for (const ST_SOURCE_FOLDER& folder : GetParam().listFolders) {
            ASSERT_TRUE(m_pServer->AddFolder(kLayoutUser, folder.strWireName));
            for (int i = 0; i < folder.nMessages; ++i)
                AddMail(folder.strWireName);
        }
    }

    void AddMail(const QString& strWireName)
    {
        const QByteArray baMail = MakeMail(++m_nSeed);
        ASSERT_GE(m_pServer->AddMessage(kLayoutUser, strWireName, baMail), 0);
        m_mapExpected[DestinationOf(strWireName)].append(baMail);
    }
    QString DestinationOf(const QString& strWireName) const
    {
        for (const ST_SOURCE_FOLDER& folder : GetParam().listFolders) {
            if (folder.strWireName == strWireName)
                return folder.strDestination;
        }
        return QString();
    }

    // Lists the mailbox, opens it for the run (a new connection object
    // abandons the run's session, as in the program: listing comes first)
    // and migrates every row; the rows' ids.
    QStringList MigrateMailbox()
    {
        QList<QString> listMailbox, listPath, listUri;
        QList<int> listCount;
        QString strError;
        {
            CMailboxConnectionHolder listing;
            EXPECT_TRUE(listing->ListSourceFolders(kLayoutUser, kLayoutUser, kLayoutPassword, &listMailbox, &listPath, &listUri,
                                                   &listCount, strError, nullptr, "127.0.0.1", false, false,
                                                   m_pServer->PlainPort(), false, QString(), 0))
                << strError.toStdString();
        }
        EXPECT_TRUE(OpenSource(m_pServer->PlainPort(), kLayoutUser, kLayoutPassword, strError)) << strError.toStdString();
        for (qsizetype i = 0; i < listUri.size(); ++i) {
            ST_MIGRATE_ARGS args;
            args.strFolderName = listPath.at(i);
            args.strFolderID = listUri.at(i);
            EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished)
                << listUri.at(i).toStdString() << ": " << strError.toStdString();
        }
        return listUri;
    }

    // Id of the folder at a path of display names, letter case ignored as
    // Exchange ignores it; "" when there is none.
    QString FindFolder(const QString& strPath)
    {
        QString strId = Exchange().DistinguishedFolderId(QString::fromLatin1(kMailbox), "msgfolderroot");
        for (const QString& strName : strPath.split(QLatin1Char('\\'))) {
            const QList<CFakeExchangeFolder> listChildren = Exchange().ChildFolders(strId);
            const auto it = std::find_if(listChildren.begin(), listChildren.end(), [&](const CFakeExchangeFolder& f) {
                return f.strDisplayName.compare(strName, Qt::CaseInsensitive) == 0;
            });
            if (it == listChildren.end())
                return QString();
            strId = it->strId;
        }
        return strId;
    }

    void ExpectDestinationHoldsTheSource()
    {
        for (auto it = m_mapExpected.cbegin(); it != m_mapExpected.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QString strId = FindFolder(it.key());
            ASSERT_FALSE(strId.isEmpty());
            QList<QByteArray> listHave = ItemBytes(strId);
            QList<QByteArray> listWant = it.value();
            std::sort(listHave.begin(), listHave.end());
            std::sort(listWant.begin(), listWant.end());
            EXPECT_EQ(listHave.size(), listWant.size());
            EXPECT_TRUE(listHave == listWant) << "the bytes differ";
        }
    }

    std::unique_ptr<CDovecotServer> m_pServer;
    QMap<QString, QList<QByteArray>> m_mapExpected;
    int m_nSeed = 0;
};

TEST_P(MailboxLayoutsTest, EveryFolderArrivesWholeAndReRunsCopyOnlyWhatIsNew)
{
    QString strError;
    ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();

    QStringList listIds = MigrateMailbox();
    QStringList listWant;
    for (const ST_SOURCE_FOLDER& folder : GetParam().listFolders)
        listWant.append(folder.strWireName);
    listIds.sort();
    listWant.sort();
    EXPECT_EQ(listIds, listWant);
    ExpectDestinationHoldsTheSource();
    const int nItems = Exchange().ItemCount();
    EXPECT_EQ(nItems, m_nSeed);

    MigrateMailbox();
    EXPECT_EQ(Exchange().ItemCount(), nItems);

    const QList<ST_SOURCE_FOLDER>& listFolders = GetParam().listFolders;
    for (int i = 0; i < 5; ++i)
        AddMail(listFolders.at(i % listFolders.size()).strWireName);
    MigrateMailbox();
    EXPECT_EQ(Exchange().ItemCount(), nItems + 5);
    ExpectDestinationHoldsTheSource();
}

INSTANTIATE_TEST_SUITE_P(Layouts, MailboxLayoutsTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<ST_LAYOUT>& info) {
                             return info.param.nLayout == CDovecotServer::ELayout::Default ? "SlashAtTheTop"
                                                                                          : "DotBelowInbox";
                         });

} // namespace
