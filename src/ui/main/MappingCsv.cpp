#include "MappingCsv.h"

#include "TextFiles.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <limits>

namespace {
const QChar kComma = QLatin1Char(',');
const QChar kQuote = QLatin1Char('"');
const QChar kCr = QLatin1Char('\r');
const QChar kLf = QLatin1Char('\n');

bool IsLineEnd(QChar ch)
{
    return ch == kCr || ch == kLf;
}

// White space within a line.
bool IsBlank(QChar ch)
{
    return ch.isSpace() && !IsLineEnd(ch);
}

bool NeedsQuotes(const QString& strField)
{
    if (strField.isEmpty())
        return false;
    return strField.contains(kComma) || strField.contains(kQuote) || strField.contains(kCr) ||
           strField.contains(kLf) || strField.front().isSpace() || strField.back().isSpace();
}

// How many lines a text ends: CR LF, CR and LF each end one.
int LineEndCount(QStringView strText)
{
    int nCount = 0;
    for (qsizetype i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == kLf || (strText[i] == kCr && (i + 1 == strText.size() || strText[i + 1] != kLf)))
            ++nCount;
    }
    return nCount;
}

// Reads a quoted field that starts at nPos (the opening quote). On success
// nPos is left on what ends the field: the comma after it, a line end or the
// end of the text.
bool ReadQuotedField(const QString& strText, qsizetype& nPos, QString& strField)
{
    qsizetype i = nPos + 1;
    QString strValue;
    for (;;)
    {
        if (i >= strText.size())
            return false; // not closed
        if (strText[i] != kQuote)
        {
            strValue += strText[i++];
            continue;
        }
        if (i + 1 < strText.size() && strText[i + 1] == kQuote)
        {
            strValue += kQuote;
            i += 2;
            continue;
        }
        ++i; // closing quote
        break;
    }
    while (i < strText.size() && IsBlank(strText[i]))
        ++i;
    if (i < strText.size() && strText[i] != kComma && !IsLineEnd(strText[i]))
        return false; // text after the closing quote
    nPos = i;
    strField = strValue;
    return true;
}

// Reads the field that starts at nPos and leaves nPos on what ends it.
// bAsWritten tells whether the field is in the form the export gives it:
// false for a plain field holding a quote, which the export would quote.
QString ReadField(const QString& strText, qsizetype& nPos, bool& bAsWritten)
{
    qsizetype nStart = nPos;
    while (nStart < strText.size() && IsBlank(strText[nStart]))
        ++nStart;
    // A field is read as quoted only in the form FormatLine gives it:
    // whole, and holding what needs the quotes. Anything else (such as
    // "secret" in quotes of a file of plain values) is plain text.
    QString strField;
    qsizetype nEnd = nStart;
    if (nStart < strText.size() && strText[nStart] == kQuote && ReadQuotedField(strText, nEnd, strField) &&
        NeedsQuotes(strField))
    {
        nPos = nEnd;
        bAsWritten = true;
        return strField;
    }
    nEnd = nPos;
    while (nEnd < strText.size() && strText[nEnd] != kComma && !IsLineEnd(strText[nEnd]))
        ++nEnd;
    strField = strText.mid(nPos, nEnd - nPos).trimmed();
    nPos = nEnd;
    bAsWritten = !strField.contains(kQuote);
    return strField;
}

// Reads the record that starts at nPos, starting on line nFileLine of the
// file, and leaves nPos on the line end that ends it or at the end of the
// text. *pAsWritten tells whether every field is in the form the export
// gives it.
ST_MAPPING_CSV_LINE ReadRecord(const QString& strText, qsizetype& nPos, int nFileLine, bool* pAsWritten = nullptr)
{
    ST_MAPPING_CSV_LINE line;
    line.nFileLine = nFileLine;
    const qsizetype nStart = nPos;
    bool bAsWritten = true;
    for (;;)
    {
        bool bFieldAsWritten = false;
        line.listFields.append(ReadField(strText, nPos, bFieldAsWritten));
        bAsWritten = bAsWritten && bFieldAsWritten;
        if (nPos >= strText.size() || strText[nPos] != kComma)
            break;
        ++nPos; // past the comma
    }
    line.bBlank = strText.mid(nStart, nPos - nStart).trimmed().isEmpty();
    if (pAsWritten)
        *pAsWritten = bAsWritten;
    return line;
}
} // namespace

QString CMappingCsv::Header()
{
    return QStringLiteral("Source IMAP Mailbox,Source Login Account,Source Password,Source Server name,"
                          "Source Post Number,Connect with SSL(0 or 1),Connect using proxy IP or name(Optional),"
                          "Proxy Port(Optional),Destination Office 365 or Exchange Mailbox,"
                          "Destination Login Account(admin@yourtenant.onmicrosoft.com) or Client ID for modern auth,"
                          "Destination Password or Client Secret for modern auth,"
                          "Destination Server name (Leave it blank for Office 365) or Client ID for modern auth\n");
}

QString CMappingCsv::FormatLine(const QStringList& listFields)
{
    QString strLine;
    for (qsizetype i = 0; i < listFields.size(); ++i)
    {
        if (i > 0)
            strLine += kComma;
        const QString& strField = listFields[i];
        if (NeedsQuotes(strField))
            strLine += kQuote + QString(strField).replace(kQuote, QStringLiteral("\"\"")) + kQuote;
        else
            strLine += strField;
    }
    return strLine + QLatin1Char('\n');
}

QList<ST_MAPPING_CSV_LINE> CMappingCsv::ReadLines(const QString& strText)
{
    static const QRegularExpression reLineEnd(QStringLiteral("\\r\\n|\\r|\\n"));
    QList<ST_MAPPING_CSV_LINE> listLines;
    qsizetype nPos = 0;
    int nFileLine = 1;
    for (;;)
    {
        const qsizetype nStart = nPos;
        const ST_MAPPING_CSV_LINE line = ReadRecord(strText, nPos, nFileLine);
        const QString strRecord = strText.mid(nStart, nPos - nStart);
        const int nLineEnds = LineEndCount(strRecord);
        if (nLineEnds == 0)
        {
            listLines.append(line);
        }
        else
        {
            // A record over several lines holds values with line ends, as
            // the export writes them; or a quote never closed on its line met
            // one further down, and whole lines went into one value. Each
            // line is a record of its own when the record is not 12 fields
            // (refused anyway), or when one of its lines, read alone, is 12
            // fields in the export's form: the first and the last line of a
            // value the export writes over several lines never are, as each
            // holds one of its quotes as a plain character.
            const QStringList listOwnLines = strRecord.split(reLineEnd);
            QList<ST_MAPPING_CSV_LINE> listOwnRecords;
            bool bLineIsRecord = false;
            for (qsizetype i = 0; i < listOwnLines.size(); ++i)
            {
                qsizetype nOwnPos = 0;
                bool bOwnAsWritten = true;
                listOwnRecords.append(ReadRecord(listOwnLines[i], nOwnPos, nFileLine + int(i), &bOwnAsWritten));
                bLineIsRecord =
                    bLineIsRecord || (bOwnAsWritten && listOwnRecords.last().listFields.size() == kFieldCount);
            }
            if (line.listFields.size() == kFieldCount && !bLineIsRecord)
                listLines.append(line);
            else
                listLines.append(listOwnRecords);
        }
        nFileLine += nLineEnds;
        if (nPos >= strText.size())
            return listLines;
        // Past the line end.
        nPos += strText[nPos] == kCr && nPos + 1 < strText.size() && strText[nPos + 1] == kLf ? 2 : 1;
        ++nFileLine;
    }
}

QString CMappingCsv::DecodeFile(const QByteArray& bytes, bool bUtf16)
{
    if (bUtf16)
        return DecodeUtf16Le(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString strUtf8 = decoder(bytes);
    return decoder.hasError() ? Decode8Bit(bytes) : strUtf8;
}

qint64 CMappingCsv::FieldInteger(const QString& strField)
{
    qsizetype i = 0;
    bool bNegative = false;
    if (i < strField.size() && (strField[i] == QLatin1Char('-') || strField[i] == QLatin1Char('+')))
        bNegative = strField[i++] == QLatin1Char('-');
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 nValue = 0;
    for (; i < strField.size() && strField[i] >= QLatin1Char('0') && strField[i] <= QLatin1Char('9'); ++i)
    {
        const int nDigit = strField[i].unicode() - '0';
        nValue = nValue > (kMax - nDigit) / 10 ? kMax : nValue * 10 + nDigit;
    }
    return bNegative ? -nValue : nValue;
}
