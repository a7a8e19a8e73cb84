// The Graph directory operations of the connection object against the fake
// Graph: users with the mailbox filter, unified groups, member pairs.
#include "MailboxConnection.h"
#include "O365TestPeer.h"

#include <gtest/gtest.h>

namespace {

// Fixture for the Graph directory tests: each test starts the fake peer, runs one listing through
// a fresh connection holder, then checks both result lists and the request targets the fake server
// logged.
class GraphDirectoryTest : public ::testing::Test
{
protected:
    // ASSERT stops the test with the peer's own error text, so no test body runs against a peer
    // that failed to start.
    void SetUp() override
    {
        QString strError;
        ASSERT_TRUE(m_peer.Start(strError)) << strError.toStdString();
    }

    // Both lists are cleared first, so each call's results stand alone. An empty strSecret sends
    // the peer's own secret; any other value is sent in its place, which the token-error test
    // relies on.
    void List(bool bFetchMembers, bool bUsers, const QString& strGroupToFind, const QString& strSecret = QString())
    {
        m_listFirst.clear();
        m_listSecond.clear();
        CMailboxConnectionHolder handler;
        handler->GetAllGroupsAndMembers(QString::fromLatin1(CO365TestPeer::kClientId),
                                        strSecret.isEmpty() ? QString::fromLatin1(CO365TestPeer::kSecret) : strSecret,
                                        QString::fromLatin1(CO365TestPeer::kTenantDomain), m_listFirst, m_listSecond,
                                        bFetchMembers, bUsers, strGroupToFind);
    }

    // Request targets (path plus query) in the order they were logged, used to count listing pages
    // and mailbox lookups.
    QStringList Paths() const
    {
        QStringList list;
        for (const CFakeLoggedExchange& exchange : m_peer.m_server.RequestLog())
            list << QString::fromUtf8(exchange.request.strTarget);
        return list;
    }

    CO365TestPeer m_peer;
    QList<QString> m_listFirst;
    QList<QString> m_listSecond;
};

TEST_F(GraphDirectoryTest, UsersOverThreePagesWithTheMailboxFilter)
{
    // Four users from the peer plus: one without mail, one with the text
    // "null", one with a mail address but no mailbox, one in mixed case.
    m_peer.m_pGraph->AddUser({QStringLiteral("id-x"), QString(), true});
    m_peer.m_pGraph->AddUser({QStringLiteral("id-y"), QStringLiteral("null"), true});
    m_peer.m_pGraph->AddUser({QStringLiteral("id-z"), QStringLiteral("nobox@contoso.test"), false});
    m_peer.m_pGraph->AddUser({QStringLiteral("id-w"), QStringLiteral("Mixed.Case@Contoso.test"), true});
    // Eight users with three per page make pages of 3, 3 and 2, so the listing takes three
    // requests: one plain and two with a skiptoken.
    m_peer.m_pGraph->SetPageSize(3);
    List(false, true, QString());
    EXPECT_EQ(m_listFirst, (QList<QString>{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test"),
                            QStringLiteral("m1@contoso.test"), QStringLiteral("m2@contoso.test"),
                            QStringLiteral("mixed.case@contoso.test")}));
    EXPECT_TRUE(m_listSecond.isEmpty());
    const QStringList listPaths = Paths();
    EXPECT_EQ(listPaths.count(QStringLiteral("/v1.0/users")) + listPaths.filter(QStringLiteral("/v1.0/users?$skiptoken=")).size(), 3);
    // Six lookups: the six users with a usable address each get one, while id-x (no mail) and id-y
    // ("null") get none; only id-z's lookup rules it out.
    EXPECT_EQ(listPaths.filter(QStringLiteral("/mailboxSettings")).size(), 6);
    // The '@' is percent-encoded as %40 in the lookup path.
    EXPECT_TRUE(listPaths.contains(QStringLiteral("/v1.0/users/nobox%40contoso.test/mailboxSettings")));
}

TEST_F(GraphDirectoryTest, AFailingPageKeepsTheEarlierPages)
{
    m_peer.m_pGraph->SetPageSize(2);
    // Failing page 1 here is the second listing request, since the two users of the first page are
    // still returned and nothing after the failure is added.
    m_peer.m_pGraph->FailListingPage(1, 500);
    List(false, true, QString());
    EXPECT_EQ(m_listFirst, (QList<QString>{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test")}));
}

TEST_F(GraphDirectoryTest, UnifiedGroupsOnly)
{
    // Not unified (third field false), so it must be left out; the added unified group comes back
    // in lower case after the peer's own group.
    m_peer.m_pGraph->AddGroup({QStringLiteral("gid-sec"), QStringLiteral("security@contoso.test"), false, {}});
    m_peer.m_pGraph->AddGroup({QStringLiteral("gid-2"), QStringLiteral("Sales@Contoso.test"), true, {}});
    List(false, false, QString());
    EXPECT_EQ(m_listFirst, (QList<QString>{QStringLiteral("team@contoso.test"), QStringLiteral("sales@contoso.test")}));
    // Groups get no mailbox filter.
    EXPECT_TRUE(Paths().filter(QStringLiteral("mailboxSettings")).isEmpty());
}

TEST_F(GraphDirectoryTest, MemberPairsOfTheWantedGroupFromTheFirstPageInReverseOrder)
{
    // This extra group has a member, but only the named group's members may be returned.
    m_peer.m_pGraph->AddGroup({QStringLiteral("gid-2"), QStringLiteral("sales@contoso.test"), true,
                               {{QStringLiteral("s1"), QStringLiteral("S1@Contoso.test")}}});
    List(true, false, QStringLiteral("TEAM@contoso.test"));
    EXPECT_EQ(m_listFirst, (QList<QString>{QStringLiteral("team@contoso.test"), QStringLiteral("team@contoso.test")}));
    EXPECT_EQ(m_listSecond, (QList<QString>{QStringLiteral("m2@contoso.test"), QStringLiteral("m1@contoso.test")}));

    // All groups when none is named; only the first members page is read.
    m_peer.m_pGraph->SetPageSize(1);
    List(true, false, QString());
    EXPECT_EQ(m_listFirst, (QList<QString>{QStringLiteral("team@contoso.test"), QStringLiteral("sales@contoso.test")}));
    EXPECT_EQ(m_listSecond, (QList<QString>{QStringLiteral("m1@contoso.test"), QStringLiteral("s1@contoso.test")}));
}

TEST_F(GraphDirectoryTest, TokenErrorListsNothingAndAsksGraphNothing)
{
    // The token request fails, so no Graph URL is asked and nothing is listed.
    List(false, true, QString(), QStringLiteral("wrong-secret"));
    EXPECT_TRUE(m_listFirst.isEmpty());
    EXPECT_TRUE(Paths().filter(QStringLiteral("/v1.0/")).isEmpty());
    // The refused secret must not reach any log.
    EXPECT_FALSE(AllLogText().contains(QStringLiteral("wrong-secret")));
}

TEST_F(GraphDirectoryTest, NextLinkToAnotherHostIsNotFollowed)
{
    m_peer.m_pGraph->SetPageSize(2);
    // The next link points at the local test server, not the Graph endpoint, so only the first
    // page of two users is returned.
    m_peer.m_pGraph->SetNextLinkBase(m_peer.m_server.BaseUrl()); // localhost, not the Graph endpoint
    List(false, true, QString());
    EXPECT_EQ(m_listFirst, (QList<QString>{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test")}));
    EXPECT_TRUE(Paths().filter(QStringLiteral("$skiptoken")).isEmpty());
}

} // namespace
