/*
 * Writes the records of a folder migration under one fixed function name together with the
 * caller's source location, and builds the history line of a failed folder. FailMigrateFolder
 * writes an info record and a deep error record, closes the source's duplicate database, then sets
 * strError and returns false.
 */
#include "MigrateRecords.h"

#include "Logs.h"
#include "MailboxConnection.h"

namespace {
constexpr char kFunction[] = "CCommonAsposeManager::MigrateFolderIMAPToO365UsingChilkatForSource";
} // namespace

void WriteMigrateInfo(const QString& strText, const QString& strLogName, std::source_location location)
{
    WriteInfoLogs(kFunction, int(location.line()), location.file_name(), strText, strLogName);
}

void WriteMigrateExtendedInfo(const QString& strText, const QString& strLogName, std::source_location location)
{
    WriteExtendedInfoLogs(strText, kFunction, int(location.line()), location.file_name(), strLogName);
}

void WriteMigrateError(const QString& strText, std::source_location location)
{
    WriteDeepErrorLogs(kFunction, int(location.line()), location.file_name(), strText);
}

QString MigrateHistoryLine(const QString& strIp, const QString& strWorkingPath, const QString& strText)
{
    // For example, host "h", path "INBOX/A" and text "failed" give "Migrating : h Folder : INBOX/A
    // - failed".
    return QStringLiteral("Migrating : ") + strIp + QStringLiteral(" Folder : ") + strWorkingPath
           + QStringLiteral(" - ") + strText;
}

bool FailMigrateFolder(CMailboxConnection& source, const QString& strText, QString& strError,
                       std::source_location location)
{
    WriteMigrateInfo(QStringLiteral("Exception: ") + strText, QStringLiteral("MigrateFolder"), location);
    WriteMigrateError(strText, location);
    // Closed on every failure that is routed here, before the reason is handed back.
    source.CloseSqlLiteDb();
    strError = strText;
    return false;
}
