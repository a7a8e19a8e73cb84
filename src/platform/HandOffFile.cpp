#include "HandOffFile.h"

#include "AppPaths.h"
#include "HeapTuning.h"
#include "TempFiles.h"
#include "TextFiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A starting program's clean-up holds a file it looks at only for a moment.
constexpr int kCleanUpWaitMs = 5000;
// From this size on, a message moves between its memory and its file.
constexpr qsizetype kMoveFromBytes = 2 * kHugePageBytes;

bool IsHandOffFileName(const QString& strName)
{
    static const QRegularExpression reName(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    return reName.match(strName).hasMatch();
}
} // namespace

bool CHandOffFile::Write(QByteArray& bytes, QString& strError)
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
    const qsizetype nSize = bytes.size();
    const bool bMove = nSize >= kMoveFromBytes;
    char* pData = bMove ? bytes.data() : nullptr;
    for (qsizetype nAt = 0; nAt < nSize;) {
        const qsizetype nEnd = bMove ? HugePagePartEnd(pData, nAt, nSize) : nSize;
        if (!WriteToDescriptor(m_lock.Descriptor(), QByteArray::fromRawData(bytes.constData() + nAt, nEnd - nAt))) {
            strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, SystemErrorText(errno));
            Remove();
            return false;
        }
        if (bMove)
            ReleaseMemoryPages(pData + nAt, nEnd - nAt);
        nAt = nEnd;
    }
    return true;
}

bool CHandOffFile::ReadBack(QByteArray& bytes, QString& strError)
{
    const int fd = m_lock.Descriptor();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        strError = QStringLiteral("Cannot read \"%1\": %2").arg(Path(), SystemErrorText(errno));
        return false;
    }
    const qsizetype nSize = qsizetype(st.st_size);
    // resize() keeps the memory of a buffer that is not shared and has room.
    bytes.resize(nSize);
    char* pData = bytes.data();
    const bool bMove = nSize >= kMoveFromBytes;
    for (qsizetype nEnd = nSize; nEnd > 0;) {
        const qsizetype nStart = bMove ? HugePagePartStart(pData, nEnd) : 0;
        for (qsizetype nAt = nStart; nAt < nEnd;) {
            const ssize_t nRead = ::pread(fd, pData + nAt, size_t(nEnd - nAt), off_t(nAt));
            if (nRead < 0 && errno == EINTR)
                continue;
            if (nRead <= 0) {
                strError = QStringLiteral("Cannot read \"%1\": %2")
                               .arg(Path(), nRead == 0 ? QStringLiteral("the file is shorter than written")
                                                       : SystemErrorText(errno));
                return false;
            }
            nAt += nRead;
        }
        if (bMove && ::ftruncate(fd, off_t(nStart)) != 0) {
            strError = QStringLiteral("Cannot read \"%1\": %2").arg(Path(), SystemErrorText(errno));
            return false;
        }
        nEnd = nStart;
    }
    return true;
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
