#pragma once
// The texts and names of the diagnostic log files.
#include <QDateTime>
#include <QString>

// Local date and time in the user's short date and time formats, with seconds.
QString FormatLogDateTime(const QDateTime& dt);
// "Www Mmm dd hh:mm:ss yyyy", the moment the program was built.
QString BuildStamp();
// "Build: " + build stamp + CR LF.
QString InfoLogHeader();
// "D%Y%m%d_T%H%M%S" of the process start in local time; "" when unknown.
QString GetProcessStartText();
QString InfoLogFileName(const QString& strLogName, const QString& strKind, qint64 nProcessId, qint64 nThreadId);
QString InfoRecordText(const QDateTime& dt, const QString& strFile, const QString& strFunction, int nLine,
                       const QString& strMessage);
QString DeepLogFileName(const QDateTime& dt);
QString DeepRecordText(const QDateTime& dt, const QString& strFile, const QString& strFunction, int nLine,
                       const QString& strMessage);
QByteArray EncodeLogText(const QString& strText);
