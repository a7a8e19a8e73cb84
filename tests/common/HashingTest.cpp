/*
 * Tests the hashing helpers: digests as upper-case hexadecimal, the two MD5-of-text forms and how
 * each turns characters into bytes, the UTF-8 encoder's handling of broken surrogates, and the
 * shape and uniqueness of new GUID texts.
 */
#include "Hashing.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(Hashing, KnownDigestsInUpperCaseHex)
{
    struct Case
    {
        QByteArray data;
        int nType;
        const char* expected;
    };
    // Covers the empty data and "abc" for each supported type. Types 2 and -1 are not supported
    // and give an empty text rather than failing.
    const Case cases[] = {
        {"", HashTypeMd5, "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", HashTypeMd5, "900150983CD24FB0D6963F7D28E17F72"},
        {"", HashTypeSha1, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", HashTypeSha1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abc", 2, ""},
        {"abc", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetHashText(c.data.constData(), uint32_t(c.data.size()), c.nType), QLatin1String(c.expected))
            << c.data.constData() << " type " << c.nType;
}

TEST(Hashing, Md5OfTextHashesUtf8AndTheGlobalFormLowBytes)
{
    // A null QString hashes like zero bytes, giving the same digest as the empty data above.
    EXPECT_EQ(GetMD5HashOfText(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    // ASCII: both forms agree.
    EXPECT_EQ(GetMD5HashOfText(QStringLiteral("Inbox\\Sent")), GetMD5HashGlobal(QStringLiteral("Inbox\\Sent")));
    // "é" is C3 A9 in UTF-8 and E9 as a low byte.
    EXPECT_EQ(GetMD5HashOfText(QStringLiteral("\u00e9")),
              GetHashText("\xc3\xa9", 2, HashTypeMd5));
    EXPECT_EQ(GetMD5HashGlobal(QStringLiteral("\u00e9")), GetHashText("\xe9", 1, HashTypeMd5));
    // Any non-ASCII character makes the two forms hash different bytes, so "Café" gives two
    // different digests.
    EXPECT_NE(GetMD5HashOfText(QStringLiteral("Caf\u00e9")), GetMD5HashGlobal(QStringLiteral("Caf\u00e9")));
    // Longer than the 64K of the old fixed buffer.
    const QString strLong(70000, QLatin1Char('a'));
    // With ASCII text the two forms must agree, so a form that stopped before the 70000th
    // character would give a different digest.
    EXPECT_EQ(GetMD5HashGlobal(strLong), GetMD5HashOfText(strLong));
}

TEST(Hashing, Utf8EncoderNeverFails)
{
    struct Case
    {
        QString strText;
        QByteArray expected;
    };
    // Each unpaired surrogate becomes the three-byte replacement character EF BF BD. A valid pair
    // that follows a lone high surrogate is still encoded as one four-byte character.
    const Case cases[] = {
        {QStringLiteral("a\u00e9\u20ac"), "a\xc3\xa9\xe2\x82\xac"},
        {QStringLiteral("\U0001F600"), "\xf0\x9f\x98\x80"},
        {QString(QChar(0xD800)), "\xef\xbf\xbd"},                                  // lone high surrogate
        {QString(QChar(0xDC00)) + QLatin1Char('x'), "\xef\xbf\xbdx"},              // lone low surrogate
        {QString(QChar(0xD83D)) + QString(QChar(0xD83D)) + QChar(0xDE00), "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeUtf8(c.strText), c.expected);
    // GetMD5HashOfText hashes through the same encoder, so a lone surrogate hashes as the
    // replacement bytes.
    EXPECT_EQ(GetMD5HashOfText(QString(QChar(0xD800))), GetHashText("\xef\xbf\xbd", 3, HashTypeMd5));
}

TEST(Hashing, GuidTextsAreRegistryFormAndUnique)
{
    // The registry form is braces around upper-case hex groups of 8, 4, 4, 4 and 12 digits.
    const QRegularExpression shape(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> setSeen;
    for (int i = 0; i < 1000; ++i) {
        const QString strId = (i % 2) ? NewGuid() : NewGuid();
        ASSERT_TRUE(shape.match(strId).hasMatch()) << strId.toStdString();
        setSeen.insert(strId);
    }
    // All 1000 texts must differ.
    EXPECT_EQ(setSeen.size(), 1000);
}
