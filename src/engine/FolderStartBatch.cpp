#include "FolderStartBatch.h"

namespace {
// Whether every reply of a connection came from the server.
bool AllAnswered(const QList<CImapClient::Reply>& listReplies)
{
    for (const CImapClient::Reply& pReply : listReplies) {
        if (!pReply->IsAnswered())
            return false;
    }
    return true;
}
} // namespace

CFolderStartBatch::CFolderStartBatch(CImapClient* pSource, CImapClient* pSession, const QString& strFolderId)
{
    // A connection that has the folder selected still (the folder run before
    // was this folder's) takes its steps one by one, as it always did: it
    // selects nothing, and its search waits for the NOOP to bring in what
    // arrived since. Selecting again is no help there: a server may refuse
    // to select again a folder that was deleted and made anew under the
    // selection ("Mailbox was deleted under us").
    const auto fnBatched = [&strFolderId](CImapClient* pClient) {
        return pClient != nullptr && pClient->IsLoggedIn() && !pClient->IsSelectionCurrent(strFolderId) ? pClient
                                                                                                          : nullptr;
    };
    pSource = fnBatched(pSource);
    pSession = fnBatched(pSession);
    QList<CImapClient::Reply> listSource;
    QList<CImapClient::Reply> listSession;
    if (pSource != nullptr) {
        listSource.append(pSource->SendNoop());
        m_pFolder = pSource->SendFindFolder(strFolderId);
        m_pSourceSelect = pSource->SendSelectMailbox(strFolderId);
        listSource << m_pFolder << m_pSourceSelect;
    }
    if (pSession != nullptr) {
        listSession.append(pSession->SendNoop());
        m_pSessionSelect = pSession->SendSelectMailbox(strFolderId);
        m_pSearch = pSession->SendSearch(true);
        listSession << m_pSessionSelect << m_pSearch;
    }
    QString strIgnored;
    m_bSourceAnswered = pSource != nullptr && pSource->ReadReplies(strIgnored) && AllAnswered(listSource);
    m_bSessionAnswered = pSession != nullptr && pSession->ReadReplies(strIgnored) && AllAnswered(listSession);
}

bool CFolderStartBatch::SessionSearched() const
{
    QString strIgnored;
    return m_bSessionAnswered && m_pSessionSelect->Result(strIgnored);
}

bool CFolderStartBatch::Search(QList<quint32>& listUids, QString& strError) const
{
    listUids = m_pSearch->Ids();
    return m_pSearch->Result(strError);
}
