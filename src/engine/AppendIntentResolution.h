#pragma once
// What becomes of a message once its upload journal row is open (see
// CAppendIntentJournal): recording a stored message, and settling the rows
// an earlier run left behind before a folder's run uploads anything new.
#include "AppendIntentJournal.h"

class IEWSClient;
struct sqlite3;

// Records the key of a stored message in the duplicate database, then drops
// its journal row. False with the reason when the key could not be recorded
// (the row stays, so the next run records it without storing the message
// again); a row that cannot be dropped is only written to the error log.
bool RecordStoredMessage(sqlite3* pDuplicateDb, CAppendIntentJournal& journal, const QString& strFolderKey,
                         const QString& strKey, QString& strError);

enum class AppendIntentSettlement
{
    Settled,            // recorded, or nothing left anywhere (the run uploads it like any new message)
    StoredNotRecorded,  // in the folder, but its key could not be recorded (strError)
    Failed,             // a search or delete failed: the folder must not go on (strError)
};

// One open row of the folder: its key already recorded, the row goes. Its
// item in the destination folder: the key is recorded (copies left in the
// Inbox are deleted). Only in the Inbox: the copies are deleted and the row
// goes, so the run uploads the message again. Nowhere: the row goes.
// A row whose marker is not the one this folder and kind give its key today
// was written before markers named the kind: the same marker may then sit on
// an item that a run of another kind stored in the Inbox, so its Inbox
// copies are left where they are (and written to the error log).
AppendIntentSettlement SettleAppendIntent(sqlite3* pDuplicateDb, CAppendIntentJournal& journal, IEWSClient& client,
                                          DuplicateDbKind kind, const QString& strFolderKey,
                                          const QString& strFolderUri, const CAppendIntent& intent,
                                          QString& strError);
