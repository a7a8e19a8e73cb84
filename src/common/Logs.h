#pragma once
// Diagnostic logs beside the executable, written only when their folder
// exists: INFO_LOGS (progress records, one file per log name, process and
// thread) and DEEP_LOGS (error records, one file per hour). Logging never
// fails loudly: every error ends the call silently.
#include <QString>

void WriteInfoLogs(const char* chFunction, int nLine, const char* chFile, const QString& strException,
                   const QString& strFileNamePrefix);
void WriteExtendedInfoLogs(const QString& strException, const char* chFunction, int nLine, const char* chFile,
                           const QString& strFileNamePrefix);
void WriteDeepErrorLogs(const char* chFunction, int nLine, const char* chFile, const QString& strException);
