// The folder-listing progress window on a real X display with a window
// manager (see with-window-manager.sh): it comes up above the filter dialog
// and stays there when the dialog is activated. Offscreen tests cannot see
// the stacking order a window manager keeps.
#include "FilterDialog.h"
#include "FolderListingProgressWindow.h"
#include "Grid.h"
#include "GridCell.h"
#include "GridRow.h"
#include "ScriptedImapServer.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
void AddRow(CGrid& grid, const QStringList& lstTexts)
{
    CGridRow* pRow = grid.CreateRow(grid.GetColumnCount());
    for (int i = 0; i < lstTexts.size(); ++i)
        pRow->GetItem(i)->SetValue(lstTexts[i]);
    grid.AddRow(pRow);
}

// The client windows as the window manager stacks them, bottom first.
QList<quint64> StackingOrder()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!xprop.waitForFinished(10000))
        return {};
    const QString strOut = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<quint64> listIds;
    for (const QString& strId : strOut.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        listIds.append(strId.trimmed().toULongLong(nullptr, 16));
    return listIds;
}

// True once the window manager stacks pTop above pBottom.
bool StackedAbove(const QWidget* pTop, const QWidget* pBottom)
{
    const QList<quint64> listIds = StackingOrder();
    const qsizetype nTop = listIds.indexOf(quint64(pTop->winId()));
    const qsizetype nBottom = listIds.indexOf(quint64(pBottom->winId()));
    return nTop >= 0 && nBottom >= 0 && nTop > nBottom;
}
}

TEST(ProgressWindowStacking, StaysAboveTheFilterDialog)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || StackingOrder().isEmpty())
        GTEST_SKIP() << "needs an X display with a window manager (with-window-manager.sh)";

    // A source that logs in and never answers its folder listing, so the
    // progress window stays up until Cancel.
    CScriptedImapServer stalled([](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.fnHook = [](CScriptedConnection& conn, const ST_IMAP_COMMAND& command) {
            if (command.baName != "LIST")
                return false;
            conn.Stall(600000);
            return true;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(stalled.Start());
    CGrid source;
    CGrid mapping;
    CGrid destination;
    for (int i = 0; i < 8; ++i)
        source.InsertColumn(i, QString::number(i), 100);
    for (int i = 0; i < 3; ++i)
        mapping.InsertColumn(i, QString::number(i), 100);
    AddRow(source, {"slow@example.test", "pw", "slow@example.test", "127.0.0.1", QString::number(stalled.Port()), "0",
                    "", "0"});
    AddRow(mapping, {"slow@example.test", "", "d@t.com"});
    CScopedPrompter prompter;

    CFilterDialog dlg;
    dlg.m_pMappingGrid = &mapping;
    dlg.m_pDestinationGrid = &destination;
    dlg.m_pSourceGrid = &source;
    bool bAboveAtOpening = false;
    bool bAboveAfterActivation = false;
    // Checked from inside the dialog's modal loop, as the program runs it.
    QTimer::singleShot(0, &dlg, [&] {
        CFolderListingProgressWindow* pProgress = dlg.m_pProgressDlg;
        bAboveAtOpening = QTest::qWaitFor([&] { return pProgress->isVisible() && StackedAbove(pProgress, &dlg); }, 10000);
        // The user clicks the greyed dialog: the window manager activates it,
        // and the progress window still lies above it.
        QProcess::execute("xdotool", {"windowactivate", QString::number(dlg.winId())});
        QTest::qWait(500);
        bAboveAfterActivation =
            QTest::qWaitFor([&] { return StackedAbove(pProgress, &dlg); }, 5000) && StackedAbove(pProgress, &dlg);
        QTest::mouseClick(pProgress->m_btnCancel, Qt::LeftButton);
    });
    dlg.DoModal();
    EXPECT_TRUE(bAboveAtOpening);
    EXPECT_TRUE(bAboveAfterActivation);
    EXPECT_EQ(dlg.result(), IDCANCEL);
    stalled.Stop();
}
