/*
 * Builds the server's NTLM type 2 message and checks a client's type 3 answer the NTLMv2 way.
 * Challenge hands back the random server challenge. The caller keeps that challenge per connection
 * and passes it into Verify together with the type 3 message and the lower-cased user map.
 */
#include "FakeNtlm.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

namespace {
const QByteArray kSignature("NTLMSSP\0", 8);

// Writes each UTF-16 code unit with the low byte first, so "AB" gives 41 00 42 00.
QByteArray Utf16Le(const QString& strText)
{
    QByteArray bytes;
    bytes.reserve(strText.size() * 2);
    for (QChar ch : strText) {
        bytes.append(char(ch.unicode() & 0xff));
        bytes.append(char(ch.unicode() >> 8));
    }
    return bytes;
}

QString FromUtf16Le(const QByteArray& bytes)
{
    QString strText;
    // A trailing odd byte is dropped.
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        strText.append(QChar(ushort(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8))));
    return strText;
}

// Reads an 8-byte field at nAt: a 16-bit length, a 16-bit maximum (skipped) and a 32-bit offset.
// The end is summed in 64 bits, so a huge offset cannot wrap past the size check.
bool SecurityBuffer(const QByteArray& message, int nAt, QByteArray& buffer)
{
    if (message.size() < nAt + 8)
        return false;
    const quint16 nLength = qFromLittleEndian<quint16>(message.constData() + nAt);
    const quint32 nOffset = qFromLittleEndian<quint32>(message.constData() + nAt + 4);
    if (qint64(nOffset) + nLength > message.size())
        return false;
    buffer = message.mid(int(nOffset), nLength);
    return true;
}

void AppendLe16(QByteArray& bytes, quint16 nValue)
{
    bytes.append(char(nValue & 0xff));
    bytes.append(char(nValue >> 8));
}

void AppendLe32(QByteArray& bytes, quint32 nValue)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((nValue >> (8 * i)) & 0xff));
}
} // namespace

int CFakeNtlm::MessageType(const QByteArray& message)
{
    // The 8 signature bytes plus the 4-byte type need at least 12 bytes.
    if (message.size() < 12 || !message.startsWith(kSignature))
        return 0;
    return int(qFromLittleEndian<quint32>(message.constData() + 8));
}

QByteArray CFakeNtlm::Challenge(QByteArray& strServerChallenge)
{
    strServerChallenge.resize(8);
    for (int i = 0; i < 8; ++i)
        strServerChallenge[i] = char(QRandomGenerator::global()->bounded(256));
    const QByteArray target = Utf16Le(QStringLiteral("FAKE"));
    QByteArray targetInfo;
    AppendLe16(targetInfo, 2); // NetBIOS domain name
    AppendLe16(targetInfo, quint16(target.size()));
    targetInfo += target;
    AppendLe16(targetInfo, 0); // end of list
    AppendLe16(targetInfo, 0);

    const quint32 nFlags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00080000 | 0x00800000;
    // The fixed part is 48 bytes: 8 signature, 4 type, 8 target field, 4 flags, 8 challenge, 8
    // zero bytes and 8 target-info field. "FAKE" (8 bytes) follows at offset 48 and the 16-byte
    // target info at 56, 72 bytes in all.
    const int nHeader = 48;
    QByteArray message = kSignature;
    AppendLe32(message, 2);
    AppendLe16(message, quint16(target.size()));
    AppendLe16(message, quint16(target.size()));
    AppendLe32(message, nHeader);
    AppendLe32(message, nFlags);
    message += strServerChallenge;
    message += QByteArray(8, '\0');
    AppendLe16(message, quint16(targetInfo.size()));
    AppendLe16(message, quint16(targetInfo.size()));
    AppendLe32(message, quint32(nHeader + target.size()));
    message += target;
    message += targetInfo;
    return message;
}

bool CFakeNtlm::Verify(const QByteArray& message, const QByteArray& strServerChallenge,
                       const QMap<QString, QString>& mapUsers, QString& strUser)
{
    if (MessageType(message) != 3)
        return false;
    QByteArray ntResponse, domain, user;
    if (!SecurityBuffer(message, 20, ntResponse) || !SecurityBuffer(message, 28, domain) ||
        !SecurityBuffer(message, 36, user) || ntResponse.size() <= 24)
        return false;
    const QString strName = FromUtf16Le(user);
    const auto it = mapUsers.constFind(strName.toLower());
    if (it == mapUsers.constEnd())
        return false;
    // The NT hash is MD4 of the UTF-16LE password. The v2 key is HMAC-MD5 of the upper-cased user
    // name plus the domain bytes exactly as sent.
    const QByteArray ntHash = QCryptographicHash::hash(Utf16Le(it.value()), QCryptographicHash::Md4);
    const QByteArray v2Hash = QMessageAuthenticationCode::hash(Utf16Le(strName.toUpper()) + domain, ntHash,
                                                               QCryptographicHash::Md5);
    const QByteArray blob = ntResponse.mid(16);
    // The blob is not parsed; only the HMAC over the server challenge and the blob has to equal
    // the first 16 bytes.
    const QByteArray proof = QMessageAuthenticationCode::hash(strServerChallenge + blob, v2Hash, QCryptographicHash::Md5);
    if (proof != ntResponse.left(16))
        return false;
    // Returns the name as the client wrote it, not the lower-cased key.
    strUser = strName;
    return true;
}
