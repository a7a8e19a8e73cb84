// The per-folder migration: one IMAP folder of the source into one folder of
// the destination mailbox, its archive or the public folders. Runs on the
// run worker, on the source connection object; one message at a time is
// fetched, filtered, checked against the duplicate database and uploaded.
#include "CommonAsposeManager.h"

#include "DestinationFolder.h"
#include "DuplicateDb.h"
#include "Email.h"
#include "ExchangeFolderInfo.h"
#include "Globals.h"
#include "IMAPChilkatHandler.h"
#include "ImapClient.h"
#include "ImapSession.h"
#include "MailMessage.h"
#include "MigrateRecords.h"

#include <QFile>

namespace {
const CString kLog = QStringLiteral("MigrateFolder");
// Two date-times closer than this count as equal in the date filter.
constexpr qint64 kDateToleranceMs = 500;

// Shared text of the skip lines: i=4, nCurrent=5, nCount=20 gives "mail index[i=4][nCurrent= 5] of
// [20]".
CString MailIndexText(int i, int nCurrent, int nCount)
{
    return QStringLiteral("mail index[i=%1][nCurrent= %2] of [%3]").arg(i).arg(nCurrent).arg(nCount);
}

// IMAP INTERNALDATE: "dd-Mon-yyyy hh:mm:ss +zzzz" (day possibly space-padded).
QDateTime ParseInternalDate(const QByteArray& baValue)
{
    // simplified() trims and collapses whitespace, so a space-padded day such as " 5-Mar-2021
    // 10:00:00 +0100" still splits into three parts. The date part is rebuilt with spaces as "5
    // Mar 2021 10:00:00 +0100" for MailMessage::ParseDate. Any other shape gives an invalid
    // QDateTime.
    const QList<QByteArray> listParts = baValue.simplified().split(' ');
    if (listParts.size() != 3)
        return QDateTime();
    const QList<QByteArray> listDate = listParts[0].split('-');
    if (listDate.size() != 3)
        return QDateTime();
    return MailMessage::ParseDate(listDate[0] + ' ' + listDate[1] + ' ' + listDate[2] + ' ' + listParts[1] + ' ' +
                                  listParts[2]);
}

// The date the filter compares: the Date header, or the server's arrival
// date when the message has no readable one.
QDateTime MessageDate(const CImapFetchedMessage& message)
{
    const QDateTime dtHeader = MailMessage::ParseDate(MailMessage::HeaderValue(message.m_baMime, "Date"));
    // An invalid result makes IsInDateRange reject the message, so with the filter on, a message
    // with neither readable date is skipped.
    return dtHeader.isValid() ? dtHeader : ParseInternalDate(message.m_baInternalDate);
}

bool IsInDateRange(const QDateTime& dtDate, const QDateTime& dtStart, const QDateTime& dtEnd)
{
    if (!dtDate.isValid())
        return false;
    // Both ends count, widened by just under half a second. With dtStart at 10:00:00.000, a date
    // of 09:59:59.600 gives -400 ms and passes, while 09:59:59.400 gives -600 ms and is rejected.
    // The end is checked the same way.
    return dtStart.msecsTo(dtDate) > -kDateToleranceMs && dtDate.msecsTo(dtEnd) > -kDateToleranceMs;
}

// Fetches one message by sequence number from the process-wide session.
bool FetchFromSession(quint32 nSequence, CImapFetchedMessage& message, CString& strError)
{
    // Checked on every call because the session is global and the fetch loop re-opens it after a
    // failed fetch.
    if (gpImapChelkat == nullptr) {
        strError = QStringLiteral("The IMAP session is not open.");
        return false;
    }
    return gpImapChelkat->FetchSingle(nSequence, false, message, strError);
}
} // namespace

// Both entry points forward every argument unchanged; the work is done in
// MigrateFolderIMAPToO365UsingChilkatForSource.
MigrateOutcome CCommonAsposeManager::MigrateFolder365To365(CString strFolderName, CString strFolderID,
                                                 bool m_bDateTimeFilterApplyed, QDateTime m_dtstart, QDateTime m_dtEnd,
                                                 CString& strError, CRunListProgress* pListCtrl, int nIndexInfoItem,
                                                 int nIndexInfoCol, QFile* pfp, CString strIp, CString strExtraFolder,
                                                 CCommonAsposeManagerHandler* pCCommonAsposeManagerHandlerDestination1,
                                                 bool gbArchive, bool bPublicFolder, bool bRemoveDuplicate)
{
    return MigrateFolderIMAPToO365(strFolderName, strFolderID, m_bDateTimeFilterApplyed, m_dtstart, m_dtEnd, strError,
                                   pListCtrl, nIndexInfoItem, nIndexInfoCol, pfp, strIp, strExtraFolder,
                                   pCCommonAsposeManagerHandlerDestination1, gbArchive, bPublicFolder,
                                   bRemoveDuplicate);
}

MigrateOutcome CCommonAsposeManager::MigrateFolderIMAPToO365(CString strFolderName, CString strFolderID,
                                                   bool m_bDateTimeFilterApplyed, QDateTime m_dtstart,
                                                   QDateTime m_dtEnd, CString& strError, CRunListProgress* pListCtrl,
                                                   int nIndexInfoItem, int nIndexInfoCol, QFile* pfp, CString strIp,
                                                   CString strExtraFolder,
                                                   CCommonAsposeManagerHandler* pCCommonAsposeManagerHandlerDestination1,
                                                   bool gbArchive, bool bPublicFolder, bool bRemoveDuplicate)
{
    return MigrateFolderIMAPToO365UsingChilkatForSource(
        strFolderName, strFolderID, m_bDateTimeFilterApplyed, m_dtstart, m_dtEnd, strError, pListCtrl, nIndexInfoItem,
        nIndexInfoCol, pfp, strIp, strExtraFolder, pCCommonAsposeManagerHandlerDestination1, gbArchive, bPublicFolder,
        bRemoveDuplicate);
}

MigrateOutcome CCommonAsposeManager::MigrateFolderIMAPToO365UsingChilkatForSource(
    CString strFolderName, CString strFolderID, bool m_bDateTimeFilterApplyed, QDateTime m_dtstart, QDateTime m_dtEnd,
    CString& strError, CRunListProgress* pListCtrl, int nIndexInfoItem, int nIndexInfoCol, QFile* pfp, CString strIp,
    CString strExtraFolder, CCommonAsposeManagerHandler* pCCommonAsposeManagerHandlerDestination1, bool gbArchive,
    bool bPublicFolder, bool bRemoveDuplicate)
{
    WriteMigrateInfo(QStringLiteral("Start Migration for folder: ") + strFolderName, kLog);
    // Every early failure goes through FailMigrateFolder, which is handed strError, and reports
    // the folder as Failed.
    const auto fnFail = [this, &strError](const CString& strText) {
        FailMigrateFolder(*this, strText, strError);
        return MigrateOutcome::Failed;
    };

    CCommonAsposeManager* pDestination =
        pCCommonAsposeManagerHandlerDestination1 ? pCCommonAsposeManagerHandlerDestination1->Get() : nullptr;
    // Both connections must be logged in before anything is looked up; the destination comes from
    // the handler and may be absent.
    if (pDestination == nullptr || !pDestination->m_client || !pDestination->m_mailboxInfo)
        return fnFail(QStringLiteral("The destination mailbox is not logged in."));
    if (!m_clientIMAP)
        return fnFail(QStringLiteral("The IMAP source is not open."));

    // Source folder names get backslash separators, so "Work/2020" becomes "Work\2020", the
    // separator the destination path code splits on.
    strFolderName.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const CString strSourceFolderKey = m_strDestinationMailBox + strFolderName;
    // The destination key also carries strExtraFolder, so one source folder migrated under two
    // different extra folders gives two different keys.
    const CString strDestinationFolderKey = pDestination->m_strDestinationMailBox + strFolderName + strExtraFolder;

    CString strImapError;
    CImapFolderInfo folderInfo;
    if (!m_clientIMAP->GetFolderInfo(strFolderID, folderInfo, strImapError))
        return fnFail(strImapError);
    SetImapFolder(strFolderID);
    pDestination->m_client->SetUseSlashAsFolderSeparator(true);
    CString strWorkingPath = strExtraFolder + strFolderName;

    std::unique_ptr<ExchangeFolderInfo> pSubfolderInfo;
    // On success pSubfolderInfo must be set: it is dereferenced below without a check.
    if (!FindDestinationFolder(*this, *pDestination, strWorkingPath, gbArchive, bPublicFolder, strIp, pfp,
                               pSubfolderInfo, strError))
        return MigrateOutcome::Failed;

    // The database is opened whether or not the run is incremental; one
    // that cannot be opened (already in the error log) lets every message
    // through and records nothing.
    WriteMigrateInfo(QStringLiteral("Prepare SqlLite Db"), kLog);
    CString strDbError;
    // The special case keys the database by hashes of the source folder id and the destination
    // folder's URI, with ignoreDestination true. Otherwise it uses hashes of the two folder keys
    // built above.
    if (IsSpecialCaseFolder()) {
        WriteMigrateInfo(QStringLiteral("Prepare SqlLite Db- special case"), kLog);
        PrepareSqlLiteDb(GetMD5Hash(strFolderID), GetMD5Hash(pSubfolderInfo->Uri), true, strDbError);
    } else {
        WriteMigrateInfo(QStringLiteral("Prepare SqlLite Db- normal case"), kLog);
        PrepareSqlLiteDb(GetMD5Hash(strSourceFolderKey), GetMD5Hash(strDestinationFolderKey), false, strDbError);
    }

    // Selecting the folder gives the count that decides, if the search fails, whether that failure
    // matters.
    if (!m_clientIMAP->SelectMailbox(strFolderID, strImapError))
        return fnFail(strImapError);
    const qint64 nFolderCount = m_clientIMAP->GetSelectedMessageCount();
    SetImapFolder(strFolderID);
    WriteMigrateInfo(QStringLiteral("Total mail counts on page: %1").arg(nFolderCount), kLog);
    SetImapFolder(strFolderID);

    QList<quint32> listUids;
    CString strSearchError;
    int nCount = 0;
    // Only the number of search results is kept; it bounds the fetch loop.
    if (gpImapChelkat == nullptr || !gpImapChelkat->Search(true, listUids, strSearchError)) {
        if (gpImapChelkat == nullptr)
            strSearchError = QStringLiteral("The IMAP session is not open.");
        WriteMigrateInfoEx(QStringLiteral("Error in search mails from folder: ") + strSearchError,
                           QStringLiteral("ChilkatError"));
        // A failed search of an empty folder leaves nCount at 0, so the loop does nothing and the
        // folder finishes.
        if (nFolderCount > 0) {
            // The folder holds messages that could not be listed: none of
            // them is migrated, which must not read as a success.
            CloseSqlLiteDb();
            strError = QStringLiteral("Error in search mails from folder: ") + strSearchError;
            WriteDebug(QStringLiteral("Migrating : ") + strIp + QStringLiteral(" Folder : ") + strWorkingPath
                           + QStringLiteral(" - ") + strError,
                       pfp);
            return MigrateOutcome::Failed;
        }
    } else {
        nCount = int(listUids.size());
        WriteMigrateInfoEx(QStringLiteral("Msg Count: %1Folder Name: ").arg(nCount) + strWorkingPath,
                           QStringLiteral("Info"));
    }

    const CString strEmptyLog;
    int nCurrent = 0;
    int nStored = 0;
    int nFailed = 0;
    bool bStoppedEarly = false;
    // i runs from 0 while nCurrent counts from 1 for the progress text; both advance together.
    for (int i = 0; i < nCount; ++i) {
        ++nCurrent;
        if (pListCtrl != nullptr)
            pListCtrl->SetItemText(nIndexInfoItem, nIndexInfoCol, QStringLiteral("Processing...%1 ").arg(nCurrent));
        WriteMigrateInfoEx(QStringLiteral("Processing mail index[%1] of [%2]").arg(i).arg(nCount), strEmptyLog);
        // A Stop is only seen at the top of an iteration, so a message already under way is
        // completed.
        if (gbStop.load()) {
            WriteMigrateInfoEx(QStringLiteral("Cancelled by user."), strEmptyLog);
            bStoppedEarly = true;
            break;
        }

        // Fetch, with one retry after the session is re-opened.
        CImapFetchedMessage fetched;
        bool bFetched = false;
        // Trace: if attempt 0 fails, the session is re-opened and the loop tries again. If attempt
        // 1 fails, the session is re-opened once more and the message counts as failed, unless
        // that re-open also failed, which ends the folder.
        for (int nRetry = 0;; ++nRetry) {
            CString strFetchError;
            // IMAP sequence numbers start at 1, so index i is message i + 1 of the selected
            // folder.
            bFetched = FetchFromSession(quint32(i + 1), fetched, strFetchError);
            if (bFetched)
                break;
            const CString strSkip = QStringLiteral("Skip");
            WriteMigrateInfoEx(QStringLiteral("Last Err Msg: ") + strFetchError, strSkip);
            WriteMigrateInfoEx(QStringLiteral("Processing mail index[i=%1][nCurrent= %2] of [%3]")
                                   .arg(i)
                                   .arg(nCurrent)
                                   .arg(nCount),
                               strSkip);
            WriteMigrateInfoEx(QStringLiteral("Skip and continue if (pEmail == nullptr)"), strSkip);
            const bool bReopened = CIMAPChilkatHandler::Reconnect();
            // The folder is set again after each re-open, before the next fetch or the next
            // message.
            SetImapFolder(strFolderID);
            if (nRetry > 0) {
                WriteMigrateInfoEx(QStringLiteral("Skipped - <if (NULL == pEmail)> For ")
                                       + MailIndexText(i, nCurrent, nCount),
                                   QStringLiteral("Skipped"));
                // A source that cannot be reached again would cost two
                // re-opens for every message left: the folder ends here.
                if (!bReopened)
                    return fnFail(QStringLiteral("The IMAP session could not be re-opened: ")
                                  + GetImapSessionOpenError());
                break;
            }
            WriteMigrateInfoEx(QStringLiteral("FetchSingle Retry[%1] for ").arg(nRetry + 1)
                                   + MailIndexText(i, nCurrent, nCount),
                               strSkip);
        }
        if (!bFetched) {
            ++nFailed;
            continue;
        }

        // A message outside the range is neither stored nor failed, so it counts toward neither
        // total at the end.
        if (m_bDateTimeFilterApplyed) {
            WriteMigrateInfoEx(QStringLiteral("Validating filters."), kLog);
            if (!IsInDateRange(MessageDate(fetched), m_dtstart, m_dtEnd)) {
                WriteMigrateInfoEx(QStringLiteral("] for ") + MailIndexText(i, nCurrent, nCount),
                                   QStringLiteral("Skip_Filter"));
                continue;
            }
        }

        // The key is looked up now and recorded only once the message is
        // stored, so that a message whose upload failed is tried again by
        // the next incremental run.
        CString strKey;
        // Without duplicate removal strKey stays empty and nothing is looked up or recorded. A
        // failed lookup lets the message through as not a duplicate.
        if (bRemoveDuplicate) {
            CEmail email;
            email.LoadFromMime(fetched.m_baMime);
            strKey = email.computeGlobalKey2(QStringLiteral("base64"), true);
            bool bDuplicate = false;
            CString strKeyError;
            if (GetIfDuplicateInSqlLite(strKey, bDuplicate, strKeyError) && bDuplicate) {
                WriteMigrateInfoEx(QStringLiteral("Skipped - duplicate found") + QStringLiteral("Mail index[i=%1][nCurrent= %2] of [%3]")
                                                                                   .arg(i)
                                                                                   .arg(nCurrent)
                                                                                   .arg(nCount),
                                   QStringLiteral("Skip_Duplicate"));
                continue;
            }
        }

        // The MIME is written to a hand-off file and read back as a MailMessage; an empty path
        // means the conversion failed, and the message counts as failed.
        const CString strMimePath = GetMimeFromFolderExChilkat(&fetched);
        if (strMimePath.isEmpty()) {
            const CString strText = QStringLiteral("Failed to convert - pEmail to mime")
                                    + QStringLiteral("Mail index[i=%1][nCurrent= %2] of [%3]")
                                          .arg(i)
                                          .arg(nCurrent)
                                          .arg(nCount);
            WriteMigrateInfoEx(strText, QStringLiteral("Skip_Error"));
            WriteMigrateError(strText);
            ++nFailed;
            continue;
        }
        MailMessage mail;
        CString strLoadError;
        const bool bLoaded = mail.Load(strMimePath, strLoadError);
        // The hand-off file holds the message: it never stays behind.
        QFile::remove(strMimePath);
        // A hand-off file that was written but cannot be loaded ends the whole folder, unlike a
        // failed conversion above.
        if (!bLoaded)
            return fnFail(strLoadError);
        // The fetched message is released before the upload, so only the loaded copy stays in
        // memory during it.
        fetched = CImapFetchedMessage();

        CString strUploadError;
        // ProcessMessage returning false ends the folder. Returning true with an error text marks
        // just this message as failed, and the loop goes on.
        if (!ProcessMessage(mail, *pSubfolderInfo, pCCommonAsposeManagerHandlerDestination1, true, strUploadError))
            return fnFail(strUploadError);
        if (!strUploadError.isEmpty()) {
            ++nFailed;
            continue;
        }
        ++nStored;
        CString strAddError;
        // The key is recorded only after a stored upload. A failure to record it is logged and the
        // message still counts as stored, so a later incremental run uploads it again.
        if (bRemoveDuplicate && !AddToSqlLite(strKey, strAddError))
            WriteMigrateError(strAddError);
    }

    WriteMigrateInfo(QStringLiteral("Outside while"), kLog);
    // A Stop that lands once the last message is stored leaves a finished
    // folder; one that cut a message short (its re-login before the upload)
    // does not.
    if (gbStop.load() && (bStoppedEarly || nFailed > 0)) {
        CloseSqlLiteDb();
        WriteDebug(QStringLiteral("Process stopped by user"), pfp);
        return MigrateOutcome::Stopped;
    }
    WriteMigrateInfo(QStringLiteral("CloseSqlLiteDb"), kLog);
    CloseSqlLiteDb();

    // Filtered and duplicate messages count as neither stored nor failed. With nCount 10, 7
    // filtered and 3 failed, nStored is 0 and the folder fails. Had one of the three been stored,
    // the folder would finish and the two failures would only be logged.
    if (nFailed > 0) {
        const CString strText = QStringLiteral("%1 of %2 messages could not be migrated").arg(nFailed).arg(nCount);
        WriteMigrateInfo(strText + QStringLiteral(": ") + strWorkingPath, kLog);
        WriteMigrateError(strText + QStringLiteral(": ") + strWorkingPath);
        if (nStored == 0) {
            // Every message that should have been copied failed: the folder
            // did not migrate.
            strError = strText;
            WriteDebug(QStringLiteral("Migrating : ") + strIp + QStringLiteral(" Folder : ") + strWorkingPath
                           + QStringLiteral(" - ") + strError,
                       pfp);
            return MigrateOutcome::Failed;
        }
    }
    return MigrateOutcome::Finished;
}
