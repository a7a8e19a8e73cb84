/*
 * Finds the program's folders: the executable's own folder, then the data and marker folders. The
 * data and marker folders come from settings and fall back step by step, data to the executable
 * folder and marker to the data folder. Every result ends with '/', so a file name can be appended
 * directly.
 */
#include "AppPaths.h"

#include "AppSettings.h"

#include <QDir>
#include <QFileInfo>

static QString WithSlash(const QString& strFolder)
{
    return strFolder.endsWith(QLatin1Char('/')) ? strFolder : strFolder + QLatin1Char('/');
}

QString GetExecutableFolder()
{
    // The executable's folder is resolved through /proc/self/exe once, on the first call, and kept
    // for the rest of the run.
    static const QString strFolder = WithSlash(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath());
    return strFolder;
}

QString GetDataFolder()
{
    const QString strSetting = CAppSettings::Value(QStringLiteral("DataFolder"));
    // A relative DataFolder is made absolute against the current working directory at the time of
    // the call.
    return strSetting.isEmpty() ? GetExecutableFolder() : WithSlash(QDir(strSetting).absolutePath());
}

QString GetMarkerFolder()
{
    const QString strSetting = CAppSettings::Value(QStringLiteral("MarkerFolder"));
    return strSetting.isEmpty() ? GetDataFolder() : WithSlash(QDir(strSetting).absolutePath());
}

QString GetMarkerPath(const QString& strName)
{
    return GetMarkerFolder() + strName;
}
