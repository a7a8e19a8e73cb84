/*
 * Runs the full application start against a temporary data folder. It checks that the main window
 * opens with the expected caption, that files left by a killed run are deleted, and that an info
 * log records the start.
 */
#include "Fenwarp.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QTimer>
#include <gtest/gtest.h>

TEST(Startup, OpensTheMainWindowAndLogsTheStart)
{
    CTempFolder data;
    // Info records are written only when this folder exists, so it is made before the start.
    ASSERT_TRUE(QDir().mkdir(data.FilePath(QStringLiteral("INFO_LOGS"))));
    CScopedSettings settings({{QStringLiteral("DataFolder"), data.Path()}});
    // A helper request left by a run that was killed holds a password: the
    // start removes it.
    ASSERT_TRUE(data.WriteFile(QStringLiteral("TorvidCreateMB.txt"), "GET_ALL_MAILBOXES\r\r\nadmin\r\r\nP@ss"));
    // So does a fetched message that a killed run left on its way to the
    // upload.
    const QString strHandOff = QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    ASSERT_TRUE(data.WriteFile(strHandOff, "From: a\r\n\r\nbody"));

    QString strCaption;
    // With a zero delay, this runs once the event loop turns inside InitInstance. It takes the
    // title of each visible dialog and accepts it, so a modal main window cannot block the test.
    QTimer::singleShot(0, [&] {
        for (QWidget* pWidget : QApplication::topLevelWidgets()) {
            if (auto* pDialog = qobject_cast<QDialog*>(pWidget); pDialog && pDialog->isVisible()) {
                strCaption = pDialog->windowTitle();
                pDialog->accept();
            }
        }
    });
    EXPECT_TRUE(theApp.InitInstance());
    EXPECT_EQ(strCaption, QStringLiteral("Quenmarsh IMAP to Office 365 ver 24.2"));
    EXPECT_FALSE(QFile::exists(data.FilePath(QStringLiteral("TorvidCreateMB.txt"))));
    EXPECT_FALSE(QFile::exists(data.FilePath(strHandOff)));

    // The wildcard covers the process and thread ids. The search goes into subfolders because
    // records sit in a per-process folder.
    QDirIterator it(data.FilePath(QStringLiteral("INFO_LOGS")), {QStringLiteral("MigratIonLog_Info_P-*.log")},
                    QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext()) << "no MigratIonLog info file";
    QByteArray bytes;
    QString strError;
    ASSERT_TRUE(ReadFileBytes(it.next(), bytes, strError));
    // The log is UTF-16LE, so it is decoded before the text checks.
    const QString strLog = DecodeUtf16Le(bytes);
    EXPECT_TRUE(strLog.startsWith(QStringLiteral("Build: "))) << strLog.toStdString();
    EXPECT_TRUE(strLog.endsWith(QStringLiteral(", StartingApp"))) << strLog.toStdString();
    // The record holds the function name and a line marker from the start-up code, not just the
    // message.
    EXPECT_TRUE(strLog.contains(QStringLiteral("/FenwarpInitInstance.cpp, CFenwarpApp::InitInstance, Ln-")));
}
