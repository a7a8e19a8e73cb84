#include "HandOffFile.h"

#include "AppPaths.h"
#include "TempFiles.h"
#include "TextFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>

namespace {
// A starting program's clean-up holds a file it looks at only for a moment.
constexpr int kCleanUpWaitMs = 5000;

bool IsHandOffFileName(const QString& strName)
{
    static const QRegularExpression reName(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    return reName.match(strName).hasMatch();
}
} // namespace

bool CHandOffFile::Write(const QByteArray& bytes, QString& strError)
{
    Remove();
    const QString strPath = GetDataFolder() + QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    // Locked before anything is in it; a clean-up that took the new file for
    // a leftover and removed it is waited for, and the file made again.
    // Written through the descriptor that made it: a second open that
    // truncates the empty file would have the file system flush the bytes to
    // the disk when it is closed, for a file removed moments later.
    const FileLockResult result =
        m_lock.Lock(strPath, CFileLock::Opening::CreateNew, CFileLock::Mode::Exclusive, kCleanUpWaitMs, strError);
    if (result == FileLockResult::HeldElsewhere)
        strError = QStringLiteral("Cannot create \"%1\": another program holds it.").arg(strPath);
    if (result != FileLockResult::Locked)
        return false;
    if (WriteToDescriptor(m_lock.Descriptor(), bytes))
        return true;
    strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, SystemErrorText(errno));
    Remove();
    return false;
}

void RemoveLeftoverHandOffFiles()
{
    const QString strFolder = GetDataFolder();
    for (const QString& strName : QDir(strFolder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!IsHandOffFileName(strName))
            continue;
        // A file another program holds is the message it is handing on.
        CFileLock lock;
        QString strError;
        if (lock.Lock(strFolder + strName, CFileLock::Opening::OpenExisting, CFileLock::Mode::Exclusive, 0,
                      strError) == FileLockResult::Locked)
            lock.Release(true);
    }
}
