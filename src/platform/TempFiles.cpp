/*
 * Creates files with O_EXCL and O_NOFOLLOW, so creation fails when a file or link already exists
 * at the name, and writes a secret only through the descriptor that created it. WriteToDescriptor
 * keeps writing until every byte is out, and IsPrivateFolder checks a folder's owner and mode
 * before files are kept in it.
 */
#include "TempFiles.h"

#include "TextFiles.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A new file of mode 0600; never follows a link that stands at the path.
int CreateNew(const QString& strPath, QString& strError)
{
    // O_CREAT with O_EXCL fails with EEXIST when any entry already exists; O_NOFOLLOW refuses to
    // follow a link; O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::open(QFile::encodeName(strPath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        strError = QStringLiteral("Cannot create \"%1\": %2").arg(strPath, SystemErrorText(errno));
    return fd;
}

} // namespace

bool WriteToDescriptor(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype nLeft = bytes.size();
    while (nLeft > 0) {
        const ssize_t n = ::write(fd, p, size_t(nLeft));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC; // nothing written and no reason given: the device is full
        if (n <= 0)
            return false;
        p += n;
        nLeft -= n;
    }
    return true;
}

bool CreateExclusiveFile(const QString& strPath, QString& strError)
{
    const int fd = CreateNew(strPath, strError);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool WriteSecretFile(const QString& strPath, const QByteArray& bytes, QString& strError)
{
    const int fd = CreateNew(strPath, strError);
    if (fd < 0)
        return false;
    bool bOk = WriteToDescriptor(fd, bytes);
    if (!bOk)
        strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, SystemErrorText(errno));
    // A close error counts only when the write itself went well, because the system may report a
    // failed write only at close; a reason already taken from the write is kept.
    if (::close(fd) != 0 && bOk) {
        strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, SystemErrorText(errno));
        bOk = false;
    }
    if (!bOk)
        ::unlink(QFile::encodeName(strPath).constData());
    return bOk;
}

bool IsPrivateFolder(const QString& strFolder, QString& strError)
{
    struct stat st {};
    if (::stat(QFile::encodeName(strFolder).constData(), &st) != 0) {
        strError = QStringLiteral("The folder \"%1\" cannot be used: %2").arg(strFolder, SystemErrorText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        strError = QStringLiteral("\"%1\" is not a folder.").arg(strFolder);
        return false;
    }
    // A root-owned folder counts as owned, so a shared folder with the sticky bit set passes: that
    // bit lets only an entry's owner remove or rename it.
    const bool bOwner = st.st_uid == ::geteuid() || st.st_uid == 0;
    const bool bSharedWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
    if (!bOwner || bSharedWrite) {
        strError = QStringLiteral("The folder \"%1\" can be changed by other accounts.").arg(strFolder);
        return false;
    }
    return true;
}
