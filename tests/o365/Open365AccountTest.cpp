// The destination login against the fake Exchange server: basic and app-only,
// server field, impersonation rules, the group map, and the texts of failures.
#include "Globals.h"
#include "MailboxConnection.h"
#include "O365TestPeer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// These are QString copies of the peer's constants, built at static initialization so the table
// rows and expectations can concatenate them.
const QString kAdmin = QString::fromLatin1(CO365TestPeer::kAdmin);
const QString kAdminPassword = QString::fromLatin1(CO365TestPeer::kAdminPassword);
const QString kUser = QString::fromLatin1(CO365TestPeer::kUser);
const QString kHosted = QString::fromLatin1(CO365TestPeer::kHostedUser);
const QString kGroup = QString::fromLatin1(CO365TestPeer::kGroup);
const QString kMember1 = QString::fromLatin1(CO365TestPeer::kMember1);
const QString kMember2 = QString::fromLatin1(CO365TestPeer::kMember2);
const QString kClientId = QString::fromLatin1(CO365TestPeer::kClientId);
const QString kSecret = QString::fromLatin1(CO365TestPeer::kSecret);
const QString kTenant = QString::fromLatin1(CO365TestPeer::kTenantDomain);

// These are the exact error texts that tests compare against strError, alone or joined by
// NotFoundText.
const QString kAccessDenied = QStringLiteral("Access is denied. Check credentials and try again.");
const QString kNoMailbox = QStringLiteral("The SMTP address has no mailbox associated with it.");
const QString kImpersonateDenied =
    QStringLiteral("The account does not have permission to impersonate the requested user.");

// Builds the text expected when the login succeeds but the mailbox cannot be opened. The tabs and
// the "\r\n\r\n" must match exactly. strFirst is the error of the impersonated attempt and
// strSecond the error of the plain attempt; for a mapped group under a basic login, these are
// kImpersonateDenied followed by kAccessDenied.
QString NotFoundText(const QString& strMailbox, const QString& strFirst, const QString& strSecond)
{
    return QStringLiteral("Login is successful.\n\t\t\t\t\t\tBut we are unable to find the mailbox (") + strMailbox
           + QStringLiteral(").\n") + strFirst + QStringLiteral("\r\n\r\n") + strSecond;
}

// "operation|anchor|impersonated" of each EWS request, in order.
QStringList Signatures(const QList<ST_EWS_SEEN>& listSeen)
{
    // An empty anchor or impersonation leaves its field empty, so "GetFolder||" has neither, and
    // "GetFolder||x" impersonates x without an anchor.
    QStringList list;
    for (const ST_EWS_SEEN& seen : listSeen)
        list << seen.strOperation + QLatin1Char('|') + seen.strAnchor + QLatin1Char('|') + seen.strImpersonated;
    return list;
}

class Open365AccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The group map and gTimeout are process globals; clearing the map before and after each
        // test keeps one test's recorded member out of the next.
        gstrListGroupMapping.clear();
        gTimeout = 0;
    }
    void TearDown() override { gstrListGroupMapping.clear(); }

    void StartPeer(const QMap<QString, QString>& mapSettings = {})
    {
        // The old peer is destroyed before the new one is built, so its server, fakes and settings
        // object are gone before Start writes new ones.
        m_pPeer.reset();
        m_pPeer = std::make_unique<CO365TestPeer>();
        QString strError;
        // A failed ASSERT here returns only from StartPeer, and the calling test keeps running.
        ASSERT_TRUE(m_pPeer->Start(strError, QString(), QString(), mapSettings)) << strError.toStdString();
    }

    // Counts requests whose path starts with /v1.0/, which are the Graph calls in the log since it
    // was last cleared.
    int GraphRequests() const
    {
        int nCount = 0;
        for (const CFakeLoggedExchange& exchange : m_pPeer->m_server.RequestLog())
            nCount += exchange.request.strPath.startsWith(QStringLiteral("/v1.0/")) ? 1 : 0;
        return nCount;
    }

    std::unique_ptr<CO365TestPeer> m_pPeer;
};

// One row of LoginTable holds the arguments of Open365Account, the settings to start with, and
// every expected result: the return value and error, the EWS request signatures, and the state of
// the second (normal) EWS client.
struct LoginCase
{
    const char* chName;
    QString strLogin;
    QString strPassword;
    QString strServer;           // "$IP" = the fake as 127.0.0.1:<port>
    QString strDestination;
    bool bGetMailbox = true;
    bool bHostedSuffix = false;  // the setting names kHostedSuffix
    bool bGroupMapped = false;   // the map already holds the group -> m1
    // With bGetMailbox, this also decides whether m_mailboxInfo must be set.
    bool bResult = true;
    QString strError;
    QStringList listSignatures;
    bool bImpersonation = false;
    QString strNormalImpersonated; // the second client's impersonated user at the end
    // Only whether this is empty is checked: empty means the normal client must carry no
    // X-AnchorMailbox header.
    QString strNormalAnchor;
};

TEST_F(Open365AccountTest, LoginTable)
{
    // Rows whose login contains @ use basic authentication and begin with two GetFolder calls that
    // have neither anchor nor impersonation. App-only rows pass the tenant domain as the server
    // and impersonate the destination from their first call. In the row whose destination equals
    // kAdmin apart from case, no call carries an anchor or impersonation, so the program compares
    // destination and login without case. In the app-only mapped-group row, both later calls
    // impersonate kMember1 while anchoring on the group.
    const QList<LoginCase> cases = {
        {"basic, EWS host of the settings", kAdmin, kAdminPassword, "", kUser, true, false, false, true, "",
         {"GetFolder||", "GetFolder||", "GetFolder|" + kUser + "|" + kUser}, true, kUser, kUser},
        {"basic, server field", kAdmin, kAdminPassword, "$IP", kUser, true, false, false, true, "",
         {"GetFolder||", "GetFolder||", "GetFolder|" + kUser + "|" + kUser}, true, kUser, kUser},
        {"basic, destination is the login in another case", kAdmin, kAdminPassword, "", "ADMIN@Contoso.TEST", true,
         false, false, true, "", {"GetFolder||", "GetFolder||", "GetFolder||"}, true, "", ""},
        {"basic, hosted-mail suffix: no anchor, no impersonation", kAdmin, kAdminPassword, "", kHosted, true, true,
         false, false, NotFoundText(kHosted, kAccessDenied, kAccessDenied),
         {"GetFolder||", "GetFolder||", "GetFolder||", "GetFolder||"}, false, "", ""},
        {"basic, without the mailbox", kAdmin, kAdminPassword, "", kUser, false, false, false, true, "",
         {"GetFolder||", "GetFolder||"}, false, "", ""},
        {"basic, impersonation refused, mailbox readable as the login", kMember1,
         QString::fromLatin1(CO365TestPeer::kMember1Password), "", kGroup, true, false, false, true, "",
         {"GetFolder||", "GetFolder||", "GetFolder|" + kGroup + "|" + kGroup, "GetFolder|" + kGroup + "|"}, false,
         kGroup, kGroup},
        {"basic, mailbox missing", kAdmin, kAdminPassword, "", "nobody@contoso.test", true, false, false, false,
         NotFoundText("nobody@contoso.test", kNoMailbox, kNoMailbox),
         {"GetFolder||", "GetFolder||", "GetFolder|nobody@contoso.test|nobody@contoso.test",
          "GetFolder|nobody@contoso.test|"},
         false, "nobody@contoso.test", "nobody@contoso.test"},
        {"basic, wrong password", kAdmin, "wrong", "", kUser, true, false, false, false,
         "The request failed. The remote server returned an error: (401) Unauthorized.", {"GetFolder||", "GetFolder||"},
         false, "", ""},
        {"basic, mapped group: only the second client uses the member", kAdmin, kAdminPassword, "", kGroup, true,
         false, true, false, NotFoundText(kGroup, kImpersonateDenied, kAccessDenied),
         {"GetFolder||", "GetFolder||", "GetFolder|" + kGroup + "|" + kGroup, "GetFolder|" + kGroup + "|"}, false,
         kMember1, kGroup},
        {"app-only", kClientId, kSecret, kTenant, kUser, true, false, false, true, "",
         {"GetFolder||" + kUser, "GetFolder|" + kUser + "|" + kUser}, true, kUser, kUser},
        {"app-only, hosted-mail suffix still impersonated by the mail client", kClientId, kSecret, kTenant, kHosted,
         true, true, false, true, "", {"GetFolder||" + kHosted, "GetFolder|" + kHosted + "|" + kHosted}, true,
         kHosted, ""},
        {"app-only, without the mailbox", kClientId, kSecret, kTenant, kUser, false, false, false, true, "",
         {"GetFolder||" + kUser}, false, kUser, ""},
        {"app-only, mapped group", kClientId, kSecret, kTenant, kGroup, true, false, true, true, "",
         {"GetFolder||" + kGroup, "GetFolder|" + kGroup + "|" + kMember1, "GetFolder|" + kGroup + "|" + kMember1},
         true, kMember1, kGroup},
    };

    // Each row starts a fresh peer, so the request log and the fakes hold only that row's traffic.
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.chName);
        QMap<QString, QString> mapSettings;
        // The hosted suffix must be passed to Start because Start writes the settings.
        if (c.bHostedSuffix)
            mapSettings.insert(QStringLiteral("HostedMailDomainSuffix"), QString::fromLatin1(CO365TestPeer::kHostedSuffix));
        StartPeer(mapSettings);
        // The map is cleared for each row because a successful group login can record a member for
        // the group.
        gstrListGroupMapping.clear();
        if (c.bGroupMapped)
            gstrListGroupMapping.insert(kGroup, kMember1);
        const QString strIpHost = QStringLiteral("127.0.0.1:%1").arg(m_pPeer->m_server.Port());
        const QString strServer = c.strServer == QLatin1String("$IP") ? strIpHost : c.strServer;

        CMailboxConnectionHolder handler;
        QString strError;
        EXPECT_EQ(handler->Open365Account(c.strDestination, c.strLogin, c.strPassword, strError, strServer,
                                          c.bGetMailbox),
                  c.bResult);
        EXPECT_EQ(strError, c.strError);
        EXPECT_EQ(handler->m_bImpersonation, c.bImpersonation);
        // Mailbox info must exist only when the login succeeded and the mailbox was requested.
        EXPECT_EQ(handler->m_mailboxInfo != nullptr, c.bResult && c.bGetMailbox);
        // The destination, password and server field are stored even when the login fails;
        // SecondLoginReplacesTheFirst relies on the password being the latest one.
        EXPECT_EQ(handler->m_strDestinationMailBox, c.strDestination);
        EXPECT_EQ(handler->m_strLoginPasswordMFA, c.strPassword);
        EXPECT_EQ(handler->m_strServerMFA, strServer);

        const QList<ST_EWS_SEEN> listSeen = EwsRequestsSeen(m_pPeer->m_server);
        QStringList listSignatures = Signatures(listSeen);
        EXPECT_EQ(listSignatures, c.listSignatures);
        // Every EWS request must go to the chosen host: the IP form when "$IP" is given, and
        // otherwise the EWS host from the settings, including for app-only rows whose server field
        // holds the tenant.
        const QString strHost = c.strServer == QLatin1String("$IP") ? strIpHost : m_pPeer->m_server.HostAndPort();
        for (const ST_EWS_SEEN& seen : listSeen) {
            EXPECT_EQ(seen.strHost, strHost);
            EXPECT_LE(seen.nAnchorHeaders, 1);
            // A login containing @ must use Basic, and a client id must use Bearer.
            EXPECT_EQ(seen.strAuthScheme, c.strLogin.contains(QLatin1Char('@')) ? QStringLiteral("Basic") : QStringLiteral("Bearer"));
        }
        // The second client exists only after some rows, so its impersonated address and anchor
        // header are checked only when it exists.
        if (handler->m_clientNormalEWS) {
            EXPECT_EQ(handler->m_clientNormalEWS->Transport().ImpersonatedSmtpAddress(), c.strNormalImpersonated);
            EXPECT_EQ(handler->m_clientNormalEWS->Transport().HasHeader("X-AnchorMailbox"), !c.strNormalAnchor.isEmpty());
        }
        // The password must appear neither in the error text nor in any log file written so far.
        EXPECT_FALSE(strError.contains(c.strPassword));
        EXPECT_FALSE(AllLogText().contains(c.strPassword));
    }
}

TEST_F(Open365AccountTest, AppOnlyWrongSecretGivesTheTokenTextAndNoClient)
{
    StartPeer();
    CMailboxConnectionHolder handler;
    QString strError;
    const QString strSecret = QStringLiteral("Wr0ng+Secret");
    EXPECT_FALSE(handler->Open365Account(kUser, kClientId, strSecret, strError, kTenant, true));
    EXPECT_TRUE(strError.startsWith(QStringLiteral("AADSTS7000215: Invalid client secret provided."))) << strError.toStdString();
    // Exactly two line breaks, so the error has three lines.
    EXPECT_EQ(strError.count(QLatin1Char('\n')), 2);
    EXPECT_FALSE(strError.contains(strSecret));
    EXPECT_FALSE(AllLogText().contains(strSecret));
    EXPECT_FALSE(handler->m_client);
    EXPECT_TRUE(EwsRequestsSeen(m_pPeer->m_server).isEmpty());
}

TEST_F(Open365AccountTest, GroupMailboxOpenedThroughTheFirstMemberThatWorks)
{
    // The first open asks Graph for the members, tries m2 and then m1, and records the group with
    // m1; the member without mail is never tried.
    StartPeer();
    {
        CMailboxConnectionHolder handler;
        QString strError;
        ASSERT_TRUE(handler->Open365Account(kGroup, kClientId, kSecret, strError, kTenant, true)) << strError.toStdString();
        // Graph lists m1, m2 and a device without mail; the pairs come in the
        // reverse order, so m2 is tried first and fails (no mailbox).
        EXPECT_EQ(Signatures(EwsRequestsSeen(m_pPeer->m_server)),
                  (QStringList{"GetFolder||" + kGroup, "GetFolder|" + kGroup + "|" + kMember2,
                               "GetFolder|" + kGroup + "|" + kMember1, "GetFolder|" + kGroup + "|" + kMember1}));
        EXPECT_EQ(gstrListGroupMapping, (QMap<QString, QString>{{kGroup, kMember1}}));
        EXPECT_TRUE(handler->m_bImpersonation);
        EXPECT_GT(GraphRequests(), 0);
    }
    // Clearing the log makes GraphRequests and the signatures cover only the second open.
    m_pPeer->m_server.ClearRequestLog();
    {
        // The same group again: no Graph call, the recorded member directly.
        CMailboxConnectionHolder handler;
        QString strError;
        // The upper-case group still finds the map entry, so the lookup ignores case. One member
        // call anchors on the stored spelling and the last on the spelling given.
        ASSERT_TRUE(handler->Open365Account(kGroup.toUpper(), kClientId, kSecret, strError, kTenant, true))
            << strError.toStdString();
        EXPECT_EQ(GraphRequests(), 0);
        EXPECT_EQ(Signatures(EwsRequestsSeen(m_pPeer->m_server)),
                  (QStringList{"GetFolder||" + kGroup.toUpper(), "GetFolder|" + kGroup + "|" + kMember1,
                               "GetFolder|" + kGroup.toUpper() + "|" + kMember1}));
    }
}

TEST_F(Open365AccountTest, GroupWithoutAWorkingMemberFallsBackToThePlainClient)
{
    // staff has no member in Exchange and only m2 in Graph. The program tries m2, then
    // impersonates staff itself, then tries once without impersonation. All of these fail, and
    // nothing is recorded in the map.
    StartPeer();
    const QString strStaff = QStringLiteral("staff@contoso.test");
    m_pPeer->m_pExchange->AddGroupMailbox(strStaff, {});
    m_pPeer->m_pGraph->AddGroup({QStringLiteral("gid-staff"), strStaff, true, {{QStringLiteral("mid-2"), kMember2}}});
    CMailboxConnectionHolder handler;
    QString strError;
    EXPECT_FALSE(handler->Open365Account(strStaff, kClientId, kSecret, strError, kTenant, true));
    EXPECT_EQ(strError, NotFoundText(strStaff, kImpersonateDenied, kAccessDenied));
    EXPECT_EQ(Signatures(EwsRequestsSeen(m_pPeer->m_server)),
              (QStringList{"GetFolder||" + strStaff, "GetFolder|" + strStaff + "|" + kMember2,
                           "GetFolder|" + strStaff + "|" + strStaff, "GetFolder|" + strStaff + "|"}));
    EXPECT_TRUE(gstrListGroupMapping.isEmpty());
}

TEST_F(Open365AccountTest, ProbeFailureOtherThanARefusalSkipsTheGroupPath)
{
    // The first EWS reply is a 503, which is not a refusal, so the login succeeds without any
    // Graph lookup or recorded member.
    StartPeer();
    CFakeHttpReply busy = CFakeHttpReply::Text(503, "text/plain", "Service Unavailable");
    m_pPeer->m_server.InjectReply(QString::fromLatin1(CFakeExchange::EwsPath), busy, 1);
    CMailboxConnectionHolder handler;
    QString strError;
    EXPECT_TRUE(handler->Open365Account(kUser, kClientId, kSecret, strError, kTenant, true)) << strError.toStdString();
    EXPECT_EQ(GraphRequests(), 0);
    EXPECT_TRUE(gstrListGroupMapping.isEmpty());
    EXPECT_TRUE(handler->m_bImpersonation);
}

TEST_F(Open365AccountTest, BasicLoginProbesWithinTheChosenTimeOut)
{
    // Every answer comes late, as a SOAP fault that the login probe of the
    // mail-service client would take as "the server accepts the login": the
    // chosen second is over long before, so the login fails by its time-out.
    StartPeer();
    // A time-out of 1000 is set against replies delayed by 4000 ms, so every probe times out
    // before any fault arrives.
    gTimeout = 1000;
    CFakeHttpReply late = CFakeHttpReply::Text(
        500, "text/xml; charset=utf-8",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Server</faultcode><faultstring>Late.</faultstring></s:Fault></s:Body></s:Envelope>");
    late.nDelayMs = 4000;
    m_pPeer->m_server.InjectReply(QString::fromLatin1(CFakeExchange::EwsPath), late, 10);
    CMailboxConnectionHolder handler;
    QString strError;
    // bGetMailbox is false, so only the login probe is sent.
    EXPECT_FALSE(handler->Open365Account(kUser, kAdmin, kAdminPassword, strError, m_pPeer->m_server.HostAndPort(), false));
    EXPECT_EQ(strError, QStringLiteral("The request failed. The operation has timed out."));
    EXPECT_FALSE(handler->m_client);
}

TEST_F(Open365AccountTest, StaleMemberFailsTheLoginAndStaysInTheMap)
{
    // The recorded m2 has no mailbox, so the login fails with that text alone. The stale entry
    // stays in the map, and Graph is not asked again.
    StartPeer();
    gstrListGroupMapping.insert(kGroup, kMember2);
    CMailboxConnectionHolder handler;
    QString strError;
    EXPECT_FALSE(handler->Open365Account(kGroup, kClientId, kSecret, strError, kTenant, true));
    EXPECT_EQ(strError, kNoMailbox);
    EXPECT_EQ(gstrListGroupMapping.value(kGroup), kMember2);
    EXPECT_EQ(GraphRequests(), 0);
}

TEST_F(Open365AccountTest, FailuresAndTokenStepsAreLogged)
{
    // The missing mailbox must be logged with the "Exception: " prefix.
    StartPeer();
    const QString strMissing = QStringLiteral("logged-missing@contoso.test");
    {
        CMailboxConnectionHolder handler;
        QString strError;
        EXPECT_FALSE(handler->Open365Account(strMissing, kAdmin, kAdminPassword, strError, QString(), true));
    }
    EXPECT_TRUE(InfoLogText(QStringLiteral("ConnectionError")).contains(QStringLiteral("Exception: ") + kNoMailbox));
    {
        CMailboxConnectionHolder handler;
        QString strError;
        ASSERT_TRUE(handler->Open365Account(kUser, kClientId, kSecret, strError, kTenant, true));
    }
    const QString strTokenLog = InfoLogText(QStringLiteral("AccessToken"));
    // lastIndexOf picks the latest lines in a log shared by the whole process; the token steps
    // must appear in the order request, wait, retrieved.
    const qsizetype nRequest = strTokenLog.lastIndexOf(QStringLiteral("Request ExecuteAsync to get access token"));
    const qsizetype nWait = strTokenLog.lastIndexOf(QStringLiteral("Wait ExecuteAsync to get access token"));
    const qsizetype nDone = strTokenLog.lastIndexOf(QStringLiteral("Access token retrieved."));
    EXPECT_GE(nRequest, 0);
    EXPECT_LT(nRequest, nWait);
    EXPECT_LT(nWait, nDone);
    const QString strLogs = AllLogText();
    EXPECT_FALSE(strLogs.contains(kSecret));
    EXPECT_FALSE(strLogs.contains(kAdminPassword));
    // No issued token, secret or password may appear in any log.
    for (const ST_FAKE_ISSUED_TOKEN& issued : m_pPeer->m_pTokens->IssuedTokens())
        EXPECT_FALSE(strLogs.contains(issued.strToken));
}

TEST_F(Open365AccountTest, ServerFieldMustBeAHost)
{
    // Each server string holds a path, a user part, a space or a fragment; each is refused with
    // the host-name text before any request, so the request log stays empty.
    StartPeer();
    for (const QString& strServer : {QStringLiteral("evil.example/x?"), QStringLiteral("user@evil.example"),
                                     QStringLiteral("a b"), QStringLiteral("host#frag")}) {
        CMailboxConnectionHolder handler;
        QString strError;
        EXPECT_FALSE(handler->Open365Account(kUser, kAdmin, kAdminPassword, strError, strServer, true));
        EXPECT_EQ(strError, QStringLiteral("The server name \"%1\" is not a valid host name.").arg(strServer));
    }
    EXPECT_TRUE(m_pPeer->m_server.RequestLog().isEmpty());
}

TEST_F(Open365AccountTest, SecondLoginReplacesTheFirst)
{
    // A failed second login clears the first login's client, mailbox info and impersonation flag,
    // but stores the new password.
    StartPeer();
    CMailboxConnectionHolder handler;
    QString strError;
    ASSERT_TRUE(handler->Open365Account(kUser, kAdmin, kAdminPassword, strError, QString(), true));
    EXPECT_TRUE(handler->m_bImpersonation);
    EXPECT_FALSE(handler->Open365Account(kUser, kAdmin, QStringLiteral("changed"), strError, QString(), true));
    EXPECT_FALSE(handler->m_client);
    EXPECT_FALSE(handler->m_mailboxInfo);
    EXPECT_FALSE(handler->m_bImpersonation);
    EXPECT_EQ(handler->m_strLoginPasswordMFA, QStringLiteral("changed"));
}

} // namespace
