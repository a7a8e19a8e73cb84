/*
 * Maps MIME charset names to code page numbers through a fixed alias table, and converts bytes in
 * a known code page to UTF-8 with iconv. Single-byte code pages use a 256-entry table per code
 * page, built on first use under a mutex, and copy ASCII bytes directly. Other code pages stream
 * through iconv, either strictly, failing on any bad sequence, or leniently, inserting replacement
 * characters. GetAnsiCodePage reads a setting.
 */
#include "CodePages.h"

#include "AppSettings.h"

#include <QHash>
#include <QMutex>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace {

struct CharsetName
{
    const char* chName;
    int nCodePage;
};

// Matched against the lower-cased name that GetCodePageOfCharset prepares; several aliases share
// one number.
const CharsetName garrCharsets[] = {
    {"utf-8", 65001},          {"utf8", 65001},
    {"us-ascii", 20127},       {"ascii", 20127},
    {"iso-8859-1", 28591},     {"iso-8859-2", 28592},      {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},     {"iso-8859-5", 28595},      {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},     {"iso-8859-8", 28598},      {"iso-8859-8-i", 28598},
    {"iso-8859-9", 28599},     {"iso-8859-13", 28603},     {"iso-8859-15", 28605},
    {"latin1", 28591},         {"windows-1250", 1250},     {"windows-1251", 1251},
    {"windows-1252", 1252},    {"windows-1253", 1253},     {"windows-1254", 1254},
    {"windows-1255", 1255},    {"windows-1256", 1256},     {"windows-1257", 1257},
    {"windows-1258", 1258},    {"cp1250", 1250},           {"cp1251", 1251},
    {"cp1252", 1252},          {"cp1253", 1253},           {"cp1254", 1254},
    {"cp1255", 1255},          {"cp1256", 1256},           {"cp1257", 1257},
    {"cp1258", 1258},          {"koi8-r", 20866},          {"koi8-u", 21866},
    {"windows-874", 874},      {"tis-620", 874},           {"shift_jis", 932},
    {"shift-jis", 932},        {"sjis", 932},              {"x-sjis", 932},
    {"windows-31j", 932},      {"cp932", 932},             {"gb2312", 936},
    {"gbk", 936},              {"cp936", 936},             {"x-gbk", 936},
    {"gb18030", 54936},        {"big5", 950},              {"cp950", 950},
    {"ks_c_5601-1987", 949},   {"cp949", 949},             {"euc-kr", 51949},
    {"euc-jp", 51932},         {"iso-2022-jp", 50220},
};

// iconv name of a code page; nullptr when unknown.
const char* GetIconvName(int nCodePage)
{
    static const char* const arrCp125x[] = {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254",
                                            "CP1255", "CP1256", "CP1257", "CP1258"};
    static const char* const arrIso8859[] = {"ISO-8859-1", "ISO-8859-2", "ISO-8859-3",
                                             "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
                                             "ISO-8859-7", "ISO-8859-8", "ISO-8859-9"};
    // Both ranges index their arrays from 0, so the first number of each range maps to the array's
    // first name and the ninth to its last.
    if (nCodePage >= 1250 && nCodePage <= 1258)
        return arrCp125x[nCodePage - 1250];
    if (nCodePage >= 28591 && nCodePage <= 28599)
        return arrIso8859[nCodePage - 28591];
    switch (nCodePage) {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 50220:
    case 50221:
    case 50222: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

// Selects the per-byte table path; the public converters check IsKnownCodePage first, so only
// numbers that GetIconvName names reach it.
bool IsSingleByteCodePage(int nCodePage)
{
    return nCodePage == 874 || (nCodePage >= 1250 && nCodePage <= 1258) || nCodePage == 20866 ||
           nCodePage == 21866 || (nCodePage >= 28591 && nCodePage <= 28605);
}

// Encodes a code point up to 0xFFFF as one to three UTF-8 bytes. Here it only receives values
// below 256, so it writes at most two: 0xE9 gives C3 A9.
void AppendUtf8(QByteArray& out, unsigned int nCodePoint)
{
    if (nCodePoint < 0x80) {
        out.append(char(nCodePoint));
    } else if (nCodePoint < 0x800) {
        out.append(char(0xC0 | (nCodePoint >> 6)));
        out.append(char(0x80 | (nCodePoint & 0x3F)));
    } else {
        out.append(char(0xE0 | (nCodePoint >> 12)));
        out.append(char(0x80 | ((nCodePoint >> 6) & 0x3F)));
        out.append(char(0x80 | (nCodePoint & 0x3F)));
    }
}

using ByteTable = std::array<QByteArray, 256>;

// UTF-8 text of every byte of a single-byte code page, built once per code page.
const ByteTable& GetByteTable(int nCodePage)
{
    // The mutex guards the shared hash. Tables are never removed, so the returned reference stays
    // valid after unlocking, even if the hash rehashes, because it points at the table the
    // shared_ptr owns, not into the hash.
    static QMutex mutex;
    static QHash<int, std::shared_ptr<ByteTable>> mapTables;
    QMutexLocker lock(&mutex);
    std::shared_ptr<ByteTable>& pTable = mapTables[nCodePage];
    if (pTable)
        return *pTable;
    pTable = std::make_shared<ByteTable>();
    // If iconv_open fails, every byte falls back to its own value as a code point, which is a
    // Latin-1 reading.
    iconv_t cd = iconv_open("UTF-8", GetIconvName(nCodePage));
    for (int nByte = 0; nByte < 256; ++nByte) {
        QByteArray& entry = (*pTable)[nByte];
        if (cd != iconv_t(-1)) {
            char chIn = char(nByte);
            char arrOut[8];
            char* pIn = &chIn;
            char* pOut = arrOut;
            size_t nInLeft = 1;
            size_t nOutLeft = sizeof(arrOut);
            // Resets the conversion state before each byte, so no entry depends on the byte
            // converted before it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // A byte that iconv rejects or leaves unconsumed falls back to its own value as a code
            // point.
            if (iconv(cd, &pIn, &nInLeft, &pOut, &nOutLeft) != size_t(-1) && nInLeft == 0) {
                entry = QByteArray(arrOut, int(pOut - arrOut));
                continue;
            }
        }
        AppendUtf8(entry, unsigned(nByte));
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    return *pTable;
}

// Bytes below 0x80 are copied without the table, so ASCII passes unchanged for every single-byte
// code page; the reserve is only a starting size, since table entries can be longer than two
// bytes.
QByteArray ConvertSingleByte(const QByteArray& bytes, int nCodePage)
{
    const ByteTable& table = GetByteTable(nCodePage);
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const unsigned char uch = static_cast<unsigned char>(ch);
        if (uch < 0x80)
            out.append(ch);
        else
            out.append(table[uch]);
    }
    return out;
}

// Runs iconv over the whole buffer. With bLenient an invalid or cut-off
// sequence becomes U+FFFD and one byte is skipped; without it the call fails.
bool ConvertMultiByte(const QByteArray& bytes, int nCodePage, bool bLenient, QByteArray& utf8)
{
    iconv_t cd = iconv_open("UTF-8", GetIconvName(nCodePage));
    if (cd == iconv_t(-1))
        return false;
    QByteArray out;
    char arrBuffer[4096];
    char* pIn = const_cast<char*>(bytes.constData());
    size_t nInLeft = size_t(bytes.size());
    bool bOk = true;
    while (nInLeft > 0) {
        char* pOut = arrBuffer;
        size_t nOutLeft = sizeof(arrBuffer);
        const size_t nResult = iconv(cd, &pIn, &nInLeft, &pOut, &nOutLeft);
        // errno is captured at once, because the append below may change it.
        const int nError = errno;
        out.append(arrBuffer, int(pOut - arrBuffer));
        // A successful call has consumed all input; E2BIG only means arrBuffer filled, so its
        // contents are kept and the loop continues.
        if (nResult != size_t(-1) || nError == E2BIG)
            continue;
        // Any other failure, such as an invalid sequence or one cut off at the end, ends a strict
        // conversion and leaves utf8 unchanged.
        if (!bLenient) {
            bOk = false;
            break;
        }
        // Lenient mode writes the replacement character, skips one input byte and resets iconv's
        // state before resuming; a lone lead byte at the end becomes one replacement character.
        out.append("\xEF\xBF\xBD");
        ++pIn;
        --nInLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    if (bOk)
        utf8 = out;
    return bOk;
}

} // namespace

// Trims, lower-cases and cuts at the first "*": " UTF-8*en " becomes "utf-8", which gives 65001. A
// name not in garrCharsets gives CodePageNone.
int GetCodePageOfCharset(const QByteArray& charset)
{
    QByteArray name = charset.trimmed().toLower();
    const qsizetype nStar = name.indexOf('*');
    if (nStar >= 0)
        name.truncate(nStar);
    for (const CharsetName& entry : garrCharsets) {
        if (name == entry.chName)
            return entry.nCodePage;
    }
    return CodePageNone;
}

bool IsKnownCodePage(int nCodePage)
{
    return GetIconvName(nCodePage) != nullptr;
}

// Returns false for an unknown code page or any invalid multi-byte input, leaving utf8 unchanged;
// single-byte code pages always succeed because every byte maps to something.
bool ConvertCodePageToUtf8(const QByteArray& bytes, int nCodePage, QByteArray& utf8)
{
    if (!IsKnownCodePage(nCodePage))
        return false;
    if (IsSingleByteCodePage(nCodePage)) {
        utf8 = ConvertSingleByte(bytes, nCodePage);
        return true;
    }
    return ConvertMultiByte(bytes, nCodePage, false, utf8);
}

// An unknown code page returns the input unchanged; multi-byte input is converted with invalid
// sequences replaced rather than rejected.
QByteArray ConvertCodePageToUtf8Lenient(const QByteArray& bytes, int nCodePage)
{
    if (!IsKnownCodePage(nCodePage))
        return bytes;
    if (IsSingleByteCodePage(nCodePage))
        return ConvertSingleByte(bytes, nCodePage);
    QByteArray utf8;
    ConvertMultiByte(bytes, nCodePage, true, utf8);
    return utf8;
}

// Reads the "AnsiCodePage" setting, passing 1252 as the default.
int GetAnsiCodePage()
{
    return CAppSettings::IntValue(QStringLiteral("AnsiCodePage"), 1252);
}
