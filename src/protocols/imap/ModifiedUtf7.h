#pragma once
// IMAP mailbox names on the wire: modified UTF-7 (RFC 3501, 5.1.3).
#include <QByteArray>
#include <QString>

// Unicode mailbox name -> the 7-bit form sent to the server.
QByteArray EncodeModifiedUtf7(const QString& strName);
// Wire form -> Unicode, for display and paths. A malformed shift sequence is
// kept as plain text, as it came; 8-bit bytes (a server that sends raw
// names) are read as UTF-8 where they are valid UTF-8, else as Latin-1.
QString DecodeModifiedUtf7(const QByteArray& baName);

// A folder's id is the name exactly as the server sent it, one character
// per byte, so that every command names the folder the server listed, in
// whatever form the server wrote it.
QString MailboxIdFromWire(const QByteArray& baName);
QByteArray MailboxIdToWire(const QString& strId);
