#include "MappingCsv.h"

#include "TextFiles.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <limits>

namespace {
const QChar kComma = QLatin1Char(',');
const QChar kQuote = QLatin1Char('"');

bool NeedsQuotes(const QString& strField)
{
    if (strField.isEmpty())
        return false;
    return strField.contains(kComma) || strField.contains(kQuote) || strField.front().isSpace() ||
           strField.back().isSpace();
}

// Reads a quoted field that starts at nPos (the opening quote). On success
// nPos is left on the comma after it (or the end of the line).
bool ReadQuotedField(const QString& strLine, qsizetype& nPos, QString& strField)
{
    qsizetype i = nPos + 1;
    QString strValue;
    for (;;)
    {
        if (i >= strLine.size())
            return false; // not closed
        if (strLine[i] != kQuote)
        {
            strValue += strLine[i++];
            continue;
        }
        if (i + 1 < strLine.size() && strLine[i + 1] == kQuote)
        {
            strValue += kQuote;
            i += 2;
            continue;
        }
        ++i; // closing quote
        break;
    }
    while (i < strLine.size() && strLine[i] != kComma && strLine[i].isSpace())
        ++i;
    if (i < strLine.size() && strLine[i] != kComma)
        return false; // text after the closing quote
    nPos = i;
    strField = strValue;
    return true;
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

QStringList CMappingCsv::SplitLine(const QString& strLine)
{
    QStringList listFields;
    qsizetype nPos = 0;
    for (;;)
    {
        qsizetype nStart = nPos;
        while (nStart < strLine.size() && strLine[nStart] != kComma && strLine[nStart].isSpace())
            ++nStart;
        QString strField;
        qsizetype nEnd = nStart;
        // A field is read as quoted only in the form FormatLine gives it:
        // whole, and holding what needs the quotes. Anything else (such as
        // "secret" in quotes of a file of plain values) is plain text.
        if (!(nStart < strLine.size() && strLine[nStart] == kQuote && ReadQuotedField(strLine, nEnd, strField) &&
              NeedsQuotes(strField)))
        {
            nEnd = strLine.indexOf(kComma, nPos);
            if (nEnd < 0)
                nEnd = strLine.size();
            strField = strLine.mid(nPos, nEnd - nPos).trimmed();
        }
        listFields.append(strField);
        if (nEnd >= strLine.size())
            return listFields;
        nPos = nEnd + 1; // past the comma
    }
}

QStringList CMappingCsv::SplitLines(const QString& strText)
{
    static const QRegularExpression reLineEnd(QStringLiteral("\r\n|\r|\n"));
    return strText.split(reLineEnd);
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
