// The external helper programs and their request file.
#include "HelperPrograms.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "Logs.h"
#include "MailboxConnection.h"
#include "ProcessRunner.h"
#include "ServiceSettings.h"
#include "TempFiles.h"
#include "TextFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <climits>

namespace {
const char kNewMailboxMarker[] = "<<NEW_MAILBOX>>";
const char kUserPrincipalName[] = "<<UserPrincipalName>>";
const char kGetAllMailboxes[] = "GET_ALL_MAILBOXES";

void DeleteRequestFile(const char* chFunction, const QString& strPath)
{
    if (QFile::exists(strPath) && !QFile::remove(strPath))
        WriteDeepErrorLogs(chFunction, __LINE__, __FILE__, QStringLiteral("Cannot delete \"%1\".").arg(strPath));
}

// What the 8-bit request file cannot hold in a value, or "" when it can: a
// line break would move the lines after it, and a character above 255 has
// no 8-bit form.
QString UnfitForRequest(const QString& strValue)
{
    for (QChar ch : strValue) {
        if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            return QStringLiteral("a line break");
        if (ch.unicode() > 0xFF)
            return QStringLiteral("a character outside the 8-bit range");
    }
    return QString();
}

// Writes a new request file; false with the reason in strError. A value
// the file cannot hold as it is is refused, never altered (strError says
// which field, not its value). An older file of the same name (left by a
// crash) is replaced.
bool WriteRequestFile(const char* chFunction, const QString& strPath, const QList<QString>& listLines,
                      const QStringList& listFieldNames, QString& strError)
{
    for (qsizetype i = 0; i < listLines.size(); ++i) {
        const QString strUnfit = UnfitForRequest(listLines[i]);
        if (!strUnfit.isEmpty()) {
            strError = QStringLiteral("The %1 contains %2, which the request file cannot hold.")
                           .arg(listFieldNames.value(i), strUnfit);
            return false;
        }
    }
    // The helper reads the file back by name, so nobody else may be able to
    // swap it in its folder.
    QString strFileError;
    if (!IsPrivateFolder(QFileInfo(strPath).absolutePath(), strFileError)) {
        WriteDeepErrorLogs(chFunction, __LINE__, __FILE__, strFileError);
        strError = strFileError + QStringLiteral(" The request file holds a password and is not written there.");
        return false;
    }
    QFile::remove(strPath);
    if (!WriteSecretFile(strPath, BuildHelperRequest(listLines), strError)) {
        WriteDeepErrorLogs(chFunction, __LINE__, __FILE__, strError);
        return false;
    }
    return true;
}

// Runs a helper in the data folder, where it finds the request file. False
// when it could not be started, was stopped at its time limit or was ended
// by a signal: strErrorMessage then says why (also in the log), and what the
// helper left in the file is no answer.
bool RunHelper(const char* chFunction, const QString& strProgram, const QStringList& listArgs,
               QString& strErrorMessage)
{
    QString strError;
    if (RunHelperProgram(strProgram, listArgs, QByteArray(), strError, GetDataFolder()) == ProcessEnd::Exited)
        return true;
    WriteDeepErrorLogs(chFunction, __LINE__, __FILE__, strError);
    strErrorMessage = strError;
    return false;
}

// Reads the helper's answer: error line before the marker, addresses after it.
void ReadHelperAnswer(const QString& strAnswer, bool bMailboxes, QList<QString>& strListMailbox,
                      QString& strErrorMessage)
{
    QSet<QString> setListed(strListMailbox.cbegin(), strListMailbox.cend());
    bool bMarker = false;
    const QList<QStringView> listLines = QStringView(strAnswer).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < listLines.size(); ++i) {
        QStringView line = listLines[i];
        // Every piece but the last ended at a LF; a CR just before it is no
        // part of the line.
        if (i + 1 < listLines.size() && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line == QLatin1String(kNewMailboxMarker)) {
            bMarker = true;
            continue;
        }
        if (!bMarker) {
            strErrorMessage = line.toString();
            return;
        }
        QString strAddress;
        if (bMailboxes) {
            if (!line.startsWith(QLatin1String(kUserPrincipalName)))
                continue;
            strAddress = line.toString()
                             .remove(QLatin1String(kUserPrincipalName))
                             .remove(QLatin1Char('\r'))
                             .remove(QLatin1Char('\n'))
                             .toLower();
            if (strAddress.isEmpty())
                continue;
        } else {
            strAddress = line.toString();
        }
        if (!setListed.contains(strAddress)) {
            setListed.insert(strAddress);
            strListMailbox.append(strAddress);
        }
    }
}
} // namespace

QString GetDirectoryHelperPath()
{
    return CAppSettings::Value(QStringLiteral("DirectoryHelperPath"),
                               GetExecutableFolder() + QStringLiteral("DovrikMCPS.exe"));
}

QString GetImpersonationToolPath()
{
    return CAppSettings::Value(QStringLiteral("ImpersonationToolPath"),
                               GetExecutableFolder() + QStringLiteral("KelvoMCPS2013.exe"));
}

QString GetHelperRequestFilePath()
{
    return GetDataFolder() + QStringLiteral("TorvidCreateMB.txt");
}

int GetHelperProgramTimeout()
{
    constexpr int kDefaultSeconds = 300;
    const int nSeconds = CAppSettings::IntValue(QStringLiteral("HelperProgramTimeout"), kDefaultSeconds);
    return (nSeconds > 0 && nSeconds <= INT_MAX / 1000 ? nSeconds : kDefaultSeconds) * 1000;
}

ProcessEnd RunHelperProgram(const QString& strProgram, const QStringList& listArgs, const QByteArray& baStdIn,
                            QString& strError, const QString& strWorkingFolder)
{
    int nExitCode = 0;
    return RunProcess(strProgram, listArgs, baStdIn, GetHelperProgramTimeout(), nExitCode, strError, strWorkingFolder);
}

void RemoveLeftoverHelperRequest()
{
    DeleteRequestFile("RemoveLeftoverHelperRequest", GetHelperRequestFilePath());
}

QByteArray BuildHelperRequest(const QList<QString>& listLines)
{
    return Encode8Bit(listLines.join(QStringLiteral("\r\r\n")));
}

bool RunDirectoryHelper(const QString& strCommand, const QString& strUserName, const QString& strPassword,
                        const QString& strServer, QList<QString>& strListMailbox, QString& strErrorMessage)
{
    const char* chFunction = "RunDirectoryHelper";
    const QString strPath = GetHelperRequestFilePath();
    QList<QString> listLines{strCommand, strUserName, strPassword};
    if (!strServer.isEmpty())
        listLines.append(strServer);
    QString strError;
    if (!WriteRequestFile(chFunction, strPath, listLines,
                          {QString(), QStringLiteral("login"), QStringLiteral("password"), QStringLiteral("server name")},
                          strError)) {
        strErrorMessage = strError;
        return !strListMailbox.isEmpty();
    }

    // The parameter text "Create Mailbox" reaches the program as two words.
    // An answer left by a helper that was stopped or crashed may be cut: it
    // is not read.
    if (!RunHelper(chFunction, GetDirectoryHelperPath(), {QStringLiteral("Create"), QStringLiteral("Mailbox")},
                   strErrorMessage)) {
        DeleteRequestFile(chFunction, strPath);
        return !strListMailbox.isEmpty();
    }

    QByteArray answer;
    if (ReadFileBytes(strPath, answer, strError))
        ReadHelperAnswer(Decode8Bit(answer), strCommand == QLatin1String(kGetAllMailboxes), strListMailbox,
                         strErrorMessage);
    else
        WriteDeepErrorLogs(chFunction, __LINE__, __FILE__, strError);
    DeleteRequestFile(chFunction, strPath);
    return !strListMailbox.isEmpty();
}

bool CMailboxConnection::GetGroups(QString strUserName, QString strPassword, QString strServer,
                                   QList<QString>& strListMailbox, QString& strErrorMessage)
{
    return RunDirectoryHelper(QStringLiteral("GET_ALL_GROUOPS"), strUserName, strPassword, strServer, strListMailbox,
                              strErrorMessage);
}

void SetImpersonationRight(QString strUserName, QString strPassword, QString& strErrorMessage)
{
    const char* chFunction = "SetImpersonationRight";
    const QString strPath = GetHelperRequestFilePath();
    QString strError;
    if (!WriteRequestFile(chFunction, strPath,
                          {QStringLiteral("ASSIGN_IMPERSONATION_RIGHT"), strUserName, strPassword,
                           QStringLiteral("https://") + GetEwsHost()},
                          {QString(), QStringLiteral("login"), QStringLiteral("password"), QStringLiteral("service address")},
                          strError)) {
        strErrorMessage = strError;
        return;
    }
    RunHelper(chFunction, GetImpersonationToolPath(), {}, strErrorMessage);
    DeleteRequestFile(chFunction, strPath);
}
