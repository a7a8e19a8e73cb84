/*
 * Builds the try-out world. Start runs these steps in order: check the test certificates, fill and
 * start Dovecot as the source, register the fake Exchange, token endpoint and Graph on one HTTPS
 * server as the destination, write the two helper shell scripts, the settings file and the first
 * state view. The constant tables below feed the servers, the scripts and Instructions alike, so
 * all three agree on logins and mailboxes. After Start, the caller keeps calling
 * ApplyImpersonationGrants and WriteState. The grants folder is the only link between the
 * impersonation script and the fake Exchange.
 */
#include "TryWorld.h"

#include "DovecotServer.h"
#include "ModifiedUtf7.h"
#include "TestCertificates.h"
#include "TestMessages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>

#include <algorithm>

namespace
{
const QString kDomain = QStringLiteral("world.test");
// The tenant, client id and secret are registered with the token endpoint in StartDestination and
// printed by Instructions.
const QString kTenantId = QStringLiteral("5f0c8a3e-1b2d-4c6e-9a7f-0123456789ab");
const QString kClientId = QStringLiteral("c1d2e3f4-5a6b-4c7d-8e9f-a0b1c2d3e4f5");
const QString kSecret = QStringLiteral("World-Secret-1");
const QString kAdmin = QStringLiteral("admin@world.test");
const QString kAdminPassword = QStringLiteral("Admin-Ews-1");
const QString kGroup = QStringLiteral("team@world.test");
const QString kMember = QStringLiteral("anna@world.test");
const QString kMemberPassword = QStringLiteral("Anna-Ews-1");
const QStringList kGroupMembers = {kMember, QStringLiteral("ben@world.test")};
// Each address gets a fake Exchange mailbox and a Graph user, and the directory script lists it.
// The group is kept apart because it is added as a group.
const QStringList kMailboxes = {kAdmin, kMember, QStringLiteral("ben@world.test"), QStringLiteral("carla@world.test")};

// The basic logins of the destination, and whether each may impersonate from the start.
const struct
{
    // References bind to the constants defined above in this same file, so they are already
    // initialised when this table is built.
    const QString& strLogin;
    const QString& strPassword;
    // A login that starts with false gains the right only through ApplyImpersonationGrants.
    bool bCanImpersonate;
} kBasicLogins[] = {{kAdmin, kAdminPassword, true}, {kMember, kMemberPassword, false}};

// The source logins; each suggests the destination <login>@world.test.
const struct
{
    const char* pszLogin;
    const char* pszPassword;
} kSourceUsers[] = {{"anna", "Anna-Imap-1"}, {"ben", "Ben-Imap-2"}, {"team", "Team-Imap-3"}};

// Folder names as users see them, "/" between levels.
const struct
{
    const char* pszLogin;
    const char* pszFolder;
    // Seeds run on across rows, so these rows give 379 messages with seeds 1 to 379.
    int nMessages;
} kSourceFolders[] = {
    {"anna", "INBOX", 200},
    {"anna", "Work", 40},
    {"anna", "Work/Projects", 30},
    {"anna", "Work/Projects/2024", 20},
    {"anna", "Données", 10},
    {"anna", "Données/Reçus", 15},
    {"anna", "日本語", 5},
    {"anna", "Trash", 8},
    {"ben", "INBOX", 12},
    {"ben", "Reisen", 0},
    {"ben", "Reisen/Zürich", 6},
    {"ben", "Trash", 3},
    {"team", "INBOX", 20},
    {"team", "Planung", 10},
};
const char* const kLargeLogin = "anna";
const char* const kLargeFolder = "Large";
// 12 MiB, or 12,582,912 bytes, added after the table with seed 380.
constexpr qsizetype kLargeSize = 12 * 1024 * 1024;

// Single-quoted for a POSIX shell when it holds anything but plain path characters.
QString ShellQuoted(const QString& strText)
{
    // A static expression, compiled once. Text made only of these characters means the same to the
    // shell without quotes.
    static const QRegularExpression rePlain(QStringLiteral("^[A-Za-z0-9_./:=@+-]+$"));
    if (rePlain.match(strText).hasMatch())
        return strText;
    QString strQuoted = strText;
    // Each quote closes the quoting, adds an escaped quote and reopens it: O'Neil becomes
    // 'O'\''Neil'.
    strQuoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + strQuoted + QLatin1Char('\'');
}

// The start of both helper stand-ins: reads the request file in the working
// folder (lines separated by CR CR LF: request, login, password, server) and
// defines known(), true for one of the world's basic logins.
QByteArray HelperStandInPrologue(const QString& strWhat)
{
    // sed splits the request at LF and tr drops every CR, so CR CR LF separators leave bare
    // fields. The login is lower-cased, so it matches the lower-case table logins in any case.
    QString strText = QStringLiteral("#!/bin/sh\n# %1 of the try-out world, standing in for the real program.\n"
                                     "request=TorvidCreateMB.txt\n"
                                     "[ -f \"$request\" ] || exit 1\n"
                                     "command=$(sed -n 1p \"$request\" | tr -d '\\r')\n"
                                     "login=$(sed -n 2p \"$request\" | tr -d '\\r' | tr 'A-Z' 'a-z')\n"
                                     "password=$(sed -n 3p \"$request\" | tr -d '\\r')\n"
                                     "known() {\n    case \"$login $password\" in\n")
                          .arg(strWhat);
    // One case pattern per basic login. Quoting the pattern makes any glob characters in it
    // literal.
    for (const auto& login : kBasicLogins)
        strText += QStringLiteral("    %1) return 0 ;;\n").arg(ShellQuoted(login.strLogin + QLatin1Char(' ') + login.strPassword));
    strText += QStringLiteral("    esac\n    return 1\n}\n");
    return strText.toUtf8();
}
} // namespace

CTryWorld::CTryWorld() = default;

CTryWorld::~CTryWorld()
{
    // Stops the servers before the members are destroyed.
    Stop();
}

void CTryWorld::Stop()
{
    // The server thread must not reach the fakes once they are gone.
    m_server.Stop();
    // Null when Start failed before StartSource or was never called.
    if (m_pDovecot)
        m_pDovecot->Stop();
}

bool CTryWorld::Start(const QString& strFolder, QString& strError)
{
    // Made absolute because it is written into the settings file and the scripts, which run from
    // other working folders.
    m_strFolder = QDir(strFolder).absolutePath();
    const CTestCertificates& certs = TestCertificates();
    if (!certs.bOk) {
        strError = certs.strError;
        return false;
    }
    // The && chain stops at the first failure. Servers already started keep running until Stop.
    // WriteState needs the Exchange made in StartDestination, so this order matters.
    return StartSource(strError) && StartDestination(strError) && WriteHelperStandIns(strError) &&
           WriteSettings(strError) && WriteState(strError);
}

bool CTryWorld::StartSource(QString& strError)
{
    if (!CDovecotServer::IsAvailable()) {
        strError = QStringLiteral("dovecot is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    const CTestCertificates& certs = TestCertificates();
    m_pDovecot = std::make_unique<CDovecotServer>();
    for (const auto& user : kSourceUsers)
        m_pDovecot->AddUser(QString::fromUtf8(user.pszLogin), QString::fromUtf8(user.pszPassword));
    m_pDovecot->SetCertificate(certs.strServerCert, certs.strServerKey);
    m_pDovecot->SetSpecialUse(QStringLiteral("Trash"), QStringLiteral("\\Trash"));
    int nSeed = 0;
    for (const auto& folder : kSourceFolders) {
        const QString strLogin = QString::fromUtf8(folder.pszLogin);
        // Names such as Données go on the wire in modified UTF-7, which is ASCII only, so Latin-1
        // decoding keeps it unchanged.
        const QString strWireName = QString::fromLatin1(EncodeModifiedUtf7(QString::fromUtf8(folder.pszFolder)));
        if (!m_pDovecot->AddFolder(strLogin, strWireName)) {
            strError = QStringLiteral("cannot create the folder %1 of %2").arg(QString::fromUtf8(folder.pszFolder), strLogin);
            return false;
        }
        // Seed 3 gives 1000 + 2931 % 7000 = 3931 bytes and is marked read. Seed 8 gives 1000 +
        // 7816 % 7000 = 1816 bytes.
        for (int i = 0; i < folder.nMessages; ++i) {
            ++nSeed;
            // Sizes from 1 to 8 KB; every third message already read.
            if (m_pDovecot->AddMessage(strLogin, strWireName, MakeTestMessage(1000 + (nSeed * 977) % 7000, nSeed),
                                       nSeed % 3 == 0) < 0) {
                // AddMessage reports failure with a negative result.
                strError = QStringLiteral("cannot write the messages of %1").arg(strLogin);
                return false;
            }
        }
    }
    if (m_pDovecot->AddMessage(QString::fromUtf8(kLargeLogin), QString::fromUtf8(kLargeFolder),
                               MakeTestMessage(kLargeSize, ++nSeed)) < 0) {
        strError = QStringLiteral("cannot write the large message");
        return false;
    }
    // Dovecot is started only once every user, folder and message is in place.
    return m_pDovecot->Start(strError);
}

bool CTryWorld::StartDestination(QString& strError)
{
    const CTestCertificates& certs = TestCertificates();
    if (!m_server.Start(certs.strServerCert, certs.strServerKey, strError))
        return false;
    // Large messages would stay in the request log otherwise.
    m_server.SetLogBodies(false);
    // The fakes register on the one HTTPS server, so they share its port.
    m_pExchange = std::make_unique<CFakeExchange>(m_server);
    for (const QString& strMailbox : kMailboxes)
        m_pExchange->AddMailbox(strMailbox);
    m_pExchange->AddGroupMailbox(kGroup, kGroupMembers);
    for (const auto& login : kBasicLogins)
        m_pExchange->AddLogin(login.strLogin, login.strPassword, login.bCanImpersonate);
    const QString strPublicRoot = m_pExchange->PublicFoldersRootId();
    // The inner AddFolder returns the new folder's id, which becomes the parent of the second one,
    // giving Public\Company\News.
    m_pExchange->AddFolder(m_pExchange->AddFolder(strPublicRoot, QStringLiteral("Company")), QStringLiteral("News"));

    // Graph is reached as 127.0.0.1 and EWS as localhost: each has a scope of its own.
    const QString strGraphEndpoint = QStringLiteral("https://127.0.0.1:%1").arg(m_server.Port());
    const QString strGraphScope = strGraphEndpoint + QStringLiteral("/.default");
    const QString strEwsScope = m_server.BaseUrl() + QStringLiteral("/.default");
    m_pTokens = std::make_unique<CFakeTokenEndpoint>(m_server);
    m_pTokens->AddTenant(kTenantId, {kDomain});
    m_pTokens->AddApplication(kTenantId, kClientId, kSecret);
    m_pTokens->AllowScope(strGraphScope);
    m_pTokens->AllowScope(strEwsScope);
    CFakeExchange* pExchange = m_pExchange.get();
    // Tokens issued for the EWS scope become Exchange app tokens. Graph tokens are checked by
    // CFakeGraph through m_pTokens. The raw pointer holds because m_pTokens is declared after
    // m_pExchange and so is destroyed first.
    m_pTokens->SetIssueHook([pExchange, strEwsScope](const ST_FAKE_ISSUED_TOKEN& issued) {
        if (issued.strScope == strEwsScope)
            pExchange->AddAppToken(issued.strToken, true);
    });

    m_pGraph = std::make_unique<CFakeGraph>(m_server, *m_pTokens, strGraphScope);
    m_pGraph->SetNextLinkBase(strGraphEndpoint);
    for (const QString& strMailbox : kMailboxes)
        m_pGraph->AddUser({QStringLiteral("id-") + strMailbox, strMailbox, true});
    // The trailing {} is the member list, filled just below with the same "id-" ids.
    ST_FAKE_GRAPH_GROUP group{QStringLiteral("id-") + kGroup, kGroup, true, {}};
    for (const QString& strMember : kGroupMembers)
        group.listMembers.append({QStringLiteral("id-") + strMember, strMember});
    m_pGraph->AddGroup(group);
    return true;
}

QString CTryWorld::DirectoryHelperFile() const
{
    return m_strFolder + QStringLiteral("/directory-helper.sh");
}

QString CTryWorld::ImpersonationToolFile() const
{
    return m_strFolder + QStringLiteral("/impersonation-tool.sh");
}

QString CTryWorld::GrantsFolder() const
{
    return m_strFolder + QStringLiteral("/impersonation-grants");
}

bool CTryWorld::WriteHelperStandIns(QString& strError)
{
    // The directory helper answers in the request file: an error line, or
    // the marker and then the mailboxes (or the group) of the world.
    QByteArray directory = HelperStandInPrologue(QStringLiteral("Directory helper"));
    // An unknown login overwrites the request file with the error line and exits 0. The mailbox
    // command truncates the file with the marker, then appends one line per mailbox with >>. The
    // group command writes the marker and the group address in one go.
    directory += "if ! known; then\n    printf 'The login or password is wrong.\\r\\n' >\"$request\"\n    exit 0\nfi\n"
                 "case $command in\nGET_ALL_MAILBOXES)\n    printf '<<NEW_MAILBOX>>\\r\\n' >\"$request\"\n";
    for (const QString& strMailbox : kMailboxes)
        directory += "    printf '<<UserPrincipalName>>%s\\r\\n' " + ShellQuoted(strMailbox).toUtf8() + " >>\"$request\"\n";
    directory += "    ;;\nGET_ALL_GROUOPS)\n    printf '<<NEW_MAILBOX>>\\r\\n%s\\r\\n' " + ShellQuoted(kGroup).toUtf8() +
                 " >\"$request\"\n    ;;\n*)\n    printf 'Unknown request.\\r\\n' >\"$request\"\n    ;;\nesac\n";

    // The impersonation tool leaves a file named by the login for the world
    // (ApplyImpersonationGrants) and waits until the right is given.
    QByteArray tool = HelperStandInPrologue(QStringLiteral("Impersonation tool"));
    // Anything other than the grant command from a known login exits 1. Otherwise the script
    // creates an empty file named by the lower-case login and polls every 0.1 s, 100 times at most
    // (about 10 s). The last test gives exit 0 only if the world removed the file.
    tool += "[ \"$command\" = ASSIGN_IMPERSONATION_RIGHT ] && known || exit 1\n"
            "grant=" + ShellQuoted(GrantsFolder()).toUtf8() + "/$login\n"
            ": >\"$grant\"\n"
            "tries=0\n"
            "while [ -e \"$grant\" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done\n"
            "[ ! -e \"$grant\" ]\n";

    // Both scripts are written alike, readable, writable and executable by the owner only.
    for (const auto& [strPath, script] : {std::pair{DirectoryHelperFile(), directory}, std::pair{ImpersonationToolFile(), tool}}) {
        QFile file(strPath);
        // A short write counts as failure as well.
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size() ||
            !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            strError = QStringLiteral("cannot write %1: %2").arg(strPath, file.errorString());
            return false;
        }
    }
    // The folder must exist before the impersonation script runs. mkpath also succeeds when it is
    // already there.
    if (!QDir().mkpath(GrantsFolder())) {
        strError = QStringLiteral("cannot make %1").arg(GrantsFolder());
        return false;
    }
    return true;
}

void CTryWorld::ApplyImpersonationGrants()
{
    QDir grants(GrantsFolder());
    // Each file names a lower-case login. A matching basic login is added again with the right,
    // and every file is removed, which ends the script's wait with success.
    for (const QString& strName : grants.entryList(QDir::Files)) {
        for (const auto& login : kBasicLogins) {
            if (login.strLogin == strName)
                m_pExchange->AddLogin(login.strLogin, login.strPassword, true);
        }
        grants.remove(strName);
    }
}

bool CTryWorld::WriteSettings(QString& strError)
{
    const QString strCaFile = m_strFolder + QStringLiteral("/ca.pem");
    const QString strDataFolder = m_strFolder + QStringLiteral("/data");
    // With these two folders the program writes its logs.
    if (!QFile::copy(TestCertificates().strCaFile, strCaFile) ||
        !QDir().mkpath(strDataFolder + QStringLiteral("/INFO_LOGS")) ||
        !QDir().mkpath(strDataFolder + QStringLiteral("/DEEP_LOGS"))) {
        strError = QStringLiteral("cannot fill the world folder %1").arg(m_strFolder);
        return false;
    }
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("ExtraCaFile"), strCaFile);
    settings.setValue(QStringLiteral("EwsHost"), m_server.HostAndPort());
    settings.setValue(QStringLiteral("TokenEndpoint"), m_server.BaseUrl());
    settings.setValue(QStringLiteral("GraphEndpoint"), QStringLiteral("https://127.0.0.1:%1").arg(m_server.Port()));
    settings.setValue(QStringLiteral("DataFolder"), strDataFolder);
    settings.setValue(QStringLiteral("DirectoryHelperPath"), DirectoryHelperFile());
    settings.setValue(QStringLiteral("ImpersonationToolPath"), ImpersonationToolFile());
    // sync forces the write, so status reports a failed write here.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        strError = QStringLiteral("cannot write %1").arg(SettingsFile());
        return false;
    }
    return true;
}

QString CTryWorld::SettingsFile() const
{
    return m_strFolder + QStringLiteral("/fenwarp.ini");
}

QString CTryWorld::StateFile() const
{
    return m_strFolder + QStringLiteral("/state.txt");
}

QString CTryWorld::Instructions(const QString& strProgram) const
{
    // Paths are shell-quoted so the user can paste the command.
    QString strText = QStringLiteral("The world is up.\n\nStart the program against it (in another terminal):\n  "
                                     "FENWARP_CONFIG=%1 %2\n\n")
                          .arg(ShellQuoted(SettingsFile()), ShellQuoted(strProgram));
    // Needs a successful Start, since m_pDovecot is used without a check.
    strText += QStringLiteral("IMAP sources on 127.0.0.1, port %1 (plain) or %2 (TLS); login / password -> "
                              "destination:\n")
                   .arg(m_pDovecot->PlainPort())
                   .arg(m_pDovecot->TlsPort());
    for (const auto& user : kSourceUsers)
        strText += QStringLiteral("  %1 / %2 -> %1@%3\n")
                       .arg(QString::fromUtf8(user.pszLogin), QString::fromUtf8(user.pszPassword), kDomain);
    strText += QStringLiteral("\nExchange destinations on %1: mailboxes %2, each with an archive; public folders;\n"
                              "group %3 with the members %4.\n")
                   .arg(m_server.HostAndPort(), kMailboxes.join(QStringLiteral(", ")), kGroup,
                        kGroupMembers.join(QStringLiteral(", ")));
    strText += QStringLiteral("  Basic login: %1 / %2 (may impersonate every mailbox)\n").arg(kAdmin, kAdminPassword);
    strText += QStringLiteral("  Basic login of a group member: %1 / %2\n").arg(kMember, kMemberPassword);
    strText += QStringLiteral("  Client id and secret login: tenant %1, client id %2, secret %3\n\n")
                   .arg(kDomain, kClientId, kSecret);
    strText += QStringLiteral("What each login can do:\n"
                              "  %1: opens every mailbox, archive and the public folders (by\n"
                              "    impersonation), but not the group; \"Get User Mailbox(es)\" and the group\n"
                              "    list come from the directory helper stand-in.\n"
                              "  %2: opens her own mailbox and the group; the other mailboxes only\n"
                              "    once the impersonation tool stand-in has given her the right; the\n"
                              "    directory helper stand-in answers her too.\n"
                              "  Client id and secret: lists the users and the group through Graph and opens\n"
                              "    every mailbox and the group; no helper program is used.\n"
                              "  The group %3 takes rows under the client id and secret login\n"
                              "    (through one of its members) and under the basic login of a member (with\n"
                              "    her own access); not under %1: a basic login impersonates\n"
                              "    the group's own address, which the service refuses.\n"
                              "  A wrong password gets the helper's error line and no list.\n"
                              "Helper stand-ins (named in the settings file; they answer from this world):\n"
                              "  directory helper %4\n  impersonation tool %5\n\n")
                   .arg(kAdmin, kMember, kGroup, ShellQuoted(DirectoryHelperFile()),
                        ShellQuoted(ImpersonationToolFile()));
    strText += QStringLiteral("State view (the items of each destination folder): %1\n").arg(ShellQuoted(StateFile()));
    strText += QStringLiteral("Ctrl-C stops the world and removes its folder.\n");
    return strText;
}

void CTryWorld::AppendFolders(const QString& strParentId, const QString& strPath, QString& strText) const
{
    // Sorting by display name keeps the text the same between calls while nothing changes, so
    // WriteState does not rewrite for order alone.
    QList<CFakeExchangeFolder> listChildren = m_pExchange->ChildFolders(strParentId);
    std::sort(listChildren.begin(), listChildren.end(),
              [](const CFakeExchangeFolder& a, const CFakeExchangeFolder& b) { return a.strDisplayName < b.strDisplayName; });
    for (const CFakeExchangeFolder& folder : listChildren) {
        const QString strChildPath = strPath + QLatin1Char('\\') + folder.strDisplayName;
        // The count is right-aligned in 7 columns, followed by the backslash path, for example
        // Public\Company\News.
        strText += QStringLiteral("%1  %2\n").arg(m_pExchange->ItemsIn(folder.strId).size(), 7).arg(strChildPath);
        // Depth first: each folder's subtree comes right after its own line.
        AppendFolders(folder.strId, strChildPath, strText);
    }
}

QString CTryWorld::StateText() const
{
    QString strText = QStringLiteral("Items in each destination folder\n");
    QStringList listMailboxes = kMailboxes;
    listMailboxes.append(kGroup);
    for (const QString& strMailbox : listMailboxes) {
        strText += QLatin1Char('\n') + strMailbox + QLatin1Char('\n');
        AppendFolders(m_pExchange->DistinguishedFolderId(strMailbox, QStringLiteral("msgfolderroot")),
                      QStringLiteral("Mailbox"), strText);
        // The group gets no archive tree.
        if (strMailbox != kGroup)
            AppendFolders(m_pExchange->DistinguishedFolderId(strMailbox, QStringLiteral("archivemsgfolderroot")),
                          QStringLiteral("Archive"), strText);
    }
    strText += QStringLiteral("\nPublic folders\n");
    AppendFolders(m_pExchange->PublicFoldersRootId(), QStringLiteral("Public"), strText);
    return strText;
}

bool CTryWorld::WriteState(QString& strError)
{
    const QString strState = StateText();
    // Unchanged text is skipped, so frequent calls cost no file writes.
    if (strState == m_strWrittenState)
        return true;
    // QSaveFile writes to a temporary file and renames it on commit, so a reader never sees a
    // half-written view.
    QSaveFile file(StateFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(strState.toUtf8()) < 0 || !file.commit()) {
        strError = QStringLiteral("cannot write %1: %2").arg(StateFile(), file.errorString());
        return false;
    }
    // Remembered only after a commit, so a failed write is tried again on the next call.
    m_strWrittenState = strState;
    return true;
}
