#pragma once
// A fetched message's top-level header as the message reader stores it, and
// the message key computed from it for duplicate detection.
#include <QList>
#include <QString>
#include "MimeHeaderReader.h"

#include <QByteArray>

class CEmail
{
public:
    // Reads the top-level header of the message's raw bytes. A signed message
    // (multipart/signed or opaque S/MIME signed data) is unwrapped: the
    // signed content's header fields are laid over the top-level header.
    // Reading cannot fail; a message without a header has no fields.
    void LoadFromMime(const QByteArray& mime);

    const QList<ST_MIME_FIELD>& GetHeaderFields() const { return m_listFields; }
    // Value of the first field of that name (A to Z compared ignoring case).
    QByteArray GetHeaderField(const QByteArray& name) const;

    // The address of the first entry of the From field, prepared and split by
    // the reader's address rules; "" when there is none.
    QByteArray GetFromAddress() const;
    // The addresses of the entries of the first To (Cc) field, in order.
    QList<QByteArray> GetToAddresses() const;
    QList<QByteArray> GetCcAddresses() const;

    // The bytes the message key hashes.
    QByteArray GetGlobalKeyInput() const;
    // The message key: MD5 of GetGlobalKeyInput(), folded to 8 bytes when
    // bFold is set, in the given encoding ("base64"; "" for any other).
    QString ComputeMessageKey(const QString& encoding, bool bFold) const;

private:
    QList<ST_MIME_FIELD> m_listFields;
};

// Address lower-casing of the message key, byte by byte up to the first zero
// byte: A to Z become a to z, bytes 0xC0 to 0xDF are raised by 0x20, all
// other bytes stay. Not a Unicode lower-casing; the output may not be UTF-8.
QByteArray LowerCaseAddressBytes(const QByteArray& address);
