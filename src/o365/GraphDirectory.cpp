// The tenant directory through Microsoft Graph: users with a mailbox, unified
// groups, and the members of a group. Failures go to the error log; the
// caller sees what could be collected and, when it asks, why that may be
// less than the whole directory.
#include "DirectoryRequestBudget.h"
#include "GraphClient.h"
#include "Logs.h"
#include "MailboxConnection.h"

namespace {
const QByteArray kUnifiedGroupsQuery = QByteArrayLiteral("$filter=groupTypes/any(c:c+eq+'Unified')");

void LogGraphFailure(const char* chFunction, int nLine, const QString& strText)
{
    WriteDeepErrorLogs(chFunction, nLine, __FILE__, strText);
}
} // namespace

void CMailboxConnection::GetAllGroupsAndMembers(QString strclient_id, QString strsecret, QString strTenant,
                                                QList<QString>& strGroupEmailId, QList<QString>& strGroupMember,
                                                bool bFetchMembers, bool bUsers, QString strGroupToFind,
                                                QString* pstrCutShort)
{
    CGraphClient graph;
    ST_TOKEN_ERROR tokenError;
    if (!graph.AcquireToken(strclient_id, strsecret, strTenant, tokenError)) {
        LogGraphFailure("CCommonAsposeManager::GetAllGroupsAndMembers", __LINE__, tokenError.strFullText);
        return;
    }

    // Every page of the listing; (id, lower-cased mail) of each entry.
    QList<ST_GRAPH_ENTRY> listPairs;
    QUrl url = bUsers ? graph.BuildUrl({QStringLiteral("users")})
                      : graph.BuildUrl({QStringLiteral("groups")}, kUnifiedGroupsQuery);
    // Why the listing ended before its last page, or left a user unchecked;
    // "" when neither happened.
    QString strCutShort;
    CDirectoryRequestBudget budget;
    while (!url.isEmpty()) {
        if (!budget.Take(strCutShort)) {
            LogGraphFailure("CCommonAsposeManager::GetAllGroupsAndMembers", __LINE__, strCutShort);
            break;
        }
        ST_GRAPH_PAGE page;
        if (!graph.GetPage(url, page, strCutShort)) {
            LogGraphFailure("CCommonAsposeManager::GetAllGroupsAndMembers", __LINE__, strCutShort);
            break;
        }
        for (const ST_GRAPH_ENTRY& entry : page.listEntries) {
            const QString strMail = entry.strMail.toLower();
            if (!bFetchMembers)
                strGroupEmailId.append(strMail);
            listPairs.append({entry.strId, strMail});
        }
        url = page.strNextLink.isEmpty() ? QUrl() : QUrl(page.strNextLink, QUrl::StrictMode);
        if (!url.isEmpty() && !graph.IsOnEndpoint(url)) {
            strCutShort = QStringLiteral("The next page is not on the Graph endpoint; the listing ends here.");
            LogGraphFailure("CCommonAsposeManager::GetAllGroupsAndMembers", __LINE__, strCutShort);
            break;
        }
    }

    if (bFetchMembers) {
        const QString strWanted = strGroupToFind.toLower();
        for (const ST_GRAPH_ENTRY& pair : listPairs) {
            if (!strWanted.isEmpty() && pair.strMail != strWanted)
                continue;
            QList<QString> listMembers;
            GetGroupMemberList(pair.strId, graph.Token(), listMembers);
            for (const QString& strMember : listMembers) {
                if (strMember.isEmpty())
                    continue;
                strGroupEmailId.append(pair.strMail);
                strGroupMember.append(strMember.toLower());
            }
        }
    }

    if (bUsers)
        FilterNonMailboxUsers(graph, strGroupEmailId, budget, strCutShort);
    if (pstrCutShort)
        *pstrCutShort = strCutShort;
}

void CMailboxConnection::GetGroupMemberList(QString strGroupid, QString strToken,
                                            QList<QString>& rstrListGroupMembers)
{
    CGraphClient graph;
    graph.SetToken(strToken);
    ST_GRAPH_PAGE page;
    QString strError;
    if (!graph.GetPage(graph.BuildUrl({QStringLiteral("groups"), strGroupid, QStringLiteral("members")}), page,
                       strError)) {
        LogGraphFailure("CCommonAsposeManager::GetGroupMemberList", __LINE__, strError);
        return;
    }
    // Only the first page; each member goes to the head of the list, so the
    // page's members end up in reverse order before what the list held.
    QList<QString> listMembers;
    listMembers.reserve(page.listMails.size() + rstrListGroupMembers.size());
    for (auto it = page.listMails.crbegin(); it != page.listMails.crend(); ++it)
        listMembers.append(*it);
    listMembers += rstrListGroupMembers;
    rstrListGroupMembers = listMembers;
}

void CMailboxConnection::FilterNonMailboxUsers(CGraphClient& rhttp, QList<QString>& rlistMailboxUsers,
                                               CDirectoryRequestBudget& budget, QString& strCutShort)
{
    // Only a "not found" answer shows that a user has no mailbox. A user
    // whose check fails for any other reason (refused, throttled, no
    // answer, no requests left) stays listed, and the list is marked as
    // incomplete with the first such reason.
    QList<QString> listKept;
    listKept.reserve(rlistMailboxUsers.size());
    for (const QString& strUser : rlistMailboxUsers) {
        QString strReason;
        if (budget.Take(strReason)) {
            CHttpResponse response;
            QString strError;
            const bool bAnswered = rhttp.Get(
                rhttp.BuildUrl({QStringLiteral("users"), strUser, QStringLiteral("mailboxSettings")}), response,
                strError);
            if (bAnswered && response.nStatusCode == 404)
                continue;
            if (bAnswered && response.nStatusCode >= 400)
                strError = CHttpsClient::StatusErrorText(response.nStatusCode, response.strReason);
            if (!strError.isEmpty()) {
                strReason = QStringLiteral("the mailbox settings of %1 could not be read: %2").arg(strUser, strError);
                LogGraphFailure("CCommonAsposeManager::FilterNonMailboxUsers", __LINE__, strReason);
            }
        }
        if (strCutShort.isEmpty())
            strCutShort = strReason;
        listKept.append(strUser);
    }
    rlistMailboxUsers = listKept;
}
