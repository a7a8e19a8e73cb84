#pragma once
// The uploads an incremental run has begun but not yet recorded. Before a
// message is appended, its key and the marker its item will carry are
// written to a small SQLite file beside the folder's duplicate database (its
// path + ".intents"); once the key is recorded in the duplicate database the
// row goes again. A row left behind names a message whose upload a crash, a
// lost answer or a failed recording cut short: the next run of that folder
// settles it by its marker before it uploads anything new. The file is
// removed when its last user closes it without rows: the folders of a
// combined or special-case database share one journal, and another run may
// still be writing to it. Every run that has it open holds a shared lock on
// the file's path + ".lock"; only a run that can make that lock exclusive
// removes the journal (and the lock file).
//
// Writes go through SQLite's rollback journal (the file's path + "-journal",
// kept while the file is), so a crash at any point leaves either the whole
// row or none: the next opening rolls back a row cut short. A journal file
// written by the write-ahead log of earlier versions is taken over as it is.
// Like the duplicate database, the file
// is not flushed to the disk on each write (a flush costs tens of
// milliseconds per message): the rows survive a crash of the program, not a
// crash of the whole machine.

#include "FileLock.h"
#include "MailboxConnection.h"

#include <QList>
#include <QString>

struct sqlite3;

struct CAppendIntent
{
    QString strKey;
    QString strMarker;
};

class CAppendIntentJournal
{
public:
    CAppendIntentJournal() = default;
    ~CAppendIntentJournal() { Close(); }
    CAppendIntentJournal(const CAppendIntentJournal&) = delete;
    CAppendIntentJournal& operator=(const CAppendIntentJournal&) = delete;

    // The file beside the duplicate database at strDatabasePath.
    static QString PathFor(const QString& strDatabasePath);
    // The marker of a message's item: the same for the same key in the same
    // destination folder of the same kind, so a later run finds the item
    // without the row. The kind keeps apart the items that a primary-mailbox
    // run and an archive or public-folder run of the same folder path store
    // (both leave their appended copies in the mailbox's Inbox). The primary
    // mailbox's markers are the ones its items have always carried.
    static QString Marker(DuplicateDbKind kind, const QString& strFolderKey, const QString& strKey);

    bool Open(const QString& strDatabasePath, QString& strError);
    void Close();
    bool IsOpen() const { return m_pDb != nullptr; }

    // strFolderKey names the destination folder (a combined duplicate
    // database serves many).
    bool Write(const QString& strFolderKey, const CAppendIntent& intent, QString& strError);
    bool Remove(const QString& strFolderKey, const QString& strKey, QString& strError);
    // The open rows of a folder, oldest first.
    bool OpenIntents(const QString& strFolderKey, QList<CAppendIntent>& listIntents, QString& strError);

private:
    bool Run(const char* chStatement, const QList<QString>& listValues, QList<QList<QString>>* pRows,
             QString& strError);

    sqlite3* m_pDb = nullptr;
    QString m_strPath;
    CFileLock m_users;
};
