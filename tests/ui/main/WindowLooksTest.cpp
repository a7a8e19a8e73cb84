// The windows of the main window and the run use the 8 point dialog font
// their layouts are measured in, and show every caption and label whole.
#include "AboutDialog.h"
#include "Fenwarp.h"
#include "FolderListingProgressWindow.h"
#include "MainWindow.h"
#include "PleaseWaitDialog.h"
#include "RunDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <gtest/gtest.h>

#include <memory>

namespace {
// Texts of the visible labels and buttons that do not fit their widget.
QStringList CutTexts(QWidget& window)
{
    QStringList listCut;
    // Skips hidden widgets and empty texts, then measures each '\n'-separated line in the widget's
    // own font. A line wider than the available space is reported as cut.
    auto check = [&](QWidget* pWidget, const QString& strText, int nAvailable) {
        if (pWidget->isHidden() || strText.isEmpty())
            return;
        for (const QString& strLine : strText.split(QLatin1Char('\n')))
        {
            if (pWidget->fontMetrics().horizontalAdvance(strLine) > nAvailable)
                listCut.append(strLine);
        }
    };
    for (QLabel* pLabel : window.findChildren<QLabel*>())
    {
        // Word-wrapped labels can break a long line instead of cutting it, so only single-line
        // labels are measured, against their contents width. Buttons are measured against their
        // width minus 4 pixels.
        if (!pLabel->wordWrap())
            check(pLabel, pLabel->text(), pLabel->contentsRect().width());
    }
    for (QAbstractButton* pButton : window.findChildren<QAbstractButton*>())
        check(pButton, pButton->text(), pButton->width() - 4);
    return listCut;
}
} // namespace

TEST(WindowLooks, EveryWindowUsesTheDialogFontAndShowsItsTextsWhole)
{
    theApp.UpdateSoftwareName();
    // One row in each grid and a drop-list item, so the main window is measured with content as
    // well as empty.
    auto filledMain = std::make_unique<CMainWindow>();
    filledMain->AddSourceRow("a", "b", "a@src.test", "imap", 993, 1, "", 0);
    filledMain->AddMappingRow("a@src.test", "");
    filledMain->AddDestinationRow("x", "y", "bob@dst.test", "");
    filledMain->AddItemInDropList();
    struct Window
    {
        const char* chName;
        std::unique_ptr<QWidget> pWindow;
    };
    Window windows[] = {
        {"main window", std::move(filledMain)},
        {"main window, empty", std::make_unique<CMainWindow>()},
        {"about box", std::make_unique<CAboutDialog>()},
        {"please-wait box", std::make_unique<CPleaseWaitDialog>()},
        {"folder-listing progress", std::make_unique<CFolderListingProgressWindow>()},
        {"run dialog", std::make_unique<CRunDialog>()}, // never shown: no run
    };
    for (Window& window : windows)
    {
        SCOPED_TRACE(window.chName);
        // Every window must use the 8-point font; SCOPED_TRACE names the window in any failure.
        EXPECT_EQ(window.pWindow->font().pointSize(), 8);
        // Activating the layout sizes the children without showing the window, so the measurements
        // see real widths.
        if (window.pWindow->layout())
            window.pWindow->layout()->activate();
        const QStringList listCut = CutTexts(*window.pWindow);
        EXPECT_TRUE(listCut.isEmpty()) << listCut.join(QStringLiteral(" | ")).toStdString();
    }
    // The run dialog was never run, so its running flag is lowered before the array destroys it.
    static_cast<CRunDialog*>(windows[5].pWindow.get())->m_bProcessRunning = false;
}

TEST(WindowLooks, PleaseWaitBoxStaysDrawnNormallyWhileItsOwnerIsDisabled)
{
    QWidget owner;
    // The box is the owner's child, so disabling the owner would normally disable it too; it must
    // stay enabled, and so drawn normally, while the owner is disabled and after it is enabled
    // again.
    auto* pWait = new CPleaseWaitDialog(&owner);
    owner.show();
    pWait->show();
    owner.setEnabled(false);
    EXPECT_TRUE(pWait->isEnabled());
    EXPECT_TRUE(pWait->m_staticText->isEnabled());
    EXPECT_TRUE(pWait->m_progress->isEnabled());
    owner.setEnabled(true);
    EXPECT_TRUE(pWait->isEnabled());
    pWait->hide();
}
