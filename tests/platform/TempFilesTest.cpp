// Private files: exclusive creation, and the writer for files that hold a
// secret.
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Returns an empty array when the file cannot be opened, so the checks treat a missing file and an
// empty file alike.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat reports on a link itself, not on its target. The mask keeps the permission, setuid, setgid
// and sticky bits, and 0 means lstat failed.
mode_t ModeOf(const QString& strPath)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(strPath).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SecretFile, WritesANewPrivateFile)
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("secret.txt"));
    // With a zero umask nothing is removed from the mode at creation, so 0600 has to come from the
    // writer itself. The old mask is restored right after the call.
    const mode_t oldMask = ::umask(0);
    QString strError;
    const bool bOk = WriteSecretFile(strPath, "line 1\r\nP@ss", strError);
    ::umask(oldMask);
    ASSERT_TRUE(bOk) << strError.toStdString();
    EXPECT_EQ(ReadAll(strPath), "line 1\r\nP@ss");
    EXPECT_EQ(ModeOf(strPath), mode_t(0600));
}

TEST(SecretFile, RefusesWhatIsAlreadyThere)
{
    // An existing file, a link to a file, a dangling link: none is opened,
    // nothing is written anywhere.
    QTemporaryDir dir;
    const QString strTarget = dir.filePath(QStringLiteral("target"));
    const QString strPath = dir.filePath(QStringLiteral("secret.txt"));
    const struct
    {
        const char* chName;
        bool bTargetExists;
        bool bLink;
    } cases[] = {
        {"existing file", true, false},
        {"link to a file", true, true},
        {"dangling link", false, true},
    };
    // Each case first removes both names, so leftovers from the previous case cannot change its
    // outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        QFile::remove(strTarget);
        QFile::remove(strPath);
        if (c.bTargetExists) {
            QFile file(c.bLink ? strTarget : strPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("before");
        }
        if (c.bLink) {
            ASSERT_TRUE(QFile::link(strTarget, strPath));
        }
        QString strError;
        EXPECT_FALSE(WriteSecretFile(strPath, "P@ss", strError));
        // The error text has to name the refused path.
        EXPECT_TRUE(strError.contains(strPath)) << strError.toStdString();
        if (c.bTargetExists) {
            EXPECT_EQ(ReadAll(c.bLink ? strTarget : strPath), "before");
        } else {
            // For the dangling link, refusing also means the link's target is not created.
            EXPECT_FALSE(QFile::exists(strTarget));
        }
    }
}

TEST(SecretFile, ALinkSwappedInWhileWritingNeverReceivesTheSecret)
{
    // Another account that can write the folder replaces the new file with a
    // link as fast as it can. The secret goes only into the file that was
    // created, never through the link.
    QTemporaryDir dir;
    const QString strTarget = dir.filePath(QStringLiteral("target"));
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("request.txt")));
    {
        QFile file(strTarget);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::atomic<bool> bStop{false};
    // Keeps deleting the request name and putting a link to the target in its place, racing every
    // create and write in the loop below.
    std::thread swapper([&] {
        const QByteArray target = QFile::encodeName(strTarget);
        while (!bStop) {
            if (::unlink(path.constData()) == 0)
                ::symlink(target.constData(), path.constData());
        }
    });
    // The result of each write is ignored because success and refusal are both acceptable; only
    // the target's content is checked. The unlink frees the name for the next round.
    for (int i = 0; i < 2000; ++i) {
        QString strError;
        WriteSecretFile(QFile::decodeName(path), "P@ss", strError);
        ::unlink(path.constData());
    }
    bStop = true;
    swapper.join();
    // The target was created empty, so any byte found here came through a link.
    EXPECT_EQ(ReadAll(strTarget), QByteArray());
}

TEST(PrivateFolder, OnlyTheOwnerMayChangeIt)
{
    QTemporaryDir dir;
    const struct
    {
        mode_t mode;
        bool bPrivate;
    } cases[] = {
        {0700, true},
        {0755, true},
        {0775, false},
        {0757, false},
        {01777, true}, // sticky: others cannot remove or rename our files
    };
    // 0755 still counts as private because others can only read. 0775 and 0757 let the group or
    // others write. 01777 is world writable but sticky.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.mode), 0);
        QString strError;
        EXPECT_EQ(IsPrivateFolder(dir.path(), strError), c.bPrivate);
        // An error is expected, and must name the folder, only when the folder is refused.
        EXPECT_EQ(strError.contains(dir.path()), !c.bPrivate) << strError.toStdString();
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    QString strError;
    // A folder that does not exist is not private, and the failure carries a message.
    EXPECT_FALSE(IsPrivateFolder(dir.filePath(QStringLiteral("absent")), strError));
    EXPECT_FALSE(strError.isEmpty());
}

} // namespace
