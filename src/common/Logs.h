#pragma once
// Diagnostic logs beside the executable, written only when their folder
// exists: INFO_LOGS (progress records, one file per log name, process and
// thread) and DEEP_LOGS (error records, one file per hour). Logging never
// fails loudly: every error ends the call silently.
#include "MfcTypes.h"

void WriteInfoLogs(const char* chFunction, int nLine, const char* chFile, const CString& strException,
                   const CString& strFileNamePrefix);
void WriteInfoLogsEx(const CString& strException, const char* chFunction, int nLine, const char* chFile,
                     const CString& strFileNamePrefix);
void WriteDeepErrorLogs(const char* chFunction, int nLine, const char* chFile, const CString& strException);
