/*
 * Starts a local HTTPS server with test certificates and puts a fake Exchange service on it,
 * holding four mailboxes, two logins and an app token. It also hands out EWS clients logged in as
 * the admin. SetUp must run first, since AdminClient, UserClient and UserFolderId all use the fake
 * service it builds. UserClient adds kUser's anchor header and impersonation on top of an admin
 * client.
 */
#pragma once
// A fake Exchange server with a small organisation, and clients pointed at it.
#include "AppSettings.h"
#include "FakeExchange.h"
#include "FakeHttpsServer.h"
#include "IEWSClient.h"
#include "TestCertificates.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

inline const QString kAdmin = QStringLiteral("admin@contoso.test");
// The password contains characters that are special in XML.
inline const QString kAdminPassword = QStringLiteral("Adm1n&<pass>");
inline const QString kUser = QStringLiteral("user@contoso.test");
inline const QString kOther = QStringLiteral("other@contoso.test");
inline const QString kGroup = QStringLiteral("team@contoso.test");
inline const QString kAppToken = QStringLiteral("app-token-1");

class EwsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const CTestCertificates& certs = TestCertificates();
        ASSERT_TRUE(certs.bOk) << certs.strError.toStdString();
        // The test CA file is put into settings scoped to the test, and those settings are then
        // applied to TLS.
        m_pSettings = std::make_unique<CScopedSettings>(QMap<QString, QString>{{"ExtraCaFile", certs.strCaFile}});
        QString strError;
        ASSERT_TRUE(ApplyTlsSettings(strError)) << strError.toStdString();
        ASSERT_TRUE(m_server.Start(certs.strServerCert, certs.strServerKey, strError)) << strError.toStdString();
        m_pExchange = std::make_unique<CFakeExchange>(m_server);
        m_pExchange->AddMailbox(kAdmin);
        m_pExchange->AddMailbox(kUser);
        m_pExchange->AddMailbox(kOther, false);
        // kUser is listed as a member of the group, which GroupMailboxOpenedThroughAMember relies
        // on.
        m_pExchange->AddGroupMailbox(kGroup, {kUser});
        // The admin login is added with true and the user login with false; the tests expect only
        // the admin to be able to impersonate.
        m_pExchange->AddLogin(kAdmin, kAdminPassword, true);
        m_pExchange->AddLogin(kUser, QStringLiteral("user-pass"), false);
        m_pExchange->AddAppToken(kAppToken, true);
    }

    std::unique_ptr<IEWSClient> AdminClient()
    {
        QString strError;
        auto pClient = EWSClient::GetEWSClient(m_pExchange->EwsUrl(), NetworkCredential{kAdmin, kAdminPassword, {}}, 0,
                                               strError);
        // EXPECT rather than ASSERT, so a failed login is recorded and null is returned, leaving
        // the caller's own ASSERT to stop the test.
        EXPECT_TRUE(pClient) << strError.toStdString();
        return pClient;
    }

    // Admin client acting in kUser's mailbox.
    std::unique_ptr<IEWSClient> UserClient()
    {
        auto pClient = AdminClient();
        // A null client is passed on unchanged.
        if (pClient) {
            pClient->AddHeader(QStringLiteral("X-AnchorMailbox"), kUser);
            pClient->ImpersonateUser(kUser);
        }
        return pClient;
    }

    QString UserFolderId(const char* pszName) const
    {
        return m_pExchange->DistinguishedFolderId(kUser, QString::fromLatin1(pszName));
    }

    // Members are destroyed in reverse order: m_pExchange, built from m_server in SetUp, goes
    // before the server, and the scoped settings go last.
    std::unique_ptr<CScopedSettings> m_pSettings;
    CFakeHttpsServer m_server;
    std::unique_ptr<CFakeExchange> m_pExchange;
};
