#include "TempFiles.h"

#include "TextFiles.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool CreateExclusiveFile(const QString& strPath, QString& strError)
{
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        strError = QStringLiteral("Cannot create \"%1\": %2").arg(strPath, SystemErrorText(errno));
        return false;
    }
    ::close(fd);
    return true;
}
