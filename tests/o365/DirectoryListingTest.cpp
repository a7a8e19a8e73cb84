// The directory listing of the account dialog: each road of the two login
// modes against the fake tenant, a stand-in PowerShell and a stand-in
// directory helper.
#include "Globals.h"
#include "MailboxConnection.h"
#include "O365TestPeer.h"
#include "StandInPrograms.h"
#include "TestCertificates.h"

#include <QFile>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

namespace {

const QString kClientId = QString::fromLatin1(CO365TestPeer::kClientId);
const QString kSecret = QString::fromLatin1(CO365TestPeer::kSecret);
const QString kTenant = QString::fromLatin1(CO365TestPeer::kTenantDomain);
const QString kAdmin = QString::fromLatin1(CO365TestPeer::kAdmin);
const QString kAdminPassword = QString::fromLatin1(CO365TestPeer::kAdminPassword);
// What an EWS mailbox listing that met a cut answer says beside its list.
const QString kEwsListCutNote = QStringLiteral(
    "The mailbox list of the server is incomplete: the server answers at most 100 names a look-up; the rest were "
    "asked for by the characters addresses usually hold and those its answers showed, so an address with any other "
    "character may be missing.");

class DirectoryListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made once per test program, under the real temporary folder.
        const QString strDataFolder = TestDataFolder();
        ASSERT_TRUE(TestCertificates().bOk);
        m_pTmpDir = std::make_unique<CScopedEnvironment>("TMPDIR", QFile::encodeName(m_temp.Path()));
        QString strError;
        ASSERT_TRUE(m_peer.Start(strError, QString(), QString(),
                                 {{QStringLiteral("PowerShellPath"), m_powerShell.ProgramPath()},
                                  {QStringLiteral("DirectoryHelperPath"), m_helper.ProgramPath()},
                                  {QStringLiteral("DataFolder"), strDataFolder}}))
            << strError.toStdString();
        gTimeout = 1234;
    }

    void TearDown() override
    {
        // Nothing stays behind: no script, no result file, no request file.
        EXPECT_EQ(FilesIn(m_temp.Path()), QStringList());
        EXPECT_FALSE(QFile::exists(TestDataFolder() + QStringLiteral("TorvidCreateMB.txt")));
        const QString strLogs = AllLogText();
        EXPECT_FALSE(strLogs.contains(kSecret));
        EXPECT_FALSE(strLogs.contains(kAdminPassword));
        for (const ST_FAKE_ISSUED_TOKEN& token : m_peer.m_pTokens->IssuedTokens())
            EXPECT_FALSE(strLogs.contains(token.strToken));
    }

    bool List(const QString& strLogin, const QString& strPassword, const QString& strServer, bool bGroup,
              const QString& strMailboxId = QString())
    {
        m_list.clear();
        m_strError = QStringLiteral("as passed");
        CMailboxConnectionHolder handler;
        return handler->GetAllOffice365Users(strLogin, strPassword, m_strError, m_list, strServer,
                                             strMailboxId.isEmpty() ? strLogin : strMailboxId, bGroup);
    }

    QStringList IssuedScopes() const
    {
        QStringList list;
        for (const ST_FAKE_ISSUED_TOKEN& token : m_peer.m_pTokens->IssuedTokens())
            list << token.strScope;
        return list;
    }

    int EwsRequests() const { return int(EwsRequestsSeen(m_peer.m_server).size()); }

    CTempFolder m_temp;
    CStandInProgram m_powerShell{CStandInProgram::PowerShell};
    CStandInProgram m_helper{CStandInProgram::Helper};
    CO365TestPeer m_peer;
    std::unique_ptr<CScopedEnvironment> m_pTmpDir;
    QList<QString> m_list;
    QString m_strError;
};

TEST_F(DirectoryListingTest, AppOnlyGraphFindsUsersOrGroups)
{
    m_peer.m_pGraph->AddUser({QStringLiteral("id-x"), QStringLiteral("No.Box@Contoso.test"), false});
    m_peer.m_pGraph->AddUser({QStringLiteral("id-y"), QStringLiteral("Upper@Contoso.test"), true});
    EXPECT_TRUE(List(kClientId, kSecret, kTenant, false));
    EXPECT_EQ(m_list, (QList<QString>{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test"),
                       QStringLiteral("m1@contoso.test"), QStringLiteral("m2@contoso.test"),
                       QStringLiteral("upper@contoso.test")}));
    EXPECT_TRUE(List(kClientId, kSecret, kTenant, true));
    EXPECT_EQ(m_list, QList<QString>{QStringLiteral("team@contoso.test")});
    EXPECT_EQ(m_strError, QStringLiteral("as passed"));
    // Graph tokens only: no Exchange token, no PowerShell, no helper.
    EXPECT_FALSE(IssuedScopes().contains(m_peer.EwsScope()));
    EXPECT_EQ(m_powerShell.Runs(), 0);
    EXPECT_EQ(m_helper.Runs(), 0);
}

TEST_F(DirectoryListingTest, AppOnlyFallsBackToPowerShellWithTheExchangeToken)
{
    m_peer.m_pGraph->FailListingPage(0, 503);
    m_powerShell.Put(QStringLiteral("result.bin"), "\r\nPrimarySmtpAddress\r\n------------------\r\nUser1@Contoso.test  \r\n");
    const struct
    {
        QString strLogin;
        bool bGroup;
        const char* chListing;
    } cases[] = {
        {kClientId, false, "Get-Mailbox -ResultSize Unlimited"},
        {kClientId, true, "Get-UnifiedGroup -ResultSize Unlimited"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(List(c.strLogin, kSecret, kTenant, c.bGroup));
        EXPECT_EQ(m_list, QList<QString>{QStringLiteral("User1@Contoso.test")});
        EXPECT_EQ(m_strError, QStringLiteral("as passed"));
        const QByteArray script = m_powerShell.Read(QStringLiteral("script.ps1"));
        EXPECT_TRUE(script.contains(c.chListing));
        EXPECT_TRUE(script.contains(("-ArgumentList '" + kClientId + "@" + kTenant + "', $password").toUtf8()));
        // The Exchange token reaches PowerShell on its input, never the script.
        const ST_FAKE_ISSUED_TOKEN token = m_peer.m_pTokens->IssuedTokens().constLast();
        EXPECT_EQ(token.strScope, m_peer.EwsScope());
        EXPECT_EQ(m_powerShell.Read(QStringLiteral("stdin")), token.strToken.toUtf8().toBase64() + "\n");
        EXPECT_FALSE(script.contains(token.strToken.toUtf8()));
        EXPECT_FALSE(script.contains(kSecret.toUtf8()));
    }
    EXPECT_EQ(m_powerShell.Runs(), 2);
    EXPECT_EQ(m_helper.Runs(), 0);
}

TEST_F(DirectoryListingTest, AppOnlyWithoutResults)
{
    // The leading at sign makes it an application id; the wrong secret
    // fails Graph silently and the Exchange token with its text.
    EXPECT_FALSE(List(QStringLiteral("@") + kClientId, QStringLiteral("wrong"), kTenant, false));
    {
        CMailboxConnectionHolder handler;
        QString strTokenError;
        EXPECT_TRUE(handler->GetTokenClientIdSecret(QStringLiteral("@") + kClientId, QStringLiteral("wrong"), kTenant,
                                                    strTokenError)
                        .isEmpty());
        EXPECT_EQ(m_strError, strTokenError);
    }
    EXPECT_FALSE(m_strError.contains(QStringLiteral("wrong")));
    EXPECT_EQ(m_powerShell.Runs(), 0);

    // Token fine, but neither Graph nor PowerShell lists anything: false,
    // the text as the caller passed it.
    m_peer.m_pGraph->FailListingPage(0, 500);
    EXPECT_FALSE(List(kClientId, kSecret, kTenant, false));
    EXPECT_EQ(m_strError, QStringLiteral("as passed"));
    EXPECT_EQ(m_powerShell.Runs(), 1);
    EXPECT_EQ(m_helper.Runs(), 0);
}

TEST_F(DirectoryListingTest, BasicGroupsScriptFirstThenHelper)
{
    m_powerShell.Put(QStringLiteral("result.bin"), "\r\nPrimarySmtpAddress\r\n------------------\r\nTeam@Contoso.test\r\n");
    EXPECT_TRUE(List(kAdmin, kAdminPassword, QString(), true));
    EXPECT_EQ(m_list, QList<QString>{QStringLiteral("Team@Contoso.test")});
    EXPECT_EQ(m_powerShell.Read(QStringLiteral("stdin")), kAdminPassword.toUtf8().toBase64() + "\n");
    const QByteArray script = m_powerShell.Read(QStringLiteral("script.ps1"));
    EXPECT_TRUE(script.contains(("-ArgumentList '" + kAdmin + "', $password").toUtf8()));
    EXPECT_FALSE(script.contains(kAdminPassword.toUtf8()));
    EXPECT_EQ(m_helper.Runs(), 0);

    // The script finds nothing: the helper's groups, as it writes them.
    QFile::remove(m_powerShell.ProgramPath().section(QLatin1Char('/'), 0, -2) + QStringLiteral("/result.bin"));
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\nSales@Contoso.test\r\n");
    EXPECT_TRUE(List(kAdmin, kAdminPassword, QStringLiteral("exch.contoso.test"), true));
    EXPECT_EQ(m_list, QList<QString>{QStringLiteral("Sales@Contoso.test")});
    EXPECT_EQ(m_helper.Read(QStringLiteral("request.bin")),
              "GET_ALL_GROUOPS\r\r\nadmin@contoso.test\r\r\nAdm1n&P@ss\r\r\nexch.contoso.test");
    EXPECT_EQ(m_helper.Runs(), 1);
    EXPECT_EQ(EwsRequests(), 0);
}

TEST_F(DirectoryListingTest, APowerShellEndedByASignalIsNoList)
{
    // PowerShell writes one address and kills itself, as a streaming
    // listing cut short would leave its file: nothing of it is listed, and
    // the text names the end. The basic group road then asks the helper.
    m_peer.m_pGraph->FailListingPage(0, 503);
    m_powerShell.Put(QStringLiteral("result.bin"), "User1@Contoso.test\r\n");
    m_powerShell.Put(QStringLiteral("crash"), "KILL");
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\nSales@Contoso.test\r\n");
    const QString strKilled = QStringLiteral("\"%1\" ended by signal 9.").arg(m_powerShell.ProgramPath());
    const struct
    {
        const char* chName;
        QString strLogin;
        QString strPassword;
        QString strServer;
        bool bGroup;
        QList<QString> listExpected;
        int nHelperRuns;
    } cases[] = {
        {"app-only users", kClientId, kSecret, kTenant, false, {}, 0},
        {"app-only groups", kClientId, kSecret, kTenant, true, {}, 0},
        {"basic groups", kAdmin, kAdminPassword, QString(), true, {QStringLiteral("Sales@Contoso.test")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        const int nPowerShellRuns = m_powerShell.Runs();
        const int nHelperRuns = m_helper.Runs();
        EXPECT_EQ(List(c.strLogin, c.strPassword, c.strServer, c.bGroup), !c.listExpected.isEmpty());
        EXPECT_EQ(m_list, c.listExpected);
        EXPECT_EQ(m_strError, strKilled);
        EXPECT_EQ(m_powerShell.Runs(), nPowerShellRuns + 1);
        EXPECT_EQ(m_helper.Runs(), nHelperRuns + c.nHelperRuns);
    }
}

TEST_F(DirectoryListingTest, BasicUsersWithoutServerAskOnlyTheHelper)
{
    m_helper.Put(QStringLiteral("answer.bin"), "The organisation could not be reached.\r\n");
    EXPECT_FALSE(List(kAdmin, kAdminPassword, QString(), false));
    EXPECT_EQ(m_strError, QStringLiteral("The organisation could not be reached."));
    EXPECT_EQ(m_helper.Read(QStringLiteral("request.bin")), "GET_ALL_MAILBOXES\r\r\nadmin@contoso.test\r\r\nAdm1n&P@ss");
    EXPECT_EQ(EwsRequests(), 0);
    EXPECT_EQ(gTimeout, 1234);
    EXPECT_EQ(m_powerShell.Runs(), 0);
}

TEST_F(DirectoryListingTest, BasicUsersWithServerMergeEwsAndHelper)
{
    m_peer.m_pExchange->AddMailbox(QStringLiteral("Mixed.Case@Contoso.test"));
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\n<<UserPrincipalName>>MIXED.CASE@contoso.test\r\n"
                                               "<<UserPrincipalName>>Only.Helper@Contoso.test\r\n");
    EXPECT_TRUE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false, QString::fromLatin1(CO365TestPeer::kUser)));
    // Preferred addresses only (the fake's aliases are not), lower case,
    // each once, in order of arrival.
    EXPECT_EQ(m_list, (QList<QString>{QStringLiteral("admin@contoso.test"), QStringLiteral("m1@contoso.test"),
                       QStringLiteral("mixed.case@contoso.test"), QStringLiteral("team@contoso.test"),
                       QStringLiteral("user1@contoso.test"), QStringLiteral("user2@hosted.example"),
                       QStringLiteral("only.helper@contoso.test")}));
    EXPECT_EQ(m_strError, QStringLiteral("as passed"));
    EXPECT_EQ(gTimeout, 600000);
    // The mailbox was only recorded: nothing impersonated.
    for (const ST_EWS_SEEN& seen : EwsRequestsSeen(m_peer.m_server))
        EXPECT_TRUE(seen.strImpersonated.isEmpty()) << seen.strOperation.toStdString();
    EXPECT_EQ(m_helper.Read(QStringLiteral("request.bin")),
              "GET_ALL_MAILBOXES\r\r\nadmin@contoso.test\r\r\nAdm1n&P@ss\r\r\n" + m_peer.m_server.HostAndPort().toUtf8());
}

TEST_F(DirectoryListingTest, BasicUsersEwsListingGoesBeyondOneAnswer)
{
    // Several hundred mailboxes, while the server answers at most 100 names
    // a request; a few addresses with the rarer characters.
    QStringList listExpected{QStringLiteral("admin@contoso.test"), QStringLiteral("m1@contoso.test"),
                             QStringLiteral("team@contoso.test"), QStringLiteral("user1@contoso.test"),
                             QStringLiteral("user2@hosted.example")};
    for (int i = 0; i < 300; ++i)
        listExpected << QStringLiteral("user%1@contoso.test").arg(i, 3, 10, QLatin1Char('0'));
    for (int i = 0; i < 110; ++i)
        listExpected << QStringLiteral("s.%1@Sub.Contoso.test").arg(i);
    listExpected << QStringLiteral("o'brien@contoso.test") << QStringLiteral("x+y@contoso.test")
                 << QStringLiteral("_z@contoso.test");
    for (qsizetype i = 5; i < listExpected.size(); ++i)
        m_peer.m_pExchange->AddMailbox(listExpected[i]);
    for (QString& strAddress : listExpected)
        strAddress = strAddress.toLower();
    listExpected.sort();
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\n");

    // All are found; as an answer was cut, the note says what the look-ups
    // cannot rule out.
    EXPECT_TRUE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
    QStringList listGot = m_list;
    listGot.sort();
    EXPECT_EQ(listGot, listExpected);
    EXPECT_EQ(m_strError, kEwsListCutNote);
    EXPECT_GT(m_peer.m_pExchange->OperationCount(QStringLiteral("ResolveNames")), 1);

    // A narrower request fails: what was found is listed, and the text says
    // the list is incomplete.
    m_peer.m_pExchange->FailResolveNamesEntry(QStringLiteral("SMTP:u"), QStringLiteral("ErrorAccessDenied"),
                                              QStringLiteral("Access is denied."));
    EXPECT_TRUE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
    EXPECT_EQ(m_strError, QStringLiteral("The mailbox list of the server is incomplete: Access is denied."));
    EXPECT_GE(m_list.size(), 100);
    EXPECT_LT(m_list.size(), listExpected.size());
    EXPECT_EQ(m_helper.Runs(), 2);
}

TEST_F(DirectoryListingTest, AnAddressBehindACutAnswerIsNeverMissedSilently)
{
    // The first answer is cut at 100, and the one address whose first
    // character is beyond ASCII shows in none of the answers, so no look-up
    // can name it: every other address is listed, and the note says that
    // the list may lack some.
    QList<QString> listAscii{QStringLiteral("admin@contoso.test"), QStringLiteral("m1@contoso.test"),
                             QStringLiteral("team@contoso.test"), QStringLiteral("user1@contoso.test"),
                             QStringLiteral("user2@hosted.example")};
    for (int i = 0; i < 150; ++i) {
        listAscii << QStringLiteral("m%1@contoso.test").arg(i, 3, 10, QLatin1Char('0'));
        m_peer.m_pExchange->AddMailbox(listAscii.constLast());
    }
    m_peer.m_pExchange->AddMailbox(QStringLiteral("\u00fcmit@contoso.test"));
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\n");

    EXPECT_TRUE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
    QList<QString> listGot = m_list;
    std::sort(listGot.begin(), listGot.end());
    std::sort(listAscii.begin(), listAscii.end());
    EXPECT_EQ(listGot, listAscii);
    EXPECT_EQ(m_strError, kEwsListCutNote);
    EXPECT_EQ(m_peer.m_pExchange->OperationCount(QStringLiteral("ResolveNames")), 115);
}

TEST_F(DirectoryListingTest, TheHelpersErrorFollowsTheIncompleteNote)
{
    // 150 mailboxes and one narrower look-up refused: the first answer's
    // 100 are listed, not all, and the note says so. However the helper
    // then fails, its text comes after the note, never in its place.
    for (int i = 0; i < 150; ++i)
        m_peer.m_pExchange->AddMailbox(QStringLiteral("user%1@contoso.test").arg(i, 3, 10, QLatin1Char('0')));
    m_peer.m_pExchange->FailResolveNamesEntry(QStringLiteral("SMTP:u"), QStringLiteral("ErrorAccessDenied"),
                                              QStringLiteral("Access is denied."));
    const QString strNote = QStringLiteral("The mailbox list of the server is incomplete: Access is denied.");
    const QString strMissing = m_temp.Path() + QStringLiteral("absent/DovrikMCPS.exe");
    const struct
    {
        const char* chName;
        QByteArray answer;
        QByteArray crash;         // signal the helper dies of, "" = none
        QString strHelperPath;    // "" = the stand-in
        QString strHelperText;    // the start of the helper's text
    } cases[] = {
        {"error line", "The organisation could not be reached.\r\n", "", "",
         QStringLiteral("The organisation could not be reached.")},
        {"killed", "<<NEW_MAILBOX>>\r\n", "KILL", "",
         QStringLiteral("\"%1\" ended by signal 9.").arg(m_helper.ProgramPath())},
        {"missing", "", "", strMissing, QStringLiteral("\"%1\" could not be started: ").arg(strMissing)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        m_helper.Put(QStringLiteral("answer.bin"), c.answer);
        if (!c.crash.isEmpty())
            m_helper.Put(QStringLiteral("crash"), c.crash);
        QMap<QString, QString> mapSettings = m_peer.m_mapSettings;
        if (!c.strHelperPath.isEmpty())
            mapSettings.insert(QStringLiteral("DirectoryHelperPath"), c.strHelperPath);
        CScopedSettings settings(mapSettings);
        EXPECT_TRUE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
        EXPECT_GE(m_list.size(), 100);
        EXPECT_LT(m_list.size(), 155);
        EXPECT_TRUE(m_strError.startsWith(strNote + QLatin1Char('\n') + c.strHelperText)) << m_strError.toStdString();
    }
}

TEST_F(DirectoryListingTest, AGraphListingCutShortSaysSo)
{
    // Eight users, two a page; the second page fails: the first two are
    // listed, and the text says that the list is incomplete.
    for (int i = 5; i <= 8; ++i)
        m_peer.m_pGraph->AddUser({QStringLiteral("id-u%1").arg(i), QStringLiteral("u%1@contoso.test").arg(i), true});
    m_peer.m_pGraph->SetPageSize(2);
    m_peer.m_pGraph->FailListingPage(1, 500);
    EXPECT_TRUE(List(kClientId, kSecret, kTenant, false));
    EXPECT_EQ(m_list, (QList<QString>{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test")}));
    EXPECT_EQ(m_strError, QStringLiteral("The mailbox list of the server is incomplete: The request failed. The remote "
                                         "server returned an error: (500) Internal Server Error."));
    EXPECT_EQ(m_powerShell.Runs(), 0);
}

TEST_F(DirectoryListingTest, OnlyANotFoundMailboxDropsAGraphUser)
{
    // user1's mailbox check gets the injected answers; every other user is
    // checked as the tenant answers.
    const QString strPath = QStringLiteral("/v1.0/users/user1@contoso.test/mailboxSettings");
    const QString strUnread =
        QStringLiteral("The mailbox list of the server is incomplete: the mailbox settings of user1@contoso.test "
                       "could not be read: ");
    const QList<QString> listAll{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test"),
                                 QStringLiteral("m1@contoso.test"), QStringLiteral("m2@contoso.test")};
    CFakeHttpReply expired = FakeGraphError(401, QStringLiteral("InvalidAuthenticationToken"),
                                            QStringLiteral("Lifetime validation failed, the token is expired."));
    CFakeHttpReply throttled =
        FakeGraphError(429, QStringLiteral("TooManyRequests"), QStringLiteral("Please retry again later."));
    throttled.listHeaders.append(qMakePair(QByteArray("Retry-After"), QByteArray("0")));
    const CFakeHttpReply reset = CFakeHttpReply::NoAnswer(CFakeHttpReply::Cut::Reset);
    const CFakeHttpReply noMailbox =
        FakeGraphError(404, QStringLiteral("MailboxNotEnabledForRESTAPI"),
                       QStringLiteral("The mailbox is either inactive, soft-deleted, or is hosted on-premise."));
    const struct
    {
        const char* chName;
        CFakeHttpReply reply;
        int nCount;
        bool bListed;
        QString strNote;    // "" = the text stays as passed
        int nGraphTokens;
    } cases[] = {
        // An expired token is renewed and the question asked again.
        {"401 once", expired, 1, true, "", 2},
        // A renewed token refused as well: the token is not the reason.
        {"401 twice", expired, 2, true, strUnread + "The request failed. The remote server returned an error: (401) "
                                                    "Unauthorized.", 2},
        {"429 four times", throttled, 4, true, strUnread + "The request failed. The remote server returned an error: "
                                                           "(429) Too Many Requests.", 1},
        // Dropped connections, also the one a fresh connection is tried on.
        {"connection reset", reset, 2, true, strUnread, 1},
        {"404 no mailbox", noMailbox, 1, false, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        m_peer.m_server.ClearInjectedReplies();
        const int nTokensBefore = IssuedScopes().count(m_peer.GraphScope());
        m_peer.m_server.InjectReply(strPath, c.reply, c.nCount);
        EXPECT_TRUE(List(kClientId, kSecret, kTenant, false));
        QList<QString> listExpected = listAll;
        if (!c.bListed)
            listExpected.removeOne(QStringLiteral("user1@contoso.test"));
        EXPECT_EQ(m_list, listExpected);
        if (c.strNote.isEmpty())
            EXPECT_EQ(m_strError, QStringLiteral("as passed"));
        else
            EXPECT_TRUE(m_strError.startsWith(c.strNote) && m_strError.size() > strUnread.size())
                << m_strError.toStdString();
        EXPECT_EQ(IssuedScopes().count(m_peer.GraphScope()) - nTokensBefore, c.nGraphTokens);
    }
    EXPECT_EQ(m_powerShell.Runs(), 0);
}

TEST_F(DirectoryListingTest, AGraphTokenThatExpiresNeverEmptiesTheList)
{
    // Each token serves three requests; one user a page: four pages and four
    // mailbox checks on three tokens, nothing missing and nothing to say.
    m_peer.m_pGraph->SetPageSize(1);
    m_peer.m_pGraph->SetTokenLifetime(3);
    const QList<QString> listAll{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test"),
                                 QStringLiteral("m1@contoso.test"), QStringLiteral("m2@contoso.test")};
    EXPECT_TRUE(List(kClientId, kSecret, kTenant, false));
    EXPECT_EQ(m_list, listAll);
    EXPECT_EQ(m_strError, QStringLiteral("as passed"));
    EXPECT_EQ(IssuedScopes().count(m_peer.GraphScope()), 3);
    // A Graph token never goes to the token endpoint with the renewal.
    for (const CFakeLoggedExchange& exchange : m_peer.m_server.RequestLog()) {
        if (exchange.request.strPath.endsWith(QLatin1String("/oauth2/v2.0/token"))) {
            EXPECT_TRUE(exchange.request.Header("Authorization").isEmpty());
        }
    }

    // No new token when the first one expires on the second page: the first
    // page's users stay listed, unchecked, and the text says why the list
    // is incomplete. PowerShell is not asked.
    m_peer.m_pGraph->SetPageSize(2);
    m_peer.m_pGraph->SetTokenLifetime(1);
    // Every token issued makes the next token request fail.
    m_peer.m_pTokens->SetIssueHook([this](const ST_FAKE_ISSUED_TOKEN&) {
        m_peer.m_server.InjectReply(QStringLiteral("/%1/oauth2/v2.0/token").arg(kTenant),
                                    CFakeHttpReply::Text(503, "text/plain", "Service Unavailable"), 1);
    });
    EXPECT_TRUE(List(kClientId, kSecret, kTenant, false));
    EXPECT_EQ(m_list, listAll.mid(0, 2));
    EXPECT_TRUE(m_strError.startsWith(QStringLiteral("The mailbox list of the server is incomplete: The access token "
                                                     "for Microsoft Graph could not be renewed: ")))
        << m_strError.toStdString();
    EXPECT_EQ(m_powerShell.Runs(), 0);
}

TEST_F(DirectoryListingTest, ListingsEndAtTheRequestLimit)
{
    QMap<QString, QString> mapSettings = m_peer.m_mapSettings;
    mapSettings.insert(QStringLiteral("DirectoryMaxRequests"), QStringLiteral("3"));
    CScopedSettings limit(mapSettings);
    const QString strExpected =
        QStringLiteral("The mailbox list of the server is incomplete: the listing ended after 3 requests.");

    // Graph, one user a page: three pages of four.
    m_peer.m_pGraph->SetPageSize(1);
    EXPECT_TRUE(List(kClientId, kSecret, kTenant, false));
    EXPECT_EQ(m_list, (QList<QString>{QStringLiteral("admin@contoso.test"), QStringLiteral("user1@contoso.test"),
                       QStringLiteral("m1@contoso.test")}));
    EXPECT_EQ(m_strError, strExpected);

    // The mailbox checks count too: one page and four checks use up five
    // requests, and a fifth user, who has no mailbox, stays unchecked.
    mapSettings.insert(QStringLiteral("DirectoryMaxRequests"), QStringLiteral("5"));
    {
        CScopedSettings five(mapSettings);
        m_peer.m_pGraph->SetPageSize(100);
        m_peer.m_pGraph->AddUser({QStringLiteral("id-x"), QStringLiteral("nobox@contoso.test"), false});
        m_peer.m_server.ClearRequestLog();
        EXPECT_TRUE(List(kClientId, kSecret, kTenant, false));
        EXPECT_EQ(m_list.size(), 5);
        EXPECT_EQ(m_list.constLast(), QStringLiteral("nobox@contoso.test"));
        EXPECT_EQ(m_strError,
                  QStringLiteral("The mailbox list of the server is incomplete: the listing ended after 5 requests."));
        int nChecks = 0;
        for (const CFakeLoggedExchange& exchange : m_peer.m_server.RequestLog())
            nChecks += exchange.request.strPath.endsWith(QLatin1String("/mailboxSettings"));
        EXPECT_EQ(nChecks, 4);
    }

    // EWS: three look-ups, however many more the narrowing would need.
    for (int i = 0; i < 300; ++i)
        m_peer.m_pExchange->AddMailbox(QStringLiteral("user%1@contoso.test").arg(i, 3, 10, QLatin1Char('0')));
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\n");
    EXPECT_TRUE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
    EXPECT_EQ(m_peer.m_pExchange->OperationCount(QStringLiteral("ResolveNames")), 3);
    EXPECT_EQ(m_strError, strExpected);
    EXPECT_GE(m_list.size(), 100);
}

TEST_F(DirectoryListingTest, StopEndsTheEwsListing)
{
    for (int i = 0; i < 300; ++i)
        m_peer.m_pExchange->AddMailbox(QStringLiteral("user%1@contoso.test").arg(i, 3, 10, QLatin1Char('0')));
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\n");
    // Stop is pressed while the third look-up is on its way.
    auto pnSeen = std::make_shared<std::atomic<int>>(0);
    m_peer.m_pExchange->SetOperationHook([pnSeen](const QString& strOperation) {
        if (strOperation == QLatin1String("ResolveNames") && ++*pnSeen == 3)
            gbStop = true;
    });
    EXPECT_TRUE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
    gbStop = false;
    EXPECT_EQ(m_peer.m_pExchange->OperationCount(QStringLiteral("ResolveNames")), 3);
    EXPECT_TRUE(m_strError.startsWith(QStringLiteral("The mailbox list of the server is incomplete: ")))
        << m_strError.toStdString();
    EXPECT_GE(m_list.size(), 100);
}

TEST_F(DirectoryListingTest, BothEwsClientsTakeTheOperationTimeOut)
{
    // The listing's ten minutes, then a login after the filter dialog chose
    // two minutes, under both login modes.
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\n");
    CMailboxConnectionHolder listing;
    QString strError;
    QList<QString> list;
    ASSERT_TRUE(listing->GetAllOffice365Users(kAdmin, kAdminPassword, strError, list, m_peer.m_server.HostAndPort(),
                                              kAdmin, false));
    ASSERT_TRUE(listing->m_client && listing->m_clientNormalEWS);
    EXPECT_EQ(listing->m_client->Timeout(), 600000);
    EXPECT_EQ(listing->m_clientNormalEWS->Transport().Timeout(), 600000);

    gTimeout = 120000;
    const struct
    {
        const char* chName;
        QString strLogin;
        QString strPassword;
        QString strServer;
    } cases[] = {
        {"basic", kAdmin, kAdminPassword, m_peer.m_server.HostAndPort()},
        {"app-only", kClientId, kSecret, kTenant},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        CMailboxConnectionHolder handler;
        ASSERT_TRUE(handler->Open365Account(QString::fromLatin1(CO365TestPeer::kUser), c.strLogin, c.strPassword,
                                            strError, c.strServer, true))
            << strError.toStdString();
        EXPECT_EQ(handler->m_client->Timeout(), 120000);
        EXPECT_EQ(handler->m_clientNormalEWS->Transport().Timeout(), 120000);
    }
}

TEST_F(DirectoryListingTest, BasicUsersFailedLoginStillAsksTheHelper)
{
    m_helper.Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\r\n<<UserPrincipalName>>a@contoso.test\r\n");
    EXPECT_TRUE(List(kAdmin, QStringLiteral("wrong"), m_peer.m_server.HostAndPort(), false));
    EXPECT_EQ(m_list, QList<QString>{QStringLiteral("a@contoso.test")});
    // The login's text stays: the helper reported no error.
    {
        CMailboxConnectionHolder handler;
        QString strLoginError;
        EXPECT_FALSE(handler->Open365Account(kAdmin, kAdmin, QStringLiteral("wrong"), strLoginError,
                                             m_peer.m_server.HostAndPort(), false));
        EXPECT_EQ(m_strError, strLoginError);
        EXPECT_FALSE(strLoginError.isEmpty());
    }
    EXPECT_EQ(m_helper.Runs(), 1);

    // An EWS mailbox list that fails gives its text; a helper that answers
    // nothing leaves it.
    m_helper.Put(QStringLiteral("answer.bin"), "");
    m_peer.m_pExchange->InjectFault(QStringLiteral("ResolveNames"), QStringLiteral("ErrorInternalServerError"),
                                    QStringLiteral("The server cannot service this request right now."));
    EXPECT_FALSE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
    EXPECT_EQ(m_peer.m_pExchange->OperationCount(QStringLiteral("ResolveNames")), 1);
    EXPECT_EQ(m_strError, QStringLiteral("The server cannot service this request right now."));

    // The helper's missing program: its text follows the listing's, and
    // replaces only the text of a login that failed.
    m_peer.m_pExchange->InjectFault(QStringLiteral("ResolveNames"), QStringLiteral("ErrorInternalServerError"),
                                    QStringLiteral("The server cannot service this request right now."));
    const QString strMissing = m_temp.Path() + QStringLiteral("absent/DovrikMCPS.exe");
    const QString strNotStarted = QStringLiteral("\"%1\" could not be started: ").arg(strMissing);
    QMap<QString, QString> mapMissing = m_peer.m_mapSettings;
    mapMissing.insert(QStringLiteral("DirectoryHelperPath"), strMissing);
    CScopedSettings missing(mapMissing);
    EXPECT_FALSE(List(kAdmin, kAdminPassword, m_peer.m_server.HostAndPort(), false));
    EXPECT_TRUE(m_strError.startsWith(QStringLiteral("The server cannot service this request right now.\n")
                                      + strNotStarted))
        << m_strError.toStdString();
    EXPECT_FALSE(List(kAdmin, QStringLiteral("wrong"), m_peer.m_server.HostAndPort(), false));
    EXPECT_TRUE(m_strError.startsWith(strNotStarted)) << m_strError.toStdString();
}

} // namespace
