#pragma once
// The diagnostic records of a folder migration. They all carry the driver's
// function name, whichever stage writes them.

#include <source_location>

#include <QString>

class CMailboxConnection;

// The log name of the driver's own info records.
inline const QString kMigrateFolderLog = QStringLiteral("MigrateFolder");

// An info record (WriteInfoLogs) under the log name strLogName.
void WriteMigrateInfo(const QString& strText, const QString& strLogName,
                      std::source_location location = std::source_location::current());
// An extended info record (WriteExtendedInfoLogs); "" is a log name too.
void WriteMigrateExtendedInfo(const QString& strText, const QString& strLogName,
                              std::source_location location = std::source_location::current());
// A deep error record.
void WriteMigrateError(const QString& strText, std::source_location location = std::source_location::current());

// The history-file line of a folder that failed.
QString MigrateHistoryLine(const QString& strIp, const QString& strWorkingPath, const QString& strText);

// A failure that ends the folder where no stage has a handling of its own:
// info "Exception: " + the text (log "MigrateFolder"), a deep record, the
// folder's duplicate database closed on the source object, strError = the
// text. Returns false for the driver to return.
bool FailMigrateFolder(CMailboxConnection& source, const QString& strText, QString& strError,
                       std::source_location location = std::source_location::current());
