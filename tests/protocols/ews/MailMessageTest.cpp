// The message object: bytes kept as they are, its Date header, its flags.
#include "MailMessage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(MailMessageTest, DateHeaderForms)
{
    const struct
    {
        const char* pszHeaders;
        const char* pszUtc; // "" = no valid date
    } cases[] = {
        {"Date: Tue, 1 Jul 2003 10:52:37 +0200\r\n", "2003-07-01T08:52:37Z"},
        {"date:   1 Jul 2003 10:52 -0130\r\n", "2003-07-01T12:22:00Z"},
        {"Date: Tue,\r\n 01 Jul 2003\r\n\t10:52:37 GMT (comment)\r\n", "2003-07-01T10:52:37Z"},
        {"Date: Fri, 21 Nov 97 09:55:06 EST\r\n", "1997-11-21T14:55:06Z"},
        {"Date: Fri, 21 Nov 05 09:55:06 PDT\r\n", "2005-11-21T16:55:06Z"},
        {"Date: 31 Dec 1999 23:59:60 +0000\n", "1999-12-31T23:59:59Z"},
        {"Date: 30 Feb 2003 10:00:00 +0000\r\n", ""},
        {"Date: garbage\r\n", ""},
        {"Subject: no date\r\n", ""},
        {"Subject: x\r\n\r\nDate: 1 Jul 2003 10:52:37 +0000\r\n", ""}, // in the body, not a header
    };
    for (const auto& c : cases) {
        // The added "\r\n" is the blank line that ends the headers. In the last case the headers
        // already end, so its Date line lands in the body.
        const MailMessage message(QByteArray(c.pszHeaders) + "\r\nbody\r\n");
        const QString strExpected = QString::fromLatin1(c.pszUtc);
        if (strExpected.isEmpty())
            EXPECT_FALSE(message.Date().isValid()) << c.pszHeaders;
        else
            EXPECT_EQ(message.Date().toUTC().toString(Qt::ISODate), strExpected) << c.pszHeaders;
    }
}

TEST(MailMessageTest, SaveKeepsEveryByte)
{
    QByteArray bytes("Subject: x\r\n\r\n");
    // Every byte value from 0 to 255 is appended, followed by a lone CR, a lone LF and a dot line.
    // Any conversion of line endings or dot-stuffing would change the bytes.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    bytes += "\r\r\n\n.\r\n";
    CTempFolder folder;
    const MailMessage message(bytes);
    EXPECT_EQ(message.Content(), bytes);
    QString strError;
    ASSERT_TRUE(message.Save(folder.FilePath(QStringLiteral("out.eml")), strError)) << strError.toStdString();
    QFile out(folder.FilePath(QStringLiteral("out.eml")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), bytes);

    // Save does not create a missing directory. It fails and gives a non-empty error.
    EXPECT_FALSE(message.Save(folder.FilePath(QStringLiteral("missing/out.eml")), strError));
    EXPECT_FALSE(strError.isEmpty());
}

TEST(MailMessageTest, FlagsNeverMarkADraft)
{
    MailMessage message(QByteArray("Subject: x\r\n\r\n"));
    EXPECT_EQ(message.Flags(), MailMessage::MSGFLAG_READ);
    // Setting flags drops MSGFLAG_UNSENT and keeps all the others, including the bit 0x10 that has
    // no name here.
    message.SetFlags(MailMessage::MSGFLAG_UNSENT | MailMessage::MSGFLAG_READ | 0x10);
    EXPECT_EQ(message.Flags(), MailMessage::MSGFLAG_READ | 0x10u);
}

} // namespace
