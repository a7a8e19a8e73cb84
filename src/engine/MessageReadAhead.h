#pragma once
// Reads the next message of a folder run from the source while the current
// one is being uploaded, and the first one while the destination folder is
// looked up or made. The process-wide session is handed to a thread of
// the read-ahead for that time, when the folder loop does not use it, and
// handed back before the loop goes on: one connection, one user at a time.
//
// The read is a peek: a message read ahead but never taken (Stop ended the
// folder first) stays as unread on the source as it was. A taken message is
// marked \Seen, as is one the loop fetched itself (a peek too); the marks go
// out with the next read during an upload, or when the folder ends. Marks
// the server refuses are tried once more when the folder ends; what fails
// then is logged. The folder does not wait for the answer to its last marks:
// the session's next command reads it (the next folder's first commands, or
// the log-out), and their failure is logged then. After Stop, or on a
// session that a read dropped, the folder still waits for them. No mark goes
// to the folder once it is numbered anew (its UIDs name other messages
// then): those are logged as failed.
//
// A read that fails counts as the first attempt of the loop's own fetch: its
// reason is handed back and the loop retries as before.
#include "ImapFetchedMessage.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class CImapClient;
class QThread;

class CMessageReadAhead
{
public:
    // strFolderId: the folder the session has selected; nUidValidity: its
    // UIDVALIDITY, under which the UIDs to read and mark were found.
    CMessageReadAhead(const QString& strFolderId, quint32 nUidValidity);
    // Takes the session back, sends the marks still owed, ends the thread.
    // After Stop the session is not opened again for the marks.
    ~CMessageReadAhead();
    CMessageReadAhead(const CMessageReadAhead&) = delete;
    CMessageReadAhead& operator=(const CMessageReadAhead&) = delete;

    // Hands pSession to the read-ahead thread, which reads nUid through it.
    void Start(CImapClient* pSession, quint32 nUid);
    // Waits until the session is back on the caller's thread (a read in
    // progress ends at once on Stop). Before the loop uses the session again.
    void TakeBackSession();
    // The result of the read of nUid: true with the message, which is then
    // owed its \Seen mark; false with the reason of the failed read. Nothing
    // when nUid was not read ahead (std::nullopt).
    std::optional<bool> Take(quint32 nUid, CImapFetchedMessage& message, QString& strError);
    // A message the loop fetched itself, as a peek too: it is owed its \Seen
    // mark as a message taken from a read ahead is.
    void OweMark(quint32 nUid);
    // Hands the owed \Seen marks to the read in progress, which sends them
    // after its message.
    void SendMarks();

private:
    void Run();
    void SendMarksAtEnd();

    const QString m_strFolderId;
    const quint32 m_nUidValidity;
    std::unique_ptr<QThread> m_pThread;
    QThread* m_pLoopThread = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_condition;
    CImapClient* m_pSession = nullptr; // while the read-ahead thread holds it
    quint32 m_nRequestedUid = 0;
    bool m_bBusy = false;
    bool m_bQuit = false;
    QList<quint32> m_listMarks; // handed to the read in progress

    quint32 m_nReadUid = 0; // the finished read, until taken
    bool m_bRead = false;
    CImapFetchedMessage m_message;
    QString m_strError;

    QList<quint32> m_listOwed; // taken, not yet handed over (the loop's own)
    QList<quint32> m_listRefused; // sent, not marked: tried again at the end
};
