// The connection object's lifecycle and history-file writer.
#include "MailboxConnection.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The reset hook's argument on each call, in call order; it is global to the test program, so it
// is cleared before use.
QList<bool> gListResets;

void RecordReset(bool bFirstTime)
{
    gListResets.append(bFirstTime);
}

TEST(ConnectionObjectTest, HolderDropsTheImapSessionOnCreationAndClosesItOnTeardown)
{
    // The hook goes in before the holder is built so that the reset at creation is recorded, and
    // it is removed at the end so that holders in later tests do not append here.
    SetImapSessionReset(&RecordReset);
    gListResets.clear();
    {
        CMailboxConnectionHolder handler;
        EXPECT_EQ(gListResets, QList<bool>{true});
        EXPECT_FALSE(handler->m_bImpersonation);
        EXPECT_EQ(handler->m_objSQLite, nullptr);
    }
    // Leaving the scope destroys the holder, which adds a second reset with false: true at
    // creation, then false at teardown.
    EXPECT_EQ(gListResets, (QList<bool>{true, false}));
    SetImapSessionReset(nullptr);
}

TEST(ConnectionObjectTest, TeardownClosesAnOpenDatabase)
{
    CTempFolder folder;
    CMailboxConnectionHolder handler;
    ASSERT_EQ(sqlite3_open(folder.FilePath(QStringLiteral("x.db")).toUtf8().constData(), &handler->m_objSQLite),
              SQLITE_OK);
    handler->UninitializeClass();
    EXPECT_EQ(handler->m_objSQLite, nullptr);
}

TEST(ConnectionObjectTest, WriteDebugAppendsUtf16LeLinesOnlyToAnOpenFile)
{
    CTempFolder folder;
    CMailboxConnectionHolder handler;
    QFile file(folder.FilePath(QStringLiteral("history.txt")));
    // Neither an unopened file nor a null pointer gets written, so the file is never created.
    handler->WriteDebug(QStringLiteral("abc"), &file); // not open: nothing
    handler->WriteDebug(QStringLiteral("abc"), nullptr);
    EXPECT_FALSE(file.exists());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    handler->WriteDebug(QStringLiteral("abc"), &file);
    handler->WriteDebug(QString::fromUtf8("\xC3\xA9"), &file);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each character takes two bytes, low byte first, and each line ends in CR LF: "abc" gives 6
    // bytes, "é" (U+00E9) gives E9 00, and two line ends give 8, which makes 16.
    EXPECT_EQ(file.readAll(), QByteArray("a\0b\0c\0\r\0\n\0\xE9\0\r\0\n\0", 16));
}

TEST(ConnectionObjectTest, HashAndIdHelpers)
{
    CMailboxConnectionHolder handler;
    EXPECT_EQ(handler->GetMD5Hash(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // 38 fits a braced, hyphenated GUID: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(handler->NewGuid().size(), 38);
}

} // namespace
