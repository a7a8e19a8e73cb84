/*
 * Tests the log writers against one temporary data folder. Info and extended info records go under
 * INFO_LOGS and deep error records under DEEP_LOGS, and only when those folders exist. The fixture
 * sets the data folder once for the suite and removes both log folders after each test. The tests
 * pin the exact UTF-16LE bytes and file names of each record kind, that an emptied file gets its
 * header back, and that concurrent writers and a held file lock neither tear nor block a record.
 */
#include "LogFormat.h"
#include "Logs.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The info functions remember their folder for the life of the process, so
// the whole test program shares one data folder.
class LogsTest : public ::testing::Test
{
protected:
    // Held in heap-allocated statics so they outlive every test in the suite. TearDownTestSuite
    // deletes the settings before the folder they name.
    static void SetUpTestSuite()
    {
        s_pData = new CTempFolder;
        s_pSettings = new CScopedSettings({{QStringLiteral("DataFolder"), s_pData->Path()}});
    }
    static void TearDownTestSuite()
    {
        delete s_pSettings;
        delete s_pData;
    }
    void TearDown() override
    {
        // Removing the folders themselves, not just their files, returns each test to the state
        // where the writers stay silent until the test makes a folder.
        QDir(Folder(QStringLiteral("INFO_LOGS"))).removeRecursively();
        QDir(Folder(QStringLiteral("DEEP_LOGS"))).removeRecursively();
    }
    static QString Folder(const QString& strName) { return s_pData->Path() + strName + QLatin1Char('/'); }
    static QStringList FilesUnder(const QString& strFolder)
    {
        QStringList list;
        // Walks subfolders, since info records sit in a per-process folder.
        QDirIterator it(strFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            list << it.next();
        return list;
    }
    static QByteArray ReadAll(const QString& strPath)
    {
        QByteArray bytes;
        QString strError;
        // Errors are ignored here. A failed read gives empty bytes, which the callers' own checks
        // then catch.
        ReadFileBytes(strPath, bytes, strError);
        return bytes;
    }

    static CTempFolder* s_pData;
    static CScopedSettings* s_pSettings;
};
CTempFolder* LogsTest::s_pData = nullptr;
CScopedSettings* LogsTest::s_pSettings = nullptr;

// Stands for a record's date and time: anything up to the next comma.
const QString kDateTime = QStringLiteral("[^,]+");

} // namespace

TEST_F(LogsTest, NothingIsWrittenWithoutTheSwitchFolders)
{
    WriteInfoLogs("F::G", 1, "/src/a.cpp", QStringLiteral("m"), QStringLiteral("MigratIonLog"));
    WriteExtendedInfoLogs(QStringLiteral("m"), "F::G", 1, "/src/a.cpp", QStringLiteral("Skip"));
    WriteDeepErrorLogs("F::G", 1, "/src/a.cpp", QStringLiteral("m"));
    // The data folder must stay empty, so the writers neither write records nor create their
    // folders.
    EXPECT_EQ(QDir(s_pData->Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(LogsTest, InfoRecordsAreByteExact)
{
    ASSERT_TRUE(QDir().mkdir(Folder(QStringLiteral("INFO_LOGS"))));
    WriteInfoLogs("CFenwarpApp::InitInstance", 42, "/home/dev/src/app/Fenwarp.cpp", QStringLiteral("StartingApp"),
                  QStringLiteral("MigratIonLog"));
    // A file name with no separator is kept whole. The é checks that non-ASCII survives the UTF-16
    // encoding.
    WriteInfoLogs("F", 7, "NoSeparator.cpp", QStringLiteral("second\u00e9"), QStringLiteral("MigratIonLog"));
    // A backslash path is cut at its last backslash as well. An empty last argument gives a file
    // named from _InfoEx_ and the ids alone.
    WriteExtendedInfoLogs(QStringLiteral("ex"), "F", 8, "C:\\src\\w.cpp", QString());

    const QStringList listProcessFolders = QDir(Folder(QStringLiteral("INFO_LOGS"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(listProcessFolders.size(), 1);
    // The process folder name is P and the process id, then D with eight date digits, then _T with
    // six time digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^P%1D\\d{8}_T\\d{6}$").arg(::getpid()))
                    .match(listProcessFolders[0])
                    .hasMatch())
        << listProcessFolders[0].toStdString();
    const QString strProcessFolder = Folder(QStringLiteral("INFO_LOGS")) + listProcessFolders[0] + QLatin1Char('/');
    // Info files are named per process and thread, so these records land in the test thread's
    // file.
    const QString strIds = QStringLiteral("P-%1_T-%2.log").arg(::getpid()).arg(::gettid());

    const QByteArray bytes = ReadAll(strProcessFolder + QStringLiteral("MigratIonLog_Info_") + strIds);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.startsWith(QByteArray("B\0u\0i\0l\0d\0:\0 \0", 14))) << "UTF-16LE without a byte-order mark";
    const QString strText = DecodeUtf16Le(bytes);
    // The header is "Build: ", a ctime-style stamp and CRLF. Each record then starts with a lone
    // LF and holds date-time, the file name from its last separator on, the function, "Ln-" with
    // the line, and the message, with nothing after it. For example, /home/dev/src/app/Fenwarp.cpp
    // is written as /Fenwarp.cpp.
    const QRegularExpression expected(
        QStringLiteral("^Build: [A-Z][a-z]{2} [A-Z][a-z]{2} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\r\n"
                       "\n%1, /Fenwarp\\.cpp, CFenwarpApp::InitInstance, Ln-42, StartingApp"
                       "\n%1, NoSeparator\\.cpp, F, Ln-7, second\u00e9$")
            .arg(kDateTime));
    EXPECT_TRUE(expected.match(strText).hasMatch()) << strText.toStdString();

    const QString strExtended = DecodeUtf16Le(ReadAll(strProcessFolder + QStringLiteral("_InfoEx_") + strIds));
    // The 24 characters match the stamp length that BuildStamp returns. C:\src\w.cpp is written as
    // \w.cpp.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Build: [^\r]{24}\r\n\n%1, \\\\w\\.cpp, F, Ln-8, ex$").arg(kDateTime))
                    .match(strExtended)
                    .hasMatch())
        << strExtended.toStdString();
}

TEST_F(LogsTest, AnEmptyExistingInfoFileGetsTheHeader)
{
    ASSERT_TRUE(QDir().mkdir(Folder(QStringLiteral("INFO_LOGS"))));
    WriteInfoLogs("F", 1, "a.cpp", QStringLiteral("first"), QStringLiteral("Empty"));
    const QStringList listFiles = FilesUnder(Folder(QStringLiteral("INFO_LOGS")));
    ASSERT_EQ(listFiles.size(), 1);
    QString strError;
    // Truncates the file to zero bytes, as if it had been created empty outside the writer.
    ASSERT_TRUE(WriteFileBytes(listFiles[0], QByteArray(), strError));
    WriteInfoLogs("F", 1, "a.cpp", QStringLiteral("again"), QStringLiteral("Empty"));
    const QString strText = DecodeUtf16Le(ReadAll(listFiles[0]));
    EXPECT_TRUE(strText.startsWith(QStringLiteral("Build: "))) << strText.toStdString();
    // Exactly one header appears, ahead of "again": the empty file is treated as new, and the
    // first record went with the truncation.
    EXPECT_EQ(strText.count(QStringLiteral("Build: ")), 1);
    EXPECT_TRUE(strText.endsWith(QStringLiteral("again")));
    // Neither the group nor others may read the log file.
    EXPECT_EQ(QFile::permissions(listFiles[0]) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST_F(LogsTest, DeepRecordsAreByteExact)
{
    ASSERT_TRUE(QDir().mkdir(Folder(QStringLiteral("DEEP_LOGS"))));
    WriteDeepErrorLogs("CCommonAsposeManager::GetMD5Hash", 12, "/src/o365/Hash.cpp", QStringLiteral("boom"));
    WriteDeepErrorLogs("G", 3, "b.cpp", QStringLiteral("ends\n"));
    const QStringList listFiles = FilesUnder(Folder(QStringLiteral("DEEP_LOGS")));
    ASSERT_GE(listFiles.size(), 1);
    // Each record goes into the file for its own hour, so the two records may be split across two
    // files.
    ASSERT_LE(listFiles.size(), 2) << "at most an hour boundary between the two records";
    // File names are year, month, day and hour with no leading zeros. The hour can be 0, while
    // month and day start at 1.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/\\d{4}_[1-9]\\d?_[1-9]\\d?_(0|[1-9]\\d?)\\.txt$"))
                    .match(listFiles[0])
                    .hasMatch());
    QString strText;
    for (const QString& strFile : listFiles)
        strText += DecodeUtf16Le(ReadAll(strFile));
    const QString strRule = QStringLiteral("------------------------------");
    // Each deep record is a 30-dash rule, then the date and time with " : " and the full path,
    // then function, line and message. The closing rule follows the message directly, then a blank
    // line. A message ending in a newline keeps it, so the rule after "ends" starts its own line.
    const QRegularExpression expected(
        QStringLiteral("^%1\n%2 : /src/o365/Hash\\.cpp\nCCommonAsposeManager::GetMD5Hash\n12\nboom%1\n\n"
                       "%1\n%2 : b\\.cpp\nG\n3\nends\n%1\n\n$")
            .arg(strRule, QStringLiteral("[^\n]+")));
    EXPECT_TRUE(expected.match(strText).hasMatch()) << strText.toStdString();
}

TEST(LogFormat, DeepFileChangesEveryHourWithoutLeadingZeros)
{
    const QDate date(2024, 6, 10);
    // 9:59:59 goes to the file ending _9 and 10:00:00 to _10. The midnight hour is written as 0.
    EXPECT_EQ(DeepLogFileName(QDateTime(date, QTime(9, 59, 59))), QStringLiteral("2024_6_10_9.txt"));
    EXPECT_EQ(DeepLogFileName(QDateTime(date, QTime(10, 0, 0))), QStringLiteral("2024_6_10_10.txt"));
    EXPECT_EQ(DeepLogFileName(QDateTime(QDate(2025, 1, 2), QTime(0, 5))), QStringLiteral("2025_1_2_0.txt"));
    // The info name joins prefix, kind, P- and the process id, then _T- and the thread id.
    EXPECT_EQ(InfoLogFileName(QStringLiteral("MigrateFolder"), QStringLiteral("_Info_"), 4321, 5876),
              QStringLiteral("MigrateFolder_Info_P-4321_T-5876.log"));
    EXPECT_EQ(BuildStamp().size(), 24);
}

TEST_F(LogsTest, ConcurrentWritersLoseAndTearNothing)
{
    ASSERT_TRUE(QDir().mkdir(Folder(QStringLiteral("DEEP_LOGS"))));
    ASSERT_TRUE(QDir().mkdir(Folder(QStringLiteral("INFO_LOGS"))));
    // 8 threads each write 150 records of both kinds, 1200 deep records in all.
    constexpr int kThreads = 8;
    constexpr int kRecords = 150;
    QList<QThread*> listThreads;
    for (int t = 0; t < kThreads; ++t) {
        listThreads << QThread::create([t] {
            for (int i = 0; i < kRecords; ++i) {
                // A 200-character tail makes a record that was split by another writer break the
                // pattern below.
                const QString strMessage = QStringLiteral("thread %1 record %2 ").arg(t).arg(i) + QString(200, QLatin1Char('x'));
                WriteDeepErrorLogs("W", i, "w.cpp", strMessage);
                WriteInfoLogs("W", i, "w.cpp", strMessage, QStringLiteral("Shared"));
            }
        });
    }
    for (QThread* pThread : listThreads)
        pThread->start();
    for (QThread* pThread : listThreads) {
        pThread->wait();
        delete pThread;
    }

    QString strDeep;
    for (const QString& strFile : FilesUnder(Folder(QStringLiteral("DEEP_LOGS"))))
        strDeep += DecodeUtf16Le(ReadAll(strFile));
    // \1 ties the record number in the message to the line field, so a record assembled from two
    // writers' pieces fails to match.
    const QRegularExpression record(QStringLiteral("------------------------------\n[^\n]+ : w\\.cpp\nW\n(\\d+)\n"
                                                   "thread (\\d+) record \\1 x{200}------------------------------\n\n"));
    int nRecords = 0;
    qsizetype nEnd = 0;
    for (auto it = record.globalMatch(strDeep); it.hasNext();) {
        const auto match = it.next();
        // Each match must start where the previous one ended, so any stray bytes between records
        // show up as a gap.
        EXPECT_EQ(match.capturedStart(), nEnd) << "a torn or foreign record before offset " << nEnd;
        nEnd = match.capturedEnd();
        ++nRecords;
    }
    EXPECT_EQ(nRecords, kThreads * kRecords);
    // nEnd reaching the end of the text means nothing trails the last record.
    EXPECT_EQ(nEnd, strDeep.size());

    const QStringList listInfoFiles = FilesUnder(Folder(QStringLiteral("INFO_LOGS")));
    // One file per thread, because info file names carry the thread id.
    EXPECT_EQ(listInfoFiles.size(), kThreads) << "one info file per thread";
    for (const QString& strFile : listInfoFiles)
        EXPECT_EQ(DecodeUtf16Le(ReadAll(strFile)).count(QStringLiteral(", W, Ln-")), kRecords);
}

TEST_F(LogsTest, ARecordNeverWaitsForAnotherWritersLock)
{
    // Another program holds the hour's file locked and never lets go: the
    // record is dropped instead of waiting; once the lock is gone the next
    // record is written.
    ASSERT_TRUE(QDir().mkdir(Folder(QStringLiteral("DEEP_LOGS"))));
    // This hour's file and the next one's, in case the hour turns meanwhile.
    QList<int> listLocked;
    const QDateTime dtNow = QDateTime::currentDateTime();
    // Both this hour's file and the next one's are locked, so the writer meets a lock even if the
    // hour turns during the test.
    for (const QDateTime& dt : {dtNow, dtNow.addSecs(3600)}) {
        const QString strFile = Folder(QStringLiteral("DEEP_LOGS")) + DeepLogFileName(dt);
        // Opened with POSIX calls and locked exclusively with flock, outside the writer's own
        // code.
        const int fd = ::open(QFile::encodeName(strFile).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        listLocked << fd;
    }
    QThread* pWriter = QThread::create([] { WriteDeepErrorLogs("W", 1, "w.cpp", QStringLiteral("while locked")); });
    pWriter->start();
    // Generous: a writer that waits for the lock never ends while it is held.
    const bool bEnded = pWriter->wait(QDeadlineTimer(60000));
    // Closing each descriptor releases its flock.
    for (int fd : listLocked)
        ::close(fd);
    pWriter->wait();
    delete pWriter;
    EXPECT_TRUE(bEnded) << "the record waited for the lock";

    // With the locks gone, this record must be written normally.
    WriteDeepErrorLogs("W", 2, "w.cpp", QStringLiteral("after the lock"));
    QString strText;
    for (const QString& strPath : FilesUnder(Folder(QStringLiteral("DEEP_LOGS"))))
        strText += DecodeUtf16Le(ReadAll(strPath));
    // The record made while the file was locked is dropped, not written late.
    EXPECT_FALSE(strText.contains(QStringLiteral("while locked")));
    EXPECT_TRUE(strText.contains(QStringLiteral("after the lock")));
}
