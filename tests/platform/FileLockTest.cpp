// Locks the system gives back with the process, and the hand-off files of
// fetched messages that a starting program removes when nobody holds them.
#include "AppPaths.h"
#include "FileLock.h"
#include "HandOffFile.h"
#include "ProcessMemory.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using Mode = CFileLock::Mode;
using Opening = CFileLock::Opening;

TEST(FileLock, HoldersExcludeEachOtherAsTheirModesSay)
{
    CTempFolder folder;
    const QString strPath = folder.FilePath(QStringLiteral("pair.lock"));
    const struct
    {
        Mode first;
        Mode second;
        FileLockResult expected;
    } kCases[] = {
        {Mode::Exclusive, Mode::Exclusive, FileLockResult::HeldElsewhere},
        {Mode::Exclusive, Mode::Shared, FileLockResult::HeldElsewhere},
        {Mode::Shared, Mode::Exclusive, FileLockResult::HeldElsewhere},
        {Mode::Shared, Mode::Shared, FileLockResult::Locked},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(int(c.first) * 2 + int(c.second));
        CFileLock first;
        CFileLock second;
        QString strError;
        ASSERT_EQ(first.Lock(strPath, Opening::OpenOrCreate, c.first, 0, strError), FileLockResult::Locked)
            << strError.toStdString();
        EXPECT_EQ(second.Lock(strPath, Opening::OpenOrCreate, c.second, 0, strError), c.expected);
        EXPECT_EQ(second.IsHeld(), c.expected == FileLockResult::Locked);
        first.Release();
        // Once the first lets go, the second gets its lock.
        EXPECT_EQ(second.Lock(strPath, Opening::OpenOrCreate, c.second, 0, strError), FileLockResult::Locked);
    }
}

TEST(FileLock, OnlyTheLastSharedHolderBecomesExclusive)
{
    CTempFolder folder;
    const QString strPath = folder.FilePath(QStringLiteral("journal.lock"));
    CFileLock first;
    CFileLock second;
    QString strError;
    ASSERT_EQ(first.Lock(strPath, Opening::OpenOrCreate, Mode::Shared, 0, strError), FileLockResult::Locked);
    ASSERT_EQ(second.Lock(strPath, Opening::OpenOrCreate, Mode::Shared, 0, strError), FileLockResult::Locked);
    EXPECT_FALSE(first.TryMakeExclusive());
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(second.TryMakeExclusive());
    second.Release(true);
    EXPECT_FALSE(QFile::exists(strPath));
}

// A holder killed with SIGKILL leaves its file on disk, but not its lock.
TEST(FileLock, AKilledHoldersLockIsFree)
{
    CTempFolder folder;
    const QString strPath = folder.FilePath(QStringLiteral("pair.lock"));
    const QByteArray baPath = QFile::encodeName(strPath);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(baPath.constData(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(fds[1], "l", 1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char ch = 0;
    ASSERT_EQ(::read(fds[0], &ch, 1), 1) << "the child did not take the lock";
    ::close(fds[0]);

    CFileLock lock;
    QString strError;
    EXPECT_EQ(lock.Lock(strPath, Opening::OpenOrCreate, Mode::Exclusive, 0, strError), FileLockResult::HeldElsewhere);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(QFile::exists(strPath));
    EXPECT_EQ(lock.Lock(strPath, Opening::OpenOrCreate, Mode::Exclusive, 0, strError), FileLockResult::Locked)
        << strError.toStdString();
}

// What a killed run leaves is removed; what has another shape, and the file
// of a run still going, stays.
TEST(HandOffFile, LeftoversOfKilledRunsAreRemovedAndNothingElse)
{
    CTempFolder data;
    CScopedSettings settings({{QStringLiteral("DataFolder"), data.Path()}});
    const QString strGuid = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    ASSERT_TRUE(data.WriteFile(strGuid, "From: a\r\n\r\nleft by a killed run"));
    const QStringList listKept{
        QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"),
        QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F1}.eml"),
        QStringLiteral("x{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F2}"),
        QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F3"),
        QStringLiteral("TorvidCreateMB.txt"),
    };
    for (const QString& strName : listKept)
        ASSERT_TRUE(data.WriteFile(strName, "kept"));
    const QString strFolderName = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F4}");
    ASSERT_TRUE(QDir(data.Path()).mkdir(strFolderName));
    const QString strLinkName = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F5}");
    ASSERT_TRUE(QFile::link(data.FilePath(QStringLiteral("TorvidCreateMB.txt")), data.FilePath(strLinkName)));

    CHandOffFile inFlight;
    QString strError;
    QByteArray message("From: b\r\n\r\nbeing handed on");
    ASSERT_TRUE(inFlight.Write(message, strError)) << strError.toStdString();
    EXPECT_TRUE(inFlight.Path().startsWith(GetDataFolder()));

    RemoveLeftoverHandOffFiles();
    EXPECT_FALSE(QFile::exists(data.FilePath(strGuid)));
    for (const QString& strName : listKept + QStringList{strFolderName, strLinkName})
        EXPECT_TRUE(QFileInfo::exists(data.FilePath(strName))) << strName.toStdString();
    EXPECT_TRUE(QFile::exists(inFlight.Path()));

    const QString strInFlight = inFlight.Path();
    inFlight.Remove();
    EXPECT_FALSE(QFile::exists(strInFlight));
}

// A large message moves into its file and back rather than being copied:
// while it is in the file, the process no longer holds its memory; it comes
// back whole into the same memory and leaves the file empty. A small message
// is copied, and a buffer that another holds is not written into.
TEST(HandOffFile, ALargeMessageMovesIntoItsFileAndBack)
{
    CTempFolder data;
    CScopedSettings settings({{QStringLiteral("DataFolder"), data.Path()}});
    // Bytes that differ from part to part, of a size that no part divides.
    QByteArray message(24 * 1024 * 1024 + 12345, Qt::Uninitialized);
    char* pFill = message.data();
    for (qsizetype i = 0; i < message.size(); ++i)
        pFill[i] = char('a' + (i / 4093) % 26);
    const QByteArray expected(message.constData(), message.size());
    const char* pMemory = message.constData();
    const qint64 nHeldKb = ProcessStatusKb("VmRSS:");

    CHandOffFile file;
    QString strError;
    ASSERT_TRUE(file.Write(message, strError)) << strError.toStdString();
    EXPECT_LT(ProcessStatusKb("VmRSS:"), nHeldKb - 20 * 1024);
    EXPECT_EQ(message.size(), expected.size());
    QFile written(file.Path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == expected);
    written.close();

    ASSERT_TRUE(file.ReadBack(message, strError)) << strError.toStdString();
    EXPECT_EQ(message.constData(), pMemory);
    EXPECT_TRUE(message == expected);
    EXPECT_EQ(QFileInfo(file.Path()).size(), 0);

    QByteArray small("From: a\r\n\r\nsmall");
    ASSERT_TRUE(file.Write(small, strError)) << strError.toStdString();
    EXPECT_EQ(small, "From: a\r\n\r\nsmall");
    const QByteArray shared(40, 'x');
    QByteArray holder = shared;
    ASSERT_TRUE(file.ReadBack(holder, strError)) << strError.toStdString();
    EXPECT_EQ(holder, small);
    EXPECT_EQ(shared, QByteArray(40, 'x'));
}

} // namespace
