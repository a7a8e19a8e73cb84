// Every connection of the destination side refuses a server whose
// certificate chain or host name does not check out.
#include "MailboxConnection.h"
#include "O365TestPeer.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

namespace {

// Runs each client path against a peer whose certificate must be refused, with a fresh peer and
// connection per case so one case's state cannot carry into the next.
TEST(O365TlsTest, UntrustedOrWrongHostCertificatesFailLoginTokenAndGraph)
{
    const CTestCertificates& certs = TestCertificates();
    ASSERT_TRUE(certs.bOk) << certs.strError.toStdString();
    // Each case pairs a certificate and key with a label that SCOPED_TRACE attaches to any failure
    // inside the loop.
    const struct
    {
        const char* chName;
        QString strCert;
        QString strKey;
    } cases[] = {
        {"untrusted CA", certs.strUntrustedServerCert, certs.strUntrustedServerKey},
        {"wrong host name", certs.strWrongHostCert, certs.strWrongHostKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        CO365TestPeer peer;
        QString strError;
        // The peer itself must start, or a failed login would prove nothing about certificate
        // checking.
        ASSERT_TRUE(peer.Start(strError, c.strCert, c.strKey)) << strError.toStdString();

        CMailboxConnectionHolder handler;
        QString strLoginError;
        // Login must fail and say why; a failure with no error text would hide the reason.
        EXPECT_FALSE(handler->Open365Account(QString::fromLatin1(CO365TestPeer::kUser),
                                             QString::fromLatin1(CO365TestPeer::kAdmin),
                                             QString::fromLatin1(CO365TestPeer::kAdminPassword), strLoginError,
                                             QString(), true));
        EXPECT_FALSE(strLoginError.isEmpty());

        QString strTokenError;
        // A refused token request shows as an empty token together with an error text.
        EXPECT_TRUE(handler
                        ->GetTokenClientIdSecret(QString::fromLatin1(CO365TestPeer::kClientId),
                                                 QString::fromLatin1(CO365TestPeer::kSecret),
                                                 QString::fromLatin1(CO365TestPeer::kTenantDomain), strTokenError)
                        .isEmpty());
        EXPECT_FALSE(strTokenError.isEmpty());

        QList<QString> listUsers;
        QList<QString> listMembers;
        // This call reports no error text, so the empty user list is the only sign that it failed.
        handler->GetAllGroupsAndMembers(QString::fromLatin1(CO365TestPeer::kClientId),
                                        QString::fromLatin1(CO365TestPeer::kSecret),
                                        QString::fromLatin1(CO365TestPeer::kTenantDomain), listUsers, listMembers, false,
                                        true, QString());
        EXPECT_TRUE(listUsers.isEmpty());

        // Nothing reached a handler: the TLS handshake failed first.
        EXPECT_TRUE(peer.m_server.RequestLog().isEmpty());
    }
}

} // namespace
