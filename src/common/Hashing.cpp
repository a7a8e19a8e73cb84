/*
 * Computes upper-case hex digests of raw bytes and of text, and makes brace-wrapped GUID strings.
 * Text is first turned into bytes, either by keeping the low byte of each UTF-16 unit or by the
 * local UTF-8 encoder, then handed to GetHashText, which picks the algorithm and formats the
 * digest.
 */
#include "Hashing.h"

#include <QCryptographicHash>
#include <QUuid>

QString GetHashText(const void* data, uint32_t data_size, int hashType)
{
    QCryptographicHash::Algorithm algorithm;
    switch (hashType) {
    case HashTypeSha1:
        algorithm = QCryptographicHash::Sha1;
        break;
    case HashTypeMd5:
        algorithm = QCryptographicHash::Md5;
        break;
    default:
        // A hashType other than SHA-1 or MD5 yields a null QString rather than a digest.
        return QString();
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(static_cast<const char*>(data), qsizetype(data_size)), algorithm);
    // Each digest byte becomes two hex digits: 32 characters for MD5, 40 for SHA-1.
    return QString::fromLatin1(digest.toHex().toUpper());
}

QString GetMD5HashGlobal(const QString& strinput)
{
    QByteArray lowBytes;
    lowBytes.resize(strinput.size());
    for (qsizetype i = 0; i < strinput.size(); ++i)
        lowBytes[i] = char(strinput[i].unicode() & 0xFF);
    return GetHashText(lowBytes.constData(), uint32_t(lowBytes.size()), HashTypeMd5);
}

QByteArray EncodeUtf8(const QString& str)
{
    QByteArray bytes;
    // Three bytes is the most one UTF-16 unit needs; a surrogate pair takes four bytes for two
    // units.
    bytes.reserve(str.size() * 3);
    const qsizetype nSize = str.size();
    for (qsizetype i = 0; i < nSize; ++i) {
        char32_t cp = str[i].unicode();
        // A high surrogate followed by a low one forms one code point above U+FFFF, and i skips
        // the low half.
        if (QChar::isHighSurrogate(cp) && i + 1 < nSize && str[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), str[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(cp)) {
            // A surrogate without its partner has no UTF-8 form, so it is replaced by U+FFFD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            bytes.append(char(cp));
        } else if (cp < 0x800) {
            // Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
            bytes.append(char(0xC0 | (cp >> 6)));
            bytes.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            bytes.append(char(0xE0 | (cp >> 12)));
            bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
            bytes.append(char(0x80 | (cp & 0x3F)));
        } else {
            bytes.append(char(0xF0 | (cp >> 18)));
            bytes.append(char(0x80 | ((cp >> 12) & 0x3F)));
            bytes.append(char(0x80 | ((cp >> 6) & 0x3F)));
            bytes.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return bytes;
}

QString GetMD5HashOfText(const QString& str)
{
    const QByteArray utf8 = EncodeUtf8(str);
    return GetHashText(utf8.constData(), uint32_t(utf8.size()), HashTypeMd5);
}

QString NewGuid()
{
    // WithBraces gives the 38-character braced form; toUpper raises only the hex letters.
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}
