#pragma once
// The \Seen marks of messages taken from the source, as the process-wide
// session sends them: within a short wait that Stop does not end, never to
// a folder numbered anew, and logged with their UIDs when they do not go
// through.
//
// Marks sent without waiting for their answer (a folder's last ones) that
// the session lost, cut off before the server answered, are kept here: they
// go out once more on the session that CImapSessionReconnect opens again,
// to the folder they belong to, and are logged only when they fail there
// too, or when the session is closed without being opened again.
#include <QList>
#include <QString>

class CImapClient;

class CSessionReadMarks
{
public:
    // Marks per command: a long run of skipped messages stays well inside a
    // server's line length limit.
    static constexpr qsizetype kMaxMarksPerCommand = 500;

    // Marks of strFolderId, whose UIDs were found under nUidValidity.
    struct CLost
    {
        QString strFolderId;
        quint32 nUidValidity = 0;
        QList<quint32> listUids;
        QString strReason; // why they did not go through
    };

    // Marks the UIDs of the selected folder \Seen; returns those whose
    // marks did not go through, with the reason in strError.
    static QList<quint32> MarkSeen(CImapClient& session, quint32 nUidValidity, const QList<quint32>& listUids,
                                   QString& strError);
    // The record of marks that did not go through.
    static void LogUnmarked(QList<quint32> listUids, const QString& strError);

    // Keeps marks that the session lost; any thread.
    static void AddLost(const CLost& lost);
    static QList<CLost> TakeLost();
    // Sends lost marks on pSession, when it is logged in, each to its
    // folder; logs what does not go through.
    static void Settle(const QList<CLost>& listLost, CImapClient* pSession);
};
