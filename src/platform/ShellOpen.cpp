/*
 * Keeps one replaceable opener behind a mutex. ShellOpen copies it out under the lock and returns
 * false when none is set.
 */
#include "ShellOpen.h"

#include <QMutex>

namespace {
QMutex gOpenerMutex;
ShellOpener gOpener;
} // namespace

ShellOpener SetShellOpener(ShellOpener opener)
{
    QMutexLocker lock(&gOpenerMutex);
    std::swap(gOpener, opener);
    return opener;
}

bool ShellOpen(const QString& strTarget)
{
    ShellOpener opener;
    {
        QMutexLocker lock(&gOpenerMutex);
        opener = gOpener;
    }
    return opener ? opener(strTarget) : false;
}
