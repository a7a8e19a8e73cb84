#pragma once
// Byte-exact reading and writing of the program's text files: UTF-16LE
// without a byte-order mark, and 8-bit text in which every byte is the
// character of the same number (0 to 255). No text-mode stream, no line-end
// translation.
#include <QByteArray>
#include <QString>

QByteArray EncodeUtf16Le(const QString& strText);
// A trailing odd byte is ignored.
QString DecodeUtf16Le(const QByteArray& bytes);
QByteArray Encode8Bit(const QString& strText); // characters above 255 become '?'
QString Decode8Bit(const QByteArray& bytes);

// The system's text for an errno value, such as "No space left on device".
QString SystemErrorText(int nErrno);

bool ReadFileBytes(const QString& strPath, QByteArray& bytes, QString& strError);
// Replaces the file with the given bytes (created with mode 0600 when new).
// A failed write names the file and the system's reason.
bool WriteFileBytes(const QString& strPath, const QByteArray& bytes, QString& strError);
bool AppendFileBytes(const QString& strPath, const QByteArray& bytes, QString& strError);

bool WriteUtf16LeFile(const QString& strPath, const QString& strText, QString& strError);
bool AppendUtf16LeFile(const QString& strPath, const QString& strText, QString& strError);
