/*
 * Converts text to and from UTF-16LE (two bytes per code unit) and 8-bit bytes (one byte per
 * character) by hand, and reads and writes whole files. Writing and appending share WriteBytes,
 * which opens the file with mode 0600, writes through WriteToDescriptor and reports the errno text
 * of whichever step failed.
 */
#include "TextFiles.h"

#include "TempFiles.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QByteArray EncodeUtf16Le(const QString& strText)
{
    QByteArray bytes;
    // Each UTF-16 code unit, surrogate halves included, becomes two bytes with the low byte first:
    // 'A' (0x0041) gives 41 00.
    bytes.resize(strText.size() * 2);
    char* p = bytes.data();
    for (QChar ch : strText) {
        const char16_t u = ch.unicode();
        *p++ = char(u & 0xFF);
        *p++ = char(u >> 8);
    }
    return bytes;
}

QString DecodeUtf16Le(const QByteArray& bytes)
{
    QString strText;
    // Integer division drops an odd last byte, so five bytes give two characters.
    const qsizetype nUnits = bytes.size() / 2;
    strText.resize(nUnits);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < nUnits; ++i)
        strText[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return strText;
}

QByteArray Encode8Bit(const QString& strText)
{
    QByteArray bytes;
    bytes.resize(strText.size());
    for (qsizetype i = 0; i < strText.size(); ++i) {
        const char16_t u = strText[i].unicode();
        // Characters up to 255 keep their value; any other, such as U+20AC, becomes '?'.
        bytes[i] = u <= 0xFF ? char(u) : '?';
    }
    return bytes;
}

QString Decode8Bit(const QByteArray& bytes)
{
    // fromLatin1 maps byte n to character n, which undoes Encode8Bit for text whose characters are
    // all 255 or below.
    return QString::fromLatin1(bytes);
}

QString SystemErrorText(int nErrno)
{
    return QString::fromLocal8Bit(std::strerror(nErrno));
}

bool ReadFileBytes(const QString& strPath, QByteArray& bytes, QString& strError)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        strError = QStringLiteral("Cannot open \"%1\": %2").arg(strPath, file.errorString());
        return false;
    }
    bytes = file.readAll();
    // readAll reports no failure of its own, so the device's error is what tells a failed read
    // from an empty file.
    if (file.error() != QFileDevice::NoError) {
        strError = QStringLiteral("Cannot read \"%1\": %2").arg(strPath, file.errorString());
        return false;
    }
    return true;
}

// Written with the system calls themselves: a short write (a full disk, a
// file-size limit) then reports the system's own reason.
static bool WriteBytes(const QString& strPath, const QByteArray& bytes, int nFlags, QString& strError)
{
    // nFlags adds O_TRUNC to replace the file or O_APPEND to add to it; mode 0600 applies only
    // when the file is created.
    const int fd = ::open(QFile::encodeName(strPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | nFlags, 0600);
    if (fd < 0) {
        strError = QStringLiteral("Cannot open \"%1\" for writing: %2").arg(strPath, SystemErrorText(errno));
        return false;
    }
    if (!WriteToDescriptor(fd, bytes)) {
        strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, SystemErrorText(errno));
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, SystemErrorText(errno));
        return false;
    }
    return true;
}

bool WriteFileBytes(const QString& strPath, const QByteArray& bytes, QString& strError)
{
    return WriteBytes(strPath, bytes, O_TRUNC, strError);
}

bool AppendFileBytes(const QString& strPath, const QByteArray& bytes, QString& strError)
{
    return WriteBytes(strPath, bytes, O_APPEND, strError);
}

bool WriteUtf16LeFile(const QString& strPath, const QString& strText, QString& strError)
{
    return WriteFileBytes(strPath, EncodeUtf16Le(strText), strError);
}

bool AppendUtf16LeFile(const QString& strPath, const QString& strText, QString& strError)
{
    return AppendFileBytes(strPath, EncodeUtf16Le(strText), strError);
}
