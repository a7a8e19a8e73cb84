#include "TextFiles.h"

#include <QFile>

QByteArray EncodeUtf16Le(const QString& strText)
{
    QByteArray bytes;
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
        bytes[i] = u <= 0xFF ? char(u) : '?';
    }
    return bytes;
}

QString Decode8Bit(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

bool ReadFileBytes(const QString& strPath, QByteArray& bytes, QString& strError)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        strError = QStringLiteral("Cannot open \"%1\": %2").arg(strPath, file.errorString());
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        strError = QStringLiteral("Cannot read \"%1\": %2").arg(strPath, file.errorString());
        return false;
    }
    return true;
}

static bool WriteBytes(const QString& strPath, const QByteArray& bytes, QIODevice::OpenMode mode, QString& strError)
{
    QFile file(strPath);
    const bool bNew = !file.exists();
    if (!file.open(mode)) {
        strError = QStringLiteral("Cannot open \"%1\" for writing: %2").arg(strPath, file.errorString());
        return false;
    }
    if (bNew)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        strError = QStringLiteral("Cannot write \"%1\": %2").arg(strPath, file.errorString());
        return false;
    }
    return true;
}

bool WriteFileBytes(const QString& strPath, const QByteArray& bytes, QString& strError)
{
    return WriteBytes(strPath, bytes, QIODevice::WriteOnly | QIODevice::Truncate, strError);
}

bool AppendFileBytes(const QString& strPath, const QByteArray& bytes, QString& strError)
{
    return WriteBytes(strPath, bytes, QIODevice::WriteOnly | QIODevice::Append, strError);
}

bool WriteUtf16LeFile(const QString& strPath, const QString& strText, QString& strError)
{
    return WriteFileBytes(strPath, EncodeUtf16Le(strText), strError);
}

bool AppendUtf16LeFile(const QString& strPath, const QString& strText, QString& strError)
{
    return AppendFileBytes(strPath, EncodeUtf16Le(strText), strError);
}
