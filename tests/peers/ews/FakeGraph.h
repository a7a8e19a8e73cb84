#pragma once
// Microsoft Graph v1.0 on the fake HTTPS server: the users list, the unified
// groups list (the groupTypes filter), the members of a group and each user's
// mailbox settings, with paging through "@odata.nextLink". Only tokens that
// the fake token endpoint issued for the Graph scope are accepted. Answers
// follow the shapes of the published samples.
#include "FakeHttpsServer.h"

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QStringList>

class CFakeTokenEndpoint;

struct ST_FAKE_GRAPH_USER
{
    QString strId;
    QString strMail;       // "" = JSON null
    bool bHasMailbox = true;
};

struct ST_FAKE_GRAPH_MEMBER
{
    QString strId;
    QString strMail;       // "" = JSON null (a device or a user without mail)
    QString strODataType = QStringLiteral("#microsoft.graph.user");
};

struct ST_FAKE_GRAPH_GROUP
{
    QString strId;
    QString strMail;
    bool bUnified = true;
    QList<ST_FAKE_GRAPH_MEMBER> listMembers;
};

class CFakeGraph
{
public:
    // strScope: the scope a token must have been issued for
    // (the Graph endpoint + "/.default").
    CFakeGraph(CFakeHttpsServer& server, CFakeTokenEndpoint& tokens, const QString& strScope);

    void AddUser(const ST_FAKE_GRAPH_USER& user);
    void AddGroup(const ST_FAKE_GRAPH_GROUP& group);
    // Entries per page of every listing (users, groups, members).
    void SetPageSize(int nPageSize);
    // The n-th page (0-based) of the users or groups listing answers this
    // status with a Graph error body instead.
    void FailListingPage(int nPage, int nStatus);
    // Next-page links start with this text instead of the server's own
    // address (a test of where the client follows links).
    void SetNextLinkBase(const QString& strBase);
    // Each token is refused as expired (401) once it has served this many
    // Graph requests; 0, the default, lets tokens live for ever.
    void SetTokenLifetime(int nRequests);

private:
    CFakeHttpReply Authorize(const CFakeHttpRequest& request, bool& bOk);
    CFakeHttpReply ListUsers(const CFakeHttpRequest& request);
    CFakeHttpReply ListGroups(const CFakeHttpRequest& request);
    CFakeHttpReply ListMembers(const CFakeHttpRequest& request, const QString& strGroupId);
    CFakeHttpReply MailboxSettings(const CFakeHttpRequest& request, const QString& strUser);
    // One page of a listing: "value" from nSkip on, a next link when more follow.
    CFakeHttpReply Page(const QString& strContext, const QList<QJsonObject>& listAll, int nSkip,
                        const QString& strPathAndQuery) const;
    int SkipOf(const CFakeHttpRequest& request) const;

    CFakeHttpsServer& m_server;
    CFakeTokenEndpoint& m_tokens;
    QString m_strScope;
    mutable QMutex m_mutex;
    QList<ST_FAKE_GRAPH_USER> m_listUsers;
    QList<ST_FAKE_GRAPH_GROUP> m_listGroups;
    int m_nPageSize = 100;
    QMap<int, int> m_mapFailPages;
    QString m_strNextLinkBase;
    int m_nTokenLifetime = 0;
    QMap<QString, int> m_mapTokenUses;
};

// Graph's error body: {"error":{"code","message","innerError":{...}}}.
CFakeHttpReply FakeGraphError(int nStatus, const QString& strCode, const QString& strMessage);
