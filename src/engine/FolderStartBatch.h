#pragma once
// The IMAP commands a folder run begins with, sent together on each of its
// two connections and answered in one round trip: on the source object's
// own client the liveness NOOP, the LIST that checks the folder and the
// SELECT that gives its count; on the process-wide session the liveness
// NOOP, the SELECT and the UID SEARCH. Both connections' commands are
// written before either answer is read, and answers are matched by tag. A
// server that takes one command at a time gets them again one by one from
// the client itself (CImapClient), and the run takes its steps from those
// answers; one that refuses them by closing the connection has answered
// nothing here, and the connection opened again writes one by one.
//
// The folder run still takes each step where it always has, from these
// answers. A connection that did not answer all of its commands (dropped,
// silent, not open) has answered nothing here: the run takes that
// connection's steps one by one, as without the batch, re-open included.
// So does a connection that has the folder selected still (the folder run
// before was this folder's).
#include "ImapClient.h"

#include <QString>

class CFolderStartBatch
{
public:
    // pSource, pSession: the two connections, or null for one that is not
    // open (it is then left to the step-by-step road, as is one that has
    // strFolderId selected).
    CFolderStartBatch(CImapClient* pSource, CImapClient* pSession, const QString& strFolderId);

    bool SourceAnswered() const { return m_bSourceAnswered; }
    bool SessionAnswered() const { return m_bSessionAnswered; }
    // The source's LIST and SELECT, when the source answered.
    bool SourceFolderFound(QString& strError) const { return m_pFolder->Result(strError); }
    bool SourceSelected(QString& strError) const { return m_pSourceSelect->Result(strError); }
    // Whether the session searched the folder: it answered and its SELECT
    // went through. The search's result then comes from Search.
    bool SessionSearched() const;
    bool Search(QList<quint32>& listUids, QString& strError) const;

private:
    bool m_bSourceAnswered = false;
    bool m_bSessionAnswered = false;
    CImapClient::Reply m_pFolder;
    CImapClient::Reply m_pSourceSelect;
    CImapClient::Reply m_pSessionSelect;
    CImapClient::Reply m_pSearch;
};
