/*
 * Checks the helpers that start other programs. Arguments reach the program as separate words, a
 * program that cannot start is reported, and a run past its time limit is stopped together with
 * the children it started. Each way a run ends maps to a ProcessEnd value, an exit code and an
 * error text. RunProcessAndWait returns whether the program ran and gives its exit code
 * separately; RunProcess also takes bytes for standard input and a limit in milliseconds.
 */
#include "ProcessRunner.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ProcessRunner, ArgumentsAreDataNotShellText)
{
    int nExitCode = -1;
    QString strError;
    // With a shell this would run "exit 3"; as an argument it is just a word to test.
    ASSERT_TRUE(RunProcessAndWait(QStringLiteral("test"), {QStringLiteral("x; exit 3"), QStringLiteral("="),
                                                           QStringLiteral("x; exit 3")},
                                  nExitCode, strError));
    // test compares the two equal strings and exits 0; false exits 1, and RunProcessAndWait still
    // returns true, because a nonzero exit code is reported and not treated as a failure.
    EXPECT_EQ(nExitCode, 0);
    ASSERT_TRUE(RunProcessAndWait(QStringLiteral("false"), {}, nExitCode, strError));
    EXPECT_EQ(nExitCode, 1);
}

TEST(ProcessRunner, AMissingProgramIsAnError)
{
    int nExitCode = -1;
    QString strError;
    EXPECT_FALSE(RunProcessAndWait(QStringLiteral("/nonexistent/helper"), {}, nExitCode, strError));
    EXPECT_TRUE(strError.contains(QStringLiteral("/nonexistent/helper")));
    EXPECT_FALSE(StartProcessDetached(QStringLiteral("/nonexistent/helper"), {}, strError));
}

TEST(ProcessRunner, AProgramThatOverrunsItsLimitIsStoppedWithEverythingItStarted)
{
    QTemporaryDir dir;
    const QString strPids = dir.filePath(QStringLiteral("pids"));
    int nExitCode = -1;
    QString strError;
    // The shell starts a child that would outlive it, then waits for ever.
    const ProcessEnd end = RunProcess(QStringLiteral("sh"),
                                      {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $$ $! > '%1'; wait").arg(strPids)},
                                      QByteArray(), 1000, nExitCode, strError);
    // Before waiting, the shell writes its own pid ($$) and the background sleep's pid ($!) to the
    // file. Both must end, not just the shell. The 1000 ms limit shows up in the message as 1
    // seconds.
    EXPECT_EQ(end, ProcessEnd::TimedOut);
    EXPECT_EQ(strError, QStringLiteral("\"sh\" did not end within 1 seconds and was stopped."));
    QFile file(strPids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> listPids = file.readAll().trimmed().split(' ');
    ASSERT_EQ(listPids.size(), 2);
    for (const QByteArray& pid : listPids)
        EXPECT_TRUE(ProcessEndsSoon(pid.toLongLong())) << pid.constData();
}

TEST(ProcessRunner, TheWaysAProgramEnds)
{
    const struct
    {
        const char* chName;
        QString strProgram;
        QStringList listArgs;
        ProcessEnd end;
        int nExitCode;
    } cases[] = {
        {"exits within the limit", QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("read x; exit $x")},
         ProcessEnd::Exited, 7},
        {"crashes", QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")}, ProcessEnd::Crashed,
         -1},
        {"missing", QStringLiteral("/nonexistent/helper"), {}, ProcessEnd::NotStarted, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chName);
        int nExitCode = -1;
        QString strError;
        // Every case gets "7\n" on standard input: the first case reads it and exits with 7. The
        // crash reports exit code -1, and only an Exited end leaves the error text empty.
        EXPECT_EQ(RunProcess(c.strProgram, c.listArgs, "7\n", 60000, nExitCode, strError), c.end);
        EXPECT_EQ(nExitCode, c.nExitCode);
        EXPECT_EQ(strError.isEmpty(), c.end == ProcessEnd::Exited) << strError.toStdString();
    }
}
