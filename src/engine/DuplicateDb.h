#pragma once
// The duplicate database of one folder pair: an SQLite file in the folder
// DuplicateDb beside the executable holding the message keys of the messages
// already migrated, so that an incremental run skips them.
//
// The connection is the caller's (the connection object's m_objSQLite).
// Look-up and recording are separate operations: a key is recorded only once
// its message has been stored at the destination, so a message whose upload
// failed is tried again by the next run.
#include "MfcTypes.h"

struct sqlite3;

// The folder DuplicateDb beside the executable, ending in '/'.
CString GetDuplicateDbFolder();

// The file of an open database, "" when none is open.
CString GetDatabasePath(sqlite3* objSQLite);

// The file a folder pair uses: "combineddb.db" when that file exists in the
// folder, otherwise strFolderID followed by subfolderInfo (left out when
// ignoreDestination is set).
CString GetDuplicateDbPath(const CString& strFolderID, const CString& subfolderInfo, bool ignoreDestination);

// Whether the SpecialCaseFolder marker exists (as a file or a folder): the
// database is then named by the raw source folder name alone.
bool IsSpecialCaseFolder();

// Closes what objSQLite holds, creates the folder when missing, opens (or
// creates) the pair's database, makes sure the table and its index exist and
// applies the connection settings. False with the reason (and a deep record)
// when the database cannot be used; objSQLite is then null.
bool OpenDuplicateDb(sqlite3*& objSQLite, const CString& strFolderID, const CString& subfolderInfo,
                     bool ignoreDestination, CString& strError);

// bDuplicate: whether the key is recorded (keys are compared exactly).
bool FindKeyInDuplicateDb(sqlite3* objSQLite, const CString& strInternetMessageId, bool& bDuplicate,
                          CString& strError);

// Records the key.
bool AddKeyToDuplicateDb(sqlite3* objSQLite, const CString& strInternetMessageId, CString& strError);

// Closes the database, if open, and clears objSQLite.
void CloseDuplicateDb(sqlite3*& objSQLite);
