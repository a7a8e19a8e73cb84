/*
 * Decodes RFC 2047 encoded words in header values into UTF-8. DecodeEncodedWords finds each word
 * and decodes its text with base64 or with DecodeQEncoding. The bytes then go through
 * ConvertCodePageToUtf8Lenient, unless the charset is UTF-8 or unknown. ContainsEncodedWordMarker
 * is the cheap test that callers run before decoding.
 */
#include "EncodedWords.h"

#include "CodePages.h"

namespace {

bool IsOnlySpacesAndTabs(const char* pBegin, const char* pEnd)
{
    for (const char* p = pBegin; p < pEnd; ++p) {
        if (*p != ' ' && *p != '\t')
            return false;
    }
    return true;
}

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

} // namespace

QByteArray DecodeQEncoding(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype nSize = text.size();
    for (qsizetype i = 0; i < nSize; ++i) {
        const char ch = text[i];
        if (ch == '_') {
            out.append(' ');
        } else if (ch == '=' && i + 2 < nSize && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.append(char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.append(ch);
        }
    }
    return out;
}

bool ContainsEncodedWordMarker(const QByteArray& value)
{
    const char* const pData = value.constData();
    const qsizetype nSize = value.size();
    // Only the letter between two question marks is checked, so text such as "why?b?" also counts.
    for (qsizetype i = 0; i + 2 < nSize; ++i) {
        if (pData[i] == '?' && pData[i + 2] == '?') {
            const char ch = pData[i + 1];
            if (ch == 'Q' || ch == 'q' || ch == 'B' || ch == 'b')
                return true;
        }
    }
    return false;
}

QByteArray DecodeEncodedWords(const QByteArray& value)
{
    QByteArray out;
    const char* const pData = value.constData();
    const qsizetype nSize = value.size();
    qsizetype nPos = 0;
    while (true) {
        const qsizetype nStart = value.indexOf("=?", nPos);
        const qsizetype nTextEnd = nStart < 0 ? nSize : nStart;
        // Gaps that hold only spaces and tabs are dropped, so adjacent words join. Example:
        // =?utf-8?Q?a_b?= =?utf-8?Q?c?= gives "a bc". A value made only of spaces and tabs becomes
        // empty.
        if (!IsOnlySpacesAndTabs(pData + nPos, pData + nTextEnd))
            out.append(pData + nPos, nTextEnd - nPos);
        if (nStart < 0)
            return out;

        const qsizetype nCharsetEnd = value.indexOf('?', nStart + 2);
        if (nCharsetEnd < 0)
            return out;
        const qsizetype nLetter = nCharsetEnd + 1;
        // At least one byte must follow the second question mark. The letter itself is not checked
        // here, so anything other than B or b is Q-decoded.
        if (nLetter + 2 >= nSize || value[nLetter + 1] != '?')
            return out;
        const qsizetype nEncodedStart = nLetter + 2;
        const qsizetype nEncodedEnd = value.indexOf("?=", nEncodedStart);
        if (nEncodedEnd < 0)
            return out;

        QByteArray charset = value.mid(nStart + 2, nCharsetEnd - nStart - 2);
        // The charset 8bit is read as UTF-8. A charset without a known code page copies the
        // decoded bytes unconverted.
        if (charset.compare("8bit", Qt::CaseInsensitive) == 0)
            charset = "utf-8";
        const QByteArray encoded = value.mid(nEncodedStart, nEncodedEnd - nEncodedStart);
        const char chLetter = value[nLetter];
        const QByteArray decoded =
            (chLetter == 'B' || chLetter == 'b') ? QByteArray::fromBase64(encoded) : DecodeQEncoding(encoded);
        const int nCodePage = GetCodePageOfCharset(charset);
        if (nCodePage == CodePageNone || nCodePage == CodePageUtf8)
            out.append(decoded);
        else
            out.append(ConvertCodePageToUtf8Lenient(decoded, nCodePage));
        nPos = nEncodedEnd + 2;
    }
}
