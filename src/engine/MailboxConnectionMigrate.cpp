// The per-folder migration: one IMAP folder of the source into one folder of
// the destination mailbox, its archive or the public folders. Runs on the
// run worker, on the source connection object; one message at a time is
// fetched, filtered, checked against the duplicate database and uploaded,
// the next one being read ahead from the source meanwhile.
#include "MailboxConnection.h"

#include "AppendIntentResolution.h"
#include "DestinationFolder.h"
#include "DuplicateDb.h"
#include "Email.h"
#include "ExchangeFolderInfo.h"
#include "FolderRunClaim.h"
#include "FolderStartBatch.h"
#include "Globals.h"
#include "HandOffFile.h"
#include "ImapClient.h"
#include "ImapSession.h"
#include "ImapSessionReconnect.h"
#include "MailMessage.h"
#include "MessageReadAhead.h"
#include "MigrateRecords.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <optional>

namespace {
// Two date-times closer than this count as equal in the date filter.
constexpr qint64 kDateToleranceMs = 500;

QString MailIndexText(int i, int nCurrent, int nCount)
{
    return QStringLiteral("mail index[i=%1][nCurrent= %2] of [%3]").arg(i).arg(nCurrent).arg(nCount);
}

// IMAP INTERNALDATE: "dd-Mon-yyyy hh:mm:ss +zzzz" (day possibly space-padded).
QDateTime ParseInternalDate(const QByteArray& baValue)
{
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
    return dtHeader.isValid() ? dtHeader : ParseInternalDate(message.m_baInternalDate);
}

bool IsInDateRange(const QDateTime& dtDate, const QDateTime& dtStart, const QDateTime& dtEnd)
{
    if (!dtDate.isValid())
        return false;
    return dtStart.msecsTo(dtDate) > -kDateToleranceMs && dtDate.msecsTo(dtEnd) > -kDateToleranceMs;
}

// Whether nUid has left the selected folder (another client expunged it).
bool IsGoneFromSource(quint32 nUid)
{
    QList<quint32> listUids;
    QString strError;
    return gpImapSessionClient != nullptr && gpImapSessionClient->IsLoggedIn() && gpImapSessionClient->Search(true, listUids, strError)
           && !listUids.contains(nUid);
}

enum class FetchResult
{
    Fetched,
    Gone,       // not in the folder any longer: expunged, unless the folder was numbered anew
    Failed,     // failed twice; the session is open again
    SourceLost, // failed twice and the session could not be re-opened
    FolderGone, // the folder itself left the source (deleted or renamed)
    Renumbered, // the folder numbers its messages anew: nothing was read under the new numbering
    Stopped,    // Stop ended the wait; nothing was opened again
};

// False only when the server, asked through the session, no longer lists
// the folder: another client deleted or renamed it meanwhile.
bool IsSourceFolderListed(const QString& strFolderID)
{
    bool bExists = true;
    QString strError;
    return gpImapSessionClient == nullptr || !gpImapSessionClient->FolderExists(strFolderID, bExists, strError)
           || bExists;
}

// Selects the folder again on a session that was re-opened. False when the
// server no longer has it.
bool ReselectSourceFolder(const QString& strFolderID)
{
    if (!gbConnected || gpImapSessionClient == nullptr)
        return true;
    QString strError;
    if (gpImapSessionClient->SelectMailbox(strFolderID, strError) || !gpImapSessionClient->IsLoggedIn())
        return true;
    return IsSourceFolderListed(strFolderID);
}

// Fetches one message by UID from the process-wide session; after a failure
// the session is re-opened and the fetch tried once more. UIDs, unlike
// sequence numbers, stay the same when other messages are expunged. A read
// ahead that failed (bFirstFailed, its reason in strError) was the first try.
// A failure that Stop caused ends here: the session stays closed. The fetch
// is a peek, as a read ahead is: the caller owes the message its read mark.
// No message is read once the folder numbers its messages otherwise than
// under nUidValidity (a re-select after a failure may say so): the UID may
// name another message then.
FetchResult FetchWithRetry(quint32 nUid, quint32 nUidValidity, const QString& strFolderID, const QString& strIndex,
                           CImapFetchedMessage& fetched, QString& strError, bool bFirstFailed)
{
    for (int nRetry = 0;; ++nRetry) {
        if (gpImapSessionClient != nullptr && gpImapSessionClient->IsRenumberedSince(nUidValidity))
            return FetchResult::Renumbered;
        const bool bTry = nRetry > 0 || !bFirstFailed;
        if (bTry && gpImapSessionClient == nullptr)
            strError = QStringLiteral("The IMAP session is not open.");
        else if (bTry && gpImapSessionClient->FetchSingle(nUid, true, fetched, strError, true))
            return FetchResult::Fetched;
        if (gbStop.load())
            return FetchResult::Stopped;
        if (IsGoneFromSource(nUid)) {
            // A folder that left the server takes all its messages with it:
            // that is no message expunged.
            if (!IsSourceFolderListed(strFolderID))
                return FetchResult::FolderGone;
            return FetchResult::Gone;
        }
        const QString strSkip = QStringLiteral("Skip");
        WriteMigrateExtendedInfo(QStringLiteral("Last Err Msg: ") + strError, strSkip);
        WriteMigrateExtendedInfo(QStringLiteral("Processing ") + strIndex, strSkip);
        WriteMigrateExtendedInfo(QStringLiteral("Skip and continue if (pEmail == nullptr)"), strSkip);
        const bool bReopened = CImapSessionReconnect::Reconnect();
        if (gbStop.load())
            return FetchResult::Stopped;
        if (!ReselectSourceFolder(strFolderID))
            return FetchResult::FolderGone;
        if (nRetry > 0) {
            WriteMigrateExtendedInfo(QStringLiteral("Skipped - <if (NULL == pEmail)> For ") + strIndex,
                                     QStringLiteral("Skipped"));
            return bReopened ? FetchResult::Failed : FetchResult::SourceLost;
        }
        WriteMigrateExtendedInfo(QStringLiteral("FetchSingle Retry[%1] for ").arg(nRetry + 1) + strIndex, strSkip);
    }
}

// The messages of a folder that did not reach the destination, and why the
// first of them did not.
struct CFailedMessages
{
    int nCount = 0;
    QString strFirstReason;
    // The first failure came before Stop was pressed: it is the folder's own,
    // not the message that the Stop cut short.
    bool bFirstBeforeStop = false;

    void Add(const QString& strReason)
    {
        if (nCount++ > 0)
            return;
        strFirstReason = strReason;
        bFirstBeforeStop = !gbStop.load();
    }
};
} // namespace

MigrateOutcome CMailboxConnection::MigrateFolder(QString strFolderName, QString strFolderID,
                                                 bool bDateTimeFilterApplied, QDateTime m_dtstart, QDateTime m_dtEnd,
                                                 QString& strError, CRunListProgress* pListCtrl, int nIndexInfoItem,
                                                 int nIndexInfoCol, QFile* pfp, QString strIp, QString strExtraFolder,
                                                 CMailboxConnectionHolder* pDestinationHolder,
                                                 bool gbArchive, bool bPublicFolder, bool bRemoveDuplicate)
{
    return MigrateImapFolder(strFolderName, strFolderID, bDateTimeFilterApplied, m_dtstart, m_dtEnd, strError,
                             pListCtrl, nIndexInfoItem, nIndexInfoCol, pfp, strIp, strExtraFolder,
                             pDestinationHolder, gbArchive, bPublicFolder,
                             bRemoveDuplicate);
}

MigrateOutcome CMailboxConnection::MigrateImapFolder(QString strFolderName, QString strFolderID,
                                                     bool bDateTimeFilterApplied, QDateTime m_dtstart,
                                                     QDateTime m_dtEnd, QString& strError, CRunListProgress* pListCtrl,
                                                     int nIndexInfoItem, int nIndexInfoCol, QFile* pfp, QString strIp,
                                                     QString strExtraFolder,
                                                     CMailboxConnectionHolder* pDestinationHolder,
                                                     bool gbArchive, bool bPublicFolder, bool bRemoveDuplicate)
{
    return MigrateImapFolderMessages(
        strFolderName, strFolderID, bDateTimeFilterApplied, m_dtstart, m_dtEnd, strError, pListCtrl, nIndexInfoItem,
        nIndexInfoCol, pfp, strIp, strExtraFolder, pDestinationHolder, gbArchive, bPublicFolder,
        bRemoveDuplicate);
}

MigrateOutcome CMailboxConnection::MigrateImapFolderMessages(
    QString strFolderName, QString strFolderID, bool bDateTimeFilterApplied, QDateTime m_dtstart, QDateTime m_dtEnd,
    QString& strError, CRunListProgress* pListCtrl, int nIndexInfoItem, int nIndexInfoCol, QFile* pfp, QString strIp,
    QString strExtraFolder, CMailboxConnectionHolder* pDestinationHolder, bool gbArchive,
    bool bPublicFolder, bool bRemoveDuplicate)
{
    WriteMigrateInfo(QStringLiteral("Start Migration for folder: ") + strFolderName, kMigrateFolderLog);
    const auto fnFail = [this, &strError](const QString& strText) {
        FailMigrateFolder(*this, strText, strError);
        return MigrateOutcome::Failed;
    };
    // The folder's messages that did not reach the destination, and those
    // stored whose keys could not be recorded (see the loop).
    CFailedMessages failed;
    CFailedMessages unrecorded;
    int nCount = 0;
    QString strWorkingPath;
    const auto fnFailWithHistory = [&](const QString& strText) {
        CloseSqlLiteDb();
        strError = strText;
        WriteMigrateError(strText);
        WriteDebug(MigrateHistoryLine(strIp, strWorkingPath, strError), pfp);
        return MigrateOutcome::Failed;
    };
    // Messages that did not arrive make the folder a failure; their keys were
    // not recorded, so the next incremental run tries exactly those again.
    // Stored messages whose keys could not be recorded fail it too: their
    // journal rows let the next run record them without storing them again.
    const auto fnFailuresText = [&] {
        QStringList listFailures;
        if (failed.nCount > 0)
            listFailures.append(QStringLiteral("%1 of %2 messages could not be migrated: ").arg(failed.nCount).arg(nCount)
                                + failed.strFirstReason);
        if (unrecorded.nCount > 0)
            listFailures.append(QStringLiteral("%1 messages were stored but could not be recorded as migrated: ")
                                    .arg(unrecorded.nCount)
                                + unrecorded.strFirstReason);
        return listFailures.join(QStringLiteral("; "));
    };
    // The folder ends stopped, whichever step Stop ended. A Stop does not
    // hide what failed before it, nor what was stored without its key.
    const auto fnStopped = [&] {
        if (failed.bFirstBeforeStop || unrecorded.nCount > 0)
            fnFailWithHistory(fnFailuresText());
        CloseSqlLiteDb();
        WriteDebug(QStringLiteral("Process stopped by user"), pfp);
        return MigrateOutcome::Stopped;
    };
    // Stop ends any wait for the source or the destination server at once,
    // and the step that was waiting fails: after Stop that is the stop, not a
    // fault. fnFailure ends the folder otherwise.
    const auto fnFailStep = [&](const auto& fnFailure) {
        if (!gbStop.load())
            return fnFailure();
        return fnStopped();
    };
    const auto fnFailSource = [&](const QString& strText) { return fnFailStep([&] { return fnFail(strText); }); };

    CMailboxConnection* pDestination =
        pDestinationHolder ? pDestinationHolder->Get() : nullptr;
    if (pDestination == nullptr || !pDestination->m_client || !pDestination->m_mailboxInfo)
        return fnFail(QStringLiteral("The destination mailbox is not logged in."));
    // The folder's first IMAP commands go out together on both connections;
    // the steps below take their answers where they always took them.
    const CFolderStartBatch batch(m_clientIMAP.get(), gbConnected ? gpImapSessionClient : nullptr, strFolderID);
    // Both IMAP connections may have idled through the last folder, long
    // enough for the server to log them out.
    QString strImapError;
    if (!ReopenImapSourceIfDropped(batch.SourceAnswered(), batch.SessionAnswered(), strImapError))
        return fnFailSource(strImapError);

    // "/" separates folders as "\" does, in the prefix typed in the options
    // as in the source path: the destination folders are created and looked
    // up segment by segment along "\" alone.
    strFolderName.replace(QLatin1Char('/'), QLatin1Char('\\'));
    strExtraFolder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString strSourceFolderKey = m_strDestinationMailBox + strFolderName;
    const QString strDestinationFolderKey = pDestination->m_strDestinationMailBox + strFolderName + strExtraFolder;

    // The folder must exist; its count comes with the SELECT below.
    CImapFolderInfo folderInfo;
    if (batch.SourceAnswered() ? !batch.SourceFolderFound(strImapError)
                               : !m_clientIMAP->FindFolder(strFolderID, folderInfo, strImapError))
        return fnFailSource(strImapError);
    SetImapFolder(strFolderID);
    // Once the session's search has answered with the folder's first
    // commands, the first message is read while the destination folder is
    // looked up or made and the databases are opened: one round trip less
    // before it. The UIDs are those of this selection.
    std::optional<CMessageReadAhead> readAhead;
    quint32 nRunUidValidity = 0;
    QList<quint32> listFound;
    QString strFoundError;
    if (batch.SessionSearched() && batch.Search(listFound, strFoundError) && !listFound.isEmpty()) {
        nRunUidValidity = gpImapSessionClient->GetUidValidity();
        readAhead.emplace(strFolderID, nRunUidValidity);
        readAhead->Start(gpImapSessionClient, listFound.first());
    }
    pDestination->m_client->SetUseSlashAsFolderSeparator(true);
    strWorkingPath = strExtraFolder + strFolderName;

    std::unique_ptr<ExchangeFolderInfo> pSubfolderInfo;
    QString strFolderError;
    bool bHistoryLine = false;
    if (!FindDestinationFolder(*this, *pDestination, strWorkingPath, gbArchive, bPublicFolder, pSubfolderInfo,
                               strFolderError, bHistoryLine))
        return fnFailStep([&] {
            strError = strFolderError;
            if (bHistoryLine)
                WriteDebug(MigrateHistoryLine(strIp, strWorkingPath, strError), pfp);
            return MigrateOutcome::Failed;
        });

    // The database is opened whether or not the run is incremental. An
    // incremental run cannot go on without it: it would copy again what
    // earlier runs stored.
    WriteMigrateInfo(QStringLiteral("Prepare SqlLite Db"), kMigrateFolderLog);
    const DuplicateDbKind kind = gbArchive       ? DuplicateDbKind::Archive
                                 : bPublicFolder ? DuplicateDbKind::PublicFolders
                                                 : DuplicateDbKind::PrimaryMailbox;
    QString strDbError;
    bool bDbOpen = false;
    if (IsSpecialCaseFolder()) {
        WriteMigrateInfo(QStringLiteral("Prepare SqlLite Db- special case"), kMigrateFolderLog);
        bDbOpen = PrepareSqlLiteDb(GetSpecialCaseDbName(strFolderID), GetMD5Hash(pSubfolderInfo->Uri), true,
                                   strDbError, kind);
    } else {
        WriteMigrateInfo(QStringLiteral("Prepare SqlLite Db- normal case"), kMigrateFolderLog);
        bDbOpen = PrepareSqlLiteDb(GetMD5Hash(strSourceFolderKey), GetMD5Hash(strDestinationFolderKey), false,
                                   strDbError, kind);
    }
    if (!bDbOpen && bRemoveDuplicate)
        return fnFailWithHistory(strDbError);
    // One run at a time migrates a folder pair, in this program or in another
    // instance on the same data folder.
    CFolderRunClaim claim;
    if (bDbOpen && !claim.Take(GetDatabasePath(m_objSQLite), strDestinationFolderKey, strDbError))
        return fnFailWithHistory(strDbError);

    // An incremental run writes down each upload before it begins, and first
    // settles the uploads that an earlier run of this folder left open. A
    // journal that does not exist holds none: it is made for the folder's
    // first upload, so a folder with nothing to upload costs no journal.
    CAppendIntentJournal journal;
    QSet<QString> setStoredUnrecorded; // keys of stored messages the database refused: skipped below
    const QString strDatabasePath = GetDatabasePath(m_objSQLite);
    if (bRemoveDuplicate && QFileInfo::exists(CAppendIntentJournal::PathFor(strDatabasePath))) {
        if (!journal.Open(strDatabasePath, strDbError))
            return fnFailWithHistory(strDbError);
        QList<CAppendIntent> listOpen;
        if (!journal.OpenIntents(strDestinationFolderKey, listOpen, strDbError))
            return fnFailWithHistory(strDbError);
        for (const CAppendIntent& intent : listOpen) {
            QString strSettleError;
            const AppendIntentSettlement settlement =
                SettleAppendIntent(m_objSQLite, journal, *pDestination->m_client, kind, strDestinationFolderKey,
                                   pSubfolderInfo->Uri, intent, strSettleError);
            // A row that could not be settled stays for the next run.
            if (settlement == AppendIntentSettlement::Failed)
                return fnFailStep([&] { return fnFailWithHistory(strSettleError); });
            if (settlement == AppendIntentSettlement::StoredNotRecorded) {
                unrecorded.Add(strSettleError);
                setStoredUnrecorded.insert(intent.strKey);
            }
        }
    }

    if (batch.SourceAnswered() ? !batch.SourceSelected(strImapError)
                               : !m_clientIMAP->SelectMailbox(strFolderID, strImapError))
        return fnFailSource(strImapError);
    const qint64 nFolderCount = m_clientIMAP->GetSelectedMessageCount();
    // The session is the loop's again before it selects the folder: one
    // thread uses it at a time.
    if (readAhead)
        readAhead->TakeBackSession();
    SetImapFolder(strFolderID);
    WriteMigrateInfo(QStringLiteral("Total mail counts on page: %1").arg(nFolderCount), kMigrateFolderLog);
    SetImapFolder(strFolderID);

    // The UIDs found below name the folder's messages only while the folder
    // keeps the UIDVALIDITY of this selection: each message read is checked
    // against it (see the loop).
    if (!readAhead && gpImapSessionClient != nullptr)
        nRunUidValidity = gpImapSessionClient->GetUidValidity();
    QList<quint32> listUids;
    QString strSearchError;
    const bool bSearched = batch.SessionSearched() ? batch.Search(listUids, strSearchError)
                                                   : gpImapSessionClient != nullptr
                                                         && gpImapSessionClient->Search(true, listUids, strSearchError);
    if (!bSearched) {
        if (gpImapSessionClient == nullptr)
            strSearchError = QStringLiteral("The IMAP session is not open.");
        WriteMigrateExtendedInfo(QStringLiteral("Error in search mails from folder: ") + strSearchError,
                                 QStringLiteral("ChilkatError"));
        if (gbStop.load())
            return fnFailSource(strSearchError);
        // A folder holding messages that could not be listed did not migrate.
        if (nFolderCount > 0)
            return fnFailWithHistory(QStringLiteral("Error in search mails from folder: ") + strSearchError);
    } else {
        nCount = int(listUids.size());
        WriteMigrateExtendedInfo(QStringLiteral("Msg Count: %1Folder Name: ").arg(nCount) + strWorkingPath,
                                 QStringLiteral("Info"));
    }

    const QString strEmptyLog;
    bool bStoppedEarly = false;
    // While message n is uploaded, message n+1 is read through the session
    // on the read-ahead's thread; the loop takes the session back before it
    // goes on. The read-ahead also keeps the read marks of the messages the
    // loop fetched itself.
    if (!readAhead && nCount > 0)
        readAhead.emplace(strFolderID, nRunUidValidity);
    for (int i = 0; i < nCount; ++i) {
        const int nCurrent = i + 1;
        const QString strIndex = MailIndexText(i, nCurrent, nCount);
        readAhead->TakeBackSession();
        if (pListCtrl != nullptr)
            pListCtrl->SetItemText(nIndexInfoItem, nIndexInfoCol, QStringLiteral("Processing...%1 ").arg(nCurrent));
        WriteMigrateExtendedInfo(QStringLiteral("Processing mail index[%1] of [%2]").arg(i).arg(nCount), strEmptyLog);
        if (gbStop.load()) {
            WriteMigrateExtendedInfo(QStringLiteral("Cancelled by user."), strEmptyLog);
            bStoppedEarly = true;
            break;
        }

        CImapFetchedMessage fetched;
        QString strFetchError;
        const std::optional<bool> readAheadResult = readAhead->Take(listUids[i], fetched, strFetchError);
        const bool bReadAhead = readAheadResult.value_or(false);
        const FetchResult fetch = bReadAhead ? FetchResult::Fetched
                                             : FetchWithRetry(listUids[i], nRunUidValidity, strFolderID, strIndex,
                                                              fetched, strFetchError, readAheadResult.has_value());
        if (fetch == FetchResult::Fetched && !bReadAhead)
            readAhead->OweMark(listUids[i]);
        if (fetch == FetchResult::Stopped) {
            WriteMigrateExtendedInfo(QStringLiteral("Cancelled by user."), strEmptyLog);
            bStoppedEarly = true;
            break;
        }
        // A folder deleted and made again under its name, or rebuilt by the
        // server, numbers its messages anew (a re-opened session's SELECT or
        // the server unasked says so): the message read may be another one,
        // and one not found is no expunged message. Nothing more is copied;
        // the next run copies what it did not store before.
        if (fetch == FetchResult::Renumbered
            || (gpImapSessionClient != nullptr && gpImapSessionClient->IsRenumberedSince(nRunUidValidity)))
            return fnFail(QStringLiteral("The source folder \"%1\" was replaced or re-numbered on the IMAP server "
                                         "during the migration: %2 of %3 messages were not migrated.")
                              .arg(strFolderName)
                              .arg(nCount - i + failed.nCount)
                              .arg(nCount));
        if (fetch == FetchResult::FolderGone)
            return fnFail(QStringLiteral("The source folder \"%1\" is no longer on the IMAP server: it was deleted "
                                         "or renamed during the migration.")
                              .arg(strFolderName));
        if (i + 1 < nCount && gpImapSessionClient != nullptr)
            readAhead->Start(gpImapSessionClient, listUids[i + 1]);
        if (fetch == FetchResult::Gone) {
            WriteMigrateExtendedInfo(QStringLiteral("Skipped - no longer in the source folder: ") + strIndex,
                                     QStringLiteral("Skipped"));
            continue;
        }
        if (fetch == FetchResult::SourceLost)
            // A source that cannot be reached again would cost two re-opens
            // for every message left: the folder ends here.
            return fnFail(QStringLiteral("The IMAP session could not be re-opened: ") + GetImapSessionOpenError());
        if (fetch == FetchResult::Failed) {
            failed.Add(strFetchError);
            continue;
        }

        if (bDateTimeFilterApplied) {
            WriteMigrateExtendedInfo(QStringLiteral("Validating filters."), kMigrateFolderLog);
            if (!IsInDateRange(MessageDate(fetched), m_dtstart, m_dtEnd)) {
                WriteMigrateExtendedInfo(QStringLiteral("] for ") + strIndex, QStringLiteral("Skip_Filter"));
                continue;
            }
        }

        // The key is looked up now and recorded only once the message is
        // stored, so that a message whose upload failed is tried again by
        // the next incremental run. A look-up that fails copies nothing:
        // the message may be stored already.
        QString strKey;
        if (bRemoveDuplicate) {
            CEmail email;
            email.LoadFromMime(fetched.m_baMime);
            strKey = email.ComputeMessageKey(QStringLiteral("base64"), true);
            bool bDuplicate = false;
            QString strKeyError;
            if (!GetIfDuplicateInSqlLite(strKey, bDuplicate, strKeyError)) {
                // Every look-up after it would wait for the other program in
                // vain.
                if (IsDuplicateDbHeldElsewhere(m_objSQLite))
                    return fnFailWithHistory(strKeyError);
                failed.Add(strKeyError);
                continue;
            }
            if (bDuplicate || setStoredUnrecorded.contains(strKey)) {
                WriteMigrateExtendedInfo(QStringLiteral("Skipped - duplicate found") + QStringLiteral("Mail index[i=%1][nCurrent= %2] of [%3]")
                                         .arg(i)
                                         .arg(nCurrent)
                                         .arg(nCount),
                                         QStringLiteral("Skip_Duplicate"));
                continue;
            }
        }

        QString strMimeError;
        CHandOffFile mimeFile;
        const QString strMimePath = WriteFetchedMessageFile(&fetched, mimeFile, strMimeError);
        // A hand-off file that cannot be written (a full disk) fails every
        // message after it the same way: the folder ends with the reason.
        if (!strMimeError.isEmpty())
            return fnFail(strMimeError);
        if (strMimePath.isEmpty()) {
            const QString strText = QStringLiteral("Failed to convert - pEmail to mime")
                                    + QStringLiteral("Mail index[i=%1][nCurrent= %2] of [%3]")
                                          .arg(i)
                                          .arg(nCurrent)
                                          .arg(nCount);
            WriteMigrateExtendedInfo(strText, QStringLiteral("Skip_Error"));
            WriteMigrateError(strText);
            failed.Add(QStringLiteral("Message %1 could not be written to a hand-off file.").arg(nCurrent));
            continue;
        }
        QString strLoadError;
        // Read back into the fetched message's memory, which nothing else holds.
        const bool bLoaded = mimeFile.ReadBack(fetched.m_baMime, strLoadError);
        // The hand-off file holds the message: it never stays behind.
        mimeFile.Remove();
        if (!bLoaded)
            return fnFail(strLoadError);
        MailMessage mail(std::move(fetched.m_baMime));
        fetched = CImapFetchedMessage();

        // The source marks the messages read before their upload, as its
        // own fetch would have.
        readAhead->SendMarks();

        // The marker finds the item again where an answer is lost; an
        // incremental run derives it from the key and writes it down first.
        QString strMarker = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (bRemoveDuplicate) {
            strMarker = CAppendIntentJournal::Marker(kind, strDestinationFolderKey, strKey);
            if (!journal.IsOpen() && !journal.Open(strDatabasePath, strDbError))
                return fnFailWithHistory(strDbError);
            QString strJournalError;
            if (!journal.Write(strDestinationFolderKey, CAppendIntent{strKey, strMarker}, strJournalError)) {
                failed.Add(strJournalError);
                continue;
            }
        }
        QString strUploadError;
        if (!ProcessMessage(mail, *pSubfolderInfo, pDestinationHolder, true, strMarker,
                            strUploadError))
            return fnFailStep([&] { return fnFail(strUploadError); });
        if (!strUploadError.isEmpty()) {
            failed.Add(strUploadError);
            continue;
        }
        QString strRecordError;
        if (bRemoveDuplicate && !RecordStoredMessage(m_objSQLite, journal, strDestinationFolderKey, strKey,
                                                     strRecordError)) {
            // The message is stored and its journal row stays: the next run
            // records it without storing it again.
            if (IsDuplicateDbHeldElsewhere(m_objSQLite))
                return fnFailWithHistory(strRecordError);
            WriteMigrateError(strRecordError);
            unrecorded.Add(strRecordError);
            setStoredUnrecorded.insert(strKey);
        }
    }

    WriteMigrateInfo(QStringLiteral("Outside while"), kMigrateFolderLog);
    // A Stop that lands once the last message is stored leaves a finished
    // folder; one that cut a message short (its re-login before the upload)
    // does not.
    if (gbStop.load() && (bStoppedEarly || failed.nCount > 0))
        return fnStopped();
    WriteMigrateInfo(QStringLiteral("CloseSqlLiteDb"), kMigrateFolderLog);
    CloseSqlLiteDb();

    const QString strFailedText = fnFailuresText();
    if (!strFailedText.isEmpty())
        return fnFailWithHistory(strFailedText);
    return MigrateOutcome::Finished;
}
