// The try-out world as a user meets it: scripts/try-world.sh started without
// a terminal, the logins and the settings file it printed used to list the
// group (through Graph and through the directory helper stand-in), to give a
// login the impersonation right through the impersonation tool stand-in and
// to migrate one source mailbox through the engine, the result
// read back from its state view; a folder into the group under each login the
// printout says reaches it; and nothing left running after Ctrl-C.
#include "AppSettings.h"
#include "DovecotServer.h"
#include "HelperPrograms.h"
#include "MailboxConnection.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

namespace
{
class CSilentRunList : public CRunListProgress
{
public:
    void SetItemText(int, int, const QString&) override {}
};

// Points the program's settings at a file for the scope.
class CScopedConfigFile
{
public:
    explicit CScopedConfigFile(const QString& strPath)
    {
        qputenv("FENWARP_CONFIG", QFile::encodeName(strPath));
        CAppSettings::Reload();
        ApplyTlsSettings(m_strError);
    }
    ~CScopedConfigFile()
    {
        qunsetenv("FENWARP_CONFIG");
        CAppSettings::Reload();
        QString strError;
        ApplyTlsSettings(strError);
    }
    QString m_strError;
};

QString Captured(const QString& strText, const QString& strPattern, int nGroup = 1)
{
    return QRegularExpression(strPattern, QRegularExpression::MultilineOption).match(strText).captured(nGroup);
}

// The item counts of one mailbox in the state view, by lower-cased folder path.
QMap<QString, int> StateCounts(const QString& strState, const QString& strMailbox)
{
    QMap<QString, int> mapCounts;
    bool bInMailbox = false;
    for (const QString& strLine : strState.split(QLatin1Char('\n'))) {
        if (!strLine.startsWith(QLatin1Char(' '))) {
            bInMailbox = strLine == strMailbox;
            continue;
        }
        const QString strTrimmed = strLine.trimmed();
        const qsizetype nGap = strTrimmed.indexOf(QStringLiteral("  "));
        if (bInMailbox && nGap > 0)
            mapCounts.insert(strTrimmed.mid(nGap + 2).toLower(), strTrimmed.left(nGap).toInt());
    }
    return mapCounts;
}

QString ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool Accepts(int nPort)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(nPort));
    return socket.waitForConnected(2000);
}
} // namespace

TEST(TryWorldTest, MigratesAMailboxIntoTheWorldAndShowsItInTheStateView)
{
    if (!CDovecotServer::IsAvailable())
        GTEST_SKIP() << "dovecot is not installed";
    QProcess world;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    world.setProcessEnvironment(env);
    world.start(QStringLiteral("bash"), {qEnvironmentVariable("FENWARP_SOURCE_DIR") + QStringLiteral("/scripts/try-world.sh"),
                                         QStringLiteral("--no-build")});
    QString strText;
    const QDeadlineTimer deadline(180000);
    while (!strText.contains(QStringLiteral("Ctrl-C")) && world.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        world.waitForReadyRead(1000);
        strText += QString::fromLocal8Bit(world.readAllStandardOutput());
    }
    ASSERT_TRUE(strText.contains(QStringLiteral("Ctrl-C"))) << strText.toStdString()
                                                            << world.readAllStandardError().toStdString();

    // The printed command names the settings file and the program.
    const QString strSettings = Captured(strText, QStringLiteral("^  FENWARP_CONFIG=(\\S+) \\S+$"));
    const QString strProgram = Captured(strText, QStringLiteral("^  FENWARP_CONFIG=\\S+ (\\S+)$"));
    EXPECT_TRUE(QFileInfo(strProgram).isExecutable()) << strProgram.toStdString();
    const QString strStateFile = Captured(strText, QStringLiteral("^State view.*: (\\S+)$"));
    const int nImapTlsPort = Captured(strText, QStringLiteral("port \\d+ \\(plain\\) or (\\d+) \\(TLS\\)")).toInt();
    const int nEwsPort = Captured(strText, QStringLiteral("^Exchange destinations on localhost:(\\d+):")).toInt();
    const QString strSourceUser = QStringLiteral("ben");
    const QString strSourcePassword = Captured(strText, QStringLiteral("^  ben / (\\S+) -> \\S+$"));
    const QString strMailbox = Captured(strText, QStringLiteral("^  ben / \\S+ -> (\\S+)$"));
    const QString strAdmin = Captured(strText, QStringLiteral("^  Basic login: (\\S+) / \\S+ "));
    const QString strAdminPassword = Captured(strText, QStringLiteral("^  Basic login: \\S+ / (\\S+) "));
    const QString strMember = Captured(strText, QStringLiteral("^  Basic login of a group member: (\\S+) / \\S+$"));
    const QString strMemberPassword = Captured(strText, QStringLiteral("^  Basic login of a group member: \\S+ / (\\S+)$"));
    const QString strTenant = Captured(strText, QStringLiteral("tenant (\\S+), client id"));
    const QString strClientId = Captured(strText, QStringLiteral("client id (\\S+), secret"));
    const QString strSecret = Captured(strText, QStringLiteral("secret (\\S+)$"));
    ASSERT_TRUE(QFileInfo::exists(strSettings)) << strText.toStdString();
    const QString strWorldFolder = QFileInfo(strSettings).absolutePath();
    {
        CScopedConfigFile config(strSettings);
        ASSERT_EQ(config.m_strError, QString());

        // The client id and secret login reaches Graph: the group and its members.
        CMailboxConnectionHolder directory;
        QList<QString> listGroups;
        QList<QString> listMembers;
        directory->GetAllGroupsAndMembers(strClientId, strSecret, strTenant, listGroups, listMembers, true, false,
                                          QString());
        listMembers.sort();
        EXPECT_EQ(listGroups, (QList<QString>{"team@world.test", "team@world.test"}));
        EXPECT_EQ(listMembers, (QList<QString>{"anna@world.test", "ben@world.test"}));

        // The directory helper stand-in of the settings file lists the
        // world's mailboxes and its group for a basic login of the world; a
        // wrong password gets an error line and no list.
        QList<QString> listListed;
        QString strHelperError;
        EXPECT_TRUE(RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), strMember, strMemberPassword, QString(),
                                       listListed, strHelperError));
        EXPECT_EQ(listListed,
                  (QList<QString>{"admin@world.test", "anna@world.test", "ben@world.test", "carla@world.test"}));
        QList<QString> listGroupsListed;
        EXPECT_TRUE(directory->GetGroups(strAdmin, strAdminPassword, QString(), listGroupsListed, strHelperError));
        EXPECT_EQ(listGroupsListed, (QList<QString>{"team@world.test"}));
        EXPECT_EQ(strHelperError, QString());
        QList<QString> listRefused;
        EXPECT_FALSE(RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), strAdmin, strAdminPassword + "x",
                                        QString(), listRefused, strHelperError));
        EXPECT_EQ(strHelperError, QStringLiteral("The login or password is wrong."));

        // The group member opens another mailbox only once the impersonation
        // tool stand-in gave her the right.
        {
            QString strOpenError;
            CMailboxConnectionHolder before;
            EXPECT_FALSE(before->Open365Account(QStringLiteral("carla@world.test"), strMember, strMemberPassword,
                                                strOpenError, QString(), true));
            QString strToolError;
            SetImpersonationRight(strMember, strMemberPassword, strToolError);
            EXPECT_EQ(strToolError, QString());
            CMailboxConnectionHolder after;
            EXPECT_TRUE(after->Open365Account(QStringLiteral("carla@world.test"), strMember, strMemberPassword,
                                              strOpenError, QString(), true))
                << strOpenError.toStdString();
        }

        // The source's folders over TLS, with the world's authority.
        QString strError;
        QList<QString> listMailbox;
        QList<QString> listPath;
        QList<QString> listUri;
        QList<int> listCount;
        {
            CMailboxConnectionHolder listing;
            ASSERT_TRUE(listing->ListSourceFolders(strMailbox, strSourceUser, strSourcePassword, &listMailbox, &listPath,
                                                   &listUri, &listCount, strError, nullptr, QStringLiteral("127.0.0.1"),
                                                   false, false, nImapTlsPort, true, QString(), 0))
                << strError.toStdString();
        }
        ASSERT_GE(listPath.size(), 4);

        // Every folder through the engine, in the run worker's order.
        CTempFolder files;
        QFile history(files.FilePath(QStringLiteral("history.txt")));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        CSilentRunList runList;
        CMailboxConnectionHolder destination;
        CMailboxConnectionHolder source;
        ASSERT_TRUE(destination->Open365Account(strMailbox, strAdmin, strAdminPassword, strError, QString(), true))
            << strError.toStdString();
        ASSERT_TRUE(source->OpenImapAccount(strSourceUser, strSourcePassword, QStringLiteral("127.0.0.1"), nImapTlsPort,
                                            1, QString(), 0, strError))
            << strError.toStdString();
        QMap<QString, int> mapExpected;
        for (qsizetype i = 0; i < listPath.size(); ++i) {
            EXPECT_EQ(source->MigrateFolder(listPath[i], listUri[i], false, QDateTime(), QDateTime(), strError,
                                            &runList, 0, 0, &history, QStringLiteral("127.0.0.1"), QString(),
                                            &destination, false, false, true),
                      MigrateOutcome::Finished)
                << listPath[i].toStdString() << ": " << strError.toStdString();
            mapExpected.insert(QStringLiteral("mailbox\\") + listPath[i].toLower(), listCount[i]);
        }

        // The state view catches up within its refresh; then it lists every
        // migrated folder with the source's message count (INBOX lands in
        // the destination's Inbox: paths compare ignoring case).
        QMap<QString, int> mapShown;
        const QDeadlineTimer stateDeadline(30000);
        while (mapShown != mapExpected && !stateDeadline.hasExpired()) {
            QThread::msleep(200);
            mapShown = StateCounts(ReadFile(strStateFile), strMailbox);
            for (auto it = mapShown.begin(); it != mapShown.end();)
                it = mapExpected.contains(it.key()) ? std::next(it) : mapShown.erase(it);
        }
        EXPECT_EQ(mapShown, mapExpected) << ReadFile(strStateFile).toStdString();

        // The printout says which logins take rows into the group, and the
        // world agrees: a folder goes in under the client id and secret login
        // and under a member's basic login; the administrator's basic login
        // impersonates the group's own address, which is refused.
        const QString strGroup = Captured(
            strText, QStringLiteral("^  The group (\\S+) takes rows under the client id and secret login"));
        ASSERT_FALSE(strGroup.isEmpty()) << strText.toStdString();
        EXPECT_TRUE(strText.contains(QStringLiteral("and under the basic login of a member")));
        EXPECT_EQ(Captured(strText, QStringLiteral("not under (\\S+): a basic login impersonates")), strAdmin);
        const struct
        {
            QString strLogin;
            QString strPassword;
            QString strServer;
            bool bReached;
        } logins[] = {{strClientId, strSecret, strTenant, true},
                      {strMember, strMemberPassword, QString(), true},
                      {strAdmin, strAdminPassword, QString(), false}};
        for (const auto& login : logins) {
            SCOPED_TRACE(login.strLogin.toStdString());
            CMailboxConnectionHolder group;
            const bool bOpened =
                group->Open365Account(strGroup, login.strLogin, login.strPassword, strError, login.strServer, true);
            EXPECT_EQ(bOpened, login.bReached) << strError.toStdString();
            if (!bOpened) {
                EXPECT_TRUE(strError.contains(QStringLiteral("does not have permission to impersonate")))
                    << strError.toStdString();
                continue;
            }
            EXPECT_EQ(source->MigrateFolder(listPath[0], listUri[0], false, QDateTime(), QDateTime(), strError,
                                            &runList, 0, 0, &history, QStringLiteral("127.0.0.1"), QString(), &group,
                                            false, false, true),
                      MigrateOutcome::Finished)
                << strError.toStdString();
        }
    }

    // Ctrl-C stops everything the world started and removes its folder.
    ::kill(pid_t(world.processId()), SIGINT);
    ASSERT_TRUE(world.waitForFinished(60000));
    EXPECT_EQ(world.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(world.exitCode(), 0) << world.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(strWorldFolder));
    EXPECT_FALSE(Accepts(nImapTlsPort));
    EXPECT_FALSE(Accepts(nEwsPort));
}
