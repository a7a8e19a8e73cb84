// The PowerShell directory scripts: templates, quoting, and the run of one
// script with its result file.
#include "DirectoryScripts.h"

#include "AppSettings.h"
#include "CommonAsposeManager.h"
#include "Hashing.h"
#include "HelperPrograms.h"
#include "InputHelpers.h"
#include "Logs.h"
#include "ServiceSettings.h"
#include "TempFiles.h"
#include "TextFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {
// The first line of every script: the secret, sent on standard input as the
// base64 form of its UTF-8 bytes, so that no code page can alter it.
const char kReadSecret[] =
    "[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String([Console]::In.ReadLine()))";

CString SessionLines()
{
    const CString strUri = EscapePowerShellSingleQuoted(
        QStringLiteral("https://") + GetEwsHost() + QStringLiteral("/PowerShell-LiveId?BasicAuthToOAuthConversion=true"));
    return QStringLiteral("$session = New-PSSession -ConfigurationName 'Microsoft.Exchange' -ConnectionUri '") + strUri
           + QStringLiteral("' -Credential $credential -Authentication 'Basic' -AllowRedirection\n"
                            "Import-PSSession -Session $session\n");
}

CString CredentialLine(const CString& strUserName)
{
    return QStringLiteral("$credential = New-Object -TypeName System.Management.Automation.PSCredential "
                          "-ArgumentList '")
           + strUserName + QStringLiteral("', $password\n");
}

const CString kCloseLines = QStringLiteral("Remove-PSSession -Session $session\nexit");

// Characters PowerShell ends a single-quoted string at: the apostrophe and
// the four typographic single quotes.
bool IsSingleQuoteLike(QChar ch)
{
    switch (ch.unicode()) {
    case 0x0027:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
        return true;
    default:
        return false;
    }
}

// Two passes over the result file: 8-bit, then UTF-16LE. Each line is
// trimmed and loses its double quotes; valid addresses are appended.
void AppendResultAddresses(const QString& strText, CList<CString>& strListMailboxes)
{
    for (QStringView line : QStringView(strText).split(QLatin1Char('\n'))) {
        CString strLine = line.trimmed().toString();
        strLine.remove(QLatin1Char('"'));
        if (strLine.indexOf(QLatin1Char('@')) > 0 && ValidateEMail(strLine))
            strListMailboxes.append(strLine);
    }
}

void RemoveFile(const CString& strPath)
{
    if (QFile::exists(strPath) && !QFile::remove(strPath))
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteScript", __LINE__, __FILE__,
                           QStringLiteral("Cannot delete \"%1\".").arg(strPath));
}
} // namespace

CString GetAppOnlyDirectoryScript(bool bGroup)
{
    return QStringLiteral("$password = ConvertTo-SecureString -String ('Bearer ' + ") + QLatin1String(kReadSecret)
           + QStringLiteral(") -AsPlainText -Force\n") + CredentialLine(QStringLiteral("<<SERVIDE_ID>>@<<TANENT_ID>>"))
           + SessionLines()
           + (bGroup ? QStringLiteral("Get-UnifiedGroup") : QStringLiteral("Get-Mailbox"))
           + QStringLiteral(" -ResultSize Unlimited | Select-Object PrimarySmtpAddress | Format-Table -AutoSize >> "
                            "'<<TEMP_FILE_PATH>>'\n")
           + kCloseLines;
}

CString GetBasicGroupScript()
{
    return QStringLiteral("$password = ConvertTo-SecureString -String (") + QLatin1String(kReadSecret)
           + QStringLiteral(") -AsPlainText -Force\n") + CredentialLine(QStringLiteral("<<SERVIDE_ID>>"))
           + SessionLines()
           + QStringLiteral("Get-UnifiedGroup -ResultSize Unlimited | Select-Object PrimarySmtpAddress >> "
                            "'<<TEMP_FILE_PATH>>'\n")
           + kCloseLines;
}

CString EscapePowerShellSingleQuoted(const CString& strValue)
{
    CString strEscaped;
    strEscaped.reserve(strValue.size() + 8);
    for (QChar ch : strValue) {
        strEscaped.append(ch);
        if (IsSingleQuoteLike(ch))
            strEscaped.append(ch);
    }
    return strEscaped;
}

CString ReplaceScriptPlaceholder(const CString& strScript, const char* chPlaceholder, const CString& strValue)
{
    CString strResult = strScript;
    return strResult.replace(QLatin1String(chPlaceholder), EscapePowerShellSingleQuoted(strValue));
}

QByteArray EncodeScriptSecret(const CString& strSecret)
{
    return EncodeUtf8(strSecret).toBase64() + '\n';
}

CString ExpandEnvironmentStrings(const CString& strText)
{
    static const QRegularExpression reVariable(QStringLiteral("%([A-Za-z_][A-Za-z0-9_()]*)%|\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    CString strResult;
    qsizetype nLast = 0;
    QRegularExpressionMatchIterator it = reVariable.globalMatch(strText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const CString strName = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        strResult += QStringView(strText).mid(nLast, match.capturedStart() - nLast);
        if (qEnvironmentVariableIsSet(strName.toLocal8Bit().constData()))
            strResult += qEnvironmentVariable(strName.toLocal8Bit().constData());
        else
            strResult += match.captured(0);
        nLast = match.capturedEnd();
    }
    strResult += QStringView(strText).mid(nLast);
    return strResult;
}

CString GetPowerShellPath()
{
#ifdef Q_OS_WIN
    const CString strDefault = QStringLiteral("%SystemRoot%\\System32\\windowspowershell\\v1.0\\powershell.exe");
#else
    const CString strDefault = QStringLiteral("/usr/bin/pwsh");
#endif
    return ExpandEnvironmentStrings(CAppSettings::Value(QStringLiteral("PowerShellPath"), strDefault));
}

void CCommonAsposeManager::ExecuteScript(CString strScript, CList<CString>& strListMailboxes, CString strSecret,
                                         CString* pstrTimeoutError)
{
    const CString strPowerShell = GetPowerShellPath();
    if (!QFileInfo(strPowerShell).isFile())
        return;

    // An unusable temporary folder comes back empty: no script can be written.
    if (QDir::tempPath().isEmpty()) {
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteScript", __LINE__, __FILE__,
                           QStringLiteral("The temporary folder is not usable."));
        return;
    }
    const CString strTempFolder = QDir::tempPath() + QLatin1Char('/');
    const auto newName = []() {
        CString strId = ::GetUniqueId1();
        strId.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
        return strId;
    };
    const CString strScriptPath = strTempFolder + newName() + QStringLiteral(".ps1");
    const CString strResultPath = strTempFolder + newName() + QStringLiteral(".txt");
    strScript = ReplaceScriptPlaceholder(strScript, kScriptTempFilePlaceholder, strResultPath);

    CString strError;
    CString strTimeoutError;
    // UTF-8 with a byte-order mark: the one form that both Windows PowerShell
    // and PowerShell 7 read as UTF-8, so every character of a value arrives.
    const QByteArray scriptBytes =
        "\xEF\xBB\xBF" + EncodeUtf8(CString(strScript).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    if (WriteSecretFile(strScriptPath, scriptBytes, strError)) {
        // The path stands in a single-quoted PowerShell string inside one
        // double-quoted argument: doubled single quotes for PowerShell,
        // tripled double quotes for the argument split.
        CString strQuotedPath = EscapePowerShellSingleQuoted(strScriptPath);
        strQuotedPath.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
        ExecuteExe11(strPowerShell,
                     QStringLiteral("  -executionpolicy bypass -command \"& '") + strQuotedPath + QStringLiteral("'\""),
                     true, false, EncodeScriptSecret(strSecret), &strTimeoutError);
    } else {
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteScript", __LINE__, __FILE__, strError);
    }
    RemoveFile(strScriptPath);

    // What a stopped PowerShell left may be cut short: it is not read.
    QByteArray resultBytes;
    if (!strTimeoutError.isEmpty()) {
        if (pstrTimeoutError)
            *pstrTimeoutError = strTimeoutError;
    } else if (ReadFileBytes(strResultPath, resultBytes, strError)) {
        AppendResultAddresses(Decode8Bit(resultBytes), strListMailboxes);
        AppendResultAddresses(DecodeUtf16Le(resultBytes), strListMailboxes);
    }
    RemoveFile(strResultPath);
}

void CCommonAsposeManager::ExecuteExe11(CString strPath, CString strPrams, bool bWait, bool bintrective,
                                        const QByteArray& baStdIn, CString* pstrTimeoutError)
{
    // Programs get no window of ours either way: the show state has no
    // meaning for a process started from an argument list.
    Q_UNUSED(bintrective);
    const CString strProgram = ExpandEnvironmentStrings(strPath);
    const QStringList listArgs = QProcess::splitCommand(strPrams);
    CString strError;
    if (!bWait) {
        if (!StartProcessDetached(strProgram, listArgs, strError))
            WriteDeepErrorLogs("CCommonAsposeManager::ExecuteExe11", __LINE__, __FILE__, strError);
        return;
    }
    const ProcessEnd end = RunHelperProgram(strProgram, listArgs, baStdIn, strError);
    if (end != ProcessEnd::Exited)
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteExe11", __LINE__, __FILE__, strError);
    if (end == ProcessEnd::TimedOut && pstrTimeoutError)
        *pstrTimeoutError = strError;
}
