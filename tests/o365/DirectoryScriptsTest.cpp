// The PowerShell directory scripts: the generated text, the quoting of the
// values placed into it, and the run of a script against a stand-in
// PowerShell with its result file.
#include "DirectoryScripts.h"
#include "Hashing.h"
#include "MailboxConnection.h"
#include "O365TestPeer.h"
#include "StandInPrograms.h"
#include "TextFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kEwsHost = QStringLiteral("ews.example.test");

// Reads a PowerShell single-quoted string that starts at nPos (the opening
// quote) the way PowerShell does: any single-quote-like character ends it
// unless the next character is one too. nPos ends after the closing quote.
bool ParseSingleQuoted(const QString& strText, qsizetype& nPos, QString& strValue)
{
    // Quote test: a straight single quote or any character from U+2018 to U+201B counts, so the
    // test treats the curly quotes as PowerShell would.
    const auto isQuote = [](QChar ch) {
        return ch == QLatin1Char('\'') || (ch.unicode() >= 0x2018 && ch.unicode() <= 0x201B);
    };
    if (nPos >= strText.size() || !isQuote(strText[nPos]))
        return false;
    strValue.clear();
    // Trace for the text 'o''b': index 2 is a quote and index 3 is one too, so one quote is kept
    // and i skips to 4. Index 5 is a lone quote, so the value is o'b and nPos becomes 6. If the
    // text runs out before a closing quote, the result is false.
    for (qsizetype i = nPos + 1; i < strText.size(); ++i) {
        if (isQuote(strText[i])) {
            if (i + 1 < strText.size() && isQuote(strText[i + 1])) {
                strValue += strText[i];
                ++i;
                continue;
            }
            nPos = i + 1;
            return true;
        }
        strValue += strText[i];
    }
    return false;
}

// The script bytes as PowerShell reads them: a file that starts with the
// UTF-8 byte-order mark is UTF-8 for every PowerShell. Anything else would be
// read differently by Windows PowerShell (its code page) and PowerShell 7
// (UTF-8), so it is not taken.
QString ReadAsPowerShell(const QByteArray& bytes)
{
    // Returning a marker text means any search for script lines fails visibly, so the assertions
    // after it do not pass on text that was read the wrong way.
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("<no byte-order mark>");
    return QString::fromUtf8(bytes.mid(3));
}

TEST(DirectoryScriptsTest, TemplatesAsWritten)
{
    // The host is fixed so that the connection URI in the expected session text is known exactly.
    CScopedSettings settings({{QStringLiteral("EwsHost"), kEwsHost}});
    const QString strRead =
        QStringLiteral("[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String([Console]::In.ReadLine()))");
    const QString strSession =
        QStringLiteral("$session = New-PSSession -ConfigurationName 'Microsoft.Exchange' -ConnectionUri "
                       "'https://ews.example.test/PowerShell-LiveId?BasicAuthToOAuthConversion=true' -Credential "
                       "$credential -Authentication 'Basic' -AllowRedirection\n"
                       "Import-PSSession -Session $session\n");
    const QString strCredential =
        QStringLiteral("$credential = New-Object -TypeName System.Management.Automation.PSCredential -ArgumentList '");
    const QString strClose = QStringLiteral("Remove-PSSession -Session $session\nexit");

    // The two app-only templates differ only in Get-Mailbox or Get-UnifiedGroup. Both put 'Bearer
    // ' before the secret read from standard input and use <<SERVIDE_ID>>@<<TANENT_ID>> as the
    // user. No template holds the secret itself: it is base64-decoded from one line of standard
    // input.
    EXPECT_EQ(GetAppOnlyDirectoryScript(false),
              QStringLiteral("$password = ConvertTo-SecureString -String ('Bearer ' + ") + strRead
                  + QStringLiteral(") -AsPlainText -Force\n") + strCredential
                  + QStringLiteral("<<SERVIDE_ID>>@<<TANENT_ID>>', $password\n") + strSession
                  + QStringLiteral("Get-Mailbox -ResultSize Unlimited | Select-Object PrimarySmtpAddress | "
                                   "Format-Table -AutoSize >> '<<TEMP_FILE_PATH>>'\n")
                  + strClose);
    EXPECT_EQ(GetAppOnlyDirectoryScript(true),
              QStringLiteral("$password = ConvertTo-SecureString -String ('Bearer ' + ") + strRead
                  + QStringLiteral(") -AsPlainText -Force\n") + strCredential
                  + QStringLiteral("<<SERVIDE_ID>>@<<TANENT_ID>>', $password\n") + strSession
                  + QStringLiteral("Get-UnifiedGroup -ResultSize Unlimited | Select-Object PrimarySmtpAddress | "
                                   "Format-Table -AutoSize >> '<<TEMP_FILE_PATH>>'\n")
                  + strClose);
    // The basic group script takes the secret as it is, with no 'Bearer ' prefix. Its user is only
    // <<SERVIDE_ID>>, and its output has no Format-Table step.
    EXPECT_EQ(GetBasicGroupScript(),
              QStringLiteral("$password = ConvertTo-SecureString -String (") + strRead
                  + QStringLiteral(") -AsPlainText -Force\n") + strCredential
                  + QStringLiteral("<<SERVIDE_ID>>', $password\n") + strSession
                  + QStringLiteral("Get-UnifiedGroup -ResultSize Unlimited | Select-Object PrimarySmtpAddress >> "
                                   "'<<TEMP_FILE_PATH>>'\n")
                  + strClose);
}

TEST(DirectoryScriptsTest, EscapingDoublesEveryQuoteLikeCharacter)
{
    const struct
    {
        QString strIn;
        QString strOut;
    } cases[] = {
        {QStringLiteral("plain@contoso.test"), QStringLiteral("plain@contoso.test")},
        {QStringLiteral("o'brien"), QStringLiteral("o''brien")},
        {QStringLiteral("''"), QStringLiteral("''''")},
        {QString(QChar(0x2018)) + QChar(0x2019) + QChar(0x201A) + QChar(0x201B),
         QString(QChar(0x2018)) + QChar(0x2018) + QChar(0x2019) + QChar(0x2019) + QChar(0x201A) + QChar(0x201A)
             + QChar(0x201B) + QChar(0x201B)},
        // C1 controls are no quotes in a UTF-8 script: they stay single.
        {QString(QChar(0x82)) + QChar(0x91) + QChar(0x92), QString(QChar(0x82)) + QChar(0x91) + QChar(0x92)},
        {QStringLiteral("$(Remove-Item x) `n \"q\" ;|&"), QStringLiteral("$(Remove-Item x) `n \"q\" ;|&")},
    };
    // The last case holds $(...), backtick, double quote and ; | &. These are expected to pass
    // through unchanged, because inside a single-quoted PowerShell string only quote characters
    // are special.
    for (const auto& c : cases)
        EXPECT_EQ(EscapePowerShellSingleQuoted(c.strIn), c.strOut) << c.strIn.toStdString();
}

class ScriptRunTest : public ::testing::Test
{
protected:
    // TestDataFolder is called before TMPDIR is redirected, so the data folder is not placed
    // inside the odd-named folder below.
    void SetUp() override
    {
        // The shared data folder is made under the real temporary folder.
        const QString strDataFolder = TestDataFolder();
        // A temporary folder of its own, with characters that matter to
        // PowerShell and to the argument split in its name.
        m_strTemp = m_holder.Path() + QStringLiteral("it's \"tmp\" $x");
        ASSERT_TRUE(QDir().mkpath(m_strTemp));
        // Each later ExecuteScript takes its temporary folder from TMPDIR, which is why
        // FilesIn(m_strTemp) can check what a run leaves behind.
        m_pTmpDir = std::make_unique<CScopedEnvironment>("TMPDIR", QFile::encodeName(m_strTemp));
        m_pSettings = std::make_unique<CScopedSettings>(QMap<QString, QString>{
            {QStringLiteral("PowerShellPath"), m_powerShell.ProgramPath()},
            {QStringLiteral("EwsHost"), kEwsHost},
            {QStringLiteral("DataFolder"), strDataFolder}});
    }

    // The list is taken by value and returned after ExecuteScript has filled it. Callers therefore
    // see the starting entries followed by whatever the run appended. pstrError receives the
    // failure text when one is given.
    QList<QString> Run(const QString& strScript, const QString& strSecret, QList<QString> list = {},
                       QString* pstrError = nullptr)
    {
        CMailboxConnectionHolder handler;
        handler->ExecuteScript(strScript, list, strSecret, pstrError);
        return list;
    }

    // Members are destroyed in reverse order, so the settings and TMPDIR objects go before
    // m_holder, which owns the folders.
    CTempFolder m_holder;
    QString m_strTemp;
    CStandInProgram m_powerShell{CStandInProgram::PowerShell};
    std::unique_ptr<CScopedEnvironment> m_pTmpDir;
    std::unique_ptr<CScopedSettings> m_pSettings;
};

TEST_F(ScriptRunTest, HostileValuesStayData)
{
    // Every character PowerShell takes for a quote, and a C1 control that
    // a code page would have made one.
    const QString strClientId = QStringLiteral("id', (Remove-Item C:\\ -Recurse), '") + QChar(0x2019)
                                + QStringLiteral("$(whoami)") + QChar(0x92);
    const QString strTenant = QString(QChar(0x2018)) + QStringLiteral("; exit; ") + QChar(0x201A)
                              + QChar(0x201B) + QStringLiteral("\r\nx");
    const QString strToken = QStringLiteral("eyJ0eXAi.Tok'en\"$x.S1g");
    QString strScript = GetAppOnlyDirectoryScript(false);
    strScript = ReplaceScriptPlaceholder(strScript, kScriptServiceIdPlaceholder, strClientId);
    strScript = ReplaceScriptPlaceholder(strScript, kScriptTenantIdPlaceholder, strTenant);
    Run(strScript, strToken);
    // Exactly one run shows that the hostile values neither stopped the run nor started a second
    // one.
    ASSERT_EQ(m_powerShell.Runs(), 1);

    const QByteArray script = m_powerShell.Read(QStringLiteral("script.ps1"));
    // The program records the script file's permission bits, and 600 means only the owner can read
    // or write it.
    EXPECT_EQ(m_powerShell.Read(QStringLiteral("script.mode")), "600\n");
    // CR LF line ends, nothing else: the tenant's own CR LF is inside its
    // string, CR CR LF on disk.
    EXPECT_EQ(script.count("\r\n"), 7);
    EXPECT_EQ(script.count('\n'), 7);
    EXPECT_FALSE(script.endsWith('\n'));
    // The token must appear neither as written nor in part, since the script is only meant to read
    // it from standard input.
    EXPECT_FALSE(script.contains(strToken.toUtf8()));
    EXPECT_FALSE(script.contains("Tok'en"));

    // PowerShell's reading of the credential line gives back exactly the
    // values, and the line goes on as written.
    const QString strText = ReadAsPowerShell(script);
    const qsizetype nLine = strText.indexOf(QStringLiteral("-ArgumentList "));
    ASSERT_GE(nLine, 0);
    // "-ArgumentList " is 14 characters long, so nPos lands on the opening quote of the user name.
    qsizetype nPos = nLine + 14;
    QString strValue;
    ASSERT_TRUE(ParseSingleQuoted(strText, nPos, strValue));
    // The expected value is built the same way the file was written: each \n in the tenant turns
    // into \r\n on disk, so the parsed string carries \r\r\n.
    EXPECT_EQ(strValue, strClientId + QLatin1Char('@') + QString(strTenant).replace(QStringLiteral("\n"),
                                                                                   QStringLiteral("\r\n")));
    EXPECT_TRUE(strText.mid(nPos).startsWith(QStringLiteral(", $password\r\n$session = New-PSSession")));

    // The result file's name comes through the same quoting.
    const qsizetype nResult = strText.indexOf(QStringLiteral(" >> ")) + 4;
    qsizetype nResultEnd = nResult;
    ASSERT_TRUE(ParseSingleQuoted(strText, nResultEnd, strValue));
    // The path the program was told to write its result to must match, after unquoting, what the
    // script line names.
    EXPECT_EQ(strValue, QString::fromUtf8(m_powerShell.Read(QStringLiteral("result.path"))));
    EXPECT_TRUE(strText.mid(nResultEnd).startsWith(QStringLiteral("\r\nRemove-PSSession")));

    // The secret arrives on standard input only.
    EXPECT_EQ(m_powerShell.Read(QStringLiteral("stdin")), strToken.toUtf8().toBase64() + "\n");
    EXPECT_FALSE(AllLogText().contains(strToken));
}

TEST_F(ScriptRunTest, NonAsciiValuesArriveAsWritten)
{
    // A login, a tenant and a temporary folder beyond ASCII, read by a
    // stand-in that decodes the script as PowerShell 7 does.
    const QString strTemp = m_holder.Path() + QStringLiteral("t\u00e9mp \u4e34\u65f6");
    ASSERT_TRUE(QDir().mkpath(strTemp));
    CScopedEnvironment tmpDir("TMPDIR", QFile::encodeName(strTemp));
    // The program writes the contents of result.bin to the result path. This is how the run
    // returns one address.
    m_powerShell.Put(QStringLiteral("result.bin"), "Team@Contoso.test\r\n");
    const QString strClientId = QStringLiteral("cl\u00efent-\u20ac");
    const QString strTenant = QStringLiteral("ten\u00e4nt.\u0434\u0435\u043c\u043e");
    QString strScript = GetAppOnlyDirectoryScript(true);
    strScript = ReplaceScriptPlaceholder(strScript, kScriptServiceIdPlaceholder, strClientId);
    strScript = ReplaceScriptPlaceholder(strScript, kScriptTenantIdPlaceholder, strTenant);
    EXPECT_EQ(Run(strScript, QStringLiteral("token")), QList<QString>{QStringLiteral("Team@Contoso.test")});
    // The presence of script.bom shows the script file began with the UTF-8 byte-order mark that
    // ReadAsPowerShell requires.
    EXPECT_TRUE(m_powerShell.Has(QStringLiteral("script.bom")));
    EXPECT_EQ(QString::fromUtf8(m_powerShell.Read(QStringLiteral("credential.user"))),
              strClientId + QLatin1Char('@') + strTenant);
    // An empty folder after the run means both the script file and the result file were removed,
    // even under a non-ASCII path.
    EXPECT_EQ(FilesIn(strTemp), QStringList());
}

TEST_F(ScriptRunTest, CommandLineAndFileNames)
{
    Run(GetBasicGroupScript(), QStringLiteral("pw"));
    // The args file holds one argument per line and ends with a newline. Four arguments therefore
    // split into five parts, the last one empty.
    const QStringList listArgs = QString::fromUtf8(m_powerShell.Read(QStringLiteral("args"))).split(QLatin1Char('\n'));
    ASSERT_EQ(listArgs.size(), 5) << listArgs.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(listArgs.mid(0, 3), (QStringList{QStringLiteral("-executionpolicy"), QStringLiteral("bypass"),
                                               QStringLiteral("-command")}));
    // The fourth argument is a PowerShell call operator on a single-quoted path. The file name is
    // 32 uppercase hex digits plus .ps1.
    const QRegularExpression reScript(QStringLiteral("^& '(.*)/([0-9A-F]{32})\\.ps1'$"));
    const QRegularExpressionMatch match = reScript.match(listArgs[3]);
    ASSERT_TRUE(match.hasMatch()) << listArgs[3].toStdString();
    // The folder inside the quotes has its apostrophe doubled, which is the same single-quote
    // escaping used for values inside the script.
    EXPECT_EQ(match.captured(1), QString(m_strTemp).replace(QStringLiteral("'"), QStringLiteral("''")));
    const QString strResult = QString::fromUtf8(m_powerShell.Read(QStringLiteral("result.path")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(m_strTemp)
                                   + QStringLiteral("/[0-9A-F]{32}\\.txt$"))
                    .match(strResult)
                    .hasMatch())
        << strResult.toStdString();
    // The result file gets its own 32-digit name, different from the script's, so the two files
    // never share a name.
    EXPECT_NE(strResult.section(QLatin1Char('/'), -1).left(32), match.captured(2));
}

TEST_F(ScriptRunTest, ResultFilesAndWhatRemains)
{
    // Leading and trailing spaces and the surrounding double quotes are removed from the first two
    // addresses, which are kept. Lines with +, _, no local part or no @ do not appear in the
    // expected lists.
    const QByteArray table8Bit = "\r\n"
                                 "PrimarySmtpAddress\r\n"
                                 "------------------\r\n"
                                 "Admin@Contoso.test      \r\n"
                                 "   \"quoted@contoso.test\"\r\n"
                                 "user+tag@contoso.test\r\n"
                                 "u@under_score.test\r\n"
                                 "@lead.test\r\n"
                                 "noat.contoso.test\r\n"
                                 "\r\n";
    // The same table, encoded as UTF-16LE with its FF FE mark, must give the same addresses as the
    // 8-bit file.
    const QByteArray tableUtf16 = QByteArray("\xFF\xFE", 2) + EncodeUtf16Le(QString::fromLatin1(table8Bit));
    const QString strSignal = QStringLiteral("\"%1\" ended by signal %2.").arg(m_powerShell.ProgramPath());
    const QList<QString> listBefore{QStringLiteral("before@contoso.test")};
    const struct
    {
        const char* chName;
        QByteArray result; // null: the script writes no file
        QByteArray crash;  // signal PowerShell dies of after writing, "" = none
        QStringList listExpected;
        QString strError;  // "" = none
    } cases[] = {
        {"8-bit", table8Bit, "",
         {QStringLiteral("before@contoso.test"), QStringLiteral("Admin@Contoso.test"), QStringLiteral("quoted@contoso.test")},
         ""},
        {"UTF-16LE with BOM", tableUtf16, "",
         {QStringLiteral("before@contoso.test"), QStringLiteral("Admin@Contoso.test"), QStringLiteral("quoted@contoso.test")},
         ""},
        {"no result file", QByteArray(), "", listBefore, ""},
        // What a PowerShell that did not end by itself left may be cut
        // short: it is not read, and the reason is given.
        {"PowerShell crashes", table8Bit, "SEGV", listBefore, strSignal.arg(11)},
        {"PowerShell killed", "a@contoso.test\r\n", "KILL", listBefore, strSignal.arg(9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        // section(0, -2) is the folder of the program path. Removing result.bin and crash there
        // stops one case's setup from leaking into the next.
        QFile::remove(m_powerShell.ProgramPath().section(QLatin1Char('/'), 0, -2) + QStringLiteral("/result.bin"));
        QFile::remove(m_powerShell.ProgramPath().section(QLatin1Char('/'), 0, -2) + QStringLiteral("/crash"));
        if (!c.result.isNull())
            m_powerShell.Put(QStringLiteral("result.bin"), c.result);
        if (!c.crash.isEmpty())
            m_powerShell.Put(QStringLiteral("crash"), c.crash);
        QString strError;
        // Each run starts from listBefore. Successful reads append after it, and the signal cases
        // leave it untouched.
        EXPECT_EQ(Run(GetAppOnlyDirectoryScript(true), QStringLiteral("token"), listBefore, &strError), c.listExpected);
        EXPECT_EQ(strError, c.strError);
        // Even after a crash or a kill, no script or result file is left in the temporary folder.
        EXPECT_EQ(FilesIn(m_strTemp), QStringList());
    }
    // Five runs is one per case: none of them is skipped or repeated.
    EXPECT_EQ(m_powerShell.Runs(), 5);
}

TEST_F(ScriptRunTest, APowerShellThatOverrunsItsTimeLimitIsStopped)
{
    // HelperProgramTimeout of 3 sets the limit given in seconds, and the expected error text
    // repeats it.
    CScopedSettings limit({{QStringLiteral("PowerShellPath"), m_powerShell.ProgramPath()},
                           {QStringLiteral("HelperProgramTimeout"), QStringLiteral("3")}});
    m_powerShell.Put(QStringLiteral("result.bin"), "a@contoso.test\r\n");
    // An empty hang file is enough to make the program wait. The result.bin written before it must
    // therefore never be read.
    m_powerShell.Put(QStringLiteral("hang"), QByteArray());
    QList<QString> list{QStringLiteral("before@contoso.test")};
    QString strError;
    CMailboxConnectionHolder handler;
    handler->ExecuteScript(GetBasicGroupScript(), list, QStringLiteral("pw"), &strError);
    EXPECT_EQ(list, QList<QString>{QStringLiteral("before@contoso.test")});
    EXPECT_EQ(strError,
              QStringLiteral("\"%1\" did not end within 3 seconds and was stopped.").arg(m_powerShell.ProgramPath()));
    // StoppedWithItsChild checks that the stop also reached the process the program had started,
    // not only the program itself.
    EXPECT_TRUE(m_powerShell.StoppedWithItsChild());
    EXPECT_EQ(FilesIn(m_strTemp), QStringList());
}

TEST_F(ScriptRunTest, NoPowerShellNoFiles)
{
    // The path points into a folder that was never created, so no program can be found there.
    CScopedSettings missing({{QStringLiteral("PowerShellPath"), m_holder.Path() + QStringLiteral("none/pwsh")}});
    EXPECT_TRUE(Run(GetBasicGroupScript(), QStringLiteral("pw")).isEmpty());
    // Zero runs, and no files afterwards, mean nothing was written before the missing program was
    // noticed.
    EXPECT_EQ(m_powerShell.Runs(), 0);
    EXPECT_EQ(FilesIn(m_strTemp), QStringList());
}

TEST_F(ScriptRunTest, ScriptNotWritableMeansNoRun)
{
    // The temporary "folder" is a file, or does not exist.
    ASSERT_TRUE(m_holder.WriteFile(QStringLiteral("not-a-folder"), "x"));
    m_powerShell.Put(QStringLiteral("result.bin"), "a@contoso.test\r\n");
    // Two cases: TMPDIR names a regular file, or a path that does not exist. Neither can hold the
    // script.
    for (const QString& strTemp : {m_holder.FilePath(QStringLiteral("not-a-folder")),
                                   m_holder.Path() + QStringLiteral("missing-folder")}) {
        CScopedEnvironment gone("TMPDIR", QFile::encodeName(strTemp));
        EXPECT_TRUE(Run(GetBasicGroupScript(), QStringLiteral("pw")).isEmpty());
    }
    // result.bin was prepared, yet the count stays at 0: the program is never started when the
    // script cannot be written.
    EXPECT_EQ(m_powerShell.Runs(), 0);
}

TEST_F(ScriptRunTest, ProgramPathExpandedAndParametersSplit)
{
    CScopedEnvironment program("FW_TEST_PROGRAM", QFile::encodeName(m_powerShell.ProgramPath()));
    CMailboxConnectionHolder handler;
    // ${FW_TEST_PROGRAM} is expanded to the program path. The parameter text has leading spaces, a
    // quoted phrase, nested doubled quotes and a $x.
    handler->RunExternalProgram(QStringLiteral("${FW_TEST_PROGRAM}"), QStringLiteral("  one \"two words\" \"say \"\"\"hi\"\"\"\" $x"),
                                true, true, "input\n");
    // The split gives four arguments: leading spaces are dropped, "two words" stays one argument,
    // the quote run becomes say "hi", and $x is passed on unexpanded.
    EXPECT_EQ(m_powerShell.Read(QStringLiteral("args")), "one\ntwo words\nsay \"hi\"\n$x\n");
    EXPECT_EQ(m_powerShell.Read(QStringLiteral("stdin")), "input\n");
}

TEST(DirectoryScriptsTest, EnvironmentExpansion)
{
    CScopedEnvironment root("FW_TEST_ROOT", "/opt/x");
    // Both %NAME% and ${NAME} are expanded, and the backslash after the variable is kept as it is.
    EXPECT_EQ(ExpandEnvironmentStrings(QStringLiteral("%FW_TEST_ROOT%\\ps.exe")), QStringLiteral("/opt/x\\ps.exe"));
    EXPECT_EQ(ExpandEnvironmentStrings(QStringLiteral("${FW_TEST_ROOT}/pwsh")), QStringLiteral("/opt/x/pwsh"));
    // An unset variable, a bare %% and the $HOME form without braces are all left as written.
    EXPECT_EQ(ExpandEnvironmentStrings(QStringLiteral("%FW_TEST_UNSET_VAR%/a %% $HOME")),
              QStringLiteral("%FW_TEST_UNSET_VAR%/a %% $HOME"));
}

} // namespace
