/*
 * Serves a fake Microsoft Graph v1.0 on the shared HTTPS server by registering routes. The
 * constructor adds fixed routes for the users and groups listings, and AddUser and AddGroup add
 * per-key routes for each user's mailbox settings and each group's members. Every handler first
 * calls Authorize, then builds its JSON from the stored users and groups under m_mutex. Listings
 * go through Page, which cuts one page at the $skiptoken offset and adds an @odata.nextLink while
 * entries remain. The Set and Fail methods change paging, failure and token behaviour for all
 * later requests, and every error body comes from FakeGraphError.
 */
#include "FakeGraph.h"

#include "FakeTokenEndpoint.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace {
// ListGroups compares the fully decoded $filter against this exact text; any other non-empty
// filter gets a 400.
const QString kUnifiedFilter = QStringLiteral("groupTypes/any(c:c eq 'Unified')");

// An empty address becomes JSON null, as the structs' "" convention asks, rather than an empty
// string.
QJsonValue MailValue(const QString& strMail)
{
    return strMail.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(strMail);
}
} // namespace

// Each call stamps the current UTC time and two fresh UUIDs, so two error bodies differ byte for
// byte even with the same code and message.
CFakeHttpReply FakeGraphError(int nStatus, const QString& strCode, const QString& strMessage)
{
    QJsonObject inner;
    inner.insert(QStringLiteral("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    inner.insert(QStringLiteral("request-id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    inner.insert(QStringLiteral("client-request-id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    QJsonObject error;
    error.insert(QStringLiteral("code"), strCode);
    error.insert(QStringLiteral("message"), strMessage);
    error.insert(QStringLiteral("innerError"), inner);
    QJsonObject obj;
    obj.insert(QStringLiteral("error"), error);
    return CFakeHttpReply::Text(nStatus, "application/json", QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

CFakeGraph::CFakeGraph(CFakeHttpsServer& server, CFakeTokenEndpoint& tokens, const QString& strScope)
    : m_server(server)
    , m_tokens(tokens)
    , m_strScope(strScope)
{
    // Listings are fixed paths; their paging state travels only in the query, which SkipOf reads.
    m_server.AddRoute("GET", QStringLiteral("/v1.0/users"),
                      [this](const CFakeHttpRequest& request) { return ListUsers(request); });
    m_server.AddRoute("GET", QStringLiteral("/v1.0/groups"),
                      [this](const CFakeHttpRequest& request) { return ListGroups(request); });
}

void CFakeGraph::AddUser(const ST_FAKE_GRAPH_USER& user)
{
    {
        QMutexLocker lock(&m_mutex);
        m_listUsers.append(user);
    }
    // One mailbox-settings route per key: the id, plus the address as given and in lower case when
    // the user has mail. For an address that is already lower case, the last two keys are the same
    // path.
    QStringList listKeys{user.strId};
    if (!user.strMail.isEmpty())
        listKeys << user.strMail << user.strMail.toLower();
    for (const QString& strKey : listKeys) {
        m_server.AddRoute("GET", QStringLiteral("/v1.0/users/%1/mailboxSettings").arg(strKey),
                          [this, strKey](const CFakeHttpRequest& request) { return MailboxSettings(request, strKey); });
    }
}

void CFakeGraph::AddGroup(const ST_FAKE_GRAPH_GROUP& group)
{
    {
        QMutexLocker lock(&m_mutex);
        m_listGroups.append(group);
    }
    const QString strId = group.strId;
    // Members are reachable only through a route made here, so a group id that was never added has
    // no members route at all.
    m_server.AddRoute("GET", QStringLiteral("/v1.0/groups/%1/members").arg(strId),
                      [this, strId](const CFakeHttpRequest& request) { return ListMembers(request, strId); });
}

void CFakeGraph::SetPageSize(int nPageSize)
{
    QMutexLocker lock(&m_mutex);
    // Values below 1 become 1, which keeps the nSkip / m_nPageSize page index in the listings from
    // dividing by zero.
    m_nPageSize = qMax(1, nPageSize);
}

void CFakeGraph::FailListingPage(int nPage, int nStatus)
{
    QMutexLocker lock(&m_mutex);
    // Inserting the same page again replaces its status, and the entry stays in force for every
    // later request of that page.
    m_mapFailPages.insert(nPage, nStatus);
}

void CFakeGraph::SetNextLinkBase(const QString& strBase)
{
    QMutexLocker lock(&m_mutex);
    m_strNextLinkBase = strBase;
}

void CFakeGraph::SetTokenLifetime(int nRequests)
{
    QMutexLocker lock(&m_mutex);
    m_nTokenLifetime = nRequests;
}

CFakeHttpReply CFakeGraph::Authorize(const CFakeHttpRequest& request, bool& bOk)
{
    const QByteArray strAuth = request.Header("Authorization");
    const QString strToken = strAuth.startsWith("Bearer ") ? QString::fromLatin1(strAuth.mid(7)) : QString();
    // A token passes only if it is non-empty after "Bearer " and the token endpoint reports
    // exactly the scope given to the constructor. A missing header, another scheme or another
    // scope's token all get the invalid-audience 401.
    bOk = !strToken.isEmpty() && m_tokens.ScopeOfToken(strToken) == m_strScope;
    if (bOk) {
        QMutexLocker lock(&m_mutex);
        // Uses are counted per token text, only for tokens that passed the scope check and only
        // while a lifetime is set. With a lifetime of 2, the first and second requests pass, and
        // the third and every later one get the expired 401.
        if (m_nTokenLifetime <= 0 || ++m_mapTokenUses[strToken] <= m_nTokenLifetime)
            return CFakeHttpReply();
        bOk = false;
        return FakeGraphError(401, QStringLiteral("InvalidAuthenticationToken"),
                              QStringLiteral("Lifetime validation failed, the token is expired."));
    }
    return FakeGraphError(401, QStringLiteral("InvalidAuthenticationToken"),
                          QStringLiteral("Access token validation failure. Invalid audience."));
}

int CFakeGraph::SkipOf(const CFakeHttpRequest& request) const
{
    const QUrlQuery query(request.strQuery);
    // The skip token is the count of entries already served; a missing, non-numeric or negative
    // value reads as 0, the first page.
    return qMax(0, query.queryItemValue(QStringLiteral("$skiptoken")).toInt());
}

CFakeHttpReply CFakeGraph::Page(const QString& strContext, const QList<QJsonObject>& listAll, int nSkip,
                                const QString& strPathAndQuery) const
{
    QJsonArray value;
    // Example: page size 2, five entries and nSkip 2 return entries 2 and 3, and nEnd is 4. Since
    // 4 < 5, the next link ends in $skiptoken=4. An nSkip at or past the end yields an empty value
    // and no link.
    const int nEnd = qMin<int>(listAll.size(), nSkip + m_nPageSize);
    for (int i = nSkip; i < nEnd; ++i)
        value.append(listAll[i]);
    QJsonObject obj;
    obj.insert(QStringLiteral("@odata.context"), QStringLiteral("%1/v1.0/$metadata#%2").arg(m_server.BaseUrl(), strContext));
    if (nEnd < listAll.size()) {
        const QString strBase = m_strNextLinkBase.isEmpty() ? m_server.BaseUrl() : m_strNextLinkBase;
        // The filtered groups path already holds '?', so the skip token is appended with '&' there
        // and with '?' everywhere else.
        const QString strSeparator = strPathAndQuery.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
        obj.insert(QStringLiteral("@odata.nextLink"),
                   strBase + strPathAndQuery + strSeparator + QStringLiteral("$skiptoken=") + QString::number(nEnd));
    }
    obj.insert(QStringLiteral("value"), value);
    return CFakeHttpReply::Text(200, "application/json;odata.metadata=minimal;odata.streaming=true;IEEE754Compatible=false;charset=utf-8",
                                QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

CFakeHttpReply CFakeGraph::ListUsers(const CFakeHttpRequest& request)
{
    bool bOk = false;
    CFakeHttpReply denied = Authorize(request, bOk);
    if (!bOk)
        return denied;
    QMutexLocker lock(&m_mutex);
    const int nSkip = SkipOf(request);
    // The failing page is found from the offset: with page size 100, $skiptoken=200 is page 2. The
    // error is returned before any user is listed.
    const auto itFail = m_mapFailPages.constFind(nSkip / m_nPageSize);
    if (itFail != m_mapFailPages.constEnd())
        return FakeGraphError(*itFail, QStringLiteral("generalException"), QStringLiteral("General exception while processing."));
    QList<QJsonObject> listAll;
    for (const ST_FAKE_GRAPH_USER& user : m_listUsers) {
        QJsonObject obj;
        obj.insert(QStringLiteral("businessPhones"), QJsonArray());
        // A user without mail shows its id as display name and gets a made-up principal name under
        // fake.example; otherwise the display name is the part of the address before '@'.
        obj.insert(QStringLiteral("displayName"), user.strMail.isEmpty() ? user.strId : user.strMail.section(u'@', 0, 0));
        obj.insert(QStringLiteral("mail"), MailValue(user.strMail));
        obj.insert(QStringLiteral("userPrincipalName"), user.strMail.isEmpty() ? user.strId + QStringLiteral("@fake.example") : user.strMail);
        obj.insert(QStringLiteral("id"), user.strId);
        listAll.append(obj);
    }
    return Page(QStringLiteral("users"), listAll, nSkip, QStringLiteral("/v1.0/users"));
}

CFakeHttpReply CFakeGraph::ListGroups(const CFakeHttpRequest& request)
{
    bool bOk = false;
    CFakeHttpReply denied = Authorize(request, bOk);
    if (!bOk)
        return denied;
    // The filter, with '+' as a blank and percent-decoded.
    QString strQuery = request.strQuery;
    // QUrlQuery does not read '+' as a blank, so it is turned into one first. Without this, the
    // '+'-encoded filter of the next link would not match kUnifiedFilter.
    strQuery.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QString strFilter = QUrlQuery(strQuery).queryItemValue(QStringLiteral("$filter"), QUrl::FullyDecoded);
    if (!strFilter.isEmpty() && strFilter != kUnifiedFilter)
        return FakeGraphError(400, QStringLiteral("Request_UnsupportedQuery"), QStringLiteral("Unsupported Query."));
    QMutexLocker lock(&m_mutex);
    const int nSkip = SkipOf(request);
    const auto itFail = m_mapFailPages.constFind(nSkip / m_nPageSize);
    if (itFail != m_mapFailPages.constEnd())
        return FakeGraphError(*itFail, QStringLiteral("generalException"), QStringLiteral("General exception while processing."));
    QList<QJsonObject> listAll;
    for (const ST_FAKE_GRAPH_GROUP& group : m_listGroups) {
        // With the accepted filter only unified groups are listed; without a filter every group
        // is.
        if (!strFilter.isEmpty() && !group.bUnified)
            continue;
        QJsonObject obj;
        obj.insert(QStringLiteral("id"), group.strId);
        obj.insert(QStringLiteral("displayName"), group.strMail.section(u'@', 0, 0));
        obj.insert(QStringLiteral("groupTypes"), group.bUnified ? QJsonArray{QStringLiteral("Unified")} : QJsonArray());
        obj.insert(QStringLiteral("mail"), MailValue(group.strMail));
        obj.insert(QStringLiteral("mailEnabled"), true);
        obj.insert(QStringLiteral("securityEnabled"), false);
        listAll.append(obj);
    }
    // The next link repeats the filter in its '+' form, which the decoding above turns back into
    // kUnifiedFilter, so later pages keep the same filtering.
    const QString strPathAndQuery = strFilter.isEmpty()
                                        ? QStringLiteral("/v1.0/groups")
                                        : QStringLiteral("/v1.0/groups?$filter=groupTypes/any(c:c+eq+'Unified')");
    return Page(QStringLiteral("groups"), listAll, nSkip, strPathAndQuery);
}

CFakeHttpReply CFakeGraph::ListMembers(const CFakeHttpRequest& request, const QString& strGroupId)
{
    bool bOk = false;
    CFakeHttpReply denied = Authorize(request, bOk);
    if (!bOk)
        return denied;
    QMutexLocker lock(&m_mutex);
    QList<QJsonObject> listAll;
    // Members of every stored group with this id are listed in the order they were added. This
    // listing does not consult the pages set by FailListingPage.
    for (const ST_FAKE_GRAPH_GROUP& group : m_listGroups) {
        if (group.strId != strGroupId)
            continue;
        for (const ST_FAKE_GRAPH_MEMBER& member : group.listMembers) {
            QJsonObject obj;
            obj.insert(QStringLiteral("@odata.type"), member.strODataType);
            obj.insert(QStringLiteral("id"), member.strId);
            obj.insert(QStringLiteral("mail"), MailValue(member.strMail));
            listAll.append(obj);
        }
    }
    return Page(QStringLiteral("directoryObjects"), listAll, SkipOf(request),
                QStringLiteral("/v1.0/groups/%1/members").arg(strGroupId));
}

CFakeHttpReply CFakeGraph::MailboxSettings(const CFakeHttpRequest& request, const QString& strUser)
{
    bool bOk = false;
    CFakeHttpReply denied = Authorize(request, bOk);
    if (!bOk)
        return denied;
    QMutexLocker lock(&m_mutex);
    for (const ST_FAKE_GRAPH_USER& user : m_listUsers) {
        // A user matches by exact id or by address in any case; the first match in insertion order
        // answers, and its @odata.context echoes the key as it was requested.
        if (user.strId != strUser && user.strMail.compare(strUser, Qt::CaseInsensitive) != 0)
            continue;
        // A known user without a mailbox gets a different 404 code than an unknown key, so a
        // client can tell the two cases apart.
        if (!user.bHasMailbox) {
            return FakeGraphError(404, QStringLiteral("MailboxNotEnabledForRESTAPI"),
                                  QStringLiteral("The mailbox is either inactive, soft-deleted, or is hosted on-premise."));
        }
        QJsonObject obj;
        obj.insert(QStringLiteral("@odata.context"),
                   QStringLiteral("%1/v1.0/$metadata#users('%2')/mailboxSettings").arg(m_server.BaseUrl(), strUser));
        obj.insert(QStringLiteral("timeZone"), QStringLiteral("UTC"));
        obj.insert(QStringLiteral("dateFormat"), QStringLiteral("MM/dd/yyyy"));
        obj.insert(QStringLiteral("timeFormat"), QStringLiteral("hh:mm tt"));
        obj.insert(QStringLiteral("userPurpose"), QJsonObject{{QStringLiteral("value"), QStringLiteral("user")}});
        return CFakeHttpReply::Text(200, "application/json", QJsonDocument(obj).toJson(QJsonDocument::Compact));
    }
    return FakeGraphError(404, QStringLiteral("Request_ResourceNotFound"),
                          QStringLiteral("Resource '%1' does not exist or one of its queried reference-property "
                                         "objects are not present.")
                              .arg(strUser));
}
