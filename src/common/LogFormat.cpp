/*
 * Builds the texts and file names of the diagnostic logs: the local timestamp, the build stamp in
 * the info-log header, the process start text used in folder names, and the layouts of info and
 * deep records. Log text is encoded as UTF-16LE before it is written.
 */
#include "LogFormat.h"

#include "TextFiles.h"

#include <QFile>
#include <QLocale>
#include <QStringList>

#include <unistd.h>

QString FormatLogDateTime(const QDateTime& dt)
{
    const QLocale locale = QLocale::system();
    QString strTimeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Short time formats may lack seconds; 'h:mm AP' becomes 'h:mm:ss AP', so records within one
    // minute can still be told apart.
    if (!strTimeFormat.contains(QLatin1String("ss")))
        strTimeFormat.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(dt.time(), strTimeFormat);
}

QString BuildStamp()
{
    // __DATE__ is "Mmm dd yyyy" (day padded with a blank), __TIME__ "hh:mm:ss".
    static const QString strStamp = [] {
        const QString strDate = QString::fromLatin1(__DATE__);
        static const QStringList listMonths = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                               QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                               QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                               QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
        // For a value like 'Mar  5 YYYY': year from offset 7, 'Mar' is index 2 so month 3, and '
        // 5' at offset 4 is trimmed to day 5.
        const QDate date(strDate.mid(7, 4).toInt(), int(listMonths.indexOf(strDate.left(3))) + 1,
                         strDate.mid(4, 2).trimmed().toInt());
        static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        // Rebuilds the asctime layout; the day is right-aligned in three columns, so 5 gives 'Mar
        // 5' and 15 gives 'Mar 15'.
        return QStringLiteral("%1 %2%3 %4 %5")
            .arg(QLatin1String(weekdays[date.dayOfWeek() - 1]), strDate.left(3))
            .arg(date.day(), 3)
            .arg(QLatin1String(__TIME__))
            .arg(date.year());
    }();
    // The lambda runs only on the first call, since it initialises a function-local static.
    return strStamp;
}

QString InfoLogHeader()
{
    return QStringLiteral("Build: ") + BuildStamp() + QStringLiteral("\r\n");
}

QString GetProcessStartText()
{
    // Field 22 of /proc/self/stat is the start time in clock ticks after boot;
    // the boot time is the "btime" line of /proc/stat.
    QFile statFile(QStringLiteral("/proc/self/stat"));
    QFile bootFile(QStringLiteral("/proc/stat"));
    if (!statFile.open(QIODevice::ReadOnly) || !bootFile.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray stat = statFile.readAll();
    // The command name in parentheses may itself contain blanks or ')', so fields are counted from
    // after the last ')'.
    const qsizetype nCommandEnd = stat.lastIndexOf(')');
    if (nCommandEnd < 0)
        return QString();
    // Skipping ') ' makes field 3 index 0, so the start time, field 22, sits at index 19.
    const QList<QByteArray> fields = stat.mid(nCommandEnd + 2).split(' ');
    if (fields.size() < 20)
        return QString();
    const qint64 nStartTicks = fields[19].toLongLong();
    qint64 nBootTime = -1;
    for (const QByteArray& line : bootFile.readAll().split('\n')) {
        if (line.startsWith("btime "))
            nBootTime = line.mid(6).trimmed().toLongLong();
    }
    const long nTicksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (nBootTime < 0 || nTicksPerSecond <= 0)
        return QString();
    // Example: btime 1000 and 250 ticks at 100 ticks per second give 1000 + 2 seconds, the
    // fraction being truncated; the text is in local time.
    const QDateTime dtStart = QDateTime::fromSecsSinceEpoch(nBootTime + nStartTicks / nTicksPerSecond);
    // The quoted letters are literal: 'D', eight date digits, '_T', six time digits.
    return dtStart.toString(QStringLiteral("'D'yyyyMMdd'_T'HHmmss"));
}

QString InfoLogFileName(const QString& strLogName, const QString& strKind, qint64 nProcessId, qint64 nThreadId)
{
    // Example: prefix 'Run', kind '_Info_', process 42 and thread 43 give
    // 'Run_Info_P-42_T-43.log'.
    return strLogName + strKind + QStringLiteral("P-%1_T-%2.log").arg(quint64(nProcessId)).arg(quint64(nThreadId));
}

QString InfoRecordText(const QDateTime& dt, const QString& strFile, const QString& strFunction, int nLine,
                       const QString& strMessage)
{
    // The file name from its last path separator on, the separator included.
    const qsizetype nCut = std::max(strFile.lastIndexOf(QLatin1Char('\\')), strFile.lastIndexOf(QLatin1Char('/')));
    // With no separator the whole name is kept; 'src/x.cpp' gives '/x.cpp'.
    const QString strFileText = nCut < 0 ? strFile : strFile.mid(nCut);
    // The line feed opens the record rather than closing it, so each record starts on its own line
    // after the header's CR LF or the previous record.
    return QStringLiteral("\n") + FormatLogDateTime(dt) + QStringLiteral(", ") + strFileText + QStringLiteral(", ") +
           strFunction + QStringLiteral(", Ln-%1, ").arg(nLine) + strMessage;
}

QString DeepLogFileName(const QDateTime& dt)
{
    // One file per hour, numbers without zero padding: hour 9 of day 3 in month 1 of year Y gives
    // 'Y_1_3_9.txt'.
    return QStringLiteral("%1_%2_%3_%4.txt")
        .arg(dt.date().year())
        .arg(dt.date().month())
        .arg(dt.date().day())
        .arg(dt.time().hour());
}

QString DeepRecordText(const QDateTime& dt, const QString& strFile, const QString& strFunction, int nLine,
                       const QString& strMessage)
{
    const QString strRule = QStringLiteral("------------------------------");
    // Two rule lines frame each record; no line break is added between the message and the closing
    // rule.
    return strRule + QStringLiteral("\n") + FormatLogDateTime(dt) + QStringLiteral(" : ") + strFile +
           QStringLiteral("\n") + strFunction + QStringLiteral("\n%1\n").arg(nLine) + strMessage + strRule +
           QStringLiteral("\n\n");
}

QByteArray EncodeLogText(const QString& strText)
{
    // Headers and records alike are written as UTF-16LE.
    return EncodeUtf16Le(strText);
}
