/*
 * Implements the reader's header rules. GetHeaderBlock cuts the header from the raw message.
 * ReadFields normalizes line ends, asks DecideCodePage for a single decision covering the whole
 * block, and splits lines into fields with their continuations. It then converts, decodes and
 * trims each field according to that decision and to whether the field is an address field.
 * Because the decision uses all the block's bytes, every field of a header is converted from the
 * same code page.
 */
#include "MimeHeaderReader.h"

#include "CodePages.h"
#include "EncodedWords.h"

#include <algorithm>

namespace {

// Values of these fields keep their encoded words and line breaks when stored. Names are matched
// ignoring A-to-Z case.
const char* const garrAddressFields[] = {
    "to",       "from",        "cc",          "bcc",       "sender",     "reply-to",
    "return-path", "resent-from", "resent-to", "resent-cc", "resent-bcc", "CKX-Bounce-Address",
};

struct NamedCodePage
{
    const char* chName;
    int nCodePage;
};

// Charset names looked for in a header block with 8-bit bytes, in this order.
const NamedCodePage garrSearchedCharsets[] = {
    {"gb2312", 936},        {"shift_jis", 932},     {"windows-31j", 932},   {"ks_c_5601-1987", 949},
    {"windows-874", 874},   {"big5", 950},          {"gbk", 936},           {"euc-kr", 51949},
    {"iso-8859-2", 28592},  {"iso-8859-3", 28593},  {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},  {"iso-8859-9", 28599},
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"koi8-r", 20866},      {"koi8-u", 21866},
};

// When this sequence occurs in a field's name or value, one occurrence is removed and that field
// is not converted.
const QByteArray gByteOrderMark("\xEF\xBB\xBF");

bool Has8BitBytes(const QByteArray& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

// Offset of the next CR LF from nPos on, or the size when there is none.
qsizetype FindLineEnd(const QByteArray& block, qsizetype nPos)
{
    const char* const pData = block.constData();
    const qsizetype nSize = block.size();
    // Only CR LF ends a line. A lone LF stays inside the line, which matters for blocks that mix
    // both kinds of line end.
    for (qsizetype i = nPos; i + 1 < nSize; ++i) {
        if (pData[i] == '\r' && pData[i + 1] == '\n')
            return i;
    }
    return nSize;
}

bool Converts(const QByteArray& block, int nCodePage)
{
    // The converted text is thrown away; only whether the whole block is valid in the code page
    // counts.
    QByteArray utf8;
    return ConvertCodePageToUtf8(block, nCodePage, utf8);
}

// The code page of "prefix" followed by one digit from chFirst to chLast, at
// the first mention of the prefix that has such a digit; 0 when none.
int FindNumberedCharset(const QByteArray& lowerBlock, const char* chPrefix, char chFirst, char chLast, int nBase)
{
    const QByteArray prefix(chPrefix);
    qsizetype nPos = lowerBlock.indexOf(prefix);
    while (nPos >= 0) {
        const qsizetype nDigit = nPos + prefix.size();
        // Example: in "charset=windows-1252" the digit 2 gives 1250 + 2 = 1252. A mention such as
        // "windows-125x" is skipped and the next mention is tried.
        if (nDigit < lowerBlock.size() && lowerBlock[nDigit] >= chFirst && lowerBlock[nDigit] <= chLast)
            return nBase + (lowerBlock[nDigit] - '0');
        nPos = lowerBlock.indexOf(prefix, nPos + 1);
    }
    return 0;
}

bool IsImprobableAnsiByte(unsigned char uch)
{
    return uch == 0x81 || uch == 0x83 || (uch >= 0x85 && uch <= 0x8C) || (uch >= 0xA4 && uch <= 0xA8) ||
           uch == 0xAA || uch == 0xAB || uch == 0xAC || uch == 0xAD || uch == 0xAF || (uch >= 0xB0 && uch <= 0xBF);
}

bool IsAddressField(const QByteArray& name)
{
    for (const char* chField : garrAddressFields) {
        if (EqualsIgnoringAsciiCase(name, QByteArray(chField)))
            return true;
    }
    return false;
}

// Brings one 8-bit name or value into UTF-8 by the block's decision.
void ConvertFieldText(QByteArray& text, int nDecision, int nAnsiCodePage)
{
    if (!Has8BitBytes(text))
        return;
    // CodePageNone falls back to the ANSI code page. Text without 8-bit bytes is left as it is.
    text = ConvertCodePageToUtf8Lenient(text, nDecision == CodePageNone ? nAnsiCodePage : nDecision);
}

} // namespace

bool EqualsIgnoringAsciiCase(const QByteArray& text1, const QByteArray& text2)
{
    // Texts of different lengths never match. Bytes outside A to Z must be equal, so non-ASCII
    // letters are compared exactly.
    if (text1.size() != text2.size())
        return false;
    for (qsizetype i = 0; i < text1.size(); ++i) {
        char ch1 = text1[i];
        char ch2 = text2[i];
        if (ch1 >= 'A' && ch1 <= 'Z')
            ch1 = char(ch1 + 32);
        if (ch2 >= 'A' && ch2 <= 'Z')
            ch2 = char(ch2 + 32);
        if (ch1 != ch2)
            return false;
    }
    return true;
}

QByteArray ToAsciiLower(const QByteArray& text)
{
    QByteArray lower = text;
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch + 32);
    }
    return lower;
}

QByteArray TrimHeaderSpace(const QByteArray& text)
{
    auto isSpace = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    qsizetype nBegin = 0;
    qsizetype nEnd = text.size();
    while (nBegin < nEnd && isSpace(text[nBegin]))
        ++nBegin;
    while (nEnd > nBegin && isSpace(text[nEnd - 1]))
        --nEnd;
    return text.mid(nBegin, nEnd - nBegin);
}

QByteArray CMimeHeaderReader::GetHeaderBlock(const QByteArray& mime, qsizetype& nBodyStart)
{
    // Every end pattern has a LF first or second, so the first LF that
    // completes one gives the earliest; at the same LF a pattern that starts
    // with the CR before it starts earlier.
    const char* const pData = mime.constData();
    const qsizetype nSize = mime.size();
    auto at = [&](qsizetype i, char ch) { return i >= 0 && i < nSize && pData[i] == ch; };
    // Example: in "A: b\r\n\r\nbody" the LF at offset 5 has a CR on each side, so nEnd is 4. The
    // next byte is a LF, so the length is 4. The header is "A: b" and nBodyStart is 8.
    for (qsizetype i = 0; i < nSize; ++i) {
        if (pData[i] != '\n')
            continue;
        qsizetype nEnd = -1;
        qsizetype nLength = 0;
        if (at(i - 1, '\r') && at(i + 1, '\r')) {
            nEnd = i - 1;
            nLength = at(i + 2, '\n') ? 4 : 3; // CR LF CR LF, or CR LF CR
        } else if (at(i + 1, '\r') && at(i + 2, '\n')) {
            nEnd = i;
            nLength = 3; // LF CR LF
        } else if (at(i + 1, '\n')) {
            nEnd = i;
            nLength = 2; // LF LF
        }
        if (nEnd >= 0) {
            nBodyStart = nEnd + nLength;
            return mime.left(nEnd);
        }
    }
    // Without an end pattern, the whole message is header and the body is empty.
    nBodyStart = nSize;
    return mime;
}

int CMimeHeaderReader::DecideCodePage(const QByteArray& block, int nAnsiCodePage)
{
    // 1. Encoded words anywhere: the charset of the first one decides.
    if (ContainsEncodedWordMarker(block)) {
        // The marker test can pass even when no =? exists. The first word's charset decides even
        // when it is unknown, which gives CodePageNone.
        const qsizetype nStart = block.indexOf("=?");
        if (nStart < 0)
            return CodePageNone;
        const qsizetype nEnd = block.indexOf('?', nStart + 2);
        if (nEnd < 0)
            return CodePageNone;
        return GetCodePageOfCharset(block.mid(nStart + 2, nEnd - nStart - 2));
    }
    // 2. Nothing to convert.
    if (!Has8BitBytes(block))
        return CodePageNone;

    // 3. A charset the block mentions, if the whole block converts from it.
    const QByteArray lower = ToAsciiLower(block);
    // Numbered names are tried first: windows-1250 to 1258, then iso-8859-1 to 8, then koi8-r or
    // koi8-u. Only the first candidate found is checked for conversion. If that check fails, the
    // search goes on to the name list.
    int nCodePage = FindNumberedCharset(lower, "windows-125", '0', '8', 1250);
    if (!nCodePage)
        nCodePage = FindNumberedCharset(lower, "iso-8859-", '1', '8', 28590);
    if (!nCodePage && lower.contains("koi8-r"))
        nCodePage = 20866;
    else if (!nCodePage && lower.contains("koi8-u"))
        nCodePage = 21866;
    if (nCodePage && Converts(block, nCodePage))
        return nCodePage;

    // 4. The first of the known names that the block mentions and converts from.
    for (const NamedCodePage& entry : garrSearchedCharsets) {
        // The table's order decides when the block mentions several charsets.
        if (lower.contains(entry.chName) && Converts(block, entry.nCodePage))
            return entry.nCodePage;
    }

    // 5. A UTF-8 lead byte of Latin-1 letters.
    for (qsizetype i = 0; i + 1 < block.size(); ++i) {
        const unsigned char uch = static_cast<unsigned char>(block[i]);
        if ((uch == 0xC2 || uch == 0xC3) && static_cast<unsigned char>(block[i + 1]) >= 0x80)
            return CodePageUtf8;
    }

    // 6. The ANSI code page, unless its improbable bytes suggest UTF-8.
    if (Converts(block, nAnsiCodePage)) {
        // n counts the 8-bit bytes, and m counts those among them that IsImprobableAnsiByte flags.
        // Example: n = 2, m = 1 meets the first test, so the block is treated as UTF-8. n = 20, m
        // = 3 meets no test and stays in the ANSI code page.
        int n = 0;
        int m = 0;
        for (char ch : block) {
            const unsigned char uch = static_cast<unsigned char>(ch);
            if (uch < 0x80)
                continue;
            ++n;
            if (IsImprobableAnsiByte(uch))
                ++m;
        }
        if ((n <= 3 && m >= 1) || (n <= 10 && m >= 3) || m >= 4)
            return CodePageUtf8;
        return nAnsiCodePage;
    }
    // When the ANSI code page rejects the block, ISO-8859-1 and then ISO-8859-2 are tried. A
    // result of CodePageNone makes the fields fall back to lenient ANSI conversion later.
    if (Converts(block, CodePageIso88591))
        return CodePageIso88591;
    if (Converts(block, CodePageIso88592))
        return CodePageIso88592;
    return CodePageNone;
}

QList<ST_MIME_FIELD> CMimeHeaderReader::ReadFields(const QByteArray& headerBlock, int nAnsiCodePage)
{
    QByteArray block = headerBlock;
    // LF is turned into CR LF only when the block holds no CR LF at all, so a mixed block keeps
    // its lone LFs.
    if (!block.contains("\r\n"))
        block.replace("\n", "\r\n");

    int nDecision = DecideCodePage(block, nAnsiCodePage);
    // This covers a block holding either escape sequence that has no 8-bit bytes or was decided as
    // ISO-2022-JP. Such a block is converted as a whole. On success, the decision becomes UTF-8,
    // so the fields are not converted again. On failure, both the block and the decision stay.
    if ((!Has8BitBytes(block) || nDecision == CodePageIso2022Jp) &&
        (block.contains("\x1b$B") || block.contains("\x1b(B"))) {
        QByteArray utf8;
        if (ConvertCodePageToUtf8(block, CodePageIso2022JpEsc, utf8)) {
            block = utf8;
            nDecision = CodePageUtf8;
        }
    }

    // Lines and continuations.
    QList<ST_MIME_FIELD> listFields;
    bool bInField = false;
    qsizetype nPos = 0;
    // The loop also runs when nPos equals the size, so the text after the last CR LF is read as a
    // line. Once FindLineEnd finds no further CR LF, nPos jumps past the size and the loop ends.
    while (nPos <= block.size()) {
        qsizetype nLineEnd = FindLineEnd(block, nPos);
        const QByteArray line = block.mid(nPos, nLineEnd - nPos);
        nPos = nLineEnd + 2;
        // A line starting "From " closes the open field and is not stored, even if it holds a
        // colon.
        if (line.startsWith("From ")) {
            bInField = false;
        } else if (line.startsWith(' ') || line.startsWith('\t')) {
            // Continuation lines are appended with their leading space or tab but without the CR
            // LF. When no field is open, they are dropped.
            if (bInField)
                listFields.last().value.append(line);
        } else {
            const qsizetype nColon = line.indexOf(':');
            // A line without a colon closes the open field, so the continuations that follow it
            // are dropped.
            bInField = nColon >= 0;
            if (!bInField)
                continue;
            ST_MIME_FIELD field;
            field.name = TrimHeaderSpace(line.left(nColon));
            field.value = line.mid(nColon + 1);
            if (field.value.startsWith(' ') || field.value.startsWith('\t'))
                field.value.remove(0, 1);
            listFields.append(field);
        }
    }

    // Stored values.
    for (ST_MIME_FIELD& field : listFields) {
        // Under a UTF-8 decision, bytes stay as read. Otherwise a byte order mark is removed from
        // the name, or else from the value, and that field is not converted at all.
        if (nDecision != CodePageUtf8) {
            const qsizetype nMarkInValue = field.value.indexOf(gByteOrderMark);
            const qsizetype nMarkInName = field.name.indexOf(gByteOrderMark);
            if (nMarkInName >= 0) {
                field.name.remove(nMarkInName, gByteOrderMark.size());
            } else if (nMarkInValue >= 0) {
                field.value.remove(nMarkInValue, gByteOrderMark.size());
            } else {
                ConvertFieldText(field.name, nDecision, nAnsiCodePage);
                ConvertFieldText(field.value, nDecision, nAnsiCodePage);
            }
        }
        // Only non-address fields decode encoded words and lose their CR and LF bytes.
        if (!IsAddressField(field.name)) {
            if (ContainsEncodedWordMarker(field.value))
                field.value = DecodeEncodedWords(field.value);
            field.value.replace("\r", "").replace("\n", "");
        }
        field.value = TrimHeaderSpace(field.value);
        // Spaces, angle brackets and quotes in a name become hyphens, so a field named "X Mailer"
        // is stored as X-Mailer.
        for (char& ch : field.name) {
            if (ch == ' ' || ch == '<' || ch == '>' || ch == '"' || ch == '\'')
                ch = '-';
        }
    }
    return listFields;
}
