#pragma once
// Text form of the mapping CSV: twelve fields a line, separated by commas,
// each line ended by a line feed. A field is quoted ("..." with inner quotes
// doubled) only when it holds a comma, a quote or blanks at its ends, and is
// unquoted on reading only then, so a file of plain values reads unchanged.
#include <QList>
#include <QString>
#include <QStringList>

class CMappingCsv
{
public:
    static constexpr int kFieldCount = 12;

    // The header line, line feed included.
    static QString Header();
    // One data line from its fields, line feed included.
    static QString FormatLine(const QStringList& listFields);
    // The fields of one line (without its line end). Blanks around a field
    // are dropped; a field quoted as FormatLine quotes it keeps everything
    // between its quotes.
    static QStringList SplitLine(const QString& strLine);
    // The lines of a file's text; LF, CR LF and CR all end a line.
    static QStringList SplitLines(const QString& strText);
    // The text of a file that its first line showed to be UTF-16LE
    // (bUtf16), else of an 8-bit file: read as UTF-8 when it is valid UTF-8,
    // else byte by byte.
    static QString DecodeFile(const QByteArray& bytes, bool bUtf16);
    // The value of a field's leading decimal digits (an optional sign first),
    // 0 when it starts with no digit; a value too large for 64 bits stays
    // at the largest.
    static qint64 FieldInteger(const QString& strField);
};
