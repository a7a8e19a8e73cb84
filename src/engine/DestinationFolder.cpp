/*
 * Finds or creates the destination folder that a source folder's messages go into. The root is the
 * mailbox's own, or the archive or public-folder root. The working path first gets the localised
 * Inbox switches, then is looked up whole, and only if that fails is walked segment by segment
 * from a base URI, creating missing folders. With the default-folder option the Inbox is used
 * instead. Every lookup goes through the folder cache kept on the destination connection.
 */
#include "DestinationFolder.h"

#include "AppPaths.h"
#include "DestinationFolderCache.h"
#include "Globals.h"
#include "MailboxConnection.h"
#include "MigrateRecords.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// Replaces INBOX where it stands as the whole path or as a segment after the
// first; a leading INBOX segment of a longer path stays.
QString ReplaceInboxSegments(const QString& strPath, const QString& strLocalName)
{
    // Example: "INBOX" becomes the local name and "Archive\INBOX" becomes "Archive\" plus the
    // local name. "INBOX\Work" stays, since segment 0 is skipped.
    if (strPath == QLatin1String("INBOX"))
        return strLocalName;
    QStringList listSegments = strPath.split(QLatin1Char('\\'));
    for (qsizetype i = 1; i < listSegments.size(); ++i) {
        if (listSegments[i] == QLatin1String("INBOX"))
            listSegments[i] = strLocalName;
    }
    return listSegments.join(QLatin1Char('\\'));
}

// Walks the working path's segments below strBase, creating each missing one.
bool WalkAndCreate(CMailboxConnection& destination, QString strBase, const QList<QString>& listSegments,
                   std::unique_ptr<ExchangeFolderInfo>& pFolder, QString& strError)
{
    // Each segment is looked up under the URI of the one before, starting from strBase. pFolder
    // ends as the last segment's folder, and is left untouched when listSegments is empty.
    IEWSClient& client = *destination.m_client;
    CDestinationFolderCache& folders = *destination.m_pDestinationFolders;
    for (const QString& strSegment : listSegments) {
        bool bExists = false;
        std::unique_ptr<ExchangeFolderInfo> pCurrent;
        if (!folders.FolderExists(client, strBase, strSegment, bExists, pCurrent, strError))
            return false;
        // A folder reported as existing but without info is created as well, so each step has a
        // URI to continue from.
        if (!bExists || !pCurrent) {
            WriteMigrateInfo(QStringLiteral("Create destination folder."), kMigrateFolderLog);
            if (!folders.CreateFolder(client, strBase, strSegment, pCurrent, strError))
                return false;
            if (!pCurrent) {
                strError = QStringLiteral("The folder \"%1\" could not be created.").arg(strSegment);
                return false;
            }
        }
        strBase = pCurrent->Uri;
        pFolder = std::move(pCurrent);
    }
    return true;
}
// The localised Inbox switches: with the marker folder SpecialCaseInbox an
// INBOX path or segment becomes "Bandeja de entrada", then with
// SpecialCaseInboxIT "posta in arrivo". The markers are looked for each time.
QString ApplyInboxSwitches(QString strWorkingPath)
{
    // Both switches run in order. With both markers present, INBOX becomes "Bandeja de entrada"
    // first, so the second finds no INBOX left and the Spanish name stays.
    if (QFileInfo(GetMarkerPath(QStringLiteral("SpecialCaseInbox"))).isDir())
        strWorkingPath = ReplaceInboxSegments(strWorkingPath, QStringLiteral("Bandeja de entrada"));
    if (QFileInfo(GetMarkerPath(QStringLiteral("SpecialCaseInboxIT"))).isDir())
        strWorkingPath = ReplaceInboxSegments(strWorkingPath, QStringLiteral("posta in arrivo"));
    return strWorkingPath;
}

} // namespace

bool FindDestinationFolder(CMailboxConnection& source, CMailboxConnection& destination, QString& strWorkingPath,
                           bool gbArchive, bool bPublicFolder, std::unique_ptr<ExchangeFolderInfo>& pFolder,
                           QString& strError, bool& bHistoryLine)
{
    // Reset first so a failure never leaves a folder from an earlier call. bHistoryLine is set
    // true on each failure returned directly here; failures passed through FailMigrateFolder leave
    // it false.
    pFolder.reset();
    bHistoryLine = false;
    IEWSClient& client = *destination.m_client;
    // The folder cache is made on first use and kept on the destination connection for later
    // folders.
    if (!destination.m_pDestinationFolders)
        destination.m_pDestinationFolders = std::make_shared<CDestinationFolderCache>();
    QString strRoot = destination.m_mailboxInfo->RootUri;
    const bool bOwnRoot = gbArchive || bPublicFolder;

    if (bOwnRoot) {
        WriteMigrateInfo(QStringLiteral("gbArchive || bPublicFolder folder block"), kMigrateFolderLog);
        const QString strRootError = gbArchive ? QStringLiteral("Unable to get archive root folder")
                                               : QStringLiteral("Unable to get public folder root folder");
        std::unique_ptr<ExchangeFolderInfo> pRoot;
        QString strLookupError;
        if (!destination.m_pDestinationFolders->GetFolderInfo(
                client, gbArchive ? QStringLiteral("archivemsgfolderroot") : QStringLiteral("publicfoldersroot"),
                pRoot, strLookupError)) {
            WriteMigrateInfo(QStringLiteral("Exception: ") + strLookupError, kMigrateFolderLog);
            WriteMigrateInfo(QStringLiteral("Returning"), kMigrateFolderLog);
            WriteMigrateError(strLookupError);
            strError = strRootError + strLookupError;
            bHistoryLine = true;
            return false;
        }
        if (!pRoot) {
            WriteMigrateInfo(QStringLiteral("returning as 'folderInfoArchive == nullptr'"), kMigrateFolderLog);
            strError = strRootError;
            bHistoryLine = true;
            return false;
        }
        strRoot = pRoot->Uri;
    }

    // strWorkingPath is a reference: the caller sees the switched path.
    strWorkingPath = ApplyInboxSwitches(strWorkingPath);

    QString strLookupError;
    // An empty InboxUri skips the lookup and leaves pFolder empty, which fails below as no
    // destination folder.
    if (gbSaveToDefaultFolder) {
        // The group option: every message goes into the mailbox's Inbox.
        const QString strInbox = destination.m_mailboxInfo->InboxUri;
        if (!strInbox.isEmpty()
            && !destination.m_pDestinationFolders->GetFolderInfo(client, strInbox, pFolder, strLookupError))
            return FailMigrateFolder(source, strLookupError, strError);
    } else {
        bool bExists = false;
        std::unique_ptr<ExchangeFolderInfo> pWhole;
        // The whole working path is tried first; only when it does not resolve to a folder is it
        // split and walked.
        if (!destination.m_pDestinationFolders->FolderExists(client, strRoot, strWorkingPath, bExists, pWhole,
                                                             strLookupError))
            return FailMigrateFolder(source, strLookupError, strError);
        if (bExists && pWhole) {
            pFolder = std::move(pWhole);
        } else {
            // Under the archive or public-folder root the walk starts at that root; otherwise
            // GetUri gives the base for the working path.
            const QString strBase = bOwnRoot ? strRoot : destination.GetUri(strWorkingPath);
            QList<QString> listSegments;
            destination.GetSeparatedFolderList(strWorkingPath, listSegments);
            if (listSegments.isEmpty() && !bOwnRoot && !strBase.isEmpty() && strBase != strRoot) {
                // The whole path named a well-known folder (its display
                // name) that is not directly below the root: that folder
                // itself receives the messages.
                pFolder = std::make_unique<ExchangeFolderInfo>();
                pFolder->Uri = strBase;
                pFolder->DisplayName = destination.GetFolderNameFromUri(strBase);
            } else if (!listSegments.isEmpty()) {
                WriteMigrateInfo(QStringLiteral("Create folder path if not exist- ") + strWorkingPath, kMigrateFolderLog);
                QString strCreateError;
                if (!WalkAndCreate(destination, strBase, listSegments, pFolder, strCreateError)) {
                    WriteMigrateInfo(QStringLiteral("Exception occured in creating folder path: ") + strCreateError,
                                     kMigrateFolderLog);
                    WriteMigrateError(strCreateError);
                    WriteMigrateInfo(QStringLiteral("Closing SQLite DB."), kMigrateFolderLog);
                    source.CloseSqlLiteDb();
                    strError = strCreateError;
                    bHistoryLine = true;
                    WriteMigrateInfo(QStringLiteral("Exiting from function- ") + QStringLiteral("MigrateFolder365To365"),
                                     kMigrateFolderLog);
                    // WalkAndCreate may already have set pFolder to a parent segment's folder; it
                    // is cleared so that a failure returns no folder.
                    pFolder.reset();
                    return false;
                }
            }
        }
    }

    if (!pFolder) {
        // Nothing could receive the messages: that is a failure of the
        // folder, not a folder that was copied.
        WriteMigrateInfo(QStringLiteral("Exiting as (subfolderInfo == nullptr)"), kMigrateFolderLog);
        strError = QStringLiteral("Unable to get destination folder");
        bHistoryLine = true;
        return false;
    }
    return true;
}
