// The directory helper and the impersonation tool, driven through the
// request file, against stand-in programs.
#include "HelperPrograms.h"
#include "MailboxConnection.h"
#include "O365TestPeer.h"
#include "StandInPrograms.h"
#include "TextFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

const QString kAdmin = QStringLiteral("admin@contoso.test");
// Space, quotes and a dollar sign must reach the request file byte for byte, unaltered and
// unquoted.
const QString kPassword = QStringLiteral("P@ss w'rd\"$1");
const QString kEwsHost = QStringLiteral("ews.example.test:8443");

// The text names the program and ends with the system's reason.
void ExpectNotStarted(const QString& strError, const QString& strProgram)
{
    // The program path in double quotes, then the text for ENOENT as the system's reason.
    EXPECT_TRUE(strError.startsWith(QStringLiteral("\"%1\" could not be started: ").arg(strProgram))) << strError.toStdString();
    EXPECT_TRUE(strError.endsWith(QStringLiteral("No such file or directory"))) << strError.toStdString();
}

// Files this process writes cannot grow beyond nBytes for the scope; the
// signal such a write raises is ignored, so the write fails with EFBIG.
class CScopedFileSizeLimit
{
public:
    // The previous limits and SIGXFSZ handler are saved, and only the soft limit is lowered (the
    // hard limit is kept), so the destructor can put both back.
    explicit CScopedFileSizeLimit(rlim_t nBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_pfnPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{nBytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_pfnPreviousHandler);
    }

private:
    // Limits saved by the constructor and put back by the destructor.
    rlimit m_previous{};
    // Handler that SIGXFSZ had before it was set to SIG_IGN.
    void (*m_pfnPreviousHandler)(int) = nullptr;
};

class HelperProgramsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pSettings = std::make_unique<CScopedSettings>(QMap<QString, QString>{
            {QStringLiteral("DirectoryHelperPath"), m_helper.ProgramPath()},
            {QStringLiteral("ImpersonationToolPath"), m_tool.ProgramPath()},
            {QStringLiteral("EwsHost"), kEwsHost},
            {QStringLiteral("DataFolder"), TestDataFolder()}});
    }

    // Deletes the control and output files next to the program. section(0, -2) drops the last path
    // part, e.g. "/t/bin/prog" becomes "/t/bin", then "/name" is added.
    void Reset(const CStandInProgram& program) const
    {
        for (const char* chName : {"answer.bin", "crash", "request.bin", "args"})
            QFile::remove(program.ProgramPath().section(QLatin1Char('/'), 0, -2) + QLatin1Char('/')
                          + QLatin1String(chName));
    }

    // TestDataFolder() ends with '/', so the file name is appended directly.
    QString RequestPath() const { return TestDataFolder() + QStringLiteral("TorvidCreateMB.txt"); }

    CStandInProgram m_helper{CStandInProgram::Helper};
    CStandInProgram m_tool{CStandInProgram::Helper};
    std::unique_ptr<CScopedSettings> m_pSettings;
};

TEST_F(HelperProgramsTest, RequestFiles)
{
    const struct
    {
        const char* chName;
        bool bGroups;
        QString strServer;
        QString strPassword;
        QByteArray request;
    } cases[] = {
        {"mailboxes, no server", false, QString(), kPassword,
         "GET_ALL_MAILBOXES\r\r\nadmin@contoso.test\r\r\nP@ss w'rd\"$1"},
        {"groups with a server", true, QStringLiteral("mail.contoso.test"), kPassword,
         "GET_ALL_GROUOPS\r\r\nadmin@contoso.test\r\r\nP@ss w'rd\"$1\r\r\nmail.contoso.test"},
        {"8-bit password", false, QStringLiteral("exch"), QStringLiteral("caf\u00e9\u00ff"),
         "GET_ALL_MAILBOXES\r\r\nadmin@contoso.test\r\r\ncaf\xe9\xff\r\r\nexch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        Reset(m_helper);
        QList<QString> list;
        QString strError;
        CMailboxConnectionHolder handler;
        // Groups go through the connection object, which sends GET_ALL_GROUOPS in the same format.
        if (c.bGroups)
            handler->GetGroups(kAdmin, c.strPassword, c.strServer, list, strError);
        else
            RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), kAdmin, c.strPassword, c.strServer, list, strError);
        EXPECT_EQ(m_helper.Read(QStringLiteral("request.bin")), c.request);
        EXPECT_EQ(m_helper.Read(QStringLiteral("request.mode")), "600\n");
        EXPECT_EQ(m_helper.Read(QStringLiteral("args")), "Create\nMailbox\n");
        // The helper runs in the data folder; chopped(1) removes the folder's trailing '/'.
        EXPECT_EQ(m_helper.Read(QStringLiteral("cwd")), QFile::encodeName(TestDataFolder()).chopped(1) + "\n");
        // After the run, the request file is removed.
        EXPECT_FALSE(QFile::exists(RequestPath()));
    }
}

TEST_F(HelperProgramsTest, Answers)
{
    const struct
    {
        const char* chName;
        bool bGroups;
        QByteArray answer; // null: the helper leaves the request as it is
        QStringList listBefore;
        QStringList listAfter;
        QString strError; // as it is after the call; "earlier" was passed in
        bool bResult;
    } cases[] = {
        {"mailboxes", false,
         "\r\n<<NEW_MAILBOX>>\r\n<<UserPrincipalName>>User1@Contoso.test\r\n<<UserPrincipalName>>USER1@contoso.test\r\n"
         "plain@contoso.test\r\n<<NEW_MAILBOX>>\r\n\r\n<<UserPrincipalName>>a@b.test<<UserPrincipalName>>\r\n"
         "<<UserPrincipalName>>before@contoso.test",
         {QStringLiteral("before@contoso.test")},
         {QStringLiteral("before@contoso.test"), QStringLiteral("user1@contoso.test"), QStringLiteral("a@b.test")},
         QStringLiteral("earlier"), true},
        {"groups", true, "\n\n<<NEW_MAILBOX>>\nSales@Contoso.test\nanything at all\nSales@Contoso.test\nsales@contoso.test\n",
         {},
         {QStringLiteral("Sales@Contoso.test"), QStringLiteral("anything at all"), QStringLiteral("sales@contoso.test")},
         QStringLiteral("earlier"), true},
        {"error line before the marker", false,
         "\r\n\r\nThe login was refused.\r\n<<NEW_MAILBOX>>\r\n<<UserPrincipalName>>a@b.test", {}, {},
         QStringLiteral("The login was refused."), false},
        {"request left untouched", false, QByteArray(), {}, {}, QStringLiteral("GET_ALL_MAILBOXES\r"), false},
        {"empty answer", true, "", {QStringLiteral("kept@contoso.test")}, {QStringLiteral("kept@contoso.test")},
         QStringLiteral("earlier"), true},
        {"marker only", true, "<<NEW_MAILBOX>>", {}, {}, QStringLiteral("earlier"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        Reset(m_helper);
        if (!c.answer.isNull())
            m_helper.Put(QStringLiteral("answer.bin"), c.answer);
        QList<QString> list = c.listBefore;
        // A preset error text shows whether the call replaced it.
        QString strError = QStringLiteral("earlier");
        EXPECT_EQ(RunDirectoryHelper(c.bGroups ? QStringLiteral("GET_ALL_GROUOPS") : QStringLiteral("GET_ALL_MAILBOXES"),
                                     kAdmin, kPassword, QString(), list, strError),
                  c.bResult);
        EXPECT_EQ(list, c.listAfter);
        EXPECT_EQ(strError, c.strError);
        EXPECT_FALSE(QFile::exists(RequestPath()));
    }
}

TEST_F(HelperProgramsTest, AHelperEndedByASignalIsNamedAndItsFileIgnored)
{
    // Both programs write an answer and then die: what they left is no
    // answer, and the text (shown and logged) names the signal.
    const struct
    {
        QByteArray signal;
        int nNumber;
    } cases[] = {{"SEGV", 11}, {"KILL", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal.constData());
        for (const CStandInProgram* pProgram : {&m_helper, &m_tool}) {
            Reset(*pProgram);
            pProgram->Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\nteam@contoso.test\n");
            pProgram->Put(QStringLiteral("crash"), c.signal);
        }
        QList<QString> list;
        QString strError = QStringLiteral("earlier");
        // The call fails and nothing is listed, although the program wrote a valid-looking answer
        // before it died.
        EXPECT_FALSE(RunDirectoryHelper(QStringLiteral("GET_ALL_GROUOPS"), kAdmin, kPassword, QString(), list, strError));
        EXPECT_EQ(list, QList<QString>());
        const QString strHelperText =
            QStringLiteral("\"%1\" ended by signal %2.").arg(m_helper.ProgramPath()).arg(c.nNumber);
        EXPECT_EQ(strError, strHelperText);
        EXPECT_FALSE(QFile::exists(RequestPath()));

        // Cleared so that the tool's text is checked on its own.
        strError.clear();
        SetImpersonationRight(kAdmin, kPassword, strError);
        const QString strToolText = QStringLiteral("\"%1\" ended by signal %2.").arg(m_tool.ProgramPath()).arg(c.nNumber);
        EXPECT_EQ(strError, strToolText);
        EXPECT_FALSE(QFile::exists(RequestPath()));
        const QString strLogs = AllLogText();
        EXPECT_TRUE(strLogs.contains(strHelperText));
        EXPECT_TRUE(strLogs.contains(strToolText));
    }
}

TEST_F(HelperProgramsTest, ARequestFileThatCannotBeWrittenIsNamed)
{
    // A full disk, by a file-size limit below the request's size (the limit
    // signal ignored, so the write fails instead). Data folder of its own,
    // so that the log files there stay below the limit.
    CTempFolder data;
    ASSERT_TRUE(QDir().mkpath(data.Path() + QStringLiteral("DEEP_LOGS")));
    CScopedSettings settings({{QStringLiteral("DirectoryHelperPath"), m_helper.ProgramPath()},
                              {QStringLiteral("ImpersonationToolPath"), m_tool.ProgramPath()},
                              {QStringLiteral("DataFolder"), data.Path()}});
    // 100,000 one-byte characters exceed the 65,536-byte limit, so the request write fails with
    // EFBIG.
    const QString strPassword(100000, QLatin1Char('p'));
    const QString strExpected = QStringLiteral("Cannot write \"%1TorvidCreateMB.txt\": %2")
                                    .arg(data.Path(), qt_error_string(EFBIG));
    QList<QString> list;
    QString strListingError;
    QString strToolError;
    {
        // The limit covers only the two calls; it is lifted before the assertions and log reads.
        CScopedFileSizeLimit limit(65536);
        RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), kAdmin, strPassword, QString(), list, strListingError);
        SetImpersonationRight(kAdmin, strPassword, strToolError);
    }
    EXPECT_EQ(strListingError, strExpected);
    EXPECT_EQ(strToolError, strExpected);
    // Neither program runs when its request could not be written.
    EXPECT_EQ(m_helper.Runs() + m_tool.Runs(), 0);
    // No partial request file is left behind.
    EXPECT_EQ(FilesIn(data.Path()), QStringList());
    EXPECT_TRUE(AllLogText(data.Path()).contains(strExpected));
}

TEST_F(HelperProgramsTest, ProgramMissing)
{
    // No program at all: the reason it could not be started.
    const QString strMissing = TestDataFolder() + QStringLiteral("no-such-folder/DovrikMCPS.exe");
    CScopedSettings missing({{QStringLiteral("DirectoryHelperPath"), strMissing},
                             {QStringLiteral("DataFolder"), TestDataFolder()}});
    QList<QString> list;
    QString strError = QStringLiteral("earlier");
    EXPECT_FALSE(RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), kAdmin, kPassword, QStringLiteral("exch"),
                                    list, strError));
    ExpectNotStarted(strError, strMissing);
    EXPECT_FALSE(QFile::exists(RequestPath()));
}

TEST_F(HelperProgramsTest, ValuesTheFileCannotHoldAreRefused)
{
    // Line breaks would move the lines after them; characters above 255
    // have no 8-bit form. Neither is altered into something else.
    const struct
    {
        QString strUser;
        QString strPassword;
        QString strServer;
        QString strError;
    } cases[] = {
        {kAdmin, QStringLiteral("pass\r\nGET_ALL_GROUOPS"), QString(),
         QStringLiteral("The password contains a line break, which the request file cannot hold.")},
        {QStringLiteral("admin\n@x"), kPassword, QString(),
         QStringLiteral("The login contains a line break, which the request file cannot hold.")},
        {kAdmin, kPassword, QStringLiteral("host\rname"),
         QStringLiteral("The server name contains a line break, which the request file cannot hold.")},
        {kAdmin, QStringLiteral("caf\u00e9\u20ac"), QString(),
         QStringLiteral("The password contains a character outside the 8-bit range, which the request file cannot hold.")},
        {QStringLiteral("j\u0159\u00ed@contoso.test"), kPassword, QString(),
         QStringLiteral("The login contains a character outside the 8-bit range, which the request file cannot hold.")},
        {kAdmin, kPassword, QStringLiteral("\u043f\u043e\u0447\u0442\u0430.test"),
         QStringLiteral("The server name contains a character outside the 8-bit range, which the request file cannot hold.")},
    };
    for (const auto& c : cases) {
        QList<QString> list;
        QString strError;
        // Each value is refused before anything is written, and the error names the field.
        EXPECT_FALSE(
            RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), c.strUser, c.strPassword, c.strServer, list, strError));
        EXPECT_EQ(strError, c.strError);
    }
    QString strError;
    SetImpersonationRight(kAdmin, QStringLiteral("a\nb"), strError);
    EXPECT_EQ(strError, QStringLiteral("The password contains a line break, which the request file cannot hold."));
    SetImpersonationRight(kAdmin, QStringLiteral("\u20ac"), strError);
    EXPECT_EQ(strError,
              QStringLiteral("The password contains a character outside the 8-bit range, which the request file cannot hold."));
    // Neither program ran, since no request was written.
    EXPECT_EQ(m_helper.Runs() + m_tool.Runs(), 0);
    EXPECT_FALSE(QFile::exists(RequestPath()));
}

TEST_F(HelperProgramsTest, AStaleRequestFileIsReplaced)
{
    // Left by an earlier crash, longer than the new request, and readable by
    // everyone: the new request does not inherit any of it.
    QString strWriteError;
    // A 200-byte file, longer than the new request, so leftover bytes would show at its end.
    ASSERT_TRUE(WriteFileBytes(RequestPath(), QByteArray(200, 'x'), strWriteError)) << strWriteError.toStdString();
    // Readable by other accounts, to check that the new file gets mode 600 anyway.
    QFile::setPermissions(RequestPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QString strError;
    SetImpersonationRight(kAdmin, kPassword, strError);
    EXPECT_EQ(m_tool.Read(QStringLiteral("request.bin")),
              "ASSIGN_IMPERSONATION_RIGHT\r\r\nadmin@contoso.test\r\r\nP@ss w'rd\"$1\r\r\nhttps://ews.example.test:8443");
    EXPECT_EQ(m_tool.Read(QStringLiteral("request.mode")), "600\n");
    EXPECT_FALSE(QFile::exists(RequestPath()));
}

TEST_F(HelperProgramsTest, ImpersonationTool)
{
    // Runs with no parameters; nothing is read back, the text stays as passed.
    m_tool.Put(QStringLiteral("answer.bin"), "Something the tool wrote");
    QString strError;
    SetImpersonationRight(kAdmin, kPassword, strError);
    EXPECT_TRUE(strError.isEmpty());
    EXPECT_EQ(m_tool.Runs(), 1);
    // A single empty line: the tool got no parameters.
    EXPECT_EQ(m_tool.Read(QStringLiteral("args")), "\n");
    EXPECT_EQ(m_helper.Runs(), 0);
    EXPECT_FALSE(QFile::exists(RequestPath()));

    const QString strMissing = TestDataFolder() + QStringLiteral("KelvoMCPS2013.exe");
    // The tool's path points at a file that does not exist, so it cannot be started.
    CScopedSettings missing({{QStringLiteral("ImpersonationToolPath"), strMissing},
                             {QStringLiteral("DataFolder"), TestDataFolder()}});
    SetImpersonationRight(kAdmin, kPassword, strError);
    ExpectNotStarted(strError, strMissing);
    EXPECT_FALSE(QFile::exists(RequestPath()));

    // The password went only into the request file, never into a log.
    EXPECT_FALSE(AllLogText().contains(kPassword));
}

} // namespace

namespace {

TEST_F(HelperProgramsTest, AHelperThatOverrunsItsTimeLimitIsStopped)
{
    // Both programs answer and then hang; what a stopped helper left is not
    // read, its request file goes, and the message says what happened.
    CScopedSettings limit({{QStringLiteral("DirectoryHelperPath"), m_helper.ProgramPath()},
                           {QStringLiteral("ImpersonationToolPath"), m_tool.ProgramPath()},
                           {QStringLiteral("DataFolder"), TestDataFolder()},
                           {QStringLiteral("HelperProgramTimeout"), QStringLiteral("3")}});
    for (const CStandInProgram* pProgram : {&m_helper, &m_tool}) {
        pProgram->Put(QStringLiteral("answer.bin"), "<<NEW_MAILBOX>>\n<<UserPrincipalName>>a@contoso.test\n");
        pProgram->Put(QStringLiteral("hang"), QByteArray());
    }
    QList<QString> list;
    QString strError;
    EXPECT_FALSE(RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), kAdmin, kPassword, QString(), list, strError));
    EXPECT_EQ(list, QList<QString>());
    EXPECT_EQ(strError, QStringLiteral("\"%1\" did not end within 3 seconds and was stopped.").arg(m_helper.ProgramPath()));
    EXPECT_TRUE(m_helper.StoppedWithItsChild());
    EXPECT_FALSE(QFile::exists(RequestPath()));

    strError.clear();
    SetImpersonationRight(kAdmin, kPassword, strError);
    EXPECT_EQ(strError, QStringLiteral("\"%1\" did not end within 3 seconds and was stopped.").arg(m_tool.ProgramPath()));
    EXPECT_TRUE(m_tool.StoppedWithItsChild());
    EXPECT_FALSE(QFile::exists(RequestPath()));
}

TEST(HelperProgramTimeout, SettingInSeconds)
{
    const struct
    {
        const char* chValue; // null: not set
        int nMilliseconds;
    } cases[] = {
        {nullptr, 300000}, {"20", 20000}, {"0", 300000}, {"-5", 300000}, {"soon", 300000}, {"99999999", 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chValue ? c.chValue : "unset");
        QMap<QString, QString> mapValues;
        if (c.chValue)
            mapValues.insert(QStringLiteral("HelperProgramTimeout"), QString::fromLatin1(c.chValue));
        CScopedSettings settings(mapValues);
        EXPECT_EQ(GetHelperProgramTimeout(), c.nMilliseconds);
    }
}

} // namespace

namespace {

TEST_F(HelperProgramsTest, NoRequestInAFolderOtherAccountsCanChange)
{
    // Another account could swap the file between its writing and the
    // helper's reading, or catch the helper's answer.
    CTempFolder shared;
    // Mode 0707: any account may write to the folder.
    ASSERT_TRUE(QFile::setPermissions(shared.Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                         | QFileDevice::WriteOther | QFileDevice::ExeOther));
    CScopedSettings settings({{QStringLiteral("DirectoryHelperPath"), m_helper.ProgramPath()},
                              {QStringLiteral("ImpersonationToolPath"), m_tool.ProgramPath()},
                              {QStringLiteral("DataFolder"), shared.Path()}});
    // The message shows the folder without its trailing '/'.
    const QString strExpected = QStringLiteral("The folder \"%1\" can be changed by other accounts. The request file "
                                               "holds a password and is not written there.")
                                    .arg(shared.Path().chopped(1));
    QList<QString> list;
    QString strError;
    EXPECT_FALSE(RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), kAdmin, kPassword, QString(), list, strError));
    EXPECT_EQ(strError, strExpected);
    strError.clear();
    SetImpersonationRight(kAdmin, kPassword, strError);
    EXPECT_EQ(strError, strExpected);
    // The check comes before any file is written or program started.
    EXPECT_EQ(m_helper.Runs() + m_tool.Runs(), 0);
    EXPECT_EQ(FilesIn(shared.Path()), QStringList());
}

} // namespace
