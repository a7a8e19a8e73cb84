// The PowerShell directory scripts: templates, quoting, and the run of one
// script with its result file.
#include "DirectoryScripts.h"

#include "AppSettings.h"
#include "Hashing.h"
#include "HelperPrograms.h"
#include "InputHelpers.h"
#include "Logs.h"
#include "MailboxConnection.h"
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

QString SessionLines()
{
    const QString strUri = EscapePowerShellSingleQuoted(
        QStringLiteral("https://") + GetEwsHost() + QStringLiteral("/PowerShell-LiveId?BasicAuthToOAuthConversion=true"));
    return QStringLiteral("$session = New-PSSession -ConfigurationName 'Microsoft.Exchange' -ConnectionUri '") + strUri
           + QStringLiteral("' -Credential $credential -Authentication 'Basic' -AllowRedirection\n"
                            "Import-PSSession -Session $session\n");
}

QString CredentialLine(const QString& strUserName)
{
    return QStringLiteral("$credential = New-Object -TypeName System.Management.Automation.PSCredential "
                          "-ArgumentList '")
           + strUserName + QStringLiteral("', $password\n");
}

const QString kCloseLines = QStringLiteral("Remove-PSSession -Session $session\nexit");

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
void AppendResultAddresses(const QString& strText, QList<QString>& strListMailboxes)
{
    for (QStringView line : QStringView(strText).split(QLatin1Char('\n'))) {
        QString strLine = line.trimmed().toString();
        strLine.remove(QLatin1Char('"'));
        if (strLine.indexOf(QLatin1Char('@')) > 0 && ValidateEMail(strLine))
            strListMailboxes.append(strLine);
    }
}

void RemoveFile(const QString& strPath)
{
    if (QFile::exists(strPath) && !QFile::remove(strPath))
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteScript", __LINE__, __FILE__,
                           QStringLiteral("Cannot delete \"%1\".").arg(strPath));
}
} // namespace

QString GetAppOnlyDirectoryScript(bool bGroup)
{
    return QStringLiteral("$password = ConvertTo-SecureString -String ('Bearer ' + ") + QLatin1String(kReadSecret)
           + QStringLiteral(") -AsPlainText -Force\n") + CredentialLine(QStringLiteral("<<SERVIDE_ID>>@<<TANENT_ID>>"))
           + SessionLines()
           + (bGroup ? QStringLiteral("Get-UnifiedGroup") : QStringLiteral("Get-Mailbox"))
           + QStringLiteral(" -ResultSize Unlimited | Select-Object PrimarySmtpAddress | Format-Table -AutoSize >> "
                            "'<<TEMP_FILE_PATH>>'\n")
           + kCloseLines;
}

QString GetBasicGroupScript()
{
    return QStringLiteral("$password = ConvertTo-SecureString -String (") + QLatin1String(kReadSecret)
           + QStringLiteral(") -AsPlainText -Force\n") + CredentialLine(QStringLiteral("<<SERVIDE_ID>>"))
           + SessionLines()
           + QStringLiteral("Get-UnifiedGroup -ResultSize Unlimited | Select-Object PrimarySmtpAddress >> "
                            "'<<TEMP_FILE_PATH>>'\n")
           + kCloseLines;
}

QString EscapePowerShellSingleQuoted(const QString& strValue)
{
    QString strEscaped;
    strEscaped.reserve(strValue.size() + 8);
    for (QChar ch : strValue) {
        strEscaped.append(ch);
        if (IsSingleQuoteLike(ch))
            strEscaped.append(ch);
    }
    return strEscaped;
}

QString ReplaceScriptPlaceholder(const QString& strScript, const char* chPlaceholder, const QString& strValue)
{
    QString strResult = strScript;
    return strResult.replace(QLatin1String(chPlaceholder), EscapePowerShellSingleQuoted(strValue));
}

QByteArray EncodeScriptSecret(const QString& strSecret)
{
    return EncodeUtf8(strSecret).toBase64() + '\n';
}

QString ExpandEnvironmentStrings(const QString& strText)
{
    static const QRegularExpression reVariable(QStringLiteral("%([A-Za-z_][A-Za-z0-9_()]*)%|\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    QString strResult;
    qsizetype nLast = 0;
    QRegularExpressionMatchIterator it = reVariable.globalMatch(strText);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString strName = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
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

QString GetPowerShellPath()
{
#ifdef Q_OS_WIN
    const QString strDefault = QStringLiteral("%SystemRoot%\\System32\\windowspowershell\\v1.0\\powershell.exe");
#else
    const QString strDefault = QStringLiteral("/usr/bin/pwsh");
#endif
    return ExpandEnvironmentStrings(CAppSettings::Value(QStringLiteral("PowerShellPath"), strDefault));
}

void CMailboxConnection::ExecuteScript(QString strScript, QList<QString>& strListMailboxes, QString strSecret,
                                       QString* pstrEndError)
{
    const QString strPowerShell = GetPowerShellPath();
    if (!QFileInfo(strPowerShell).isFile())
        return;

    // An unusable temporary folder comes back empty: no script can be written.
    if (QDir::tempPath().isEmpty()) {
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteScript", __LINE__, __FILE__,
                           QStringLiteral("The temporary folder is not usable."));
        return;
    }
    const QString strTempFolder = QDir::tempPath() + QLatin1Char('/');
    const auto newName = []() {
        QString strId = ::NewGuid();
        strId.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
        return strId;
    };
    const QString strScriptPath = strTempFolder + newName() + QStringLiteral(".ps1");
    const QString strResultPath = strTempFolder + newName() + QStringLiteral(".txt");
    strScript = ReplaceScriptPlaceholder(strScript, kScriptTempFilePlaceholder, strResultPath);

    QString strError;
    QString strEndError;
    // UTF-8 with a byte-order mark: the one form that both Windows PowerShell
    // and PowerShell 7 read as UTF-8, so every character of a value arrives.
    const QByteArray scriptBytes =
        "\xEF\xBB\xBF" + EncodeUtf8(QString(strScript).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    if (WriteSecretFile(strScriptPath, scriptBytes, strError)) {
        // The path stands in a single-quoted PowerShell string inside one
        // double-quoted argument: doubled single quotes for PowerShell,
        // tripled double quotes for the argument split.
        QString strQuotedPath = EscapePowerShellSingleQuoted(strScriptPath);
        strQuotedPath.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
        RunExternalProgram(strPowerShell,
                           QStringLiteral("  -executionpolicy bypass -command \"& '") + strQuotedPath + QStringLiteral("'\""),
                           true, false, EncodeScriptSecret(strSecret), &strEndError);
    } else {
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteScript", __LINE__, __FILE__, strError);
    }
    RemoveFile(strScriptPath);

    // What a PowerShell that was stopped or ended by a signal left may be
    // cut short: it is not read.
    QByteArray resultBytes;
    if (!strEndError.isEmpty()) {
        if (pstrEndError)
            *pstrEndError = strEndError;
    } else if (ReadFileBytes(strResultPath, resultBytes, strError)) {
        AppendResultAddresses(Decode8Bit(resultBytes), strListMailboxes);
        AppendResultAddresses(DecodeUtf16Le(resultBytes), strListMailboxes);
    }
    RemoveFile(strResultPath);
}

void CMailboxConnection::RunExternalProgram(QString strPath, QString strParams, bool bWait, bool bintrective,
                                            const QByteArray& baStdIn, QString* pstrEndError)
{
    // Programs get no window of ours either way: the show state has no
    // meaning for a process started from an argument list.
    Q_UNUSED(bintrective);
    const QString strProgram = ExpandEnvironmentStrings(strPath);
    const QStringList listArgs = QProcess::splitCommand(strParams);
    QString strError;
    if (!bWait) {
        if (!StartProcessDetached(strProgram, listArgs, strError))
            WriteDeepErrorLogs("CCommonAsposeManager::ExecuteExe11", __LINE__, __FILE__, strError);
        return;
    }
    const ProcessEnd end = RunHelperProgram(strProgram, listArgs, baStdIn, strError);
    if (end != ProcessEnd::Exited)
        WriteDeepErrorLogs("CCommonAsposeManager::ExecuteExe11", __LINE__, __FILE__, strError);
    if ((end == ProcessEnd::TimedOut || end == ProcessEnd::Crashed) && pstrEndError)
        *pstrEndError = strError;
}
