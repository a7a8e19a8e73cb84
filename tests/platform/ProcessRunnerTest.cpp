#include "ProcessRunner.h"

#include <gtest/gtest.h>

TEST(ProcessRunner, ArgumentsAreDataNotShellText)
{
    int nExitCode = -1;
    QString strError;
    // With a shell this would run "exit 3"; as an argument it is just a word to test.
    ASSERT_TRUE(RunProcessAndWait(QStringLiteral("test"), {QStringLiteral("x; exit 3"), QStringLiteral("="),
                                                           QStringLiteral("x; exit 3")},
                                  nExitCode, strError));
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
