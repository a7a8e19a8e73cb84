#pragma once
// Text form of the mapping CSV: twelve fields a line, separated by commas,
// each line ended by a line feed. A field is quoted ("..." with inner quotes
// doubled) only when it holds a comma, a quote, a line end or blanks at its
// ends, and is unquoted on reading only then, so a file of plain values
// reads unchanged. The line ends inside a quoted field belong to the field;
// but a quote never closed on its line may meet one further down. So a
// record of several lines is read again line by line, each line a record of
// its own (where a quote not closed on its line is a character of its
// value), when it is not 12 fields, or when one of its lines, read alone,
// is 12 fields in the form the export writes: no line that is a record of
// its own vanishes inside a value; it is taken, or named as refused.
#include <QList>
#include <QString>
#include <QStringList>

// One line of data as read from a file; with a quoted field that holds line
// ends it spans several lines of the file.
struct ST_MAPPING_CSV_LINE
{
    QStringList listFields;
    int nFileLine = 0; // the line of the file it starts on, from 1
    bool bBlank = false; // nothing but blanks
};

class CMappingCsv
{
public:
    static constexpr int kFieldCount = 12;

    // The header line, line feed included.
    static QString Header();
    // One data line from its fields, line feed included.
    static QString FormatLine(const QStringList& listFields);
    // The lines of a file's text, the header included; LF, CR LF and CR all
    // end a line outside a quoted field. Blanks around a field are dropped;
    // a field quoted as FormatLine quotes it keeps everything between its
    // quotes.
    static QList<ST_MAPPING_CSV_LINE> ReadLines(const QString& strText);
    // The text of a file that its first line showed to be UTF-16LE
    // (bUtf16), else of an 8-bit file: read as UTF-8 when it is valid UTF-8,
    // else byte by byte.
    static QString DecodeFile(const QByteArray& bytes, bool bUtf16);
    // The value of a field's leading decimal digits (an optional sign first),
    // 0 when it starts with no digit; a value too large for 64 bits stays
    // at the largest.
    static qint64 FieldInteger(const QString& strField);
};
