#pragma once
// The duplicate database of one folder pair: an SQLite file in the folder
// DuplicateDb beside the executable holding the message keys of the messages
// already migrated, so that an incremental run skips them.
//
// The connection is the caller's (the connection object's m_objSQLite).
// Look-up and recording are separate operations: a key is recorded only once
// its message has been stored at the destination, so a message whose upload
// failed is tried again by the next run.
#include "MailboxConnection.h"

#include <QString>

struct sqlite3;

// How long a database that another process holds is waited for (the upload
// journal beside it waits as long).
constexpr int kDuplicateDbBusyTimeoutMs = 5000;

// What the names of a kind's databases end in: nothing for the primary
// mailbox, "-archive" and "-publicfolders" for the others.
QString DuplicateDbKindSuffix(DuplicateDbKind kind);

// The folder DuplicateDb beside the executable, ending in '/'.
QString GetDuplicateDbFolder();

// The file of an open database, "" when none is open.
QString GetDatabasePath(sqlite3* objSQLite);

// The file a folder pair uses: "combineddb.db" when that file exists in the
// folder, otherwise strFolderID followed by subfolderInfo (left out when
// ignoreDestination is set). The archive's and the public folders' names end
// in "-archive" and "-publicfolders" ("combineddb-archive.db" and
// "combineddb-publicfolders.db" under the combined marker).
QString GetDuplicateDbPath(const QString& strFolderID, const QString& subfolderInfo, bool ignoreDestination,
                           DuplicateDbKind kind = DuplicateDbKind::PrimaryMailbox);

// Whether the SpecialCaseFolder marker exists (as a file or a folder): the
// database is then named by the source folder's name alone.
bool IsSpecialCaseFolder();

// The name part of the SpecialCaseFolder database of a source folder, from
// its name as the server sends it (strFolderID): the MD5 text of the decoded
// name, as such databases have always been named, when the server's form is
// the canonical modified UTF-7 of that text. Any other form (raw 8-bit
// bytes, a shift spelling out plain characters, a shift never closed) could
// decode like another folder's name: its name is then the MD5 text of the
// server's form followed by "-raw", a shape no decoded name gives.
QString GetSpecialCaseDbName(const QString& strFolderID);

// Closes what objSQLite holds, creates the folder when missing, opens (or
// creates) the pair's database, applies the connection settings and makes
// sure the table and its index exist. False with the reason (and a deep
// record) when the database cannot be used; objSQLite is then null.
//
// Nothing is flushed to the disk, yet a process killed at any write leaves
// each transaction (making the database, taking over earlier keys, recording
// a key) whole or undone: its rollback journal is a file beside the
// database, which the next opening plays back. A power cut may still damage
// the file.
//
// Every database carries the kind whose run wrote it in SQLite's
// user_version (1 primary mailbox, 2 archive, 3 public folders); the table
// and the file stay as they always were. Before each kind had its own
// databases, every kind of a pair used the plain name, which is still the
// primary mailbox's: a plain-named database without a mark holds what
// earlier versions recorded for the pair, whichever kind that was. A new
// archive or public-folder database takes over its keys and marks it as
// taken, so it counts for the kind that opens it first; one that a
// primary-mailbox run has opened (and marked) never counts for another kind.
bool OpenDuplicateDb(sqlite3*& objSQLite, const QString& strFolderID, const QString& subfolderInfo,
                     bool ignoreDestination, QString& strError,
                     DuplicateDbKind kind = DuplicateDbKind::PrimaryMailbox);

// bDuplicate: whether the key is recorded (keys are compared exactly).
bool FindKeyInDuplicateDb(sqlite3* objSQLite, const QString& strInternetMessageId, bool& bDuplicate,
                          QString& strError);

// Records the key.
bool AddKeyToDuplicateDb(sqlite3* objSQLite, const QString& strInternetMessageId, QString& strError);

// Whether the last look-up or recording failed because another program held
// the file's lock for longer than kDuplicateDbBusyTimeoutMs; its text then
// names the file and says so. Every look-up after it would wait as long.
bool IsDuplicateDbHeldElsewhere(sqlite3* objSQLite);

// Closes the database, if open, and clears objSQLite.
void CloseDuplicateDb(sqlite3*& objSQLite);
