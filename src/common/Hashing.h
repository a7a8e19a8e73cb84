#pragma once
// Hash texts and GUID names.
#include "MfcTypes.h"

#include <QByteArray>
#include <cstdint>

enum HashType
{
    HashTypeSha1 = 0,
    HashTypeMd5 = 1,
};

// Upper-case hex digest of data_size bytes; "" for an unknown hashType.
CString GetHashText(const void* data, uint32_t data_size, int hashType);
// MD5 of the low byte of each UTF-16 code unit.
CString GetMD5HashGlobal(const CString& strinput);
// MD5 of the UTF-8 bytes of the text (a lone surrogate encodes as EF BF BD).
CString GetMD5HashOfText(const CString& str);
// UTF-8 encoder that never fails: a lone surrogate becomes U+FFFD.
QByteArray EncodeUtf8(const CString& str);

// New GUID in registry form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
CString GetUniqueId1();
CString GetUniqueId22();
