/*
 * Converts mailbox names between Unicode and the 7-bit modified UTF-7 form. On encoding, printable
 * ASCII passes through with "&" written as "&-", and each run of other UTF-16 units becomes "&",
 * base64 and "-". Decoding reverses this, keeps malformed shift sequences as they came and reads
 * raw 8-bit runs as UTF-8 or Latin-1. Mailbox ids are a separate byte-for-character Latin-1
 * mapping that does no decoding.
 */
#include "ModifiedUtf7.h"

#include <QStringDecoder>

namespace
{
// The base64 alphabet used inside shift sequences, with "," in the last place; AlphabetIndex is
// its inverse and returns -1 for any other byte.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int AlphabetIndex(char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9')
        return ch - '0' + 52;
    if (ch == '+')
        return 62;
    if (ch == ',')
        return 63;
    return -1;
}

// Writes "&", then the UTF-16 units in [nStart, nEnd) as 6-bit groups with the final group
// zero-padded, then "-". Example: U+00E9 gives groups 000000 and 001110, which are "AO", and its
// last 4 bits 1001, padded to 100100, give "k", for "&AOk-". Only the low bits of nBits are read,
// so older bits can shift out at the top.
void AppendShifted(QByteArray& baOut, const QString& strName, qsizetype nStart, qsizetype nEnd)
{
    baOut.append('&');
    quint32 nBits = 0;
    int nBitCount = 0;
    for (qsizetype i = nStart; i < nEnd; ++i)
    {
        nBits = (nBits << 16) | strName.at(i).unicode();
        nBitCount += 16;
        while (nBitCount >= 6)
        {
            nBitCount -= 6;
            baOut.append(kAlphabet[(nBits >> nBitCount) & 0x3F]);
        }
    }
    if (nBitCount > 0)
        baOut.append(kAlphabet[(nBits << (6 - nBitCount)) & 0x3F]);
    baOut.append('-');
}

// Decodes the base64 part of one shift sequence; false when it is not a
// well-formed sequence of UTF-16 code units.
bool DecodeShifted(const QByteArray& baPart, QString& strOut)
{
    quint32 nBits = 0;
    int nBitCount = 0;
    QString strDecoded;
    for (char ch : baPart)
    {
        const int nIndex = AlphabetIndex(ch);
        if (nIndex < 0)
            return false;
        nBits = (nBits << 6) | quint32(nIndex);
        nBitCount += 6;
        // Each 16 collected bits become one UTF-16 unit; at 6 bits per character, at most one unit
        // completes per step.
        if (nBitCount >= 16)
        {
            nBitCount -= 16;
            strDecoded.append(QChar(char16_t((nBits >> nBitCount) & 0xFFFF)));
        }
    }
    // Leftover bits must be fewer than 6 and all zero.
    if (nBitCount >= 6 || (nBits & ((1u << nBitCount) - 1)) != 0 || strDecoded.isEmpty())
        return false;
    strOut.append(strDecoded);
    return true;
}
// 8-bit bytes are not valid in a mailbox name; a careless server sends
// UTF-8 or a legacy code page. Nothing is lost either way.
QString DecodeEightBit(const QByteArray& baBytes)
{
    // Stateless, so each run is decoded on its own and hasError reflects only this run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString strText = decoder.decode(baBytes);
    return decoder.hasError() ? QString::fromLatin1(baBytes) : strText;
}
} // namespace

// A byte-for-character mapping, so MailboxIdToWire(MailboxIdFromWire(b)) gives back b for any
// bytes.
QString MailboxIdFromWire(const QByteArray& baName)
{
    return QString::fromLatin1(baName);
}

QByteArray MailboxIdToWire(const QString& strId)
{
    return strId.toLatin1();
}

// Printable ASCII from 0x20 to 0x7E is copied, and "&" is written as "&-". Each maximal run of
// other units goes into one shift sequence, so "a&é" becomes "a&-&AOk-".
QByteArray EncodeModifiedUtf7(const QString& strName)
{
    QByteArray baOut;
    baOut.reserve(strName.size() + 8);
    qsizetype i = 0;
    while (i < strName.size())
    {
        const char16_t ch = strName.at(i).unicode();
        if (ch >= 0x20 && ch <= 0x7E)
        {
            baOut.append(char(ch));
            if (ch == '&')
                baOut.append('-');
            ++i;
            continue;
        }
        qsizetype nEnd = i;
        while (nEnd < strName.size() && (strName.at(nEnd).unicode() < 0x20 || strName.at(nEnd).unicode() > 0x7E))
            ++nEnd;
        AppendShifted(baOut, strName, i, nEnd);
        i = nEnd;
    }
    return baOut;
}

// Reverses EncodeModifiedUtf7: "&AOk-" gives "é" and "&-" gives "&". A "&" with no later "-"
// copies the rest as Latin-1 and stops. A sequence that DecodeShifted rejects, such as "&A-", is
// copied whole, "&" and "-" included.
QString DecodeModifiedUtf7(const QByteArray& baName)
{
    QString strOut;
    strOut.reserve(baName.size());
    qsizetype i = 0;
    while (i < baName.size())
    {
        const char ch = baName.at(i);
        // Consecutive bytes of 0x80 and above are decoded together, so a multi-byte UTF-8 sequence
        // is not split.
        if (uchar(ch) >= 0x80)
        {
            qsizetype nEnd = i;
            while (nEnd < baName.size() && uchar(baName.at(nEnd)) >= 0x80)
                ++nEnd;
            strOut.append(DecodeEightBit(baName.mid(i, nEnd - i)));
            i = nEnd;
            continue;
        }
        if (ch != '&')
        {
            strOut.append(QLatin1Char(ch));
            ++i;
            continue;
        }
        const qsizetype nDash = baName.indexOf('-', i + 1);
        if (nDash < 0)
        {
            strOut.append(QString::fromLatin1(baName.mid(i)));
            break;
        }
        if (nDash == i + 1)
            strOut.append(QLatin1Char('&'));
        else if (!DecodeShifted(baName.mid(i + 1, nDash - i - 1), strOut))
            strOut.append(QString::fromLatin1(baName.mid(i, nDash - i + 1)));
        i = nDash + 1;
    }
    return strOut;
}
