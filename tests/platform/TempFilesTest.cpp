#include "TempFiles.h"
#include "TextFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(TempFiles, ExclusiveFileGetsItsBytesAndNeverReplacesAnother)
{
    QTemporaryDir dir;
    const mode_t previousMask = ::umask(0);
    const QString strPath = dir.filePath("private.csv");
    QString strError;
    const bool bCreated = CreateExclusiveFile(strPath, strError, QByteArray("secret,values"));
    ::umask(previousMask);
    ASSERT_TRUE(bCreated) << strError.toStdString();
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(strPath).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QByteArray bytes;
    ASSERT_TRUE(ReadFileBytes(strPath, bytes, strError));
    EXPECT_EQ(bytes, QByteArray("secret,values"));

    // An existing file, or a link planted under the name, is left alone.
    EXPECT_FALSE(CreateExclusiveFile(strPath, strError, QByteArray("other")));
    EXPECT_FALSE(strError.isEmpty());
    ASSERT_TRUE(QFile::link(strPath, dir.filePath("link.csv")));
    EXPECT_FALSE(CreateExclusiveFile(dir.filePath("link.csv"), strError, QByteArray("other")));
    ASSERT_TRUE(ReadFileBytes(strPath, bytes, strError));
    EXPECT_EQ(bytes, QByteArray("secret,values"));
}
