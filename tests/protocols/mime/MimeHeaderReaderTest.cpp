// How the header reader finds the header block, decides the code page of its
// 8-bit bytes, decodes encoded words and stores field values.
#include "CodePages.h"
#include "EncodedWords.h"
#include "MimeHeaderReader.h"

#include <gtest/gtest.h>

namespace {

// One row of the code-page decision table: a header block, the ANSI code page the caller assumes,
// and the code page DecideCodePage must return; chName labels the row in a failure message.
struct DecisionCase
{
    const char* chName;
    QByteArray block;
    int nAnsiCodePage;
    int nExpected;
};

// A charset named by the first encoded word wins even when it is unknown, which gives CodePageNone
// despite the 8-bit bytes that follow. A windows-125x name with a digit outside the valid range is
// skipped for the next one. Shift_JIS bytes that do not convert fall back to the ANSI code page.
// With no 8-bit bytes the answer is CodePageNone, and when the ANSI code page is 932 a lone high
// byte gives ISO-8859-1.
const DecisionCase garrDecisions[] = {
    {"first encoded word's charset", QByteArray("Subject: =?koi8-r?B?8NLJ?=\r\nX: \xE9"), 1252, 20866},
    {"first encoded word's charset unknown", QByteArray("Subject: =?x-unknown?Q?a?=\r\nX: \xC3\xA9"), 1252,
     CodePageNone},
    {"7-bit block", QByteArray("Subject: plain"), 1252, CodePageNone},
    {"windows-125x mentioned", QByteArray("X: charset=windows-1251\r\nY: \xCF"), 1252, 1251},
    {"first windows-125x with a valid digit", QByteArray("X: windows-1259 windows-1253\r\nY: \xCF"), 1252, 1253},
    {"iso-8859-15 counts as iso-8859-1", QByteArray("X: iso-8859-15\r\nY: \xA4"), 1252, 28591},
    {"iso-8859-9 found by the name search", QByteArray("X: iso-8859-9\r\nY: \xFD"), 1252, 28599},
    {"koi8-u", QByteArray("X: KOI8-U\r\nY: \xF0"), 1252, 21866},
    {"shift_jis converts", QByteArray("X: Shift_JIS\r\nY: \x82\xA0"), 1252, 932},
    {"shift_jis that does not convert", QByteArray("X: shift_jis\r\nY: \x82"), 1252, 1252},
    {"gb2312", QByteArray("X: gb2312\r\nY: \xC4\xE3"), 1252, 936},
    {"UTF-8 lead byte of Latin-1 letters", QByteArray("X: \xC3\xA9"), 1252, CodePageUtf8},
    {"few bytes, one improbable", QByteArray("X: \xE2\x80\xA6"), 1252, CodePageUtf8},
    {"many bytes, three improbable", QByteArray("X: \xE2\x80\xA6\xE2\x80\xA6\xE2\x80\xA6"), 1252, CodePageUtf8},
    {"ANSI text", QByteArray("X: Caf\xE9 cr\xE8me"), 1252, 1252},
    {"UTF-8 Cyrillic with one improbable byte", QByteArray("X: \xD0\x9F\xD1\x80\xD0\xB8"), 1252, 1252},
    {"not ANSI: ISO-8859-1", QByteArray("X: \x82"), 932, CodePageIso88591},
};

// All rows run even after one fails, and the streamed name tells which row it was.
TEST(MimeHeaderReader, CodePageDecision)
{
    for (const DecisionCase& test : garrDecisions)
        EXPECT_EQ(CMimeHeaderReader::DecideCodePage(test.block, test.nAnsiCodePage), test.nExpected) << test.chName;
}

// GetHeaderBlock returns the header without the blank line that ends it and sets nBody to where
// the body starts. These cases accept CRLF CRLF, LF CRLF, CRLF CR and LF LF as that blank line.
// Only the first one ends the header, so a later CRLF CRLF stays in the body. With no blank line
// the whole input is the header and nBody points past its end, so mid() gives an empty body.
TEST(MimeHeaderReader, HeaderBlockEnds)
{
    struct Case
    {
        QByteArray mime;
        QByteArray block;
        QByteArray body;
    };
    const Case arrCases[] = {
        {"A: 1\r\n\r\nbody", "A: 1", "body"},
        {"A: 1\n\r\nbody", "A: 1", "body"},
        {"A: 1\r\n\rbody", "A: 1", "body"},
        {"A: 1\n\nbody\r\n\r\n", "A: 1", "body\r\n\r\n"},
        {"A: 1\r\nB: 2", "A: 1\r\nB: 2", ""},
    };
    for (const Case& test : arrCases) {
        // Starting at 0 means that an nBody left unset shows up as the whole message read as body.
        qsizetype nBody = 0;
        EXPECT_EQ(CMimeHeaderReader::GetHeaderBlock(test.mime, nBody), test.block) << test.mime.toStdString();
        EXPECT_EQ(test.mime.mid(nBody), test.body) << test.mime.toStdString();
    }
}

// In names, a space and each of < > ' " become one hyphen, so "X<a>'b\"c" gives "X-a--b-c". Values
// are trimmed at both ends. A folded line joins with one space ("a\r\n b " gives "a b"), encoded
// words on either side of a fold join with nothing between them, and double spaces inside a value
// stay.
TEST(MimeHeaderReader, StoredValues)
{
    const QByteArray block("Message ID: <id>\r\n"
                           "X<a>'b\"c:\tvalue \r\n"
                           "To: =?utf-8?Q?Bob?= <bob@x>\r\n"
                           "Reply-To:  a\r\n b \r\n"
                           "Subject: =?utf-8?Q?one?=\r\n\t=?utf-8?Q?two?=\r\n"
                           "Keywords:two  spaces");
    const QList<ST_MIME_FIELD> listFields = CMimeHeaderReader::ReadFields(block, 1252);
    // One field per unfolded line; the assertion keeps the index reads below in range.
    ASSERT_EQ(listFields.size(), 6);
    EXPECT_EQ(listFields[0].name, "Message-ID");
    EXPECT_EQ(listFields[1].name, "X-a--b-c");
    EXPECT_EQ(listFields[1].value, "value");
    // Address fields are not decoded.
    EXPECT_EQ(listFields[2].value, "=?utf-8?Q?Bob?= <bob@x>");
    EXPECT_EQ(listFields[3].value, "a b");
    EXPECT_EQ(listFields[4].value, "onetwo");
    EXPECT_EQ(listFields[5].value, "two  spaces");
}

// The windows-1252 name sets the code page, so the Comments bytes are converted from it. The
// Subject value begins with a byte order mark, which must be dropped while the bytes after it stay
// as they are. Both values must then end up as the same bytes.
TEST(MimeHeaderReader, ByteOrderMarkIsRemovedWithoutConversion)
{
    const QByteArray block("X: charset=windows-1252\r\n"
                           "Subject: \xEF\xBB\xBF"
                           "Caf\xC3\xA9\r\n"
                           "Comments: Caf\xE9");
    const QList<ST_MIME_FIELD> listFields = CMimeHeaderReader::ReadFields(block, 1252);
    // The fields are X, Subject and Comments, in that order.
    ASSERT_EQ(listFields.size(), 3);
    EXPECT_EQ(listFields[1].value, QByteArray("Caf\xC3\xA9"));
    EXPECT_EQ(listFields[2].value, QByteArray("Caf\xC3\xA9"));
}

// The cases cover the following: "_" becomes a space; whitespace between two encoded words is
// dropped but kept next to plain text; outer whitespace is trimmed; a lower-case or unknown
// encoding letter still decodes like Q; an unknown charset still decodes; a "*language" suffix is
// ignored; a bad escape stays literal. An unterminated encoded word is dropped together with
// everything after it, while the text before it is kept.
TEST(MimeHeaderReader, EncodedWords)
{
    struct Case
    {
        QByteArray value;
        QByteArray decoded;
    };
    const Case arrCases[] = {
        {"=?utf-8?Q?a_b?=", "a b"},
        {"=?utf-8?Q?a?= \t =?utf-8?Q?b?=", "ab"},
        {"x =?utf-8?Q?a?= y", "x a y"},
        {"  =?utf-8?Q?a?=   ", "a"},
        {"=?8BIT?Q?\xC3\xA9?=", "\xC3\xA9"},
        {"=?iso-8859-1?q?=e9=E9?=", "\xC3\xA9\xC3\xA9"},
        {"=?windows-1251?B?z/Do?=", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"=?utf-8?X?a_b?=", "a b"},
        {"=?unknown?Q?=41?=", "A"},
        {"=?utf-8*en?Q?=C3=A9?=", "\xC3\xA9"},
        {"=?utf-8?Q?=ZZ?=", "=ZZ"},
        {"=?utf-8?Q?" "?=", ""},
        {"Hello =?utf-8?Q?World", "Hello "},
        {"a =?utf-8", "a "},
        {"a =?utf-8?Q", "a "},
        {"a =?utf-8?Q?", "a "},
        {"=?utf-8?Q?ok?= rest =?utf-8?B?bad", "ok rest "},
    };
    for (const Case& test : arrCases)
        EXPECT_EQ(DecodeEncodedWords(test.value), test.decoded) << test.value.toStdString();
}

// The strict converter fails on a multibyte lead byte with no trail byte and on an unknown code
// page. The lenient one decodes what it can and puts a replacement sequence for the leftover byte.
TEST(CodePages, StrictAndLenientConversion)
{
    QByteArray utf8;
    // Single-byte code pages map every byte, undefined ones to the same number.
    ASSERT_TRUE(ConvertCodePageToUtf8("\x81\x80", 1252, utf8));
    EXPECT_EQ(utf8, QByteArray("\xC2\x81\xE2\x82\xAC"));
    EXPECT_FALSE(ConvertCodePageToUtf8("\x82", 932, utf8));
    EXPECT_FALSE(ConvertCodePageToUtf8("abc", 12345, utf8));
    EXPECT_EQ(ConvertCodePageToUtf8Lenient("\x82\xA0\x82", 932), QByteArray("\xE3\x81\x82\xEF\xBF\xBD"));
    EXPECT_EQ(GetCodePageOfCharset("Windows-31J"), 932);
    EXPECT_EQ(GetCodePageOfCharset("x-nothing"), CodePageNone);
}

} // namespace
