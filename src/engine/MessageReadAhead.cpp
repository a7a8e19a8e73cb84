#include "MessageReadAhead.h"

#include "Globals.h"
#include "ImapClient.h"
#include "Logs.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {
// Marks per command: a long run of skipped messages stays well inside a
// server's line length limit.
constexpr qsizetype kMaxMarksPerCommand = 500;
// The longest wait for the server's answer to marks, which Stop does not end.
constexpr int kMarkTimeoutMs = 5000;

// Marks the messages \Seen; returns those whose marks did not go through,
// with the reason in strError. The messages were taken: they are marked
// even when Stop is pressed now, within a short wait. Their UIDs were found
// under nUidValidity.
QList<quint32> MarkSeen(CImapClient& session, quint32 nUidValidity, const QList<quint32>& listUids, QString& strError)
{
    if (listUids.isEmpty())
        return {};
    if (session.IsRenumberedSince(nUidValidity)) {
        strError = QStringLiteral("The source folder was re-numbered on the IMAP server after they were read.");
        return listUids;
    }
    const int nReadTimeout = session.ReadTimeout();
    session.SetStopFlag(nullptr);
    session.SetReadTimeout(qMin(nReadTimeout, kMarkTimeoutMs));
    QList<quint32> listFailed;
    for (qsizetype i = 0; i < listUids.size(); i += kMaxMarksPerCommand) {
        const QList<quint32> listPart = listUids.mid(i, kMaxMarksPerCommand);
        if (!session.MarkSeen(listPart, strError))
            listFailed.append(listPart);
    }
    session.SetReadTimeout(nReadTimeout);
    session.SetStopFlag(&gbStop);
    return listFailed;
}

// The record of marks that did not go through, on whichever thread reads
// their answer.
void LogUnmarked(QList<quint32> listUids, const QString& strError)
{
    std::sort(listUids.begin(), listUids.end());
    QStringList listTexts;
    for (quint32 nUid : listUids)
        listTexts.append(QString::number(nUid));
    WriteDeepErrorLogs("CMessageReadAhead::SendMarksAtEnd", __LINE__, __FILE__,
                       QStringLiteral("%1 messages taken from the source could not be marked as read (UIDs %2): ")
                               .arg(listUids.size())
                               .arg(listTexts.join(QLatin1Char(',')))
                           + strError);
}
} // namespace

CMessageReadAhead::CMessageReadAhead(const QString& strFolderId, quint32 nUidValidity)
    : m_strFolderId(strFolderId), m_nUidValidity(nUidValidity), m_pThread(QThread::create([this] { Run(); })),
      m_pLoopThread(QThread::currentThread())
{
    m_pThread->start();
}

CMessageReadAhead::~CMessageReadAhead()
{
    TakeBackSession();
    SendMarksAtEnd();
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_condition.notify_all();
    m_pThread->wait();
}

void CMessageReadAhead::SendMarksAtEnd()
{
    if (m_listOwed.isEmpty() && m_listRefused.isEmpty())
        return;
    CImapClient* pSession = gpImapSessionClient;
    const QList<quint32> listOwed = m_listOwed;
    const QList<quint32> listRefused = m_listRefused;
    m_listOwed.clear();
    m_listRefused.clear();
    // Marks for a folder numbered anew take the road below, which logs them
    // as not marked.
    if (!gbStop.load() && pSession != nullptr && pSession->IsLoggedIn() && !pSession->IsRenumberedSince(m_nUidValidity)) {
        // The folder does not wait for the answer: the session's next
        // command reads it (the next folder's first ones, or the log-out),
        // and a failure is logged then. Each mark goes out twice at once, so
        // that a refused one is tried again before the session selects
        // another folder; it is logged when both are refused.
        const QList<quint32> listMarks = listOwed + listRefused;
        for (qsizetype i = 0; i < listMarks.size(); i += kMaxMarksPerCommand) {
            const QList<quint32> listPart = listMarks.mid(i, kMaxMarksPerCommand);
            auto pRefusals = std::make_shared<int>(0);
            const auto fnDone = [listPart, pRefusals](const CImapReply& reply) {
                QString strError;
                if (!reply.Result(strError) && ++*pRefusals == 2)
                    LogUnmarked(listPart, strError);
            };
            pSession->SendMarkSeen(listPart, fnDone);
            pSession->SendMarkSeen(listPart, fnDone);
        }
        return;
    }
    QString strError = QStringLiteral("The IMAP session is not open.");
    QList<quint32> listFailed = listOwed + listRefused;
    // The session may have been re-opened since a message was taken: the
    // new one has the folder selected all the same. One that a read dropped
    // is opened again, unless Stop dropped it: the session's stop flag stays
    // raised, and after Stop nothing is opened.
    if (pSession != nullptr && !pSession->IsLoggedIn() && pSession->Reopen(strError))
        pSession->SelectMailbox(m_strFolderId, strError);
    if (pSession != nullptr && pSession->IsLoggedIn()) {
        // Marks not sent yet get their first try; those that did not go
        // through during the folder get their second.
        const QList<quint32> listFirstTry = MarkSeen(*pSession, m_nUidValidity, listOwed, strError);
        listFailed = MarkSeen(*pSession, m_nUidValidity, listFirstTry + listRefused, strError);
    }
    if (!listFailed.isEmpty())
        LogUnmarked(listFailed, strError);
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

void CMessageReadAhead::OweMark(quint32 nUid)
{
    m_listOwed.append(nUid);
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
            QString strMarkError;
            const QList<quint32> listRefused = MarkSeen(*pSession, m_nUidValidity, listUids, strMarkError);
            lock.lock();
            m_listRefused.append(listRefused);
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
