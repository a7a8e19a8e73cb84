#include "TempFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool CreateExclusiveFile(const QString& strPath, QString& strError, const QByteArray& bytes)
{
    const QByteArray path = QFile::encodeName(strPath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        strError = QStringLiteral("Cannot create \"%1\": %2").arg(strPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    qsizetype nWritten = 0;
    while (nWritten < bytes.size()) {
        const ssize_t nDone = ::write(fd, bytes.constData() + nWritten, size_t(bytes.size() - nWritten));
        if (nDone < 0 && errno == EINTR)
            continue;
        if (nDone <= 0)
            break;
        nWritten += nDone;
    }
    const int nWriteErrno = errno;
    if (::close(fd) != 0 && nWritten == bytes.size())
        nWritten = -1;
    if (nWritten != bytes.size()) {
        strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, QString::fromLocal8Bit(std::strerror(nWriteErrno)));
        ::unlink(path.constData());
        return false;
    }
    return true;
}
