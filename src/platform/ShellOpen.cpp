#include "ShellOpen.h"

#include <QMutex>

namespace {
QMutex gMutex;
ShellOpener gOpener;
} // namespace

ShellOpener SetShellOpener(ShellOpener opener)
{
    QMutexLocker lock(&gMutex);
    std::swap(gOpener, opener);
    return opener;
}

bool ShellOpen(const QString& strTarget)
{
    ShellOpener opener;
    {
        QMutexLocker lock(&gMutex);
        opener = gOpener;
    }
    return opener ? opener(strTarget) : false;
}
