#pragma once
// IMAP mailbox names on the wire: modified UTF-7 (RFC 3501, 5.1.3).
#include <QByteArray>
#include <QString>

// Unicode mailbox name -> the 7-bit form sent to the server.
QByteArray EncodeModifiedUtf7(const QString& strName);
// Wire form -> Unicode. A malformed shift sequence is kept as plain text,
// as it came.
QString DecodeModifiedUtf7(const QByteArray& baName);
