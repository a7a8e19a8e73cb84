/*
 * Checks the text-file helpers: UTF-16LE and 8-bit conversion in both directions, plus writing,
 * appending and reading files along with their error reports.
 */
#include "TestSupport.h"
#include "TextFiles.h"

#include <gtest/gtest.h>

TEST(TextFiles, Utf16LeHasNoByteOrderMarkAndKeepsLineEnds)
{
    const QString strText = QStringLiteral("a\r\n\u00e9\n\u20ac\U0001F600");
    const QByteArray bytes = EncodeUtf16Le(strText);
    // Eight UTF-16 units of two bytes each, low byte first. U+20AC becomes ac 20, and U+1F600
    // becomes the surrogate pair D83D DE00, written 3d d8 00 de. No byte order mark comes first.
    EXPECT_EQ(bytes, QByteArray("a\0\r\0\n\0\xe9\0\n\0\xac\x20\x3d\xd8\x00\xde", 16));
    EXPECT_EQ(DecodeUtf16Le(bytes), strText);
    EXPECT_EQ(DecodeUtf16Le(bytes + 'x'), strText) << "a trailing odd byte is ignored";
}

TEST(TextFiles, EightBitMapsEachByteToTheSameCharacter)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString strText = Decode8Bit(all);
    ASSERT_EQ(strText.size(), 256);
    // Byte i decodes to code point i, so all 256 byte values make the round trip unchanged.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(strText[i].unicode(), i);
    EXPECT_EQ(Encode8Bit(strText), all);
    // A character above U+00FF cannot be written in 8 bits and becomes '?'.
    EXPECT_EQ(Encode8Bit(QStringLiteral("\u20ac")), QByteArray("?"));
}

TEST(TextFiles, WriteAppendReadAndReportErrors)
{
    CTempFolder folder;
    const QString strPath = folder.FilePath(QStringLiteral("out.txt"));
    QString strError;
    ASSERT_TRUE(WriteUtf16LeFile(strPath, QStringLiteral("ab"), strError)) << strError.toStdString();
    ASSERT_TRUE(AppendUtf16LeFile(strPath, QStringLiteral("c\n"), strError));
    QByteArray bytes;
    ASSERT_TRUE(ReadFileBytes(strPath, bytes, strError));
    // Four characters of two bytes each; the append adds no byte order mark in the middle.
    EXPECT_EQ(bytes, QByteArray("a\0b\0c\0\n\0", 8));
    EXPECT_EQ(QFile::permissions(strPath) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    EXPECT_FALSE(ReadFileBytes(folder.FilePath(QStringLiteral("missing")), bytes, strError));
    EXPECT_TRUE(strError.contains(QStringLiteral("missing")));
    strError.clear();
    EXPECT_FALSE(WriteFileBytes(folder.FilePath(QStringLiteral("no/such/folder")), "x", strError));
    EXPECT_FALSE(strError.isEmpty());
}
