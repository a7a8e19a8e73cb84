#include "MigrateRecords.h"

#include "CommonAsposeManager.h"
#include "Logs.h"

namespace {
constexpr char kFunction[] = "CCommonAsposeManager::MigrateFolderIMAPToO365UsingChilkatForSource";
} // namespace

void WriteMigrateInfo(const CString& strText, const CString& strLogName, std::source_location location)
{
    WriteInfoLogs(kFunction, int(location.line()), location.file_name(), strText, strLogName);
}

void WriteMigrateInfoEx(const CString& strText, const CString& strLogName, std::source_location location)
{
    WriteInfoLogsEx(strText, kFunction, int(location.line()), location.file_name(), strLogName);
}

void WriteMigrateError(const CString& strText, std::source_location location)
{
    WriteDeepErrorLogs(kFunction, int(location.line()), location.file_name(), strText);
}

CString MigrateHistoryLine(const CString& strIp, const CString& strWorkingPath, const CString& strText)
{
    return QStringLiteral("Migrating : ") + strIp + QStringLiteral(" Folder : ") + strWorkingPath
           + QStringLiteral(" - ") + strText;
}

bool FailMigrateFolder(CCommonAsposeManager& source, const CString& strText, CString& strError,
                       std::source_location location)
{
    WriteMigrateInfo(QStringLiteral("Exception: ") + strText, QStringLiteral("MigrateFolder"), location);
    WriteMigrateError(strText, location);
    source.CloseSqlLiteDb();
    strError = strText;
    return false;
}
