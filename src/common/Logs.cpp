#include "Logs.h"

#include "AppPaths.h"
#include "LogFormat.h"
#include "TempFiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record waits this long at most for its file: for the other threads of
// the program, then for the lock of another writer (a second instance, a
// tool that locks the file). After that it is dropped: logging never holds
// the program up.
constexpr int kLockWaitMs = 200;
constexpr int kLockRetryMs = 5;

// The threads of this program take their turn here rather than polling the
// file lock against each other.
QMutex gAppendMutex;

bool LockWithin(int fd, const QDeadlineTimer& deadline)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            return false;
        QThread::msleep(kLockRetryMs);
    }
    return true;
}

// Appends one record under an exclusive lock, so that two writers never
// interleave. The header goes in front when the file is empty; the test is
// made under the lock.
void AppendRecord(const QString& strPath, const QByteArray& header, const QByteArray& record)
{
    const QDeadlineTimer deadline(kLockWaitMs);
    if (!gAppendMutex.tryLock(int(deadline.remainingTime())))
        return;
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && LockWithin(fd, deadline)) {
        struct stat st {};
        QByteArray bytes;
        if (!header.isEmpty() && ::fstat(fd, &st) == 0 && st.st_size == 0)
            bytes = header + record;
        else
            bytes = record;
        WriteToDescriptor(fd, bytes);
        ::flock(fd, LOCK_UN);
    }
    if (fd >= 0)
        ::close(fd);
    gAppendMutex.unlock();
}

// Per-function cache of the info folder and process start text.
struct InfoLogCache
{
    QMutex mutex;
    QString strInfoFolder;
    QString strProcessStart;
};

void WriteInfoRecord(InfoLogCache& cache, const char* chKind, const char* chFunction, int nLine, const char* chFile,
                     const QString& strException, const QString& strFileNamePrefix)
{
    QString strInfoFolder;
    QString strProcessStart;
    {
        QMutexLocker lock(&cache.mutex);
        if (cache.strInfoFolder.isEmpty())
            cache.strInfoFolder = GetDataFolder() + QStringLiteral("INFO_LOGS/");
        strInfoFolder = cache.strInfoFolder;
        if (!QFileInfo(strInfoFolder).isDir())
            return;
        if (cache.strProcessStart.isEmpty())
            cache.strProcessStart = GetProcessStartText();
        strProcessStart = cache.strProcessStart;
    }
    const QString strFileName = InfoLogFileName(strFileNamePrefix, QLatin1String(chKind), ::getpid(), ::gettid());
    const QString strRecord = InfoRecordText(QDateTime::currentDateTime(), QString::fromLocal8Bit(chFile),
                                             QString::fromLocal8Bit(chFunction), nLine, strException);
    const QString strProcessFolder = strInfoFolder + QStringLiteral("P%1%2/").arg(::getpid()).arg(strProcessStart);
    QDir().mkdir(strProcessFolder);
    AppendRecord(strProcessFolder + strFileName, EncodeLogText(InfoLogHeader()), EncodeLogText(strRecord));
}

} // namespace

void WriteInfoLogs(const char* chFunction, int nLine, const char* chFile, const QString& strException,
                   const QString& strFileNamePrefix)
{
    static InfoLogCache cache;
    WriteInfoRecord(cache, "_Info_", chFunction, nLine, chFile, strException, strFileNamePrefix);
}

void WriteExtendedInfoLogs(const QString& strException, const char* chFunction, int nLine, const char* chFile,
                           const QString& strFileNamePrefix)
{
    static InfoLogCache cache;
    WriteInfoRecord(cache, "_InfoEx_", chFunction, nLine, chFile, strException, strFileNamePrefix);
}

void WriteDeepErrorLogs(const char* chFunction, int nLine, const char* chFile, const QString& strException)
{
    const QDateTime dtNow = QDateTime::currentDateTime();
    const QString strRecord = DeepRecordText(dtNow, QString::fromLocal8Bit(chFile), QString::fromLocal8Bit(chFunction),
                                             nLine, strException);
    const QString strDeepFolder = GetDataFolder() + QStringLiteral("DEEP_LOGS/");
    if (!QFileInfo(strDeepFolder).isDir())
        return;
    AppendRecord(strDeepFolder + DeepLogFileName(dtNow), QByteArray(), EncodeLogText(strRecord));
}
