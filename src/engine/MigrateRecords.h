#pragma once
// The diagnostic records of a folder migration. They all carry the driver's
// function name, whichever stage writes them.
#include "MfcTypes.h"

#include <source_location>

class CCommonAsposeManager;

// An info record (WriteInfoLogs) under the log name strLogName.
void WriteMigrateInfo(const CString& strText, const CString& strLogName,
                      std::source_location location = std::source_location::current());
// An extended info record (WriteInfoLogsEx); "" is a log name too.
void WriteMigrateInfoEx(const CString& strText, const CString& strLogName,
                        std::source_location location = std::source_location::current());
// A deep error record.
void WriteMigrateError(const CString& strText, std::source_location location = std::source_location::current());

// The history-file line of a folder that failed.
CString MigrateHistoryLine(const CString& strIp, const CString& strWorkingPath, const CString& strText);

// A failure that ends the folder where no stage has a handling of its own:
// info "Exception: " + the text (log "MigrateFolder"), a deep record, the
// folder's duplicate database closed on the source object, strError = the
// text. Returns false for the driver to return.
bool FailMigrateFolder(CCommonAsposeManager& source, const CString& strText, CString& strError,
                       std::source_location location = std::source_location::current());
