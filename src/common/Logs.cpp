#include "Logs.h"

#include "AppPaths.h"
#include "LogFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends one record under an exclusive lock, so that two writers never
// interleave and never lose a record. The header goes in front when the file
// is empty; the test is made under the lock.
void AppendRecord(const QString& strPath, const QByteArray& header, const QByteArray& record)
{
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX) == 0) {
        struct stat st {};
        QByteArray bytes;
        if (!header.isEmpty() && ::fstat(fd, &st) == 0 && st.st_size == 0)
            bytes = header + record;
        else
            bytes = record;
        const char* p = bytes.constData();
        qsizetype nLeft = bytes.size();
        while (nLeft > 0) {
            const ssize_t n = ::write(fd, p, size_t(nLeft));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            p += n;
            nLeft -= n;
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
}

// Per-function cache of the info folder and process start text.
struct InfoLogCache
{
    QMutex mutex;
    QString strInfoFolder;
    QString strProcessStart;
};

void WriteInfoRecord(InfoLogCache& cache, const char* chKind, const char* chFunction, int nLine, const char* chFile,
                     const CString& strException, const CString& strFileNamePrefix)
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

void WriteInfoLogs(const char* chFunction, int nLine, const char* chFile, const CString& strException,
                   const CString& strFileNamePrefix)
{
    static InfoLogCache cache;
    WriteInfoRecord(cache, "_Info_", chFunction, nLine, chFile, strException, strFileNamePrefix);
}

void WriteInfoLogsEx(const CString& strException, const char* chFunction, int nLine, const char* chFile,
                     const CString& strFileNamePrefix)
{
    static InfoLogCache cache;
    WriteInfoRecord(cache, "_InfoEx_", chFunction, nLine, chFile, strException, strFileNamePrefix);
}

void WriteDeepErrorLogs(const char* chFunction, int nLine, const char* chFile, const CString& strException)
{
    const QDateTime dtNow = QDateTime::currentDateTime();
    const QString strRecord = DeepRecordText(dtNow, QString::fromLocal8Bit(chFile), QString::fromLocal8Bit(chFunction),
                                             nLine, strException);
    const QString strDeepFolder = GetDataFolder() + QStringLiteral("DEEP_LOGS/");
    if (!QFileInfo(strDeepFolder).isDir())
        return;
    AppendRecord(strDeepFolder + DeepLogFileName(dtNow), QByteArray(), EncodeLogText(strRecord));
}
