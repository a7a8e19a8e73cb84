// The namespaces of an account: the NAMESPACE answer read, and which folders
// are the user's own.
#include "ImapNamespaces.h"
#include "ImapTestHelpers.h"
#include "ScriptedImapServer.h"

#include <gtest/gtest.h>

// IsPersonal checks a folder id against every prefix in all three lists, and the longest prefix
// that matches decides. A name equal to a prefix without its trailing delimiter also counts as a
// match, as "INBOX" and "shared" show. A name that matches no prefix counts as personal, as
// "Elsewhere" shows. With no namespaces at all, every id counts as personal.
TEST(ImapNamespaces, TheLongestMatchingPrefixDecides)
{
    const CImapNamespaces inboxPrefix{{{"INBOX.", "."}}, {{"shared.", "."}}, {{"Public.", "."}}};
    // The empty personal prefix matches every name, so the other prefixes decide only by being
    // longer. "#users/kim/Team" matches "" (0 characters) and "#users/" (7), so 7 wins and the id
    // is not personal. "#usersX" lacks the "/", so only "" matches and it stays personal.
    const CImapNamespaces topLevel{{{"", "/"}}, {{"#users/", "/"}}, {{"#public/", "/"}}};
    const struct
    {
        const CImapNamespaces& namespaces;
        const char* pszId;
        bool bPersonal;
    } kCases[] = {
        {inboxPrefix, "INBOX", true},          {inboxPrefix, "INBOX.Work", true},
        {inboxPrefix, "shared", false},        {inboxPrefix, "shared.kim.Team", false},
        {inboxPrefix, "Public.News", false},   {inboxPrefix, "Elsewhere", true},
        {topLevel, "Work", true},              {topLevel, "#users", false},
        {topLevel, "#users/kim/Team", false},  {topLevel, "#public/News", false},
        {topLevel, "#usersX", true},           {CImapNamespaces(), "#users/kim", true},
    };
    // Streaming the id names the failing case in the test output.
    for (const auto& c : kCases)
        EXPECT_EQ(c.namespaces.IsPersonal(c.pszId), c.bPersonal) << c.pszId;
}

// The test runs twice: once against a server that answers NAMESPACE, and once against one that
// rejects it with BAD. The BAD reply must give an empty result rather than an error, and the
// session must stay open.
TEST(ImapNamespaces, TheAnswerIsReadAndAServerWithoutItHasNone)
{
    for (const bool bKnows : {true, false})
    {
        SCOPED_TRACE(bKnows);
        CScriptedImapServer server([bKnows](CScriptedConnection& connection, int) {
            ST_SCRIPTED_MAILBOX mailbox;
            // The hook answers only NAMESPACE and returns false for every other command.
            mailbox.fnHook = [bKnows](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                if (command.baName != "NAMESPACE")
                    return false;
                if (!bKnows)
                    return c.Send(command.baTag + " BAD Unknown command\r\n");
                // One personal namespace, two other-users namespaces, and NIL for the shared list,
                // followed by the tagged OK.
                return c.Send("* NAMESPACE ((\"INBOX.\" \".\")) ((\"Other Users.\" \".\") (\"user.\" \".\")) NIL\r\n" +
                              command.baTag + " OK done\r\n");
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        QString strError;
        std::unique_ptr<CImapClient> pClient = ConnectPlain(server.Port(), "u", "p", strError);
        ASSERT_TRUE(pClient) << strError.toStdString();
        CImapNamespaces namespaces;
        // This must succeed in both runs, including when the server replied BAD.
        ASSERT_TRUE(pClient->GetNamespaces(namespaces, strError)) << strError.toStdString();
        EXPECT_TRUE(pClient->IsLoggedIn());
        if (!bKnows)
        {
            EXPECT_TRUE(namespaces.IsEmpty());
            continue;
        }
        ASSERT_EQ(namespaces.m_listPersonal.size(), 1);
        EXPECT_EQ(namespaces.m_listPersonal.at(0).m_strPrefix, "INBOX.");
        EXPECT_EQ(namespaces.m_listPersonal.at(0).m_strDelimiter, ".");
        ASSERT_EQ(namespaces.m_listOtherUsers.size(), 2);
        EXPECT_EQ(namespaces.m_listOtherUsers.at(1).m_strPrefix, "user.");
        EXPECT_TRUE(namespaces.m_listShared.isEmpty());
        // Both other-users entries are used, not just the first: "user.kim" matches only the
        // second prefix.
        EXPECT_FALSE(namespaces.IsPersonal("Other Users.kim.Team"));
        EXPECT_FALSE(namespaces.IsPersonal("user.kim"));
    }
}
