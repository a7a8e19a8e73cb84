#pragma once
// Hash texts and GUID names.

#include <QByteArray>
#include <QString>
#include <cstdint>

enum HashType
{
    HashTypeSha1 = 0,
    HashTypeMd5 = 1,
};

// Upper-case hex digest of data_size bytes; "" for an unknown hashType.
QString GetHashText(const void* data, uint32_t data_size, int hashType);
// MD5 of the low byte of each UTF-16 code unit.
QString GetMD5HashGlobal(const QString& strinput);
// MD5 of the UTF-8 bytes of the text (a lone surrogate encodes as EF BF BD).
QString GetMD5HashOfText(const QString& str);
// UTF-8 encoder that never fails: a lone surrogate becomes U+FFFD.
QByteArray EncodeUtf8(const QString& str);

// New GUID in registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
QString NewGuid();
