#include "MessageReadAhead.h"

#include "Globals.h"
#include "ImapClient.h"
#include "SessionReadMarks.h"

#include <QThread>

#include <memory>

namespace {
// The answers to the two copies of one of the marks a folder ends with.
struct CEndMarkAnswers
{
    int nFailed = 0;
    bool bCutOff = false; // a copy lost its answer with the connection
};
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
        // another folder; it is logged when both are refused. One whose
        // answer the session lost goes out again once it is re-opened.
        const QList<quint32> listMarks = listOwed + listRefused;
        for (qsizetype i = 0; i < listMarks.size(); i += CSessionReadMarks::kMaxMarksPerCommand) {
            const QList<quint32> listPart = listMarks.mid(i, CSessionReadMarks::kMaxMarksPerCommand);
            auto pAnswers = std::make_shared<CEndMarkAnswers>();
            const auto fnDone = [strFolderId = m_strFolderId, nUidValidity = m_nUidValidity, listPart,
                                 pAnswers](const CImapReply& reply) {
                QString strError;
                if (reply.Result(strError))
                    return;
                pAnswers->bCutOff = pAnswers->bCutOff || !reply.IsAnswered();
                if (++pAnswers->nFailed < 2)
                    return;
                if (pAnswers->bCutOff)
                    CSessionReadMarks::AddLost({strFolderId, nUidValidity, listPart, strError});
                else
                    CSessionReadMarks::LogUnmarked(listPart, strError);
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
        const QList<quint32> listFirstTry = CSessionReadMarks::MarkSeen(*pSession, m_nUidValidity, listOwed, strError);
        listFailed = CSessionReadMarks::MarkSeen(*pSession, m_nUidValidity, listFirstTry + listRefused, strError);
    }
    if (!listFailed.isEmpty())
        CSessionReadMarks::LogUnmarked(listFailed, strError);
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
            const QList<quint32> listRefused =
                CSessionReadMarks::MarkSeen(*pSession, m_nUidValidity, listUids, strMarkError);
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
