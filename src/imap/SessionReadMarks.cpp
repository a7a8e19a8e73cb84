/*
 * Sends \Seen marks on an IMAP session in parts of kMaxMarksPerCommand UIDs and keeps, under a
 * mutex, the marks a session lost so they can be sent again. MarkSeen caps the read timeout and
 * detaches the stop flag while it sends, then puts both back. Callers store lost marks with
 * AddLost, drain them with TakeLost and pass the batch to Settle together with whatever session is
 * at hand.
 */
#include "SessionReadMarks.h"

#include "Globals.h"
#include "ImapClient.h"
#include "Logs.h"

#include <QStringList>

#include <algorithm>
#include <mutex>

namespace {
// The longest wait for the server's answer to marks, which Stop does not end.
constexpr int kMarkTimeoutMs = 5000;

std::mutex gLostMutex;
QList<CSessionReadMarks::CLost> glistLost;
} // namespace

QList<quint32> CSessionReadMarks::MarkSeen(CImapClient& session, quint32 nUidValidity, const QList<quint32>& listUids,
                                           QString& strError)
{
    if (listUids.isEmpty())
        return {};
    // UIDs read before the folder was renumbered would point at other messages, so every UID is
    // returned as failed and nothing is sent.
    if (session.IsRenumberedSince(nUidValidity)) {
        strError = QStringLiteral("The source folder was re-numbered on the IMAP server after they were read.");
        return listUids;
    }
    const int nReadTimeout = session.ReadTimeout();
    session.SetStopFlag(nullptr);
    // qMin keeps an existing timeout that is already shorter than the cap.
    session.SetReadTimeout(qMin(nReadTimeout, kMarkTimeoutMs));
    QList<quint32> listFailed;
    // With 1200 UIDs the parts start at 0, 500 and 1000 and hold 500, 500 and 200 UIDs. A failed
    // part adds all of its UIDs, and strError keeps the text of the last failure.
    for (qsizetype i = 0; i < listUids.size(); i += kMaxMarksPerCommand) {
        const QList<quint32> listPart = listUids.mid(i, kMaxMarksPerCommand);
        if (!session.MarkSeen(listPart, strError))
            listFailed.append(listPart);
    }
    session.SetReadTimeout(nReadTimeout);
    // The stop flag goes back to gbStop only after every part has been sent.
    session.SetStopFlag(&gbStop);
    return listFailed;
}

void CSessionReadMarks::LogUnmarked(QList<quint32> listUids, const QString& strError)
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

void CSessionReadMarks::AddLost(const CLost& lost)
{
    std::lock_guard lock(gLostMutex);
    glistLost.append(lost);
}

// The swap under the lock empties the shared list in the same step that hands its contents over,
// so each concurrent AddLost lands in exactly one batch.
QList<CSessionReadMarks::CLost> CSessionReadMarks::TakeLost()
{
    std::lock_guard lock(gLostMutex);
    QList<CLost> listLost;
    listLost.swap(glistLost);
    return listLost;
}

void CSessionReadMarks::Settle(const QList<CLost>& listLost, CImapClient* pSession)
{
    for (const CLost& lost : listLost) {
        QString strError = lost.strReason;
        QList<quint32> listFailed = lost.listUids;
        // Without a logged-in session, or when the select fails, all UIDs of the entry are logged
        // with the stored reason, or with the select error if it replaced that reason.
        if (pSession != nullptr && pSession->IsLoggedIn() && pSession->SelectMailbox(lost.strFolderId, strError))
            listFailed = MarkSeen(*pSession, lost.nUidValidity, lost.listUids, strError);
        if (!listFailed.isEmpty())
            LogUnmarked(listFailed, strError);
    }
}
