/*
 * Takes whole-file flock locks that the kernel drops when the descriptor closes. Lock opens the
 * path without following links, accepts only a regular file and polls a non-blocking flock until
 * its deadline. It then checks that the locked file is still the one at the path. If a holder
 * removed it meanwhile, the file is reopened, up to kMaxReopens times. The object owns at most one
 * descriptor, which Release closes, optionally removing the file first.
 */
#include "FileLock.h"

#include "TextFiles.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// How often a lock in the way is asked for again while waiting.
constexpr std::chrono::milliseconds kRetryInterval{10};
// How often a file that was removed under a new lock is opened again.
constexpr int kMaxReopens = 100;

// Same device and inode means the path still names the open file. lstat is used so that a link now
// at the path never counts as a match.
bool IsFileAtPath(int fd, const QByteArray& baPath)
{
    struct stat stOpen {};
    struct stat stPath {};
    return ::fstat(fd, &stOpen) == 0 && ::lstat(baPath.constData(), &stPath) == 0 &&
           stOpen.st_dev == stPath.st_dev && stOpen.st_ino == stPath.st_ino;
}
} // namespace

FileLockResult CFileLock::Lock(const QString& strPath, Opening opening, Mode mode, int nWaitMs, QString& strError)
{
    // Releasing first means a second Lock never leaks the earlier descriptor.
    Release();
    const QByteArray baPath = QFile::encodeName(strPath);
    // O_NOFOLLOW makes open fail on a link, so a link cannot redirect the lock to another file.
    int nFlags = O_CLOEXEC | O_NOFOLLOW;
    switch (opening) {
    case Opening::CreateNew:
        nFlags |= O_RDWR | O_CREAT | O_EXCL;
        break;
    case Opening::OpenOrCreate:
        nFlags |= O_RDWR | O_CREAT;
        break;
    case Opening::OpenExisting:
        // Never blocks on opening something that is not a file, such as a
        // pipe.
        nFlags |= O_RDONLY | O_NONBLOCK;
        break;
    }
    // Non-blocking, so the wait is bounded by the deadline below rather than blocking in the
    // kernel.
    const int nOperation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    // nWaitMs = 0 gives a timer that has already expired, so the lock is tried once. A negative
    // value means no deadline at all.
    const QDeadlineTimer deadline(nWaitMs);
    for (int nOpen = 0; nOpen < kMaxReopens; ++nOpen) {
        const int fd = ::open(baPath.constData(), nFlags, 0600);
        if (fd < 0) {
            strError = QStringLiteral("%1 \"%2\": %3")
                           .arg(opening == Opening::OpenExisting ? QStringLiteral("Cannot open")
                                                                 : QStringLiteral("Cannot create"),
                                strPath, SystemErrorText(errno));
            return FileLockResult::Failed;
        }
        struct stat st {};
        // fstat is used on the open descriptor, so the check applies to the very file that was
        // opened.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            strError = QStringLiteral("\"%1\" is not a file.").arg(strPath);
            return FileLockResult::Failed;
        }
        int nResult = 0;
        // EINTR is retried like a busy lock. Any other error ends the wait at once.
        while ((nResult = ::flock(fd, nOperation)) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
               !deadline.hasExpired())
            std::this_thread::sleep_for(kRetryInterval);
        if (nResult != 0) {
            // errno is saved before close, which may overwrite it.
            const int nErrno = errno;
            ::close(fd);
            if (nErrno == EWOULDBLOCK)
                return FileLockResult::HeldElsewhere;
            strError = QStringLiteral("Cannot lock \"%1\": %2").arg(strPath, SystemErrorText(nErrno));
            return FileLockResult::Failed;
        }
        if (IsFileAtPath(fd, baPath)) {
            m_fd = fd;
            m_strPath = strPath;
            return FileLockResult::Locked;
        }
        // Its holder removed it while this lock waited: the file at the path
        // now is another one.
        ::close(fd);
    }
    strError = QStringLiteral("Cannot lock \"%1\": it is removed again each time.").arg(strPath);
    return FileLockResult::Failed;
}

bool CFileLock::TryMakeExclusive()
{
    if (m_fd < 0)
        return false;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    Release();
    return false;
}

void CFileLock::Release(bool bRemoveFile)
{
    if (m_fd < 0)
        return;
    // The name is removed while the lock is still held. Waiters that then get the lock find that
    // IsFileAtPath fails, and reopen.
    if (bRemoveFile)
        ::unlink(QFile::encodeName(m_strPath).constData());
    ::close(m_fd);
    m_fd = -1;
    m_strPath.clear();
}
