#pragma once
// The memory this process holds, read from /proc/self: for the tests that
// bound memory and for the benchmarks that report it.
#include <QByteArray>
#include <QFile>

// A field of /proc/self/status in KB ("VmRSS:" held now, "VmHWM:" the peak);
// -1 when it cannot be read.
inline qint64 ProcessStatusKb(const char* chField)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(chField))
            return line.mid(qstrlen(chField)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts a new peak (VmHWM) at the memory held now.
inline bool ResetPeakMemory()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}
