// The credential check of the account dialog.
#include "MailboxConnection.h"
#include "O365TestPeer.h"

#include <gtest/gtest.h>

namespace {

// Each case in the table runs against the one fake tenant started here.
class CredentialCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString strError;
        // The hosted-mail suffix setting is what lets the hosted-user case be found without a
        // server field; on failure, Start's error text is streamed into the test output.
        ASSERT_TRUE(m_peer.Start(strError, QString(), QString(),
                                 {{QStringLiteral("HostedMailDomainSuffix"),
                                   QString::fromLatin1(CO365TestPeer::kHostedSuffix)}}))
            << strError.toStdString();
    }

    CO365TestPeer m_peer;
};

TEST_F(CredentialCheckTest, Table)
{
    const QString strAdmin = QString::fromLatin1(CO365TestPeer::kAdmin);
    const QString strPassword = QString::fromLatin1(CO365TestPeer::kAdminPassword);
    const QString strMissing = QStringLiteral("nobody@contoso.test");
    const QString strNoMailbox = QStringLiteral("The SMTP address has no mailbox associated with it.");
    // This is the literal address of the fake server. The server-field case passes it, so every
    // EWS request of that case must name it as the host.
    const QString strIpHost = QStringLiteral("127.0.0.1:%1").arg(m_peer.m_server.Port());
    // The wrong-tenant case uses this domain, so the token endpoint refuses it with an AADSTS90002
    // text. That case checks only the start of the text.
    m_peer.m_pTokens->AddUnknownTenant(QStringLiteral("other.test"));
    struct Case
    {
        const char* chName;
        QString strLogin;
        QString strPassword;
        QString strServer;
        QString strMailbox;
        bool bBasic;
        bool bResult;
        QString strError;          // exact, or the start when bErrorPrefix
        bool bErrorPrefix;
        int nMailboxRequests;      // GetFolder requests after the login's own
        int nTokenRequests;
    };
    // In the missing-mailbox case, the fixed message is followed by the server's own text twice,
    // joined by CR LF CR LF.
    const QList<Case> cases = {
        {"basic, no mailbox typed", strAdmin, strPassword, "", "", true, true, "", false, 0, 0},
        {"basic, server field", strAdmin, strPassword, strIpHost, QString::fromLatin1(CO365TestPeer::kUser), true,
         true, "", false, 1, 0},
        {"basic, hosted-mail suffix", strAdmin, strPassword, "", QString::fromLatin1(CO365TestPeer::kHostedUser),
         true, true, "", false, 0, 0},
        {"basic, impersonation refused but readable as the login", QString::fromLatin1(CO365TestPeer::kMember1),
         QString::fromLatin1(CO365TestPeer::kMember1Password), "", QString::fromLatin1(CO365TestPeer::kGroup), true,
         true, "", false, 2, 0},
        {"basic, mailbox missing", strAdmin, strPassword, "", strMissing, true, false,
         QStringLiteral("Login is successful.\n\t\t\t\t\t\tBut we are unable to find the mailbox (") + strMissing
             + QStringLiteral(").\n\t\t\t\t\t\tPlease make sure that this mailbox exists.\n\t\t\t\t\t\tIf this exists, "
                              "then please enter the valid email address of this mailbox in \"Email Address\" "
                              "field.\n\n")
             + strNoMailbox + QStringLiteral("\r\n\r\n") + strNoMailbox,
         false, 2, 0},
        {"basic, refused login", strAdmin, QStringLiteral("wrong"), "", QString::fromLatin1(CO365TestPeer::kUser),
         true, false, "The request failed. The remote server returned an error: (401) Unauthorized.", false, 0, 0},
        {"app-only", QString::fromLatin1(CO365TestPeer::kClientId), QString::fromLatin1(CO365TestPeer::kSecret),
         QString::fromLatin1(CO365TestPeer::kTenantId), strMissing, false, true, "", false, 0, 1},
        {"app-only, wrong tenant", QString::fromLatin1(CO365TestPeer::kClientId),
         QString::fromLatin1(CO365TestPeer::kSecret), QStringLiteral("other.test"), strMissing, false, false,
         "AADSTS90002: Tenant 'other.test' not found.", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chName);
        // The request log is cleared for each case. The token store is not cleared, so token
        // requests are counted as the difference from the number before the case.
        m_peer.m_server.ClearRequestLog();
        const qsizetype nTokensBefore = m_peer.m_pTokens->RequestBodies().size();
        CMailboxConnectionHolder handler;
        QString strError;
        EXPECT_EQ(handler->Check365Credentials(c.strLogin, c.strPassword, strError, c.strServer, c.strMailbox, c.bBasic),
                  c.bResult);
        if (c.bErrorPrefix) {
            EXPECT_TRUE(strError.startsWith(c.strError)) << strError.toStdString();
        } else {
            EXPECT_EQ(strError, c.strError);
        }
        // For the refused login, the status code must appear after the first character, inside the
        // server's sentence.
        if (c.strPassword == QLatin1String("wrong")) {
            EXPECT_GE(strError.indexOf(QStringLiteral("401")), 1);
        }
        const QList<ST_EWS_SEEN> listSeen = EwsRequestsSeen(m_peer.m_server);
        // The basic check's own login request, then the mailbox requests.
        EXPECT_EQ(listSeen.size(), c.bBasic ? 1 + c.nMailboxRequests : 0);
        for (const ST_EWS_SEEN& seen : listSeen) {
            // With no server field, requests must go to the fake server's own host and port.
            EXPECT_EQ(seen.strHost, c.strServer.isEmpty() ? m_peer.m_server.HostAndPort() : c.strServer);
            // A request may carry one anchor header or none, never more.
            EXPECT_LE(seen.nAnchorHeaders, 1);
        }
        EXPECT_EQ(m_peer.m_pTokens->RequestBodies().size() - nTokensBefore, c.nTokenRequests);
    }
}

} // namespace
