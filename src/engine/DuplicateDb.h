#pragma once
// The duplicate database of one folder pair: an SQLite file in the folder
// DuplicateDb beside the executable that holds the message keys of the
// messages already migrated, so that an incremental run skips them.
//
// Look-up and recording are separate operations: a key is recorded only once
// its message has been stored at the destination, so a message whose upload
// failed is tried again by the next run.
#include "MfcTypes.h"

struct sqlite3;
struct sqlite3_stmt;

class CDuplicateDb
{
public:
    CDuplicateDb() = default;
    ~CDuplicateDb();
    CDuplicateDb(const CDuplicateDb&) = delete;
    CDuplicateDb& operator=(const CDuplicateDb&) = delete;

    // The folder DuplicateDb beside the executable, ending in '/'.
    static CString GetDuplicateDbFolder();
    // The file a folder pair uses: "combineddb.db" when that file exists in
    // the folder, otherwise strFolderID followed by subfolderInfo (left out
    // when ignoreDestination is set).
    static CString GetDuplicateDbPath(const CString& strFolderID, const CString& subfolderInfo, bool ignoreDestination);
    // Whether the SpecialCaseFolder marker exists (as a file or a folder): the
    // database is then named by the raw source folder name alone.
    static bool IsSpecialCaseFolder();

    // Closes what is open, creates the folder when missing, opens (or creates)
    // the pair's database, makes sure the table and its index exist and applies
    // the connection settings. False with the reason when the database cannot
    // be used; nothing is open then.
    bool PrepareSqlLiteDb(const CString& strFolderID, const CString& subfolderInfo, bool ignoreDestination,
                          CString& strError);
    // bDuplicate: whether the key is recorded (keys are compared exactly).
    bool GetIfDuplicateInSqlLite(const CString& strInternetMessageId, bool& bDuplicate, CString& strError);
    // Records the key.
    bool AddToSqlLite(const CString& strInternetMessageId, CString& strError);
    // Closes the database, if open.
    void CloseSqlLiteDb();

    bool IsOpen() const { return m_objSQLite != nullptr; }
    // Full path of the open database, "" when closed.
    CString GetPath() const { return m_strPath; }

private:
    bool FailPrepare(const CString& strText, CString& strError);

    sqlite3* m_objSQLite = nullptr;
    sqlite3_stmt* m_pCountStatement = nullptr;
    sqlite3_stmt* m_pInsertStatement = nullptr;
    CString m_strPath;
};
