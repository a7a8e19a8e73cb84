/*
 * Serves each read from three regions in turn: prefix, encoded content, suffix. The position comes
 * from pos(), so reading can resume after any seek. The middle region is encoded on each read from
 * the 3-byte groups that cover it. size() needs no encoding, because the length of base64 follows
 * from the content length alone.
 */
#include "Base64EnvelopeDevice.h"

#include <cstring>

CBase64EnvelopeDevice::CBase64EnvelopeDevice(QByteArray prefix, QByteArray content, QByteArray suffix,
                                             QObject* pParent)
    : QIODevice(pParent)
    , m_prefix(std::move(prefix))
    , m_content(std::move(content))
    , m_suffix(std::move(suffix))
{
}

qint64 CBase64EnvelopeDevice::size() const
{
    return m_prefix.size() + EncodedLength() + m_suffix.size();
}

qint64 CBase64EnvelopeDevice::readData(char* pData, qint64 nMaxLength)
{
    qint64 nPos = pos();
    qint64 nDone = 0;
    const qint64 nEncoded = EncodedLength();
    while (nDone < nMaxLength && nPos < size()) {
        if (nPos < m_prefix.size()) {
            const qint64 n = qMin(nMaxLength - nDone, m_prefix.size() - nPos);
            std::memcpy(pData + nDone, m_prefix.constData() + nPos, size_t(n));
            nDone += n;
            nPos += n;
        } else if (nPos < m_prefix.size() + nEncoded) {
            // Encode whole 3-byte groups around the wanted range, at most 48 KB at a time.
            const qint64 nAt = nPos - m_prefix.size();
            // Every 4 base64 characters come from 3 raw bytes. At encoded offset 10, for example,
            // the read uses group 2, which starts at raw byte 6, and skips the first 2 characters
            // of it.
            const qint64 nGroup = nAt / 4;
            // The two extra groups cover the characters skipped at the head of the first group and
            // the rounding down of the wanted length.
            const qint64 nGroups = qMin<qint64>((nMaxLength - nDone) / 4 + 2, 16384);
            const qint64 nRawStart = nGroup * 3;
            const qint64 nRawLength = qMin<qint64>(nGroups * 3, m_content.size() - nRawStart);
            const QByteArray encoded =
                QByteArray::fromRawData(m_content.constData() + nRawStart, nRawLength).toBase64();
            const qint64 nSkip = nAt - nGroup * 4;
            const qint64 n = qMin(nMaxLength - nDone, encoded.size() - nSkip);
            std::memcpy(pData + nDone, encoded.constData() + nSkip, size_t(n));
            nDone += n;
            nPos += n;
        } else {
            const qint64 nAt = nPos - m_prefix.size() - nEncoded;
            const qint64 n = qMin(nMaxLength - nDone, m_suffix.size() - nAt);
            std::memcpy(pData + nDone, m_suffix.constData() + nAt, size_t(n));
            nDone += n;
            nPos += n;
        }
    }
    return nDone;
}

qint64 CBase64EnvelopeDevice::writeData(const char*, qint64)
{
    // Writing is refused; -1 is how QIODevice signals a failed write.
    return -1;
}
