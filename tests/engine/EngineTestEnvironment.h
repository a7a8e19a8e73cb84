#pragma once
// What the migration tests share: the fake tenant as destination, the two
// connection objects of a run in the run worker's order, a history file, a
// run list that records its progress texts, and reading the destination's
// folders and items back; a Dovecot of the suite's own as source.
#include "DovecotServer.h"
#include "Globals.h"
#include "MailboxConnection.h"
#include "O365TestPeer.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The run list's Status cell: every text written, in order; fnOnText runs
// after each (a test presses Stop there).
class CRecordingProgress : public CRunListProgress
{
public:
    void SetItemText(int nItem, int nSubItem, const QString& strText) override
    {
        m_listTexts.append(QStringLiteral("%1,%2:").arg(nItem).arg(nSubItem) + strText);
        if (m_fnOnText)
            m_fnOnText(strText);
    }
    QStringList m_listTexts;
    std::function<void(const QString&)> m_fnOnText;
};

struct ST_MIGRATE_ARGS
{
    QString strFolderName;
    QString strFolderID;
    QString strExtraFolder;
    bool bDateFilter = false;
    QDateTime dtStart;
    QDateTime dtEnd;
    bool bArchive = false;
    bool bPublicFolder = false;
    bool bRemoveDuplicate = true;
    QString strIp = QStringLiteral("dave");
};

class CEngineTest : public ::testing::Test
{
protected:
    static constexpr const char* kMailbox = CO365TestPeer::kUser;

    void SetUp() override
    {
        gbStop = false;
        gbSaveToDefaultFolder = false;
        gTimeout = 0;
        gListURI.clear();
        gListDisplayName.clear();
        QString strError;
        ASSERT_TRUE(m_peer.Start(strError, QString(), QString(), {{QStringLiteral("MarkerFolder"), m_markers.Path()}}))
            << strError.toStdString();
        // Every test starts without duplicate databases.
        QDir(TestDataFolder() + QStringLiteral("DuplicateDb")).removeRecursively();
        // Where each log file ends before the test.
        QDirIterator it(TestDataFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            m_mapLogStart.insert(it.filePath(), it.fileInfo().size());
        }
        ASSERT_TRUE(m_history.open(QIODevice::WriteOnly));
        // The run worker's order: destination holder, then source holder.
        m_pDestination = std::make_unique<CMailboxConnectionHolder>();
        m_pSource = std::make_unique<CMailboxConnectionHolder>();
    }
    void TearDown() override
    {
        m_pSource.reset();
        m_pDestination.reset();
        gbStop = false;
        gbSaveToDefaultFolder = false;
        // No hand-off file stays beside the executable.
        const QStringList listLeft = QDir(TestDataFolder()).entryList({QStringLiteral("{*}")}, QDir::Files);
        EXPECT_TRUE(listLeft.isEmpty()) << listLeft.join(' ').toStdString();
    }

    bool OpenDestination(QString& strError, const QString& strMailbox = QString::fromLatin1(kMailbox))
    {
        return (*m_pDestination)->Open365Account(strMailbox, QString::fromLatin1(CO365TestPeer::kAdmin),
                                                 QString::fromLatin1(CO365TestPeer::kAdminPassword), strError,
                                                 QString(), true);
    }
    bool OpenSource(int nPort, const QString& strUser, const QString& strPassword, QString& strError)
    {
        return (*m_pSource)->OpenImapAccount(strUser, strPassword, QStringLiteral("127.0.0.1"), nPort, 0, QString(),
                                             0, strError);
    }

    MigrateOutcome Migrate(const ST_MIGRATE_ARGS& args, QString& strError)
    {
        strError.clear();
        return (*m_pSource)->MigrateFolder(args.strFolderName, args.strFolderID, args.bDateFilter,
                                           args.dtStart, args.dtEnd, strError, &m_progress, 4, 2, &m_history,
                                           args.strIp, args.strExtraFolder, m_pDestination.get(),
                                           args.bArchive, args.bPublicFolder, args.bRemoveDuplicate);
    }

    QString HistoryText()
    {
        m_history.flush();
        QByteArray bytes;
        QString strError;
        ReadFileBytes(m_history.fileName(), bytes, strError);
        return DecodeUtf16Le(bytes);
    }

    // Info records of a log name (both kinds) written by this test.
    QString NewRecords(const QString& strLogName) const
    {
        return NewText(QStringLiteral("INFO_LOGS"), strLogName + QStringLiteral("_Info"));
    }
    QString NewDeepRecords() const { return NewText(QStringLiteral("DEEP_LOGS"), QString()); }

    CFakeExchange& Exchange() { return *m_peer.m_pExchange; }

    // Id of the folder at a backslash path of display names below
    // strTopName ("msgfolderroot", "archivemsgfolderroot" or "" for the
    // public folders); "" when it does not exist.
    QString FolderId(const QString& strPath, const QString& strTopName = QStringLiteral("msgfolderroot"))
    {
        QString strId = strTopName.isEmpty() ? Exchange().PublicFoldersRootId()
                                             : Exchange().DistinguishedFolderId(QString::fromLatin1(kMailbox), strTopName);
        for (const QString& strName : strPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            QString strChild;
            for (const CFakeExchangeFolder& folder : Exchange().ChildFolders(strId)) {
                if (folder.strDisplayName == strName)
                    strChild = folder.strId;
            }
            if (strChild.isEmpty())
                return QString();
            strId = strChild;
        }
        return strId;
    }
    // The MIME bytes of the items of a folder.
    QList<QByteArray> ItemBytes(const QString& strFolderId)
    {
        QList<QByteArray> listBytes;
        for (const CFakeExchangeItem& item : Exchange().ItemsIn(strFolderId))
            listBytes.append(item.mime);
        return listBytes;
    }
    int Count(const QString& strOperation) const { return m_peer.m_pExchange->OperationCount(strOperation); }

    // What the log files of one folder whose names start with strNameStart
    // gained since the test began.
    QString NewText(const QString& strFolder, const QString& strNameStart) const
    {
        QString strText;
        QStringList listFiles;
        QDirIterator it(TestDataFolder() + strFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (it.fileName().startsWith(strNameStart))
                listFiles.append(it.filePath());
        }
        listFiles.sort();
        for (const QString& strFile : listFiles) {
            QByteArray bytes;
            QString strError;
            if (ReadFileBytes(strFile, bytes, strError))
                strText += DecodeUtf16Le(bytes.mid(m_mapLogStart.value(strFile, 0)));
        }
        return strText;
    }

    QMap<QString, qint64> m_mapLogStart;
    CTempFolder m_markers;
    CO365TestPeer m_peer;
    CTempFolder m_files;
    QFile m_history{m_files.FilePath(QStringLiteral("history.txt"))};
    CRecordingProgress m_progress;
    std::unique_ptr<CMailboxConnectionHolder> m_pDestination;
    std::unique_ptr<CMailboxConnectionHolder> m_pSource;
};

// The source user of the suites that share one Dovecot.
inline const QString kSourceUser = QStringLiteral("dave");
inline const QString kSourcePassword = QStringLiteral("Dave-Pass-9");

// A migration suite whose source is a Dovecot of its own, started once for
// the suite with kSourceUser; each test adds the folders it needs.
class CEngineDovecotTest : public CEngineTest
{
protected:
    static void SetUpTestSuite()
    {
        QString strError;
        s_pServer = StartTestDovecot({{kSourceUser, kSourcePassword}}, strError).release();
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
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
        CEngineTest::SetUp();
    }

    static inline CDovecotServer* s_pServer = nullptr;
};

// A message with its own subject, Message-ID and Date header ("" for none).
inline QByteArray MakeMail(int nSeed, const QByteArray& baDate = "Mon, 1 Jan 2024 10:00:00 +0000")
{
    QByteArray baMail = "From: Sender <sender@example.com>\r\nTo: Receiver <receiver@example.com>\r\n"
                        "Subject: Mail " + QByteArray::number(nSeed) + "\r\n";
    if (!baDate.isEmpty())
        baMail += "Date: " + baDate + "\r\n";
    baMail += "Message-ID: <" + QByteArray::number(nSeed) + "@example.com>\r\n\r\nBody of mail " +
              QByteArray::number(nSeed) + "\r\n";
    return baMail;
}

inline void PrintTo(MigrateOutcome outcome, std::ostream* pStream)
{
    *pStream << (outcome == MigrateOutcome::Finished  ? "Finished"
                 : outcome == MigrateOutcome::Stopped ? "Stopped"
                                                      : "Failed");
}

// How often strPart occurs in strText.
inline int Occurrences(const QString& strText, const QString& strPart)
{
    return int(strText.count(strPart));
}
