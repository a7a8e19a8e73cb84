/*
 * Tests three small dialogs on their own. The please-wait box stays open when Escape, Return or
 * Enter is pressed, and its bar steps by 10 on each timer tick, wrapping after 100. The About box
 * takes its button text and link targets from scoped settings and opens them through a replaceable
 * shell opener. The folder-listing window takes progress, its second line and its hiding from a
 * worker thread while the test pumps events, and it records a cancel.
 */
#include "AboutDialog.h"
#include "Fenwarp.h"
#include "FolderListingProgressWindow.h"
#include "PleaseWaitDialog.h"
#include "ShellOpen.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {
// Spins the GUI event loop in short slices and returns only once pred holds; pred is checked
// before the first slice.
template <typename Pred>
void PumpUntil(Pred pred)
{
    while (!pred())
    {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}
} // namespace

TEST(PleaseWait, KeysDoNotCloseItAndTheBarCycles)
{
    CPleaseWaitDialog dlg;
    dlg.show();
    // The dialog is made the active window so the key clicks reach it.
    QApplication::setActiveWindow(&dlg);
    for (int nKey : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&dlg, Qt::Key(nKey));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_staticText->text(), QStringLiteral("Please wait while current process finishes"));

    // From 0, twelve ticks give 10 through 100, then wrap to 0 and go on to 10.
    dlg.m_progress->setValue(0);
    QList<int> listPositions;
    for (int i = 0; i < 12; ++i)
    {
        dlg.OnTimer(1);
        listPositions.append(dlg.m_progress->value());
    }
    EXPECT_EQ(listPositions, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
}

TEST(About, ShowsTheSoftwareNameAndOpensTheConfiguredLinks)
{
    CScopedSettings settings({{"CompanyWebSite", "https://site.test/"},
                              {"SalesAddress", "Sales Desk"},
                              {"SalesMailAddress", "sales@site.test"},
                              {"SupportAddress", "Support Desk"},
                              {"SupportMailAddress", "help@site.test"}});
    theApp.UpdateSoftwareName();
    QStringList listOpened;
    // Records each target instead of launching it; the previous opener is put back after the
    // clicks so later tests open links normally.
    const ShellOpener previous = SetShellOpener([&](const QString& str) {
        listOpened.append(str);
        return false; // a failure is ignored
    });
    CAboutDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Quenmarsh IMAP to Office 365 ver 24.2"));
    EXPECT_EQ(dlg.m_staticName->text(), theApp.GetSoftwareName());
    EXPECT_EQ(dlg.m_btnSales->text(), QStringLiteral("Sales Desk"));
    dlg.m_btnWebSite->click();
    dlg.m_btnSales->click();
    dlg.m_btnSupport->click();
    // The web site is opened as configured, while each mail address gets a "mailto:" prefix.
    EXPECT_EQ(listOpened, QStringList({"https://site.test/", "mailto:sales@site.test", "mailto:help@site.test"}));
    SetShellOpener(previous);

    // The framework's keys: Enter is OK.
    QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(dlg.m_btnOk, Qt::Key_Return); });
    EXPECT_EQ(dlg.exec(), int(QDialog::Accepted));
}

TEST(FolderListingProgress, WorkerThreadMovesTheBarAndTheSecondLine)
{
    CFolderListingProgressWindow dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Please wait..."));
    EXPECT_EQ(dlg.m_staticMessage->text(), QStringLiteral("Enumerating folders"));
    EXPECT_EQ(dlg.m_labelSecondLine->text(), QStringLiteral(" "));

    std::atomic<bool> bDone{false};
    // These calls come from a thread other than the GUI thread; the checks after join rely on
    // their effects having reached the widgets by the time bDone is set and the pump stops.
    std::thread worker([&] {
        dlg.SendProgressStatus(40);
        dlg.SetSecondLine("a@example.org-INBOX");
        dlg.ShowWindowFromThread(false);
        bDone = true;
    });
    PumpUntil([&] { return bDone.load(); });
    worker.join();
    EXPECT_EQ(dlg.m_progress->value(), 40);
    EXPECT_EQ(dlg.m_labelSecondLine->text(), QStringLiteral("a@example.org-INBOX"));
    EXPECT_FALSE(dlg.isVisible());

    EXPECT_FALSE(dlg.IsCancelled());
    dlg.m_btnCancel->click();
    EXPECT_TRUE(dlg.IsCancelled());
}
