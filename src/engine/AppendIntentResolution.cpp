/*
 * Records a stored message's key and settles the journal rows an earlier run left open. A row is
 * checked first against the duplicate database, then by searching the destination for items that
 * carry its marker. Inbox copies are deleted, an item found in the folder has its key recorded,
 * and the row is dropped once it is resolved. A failed journal removal never fails a call; it is
 * only logged.
 */
#include "AppendIntentResolution.h"

#include "DuplicateDb.h"
#include "MarkedItemSearch.h"
#include "MigrateRecords.h"

namespace {
// Removal errors are only logged, so the caller's result never depends on the row going. A row
// left after its key is recorded is dropped by the next settlement, which finds the key already
// recorded.
void DropRow(CAppendIntentJournal& journal, const QString& strFolderKey, const QString& strKey)
{
    QString strError;
    if (!journal.Remove(strFolderKey, strKey, strError))
        WriteMigrateError(strError);
}
} // namespace

bool RecordStoredMessage(sqlite3* pDuplicateDb, CAppendIntentJournal& journal, const QString& strFolderKey,
                         const QString& strKey, QString& strError)
{
    if (!AddKeyToDuplicateDb(pDuplicateDb, strKey, strError))
        return false;
    DropRow(journal, strFolderKey, strKey);
    return true;
}

AppendIntentSettlement SettleAppendIntent(sqlite3* pDuplicateDb, CAppendIntentJournal& journal, IEWSClient& client,
                                          DuplicateDbKind kind, const QString& strFolderKey,
                                          const QString& strFolderUri, const CAppendIntent& intent,
                                          QString& strError)
{
    bool bRecorded = false;
    if (!FindKeyInDuplicateDb(pDuplicateDb, intent.strKey, bRecorded, strError))
        return AppendIntentSettlement::Failed;
    if (bRecorded) {
        DropRow(journal, strFolderKey, intent.strKey);
        return AppendIntentSettlement::Settled;
    }
    CMarkedItems items;
    QString strClientError;
    const bool bSearched = FindMarkedItems(client, intent.strMarker, strFolderUri, items, strClientError);
    // A marker that differs from the one this kind gives today means the Inbox copies may be
    // another run's. They are taken off the list, so DeleteInboxCopies leaves them.
    if (bSearched && items.IsInInbox() &&
        intent.strMarker != CAppendIntentJournal::Marker(kind, strFolderKey, intent.strKey)) {
        WriteMigrateError(QStringLiteral("%1 item(s) in the Inbox carry the marker of an upload cut short before "
                                         "markers named the kind of destination; they may belong to another run and "
                                         "are left there: %2")
                              .arg(items.listInInbox.size())
                              .arg(items.listInInbox.join(QStringLiteral(", "))));
        items.listInInbox.clear();
    }
    // The delete runs only after a successful search; when the search fails, strClientError holds
    // that search's error.
    if (!bSearched || !DeleteInboxCopies(client, intent.strMarker, strFolderUri, items, strClientError)) {
        strError = QStringLiteral("A message whose upload was cut short could not be settled: ") + strClientError;
        return AppendIntentSettlement::Failed;
    }
    if (items.IsInFolder())
        return RecordStoredMessage(pDuplicateDb, journal, strFolderKey, intent.strKey, strError)
                   ? AppendIntentSettlement::Settled
                   : AppendIntentSettlement::StoredNotRecorded;
    DropRow(journal, strFolderKey, intent.strKey);
    return AppendIntentSettlement::Settled;
}
