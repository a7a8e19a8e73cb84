#include "ModifiedUtf7.h"

#include <gtest/gtest.h>

namespace
{
struct ST_CASE
{
    const char16_t* pszName;
    const char* pszWire;
};

// Pairs from RFC 3501 and names a mail server meets in practice.
const ST_CASE kCases[] = {
    {u"INBOX", "INBOX"},
    {u"", ""},
    {u"Sent Items", "Sent Items"},
    {u"A&B", "A&-B"},
    {u"&", "&-"},
    {u"Ärger", "&AMQ-rger"},
    {u"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
    {u"Entwürfe/Übersicht", "Entw&APw-rfe/&ANw-bersicht"},
    {u"日本語", "&ZeVnLIqe-"},
    {u"\U0001F600 smile", "&2D3eAA- smile"},
    {u"tab\there", "tab&AAk-here"},
    {u"Ç&Ç", "&AMc-&-&AMc-"},
};
} // namespace

TEST(ModifiedUtf7Test, EncodesAndDecodesKnownPairs)
{
    for (const ST_CASE& c : kCases)
    {
        const QString strName = QString::fromUtf16(c.pszName);
        EXPECT_EQ(EncodeModifiedUtf7(strName), QByteArray(c.pszWire)) << c.pszWire;
        EXPECT_EQ(DecodeModifiedUtf7(c.pszWire), strName) << c.pszWire;
    }
}

TEST(ModifiedUtf7Test, MalformedShiftSequencesStayAsText)
{
    // Invalid base64 characters, leftover bits and a shift without its end
    // are kept as they came instead of being dropped or guessed.
    EXPECT_EQ(DecodeModifiedUtf7("a&Jjo!-b"), QString("a&Jjo!-b"));
    EXPECT_EQ(DecodeModifiedUtf7("&AMQ"), QString("&AMQ"));
    EXPECT_EQ(DecodeModifiedUtf7("&AMR-"), QString("&AMR-"));
    // 8-bit bytes from a careless server are not lost.
    EXPECT_EQ(DecodeModifiedUtf7("caf\xE9"), QString::fromUtf16(u"café"));
}

TEST(ModifiedUtf7Test, EncodedNamesAreSevenBitAndRoundTrip)
{
    QString strAll;
    for (char16_t ch = 1; ch < 0x3000; ch += 7)
        strAll.append(QChar(ch));
    const QByteArray baWire = EncodeModifiedUtf7(strAll);
    for (char ch : baWire)
        ASSERT_TRUE(uchar(ch) >= 0x20 && uchar(ch) <= 0x7E);
    EXPECT_EQ(DecodeModifiedUtf7(baWire), strAll);
}
