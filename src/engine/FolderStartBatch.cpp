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
    if (pSource != nullptr && !pSource->IsLoggedIn())
        pSource = nullptr;
    if (pSession != nullptr && !pSession->IsLoggedIn())
        pSession = nullptr;
    QList<CImapClient::Reply> listSource;
    QList<CImapClient::Reply> listSession;
    if (pSource != nullptr) {
        listSource.append(pSource->SendNoop());
        m_pFolder = pSource->SendFindFolder(strFolderId);
        m_pSourceSelect = pSource->SendSelectMailbox(strFolderId, true);
        listSource << m_pFolder << m_pSourceSelect;
    }
    if (pSession != nullptr) {
        listSession.append(pSession->SendNoop());
        m_pSessionSelect = pSession->SendSelectMailbox(strFolderId, true);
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
