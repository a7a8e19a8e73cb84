#pragma once
// The uploads an incremental run has begun but not yet recorded. Before a
// message is appended, its key and the marker its item will carry are
// written to a small SQLite file beside the folder's duplicate database (its
// path + ".intents"); once the key is recorded in the duplicate database the
// row goes again. A row left behind names a message whose upload a crash, a
// lost answer or a failed recording cut short: the next run of that folder
// settles it by its marker before it uploads anything new. The file is
// removed when it is closed without rows.
//
// Writes go through SQLite's rollback journal, so a crash at any point
// leaves either the whole row or none. Like the duplicate database, the file
// is not flushed to the disk on each write (a flush costs tens of
// milliseconds per message): the rows survive a crash of the program, not a
// crash of the whole machine.
#include "MfcTypes.h"

#include <QList>

struct sqlite3;

struct CAppendIntent
{
    CString strKey;
    CString strMarker;
};

class CAppendIntentJournal
{
public:
    CAppendIntentJournal() = default;
    ~CAppendIntentJournal() { Close(); }
    CAppendIntentJournal(const CAppendIntentJournal&) = delete;
    CAppendIntentJournal& operator=(const CAppendIntentJournal&) = delete;

    // The file beside the duplicate database at strDatabasePath.
    static CString PathFor(const CString& strDatabasePath);
    // The marker of a message's item: the same for the same key in the same
    // destination folder, so a later run finds the item without the row.
    static CString Marker(const CString& strFolderKey, const CString& strKey);

    bool Open(const CString& strDatabasePath, CString& strError);
    void Close();
    bool IsOpen() const { return m_pDb != nullptr; }

    // strFolderKey names the destination folder (a combined duplicate
    // database serves many).
    bool Write(const CString& strFolderKey, const CAppendIntent& intent, CString& strError);
    bool Remove(const CString& strFolderKey, const CString& strKey, CString& strError);
    // The open rows of a folder, oldest first.
    bool OpenIntents(const CString& strFolderKey, QList<CAppendIntent>& listIntents, CString& strError);

private:
    bool Run(const char* chStatement, const QList<CString>& listValues, QList<QList<CString>>* pRows,
             CString& strError);

    sqlite3* m_pDb = nullptr;
    CString m_strPath;
};
