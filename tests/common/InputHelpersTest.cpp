/*
 * Tests input helpers for mailbox lists: the e-mail address check, two ways of telling a UTF-16
 * file from an 8-bit one, and the lookup of a mailbox's login fields in a grid model.
 */
#include "InputHelpers.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

TEST(InputHelpers, ValidateEMail)
{
    struct Case
    {
        const char16_t* address;
        int expected;
    };
    // Taken together, the cases show that an address needs exactly one at sign and a full stop. It
    // may use ASCII letters, hyphens and full stops, allows underscores only before the at sign,
    // and fails with six characters after its last full stop. The result is 1 or 0.
    const Case cases[] = {
        {u"first_last@example.de", 1},
        {u"FIRST_LAST@EXAMPLE.DE", 1},
        {u"first.l@ex", 1},           // its only full stop stands before the at sign
        {u"user@example.", 1},        // ends with its full stop
        {u"@.", 1},                   // both sides of the at sign may be empty
        {u"a-b@c-d.co.uk", 1},
        {u"user@example.museum", 0},  // six characters after the last full stop
        {u"user@ex_ample.com", 0},    // underscore after the at sign
        {u"a@b@example.com", 0},
        {u"a+b@example.com", 0},
        {u"user.example.com", 0},
        {u"user@example", 0},
        {u"", 0},
        {u"stra\u00dfe@x.de", 0},     // only ASCII letters are accepted
        {u"\u00e9@x.de", 0},
        {u"a b@x.de", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateEMail(QString::fromUtf16(c.address)), c.expected) << QString::fromUtf16(c.address).toStdString();
}

TEST(InputHelpers, GetIfUnicode)
{
    CTempFolder folder;
    const QString strHeader = QStringLiteral("Source IMAP Mailbox,Password,Destination");
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int expected;
    };
    const Case cases[] = {
        {"utf16", EncodeUtf16Le(strHeader + QStringLiteral("\r\nrow\r\n")), 1},
        {"utf16-one-line", EncodeUtf16Le(strHeader), 1},
        {"bom", QByteArray("\xff\xfe", 2) + EncodeUtf16Le(strHeader + QStringLiteral("\n")), -1},
        {"empty", QByteArray(), -1},
        {"blank-first", EncodeUtf16Le(QStringLiteral(" ") + strHeader), -1},
        {"8bit", Encode8Bit(strHeader + QStringLiteral("\r\nr\u00e9\n")), 0},
        {"8bit-blank", Encode8Bit(QStringLiteral(" ") + strHeader), -1},
        {"lowercase", Encode8Bit(strHeader.toLower()), -1},
    };
    for (const Case& c : cases) {
        // Each case is written to its own file, named after the case, so a failure message names
        // the file.
        ASSERT_TRUE(folder.WriteFile(QLatin1String(c.name), c.bytes));
        EXPECT_EQ(GetIfUnicode(folder.FilePath(QLatin1String(c.name))), c.expected) << c.name;
    }
    EXPECT_EQ(GetIfUnicode(folder.FilePath(QStringLiteral("missing"))), 2);

    // A read-only file is still readable.
    const QString strReadOnly = folder.FilePath(QStringLiteral("8bit"));
    // With read permission for the owner only, the helper must open the file for reading alone.
    QFile::setPermissions(strReadOnly, QFile::ReadOwner);
    EXPECT_EQ(GetIfUnicode(strReadOnly), 0);
}

TEST(InputHelpers, ReadsAsUtf16)
{
    CTempFolder folder;
    const QString strList = QStringLiteral("alice@example.com\r\nbob@example.com\r\n");
    // 65536 bytes with the at sign as the very last one. The a@b that follows lies outside the
    // window.
    QByteArray lastByteAt = QByteArray(65535, 'x') + '@';
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool expected;
    };
    // ReadsAsUtf16 judges by the bytes next to an at sign. Files with no at sign, empty files and
    // missing files count as UTF-16, and the beyond-window case shows that nothing past the first
    // 65536 bytes is looked at.
    const Case cases[] = {
        {"8bit", Encode8Bit(strList), false},
        {"utf16", EncodeUtf16Le(strList), true},
        {"no-at", Encode8Bit(QStringLiteral("nothing here")), true},
        {"empty", QByteArray(), true},
        {"at-last-then-none", QByteArray("abc@", 4), true},                  // right neighbour is the cleared buffer
        {"at-last-then-later", QByteArray("x@\0a@b", 6), false},             // first at sign has one zero neighbour
        {"at-first", QByteArray("@a\0@\0", 5), true},                        // index 0 is never looked at
        {"beyond-window", lastByteAt + QByteArray("a@b"), true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(folder.WriteFile(QLatin1String(c.name), c.bytes));
        EXPECT_EQ(ReadsAsUtf16(folder.FilePath(QLatin1String(c.name))), c.expected) << c.name;
    }
    EXPECT_TRUE(ReadsAsUtf16(folder.FilePath(QStringLiteral("missing"))));
    const QString strReadOnly = folder.FilePath(QStringLiteral("8bit"));
    QFile::setPermissions(strReadOnly, QFile::ReadOwner);
    // A read-only 8-bit file is still opened and judged as 8-bit.
    EXPECT_FALSE(ReadsAsUtf16(strReadOnly));
}

TEST(InputHelpers, GetLoginPassword)
{
    QStandardItemModel grid(0, 8);
    auto addRow = [&](const QString& strPrefix, const QString& strMailbox) {
        QList<QStandardItem*> row;
        for (int nColumn = 0; nColumn < 8; ++nColumn)
            row << new QStandardItem(nColumn == 2 ? strMailbox : strPrefix + QString::number(nColumn));
        grid.appendRow(row);
    };
    addRow(QStringLiteral("first"), QStringLiteral("user@example.com"));
    addRow(QStringLiteral("second"), QStringLiteral("user@example.com"));
    addRow(QStringLiteral("third"), QStringLiteral("other@example.com"));

    QString a = QStringLiteral("unchanged"), b = a, c = a, d = a, e = a, f = a, g = a;
    GetLoginPassword(&grid, QStringLiteral("USER@example.com"), a, b, c, d, e, f, g);
    // No row matches the upper-case address, and all seven outputs keep their values: matching is
    // case-sensitive and nothing is cleared.
    EXPECT_EQ(QStringList({a, b, c, d, e, f, g}), QStringList(7, QStringLiteral("unchanged")));

    GetLoginPassword(&grid, QStringLiteral("user@example.com"), a, b, c, d, e, f, g);
    // Two rows share the address and the first one wins. The seven outputs take columns 0, 1 and 3
    // to 7, skipping the mailbox column.
    EXPECT_EQ(QStringList({a, b, c, d, e, f, g}),
              QStringList({QStringLiteral("first0"), QStringLiteral("first1"), QStringLiteral("first3"),
                           QStringLiteral("first4"), QStringLiteral("first5"), QStringLiteral("first6"),
                           QStringLiteral("first7")}));

    QString x, y, z;
    // With three outputs, only columns 0, 1 and 3 are read.
    GetLoginPassword(&grid, QStringLiteral("other@example.com"), x, y, z);
    EXPECT_EQ(QStringList({x, y, z}),
              QStringList({QStringLiteral("third0"), QStringLiteral("third1"), QStringLiteral("third3")}));
}
