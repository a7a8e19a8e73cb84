#include "MessageReadAhead.h"

#include "Globals.h"
#include "ImapClient.h"
#include "Logs.h"

#include <QThread>

namespace {
// Marks per command: a long run of skipped messages stays well inside a
// server's line length limit.
constexpr qsizetype kMaxMarksPerCommand = 500;

// The messages were taken: they are marked even when Stop is pressed now.
void MarkSeen(CImapClient& session, const QList<quint32>& listUids)
{
    session.SetStopFlag(nullptr);
    QString strError;
    bool bMarked = true;
    for (qsizetype i = 0; i < listUids.size() && bMarked; i += kMaxMarksPerCommand)
        bMarked = session.MarkSeen(listUids.mid(i, kMaxMarksPerCommand), strError);
    session.SetStopFlag(&gbStop);
    if (!bMarked)
        WriteDeepErrorLogs("CMessageReadAhead::MarkSeen", __LINE__, __FILE__,
                           QStringLiteral("Messages read ahead could not be marked as read: ") + strError);
}
} // namespace

CMessageReadAhead::CMessageReadAhead(const QString& strFolderId)
    : m_strFolderId(strFolderId), m_pThread(QThread::create([this] { Run(); })),
      m_pLoopThread(QThread::currentThread())
{
    m_pThread->start();
}

CMessageReadAhead::~CMessageReadAhead()
{
    TakeBackSession();
    // The session may have been re-opened since a message was taken: the
    // new one has the folder selected all the same. One that Stop dropped in
    // the middle of a read is opened again for the marks.
    if (!m_listOwed.isEmpty() && gpImapSessionClient != nullptr) {
        if (!gpImapSessionClient->IsLoggedIn()) {
            QString strError;
            gpImapSessionClient->SetStopFlag(nullptr);
            if (gpImapSessionClient->Reopen(strError))
                gpImapSessionClient->SelectMailbox(m_strFolderId, strError);
        }
        MarkSeen(*gpImapSessionClient, m_listOwed);
    }
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_condition.notify_all();
    m_pThread->wait();
}

void CMessageReadAhead::Start(CImapClient* pSession, quint32 nUid)
{
    TakeBackSession();
    pSession->MoveToThread(m_pThread.get());
    {
        std::lock_guard lock(m_mutex);
        m_pSession = pSession;
        m_nRequestedUid = nUid;
        m_bBusy = true;
        m_nReadUid = 0;
        m_message = CImapFetchedMessage();
        m_strError.clear();
    }
    m_condition.notify_all();
}

void CMessageReadAhead::TakeBackSession()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return !m_bBusy; });
    // Marks a dropped session could not send stay owed.
    m_listOwed = m_listMarks + m_listOwed;
    m_listMarks.clear();
}

std::optional<bool> CMessageReadAhead::Take(quint32 nUid, CImapFetchedMessage& message, QString& strError)
{
    TakeBackSession();
    if (nUid == 0 || m_nReadUid != nUid)
        return std::nullopt;
    m_nReadUid = 0;
    strError = m_strError;
    if (!m_bRead)
        return false;
    message = std::move(m_message);
    m_message = CImapFetchedMessage();
    m_listOwed.append(nUid);
    return true;
}

void CMessageReadAhead::SendMarks()
{
    if (m_listOwed.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bBusy)
            return;
        m_listMarks.append(m_listOwed);
    }
    m_listOwed.clear();
}

void CMessageReadAhead::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_condition.wait(lock, [this] { return m_bQuit || m_nRequestedUid != 0; });
        if (m_nRequestedUid == 0)
            return;
        CImapClient* pSession = m_pSession;
        const quint32 nUid = m_nRequestedUid;
        m_nRequestedUid = 0;
        lock.unlock();
        CImapFetchedMessage message;
        QString strError;
        // Stop ends the read at once (the session's stop flag).
        const bool bRead = pSession->FetchSingle(nUid, true, message, strError, true);
        lock.lock();
        while (!m_listMarks.isEmpty() && pSession->IsLoggedIn()) {
            QList<quint32> listUids;
            listUids.swap(m_listMarks);
            lock.unlock();
            MarkSeen(*pSession, listUids);
            lock.lock();
        }
        pSession->MoveToThread(m_pLoopThread);
        m_pSession = nullptr;
        m_bRead = bRead;
        m_message = std::move(message);
        m_strError = strError;
        m_nReadUid = nUid;
        m_bBusy = false;
        m_condition.notify_all();
    }
}
