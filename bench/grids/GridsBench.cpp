// The windows' large lists, each measured at a baseline size and at ten
// times that size in the same run; the ratio shows how the cost grows (10
// for linear growth):
// - connecting listed destination mailboxes in the main window (1,000 and
//   10,000 addresses, each checked against the destination list);
// - filling the filter dialog's folder grid (10,000 and 100,000 folders);
// - one key typed into the folder grid's search bar (10,000 and 100,000
//   folders), averaged over a sequence of keys that hides and shows rows.
#include "BenchSize.h"
#include "FilterDialog.h"
#include "FolderGrid.h"
#include "MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <cstdio>

namespace {
double Seconds(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// Connecting nAddresses listed mailboxes to a window that lists 50 sources
// and every tenth of the addresses already (those are skipped).
double MeasureConnect(int nAddresses)
{
    CMainWindow dlg;
    for (int i = 0; i < 50; ++i)
    {
        const QString strSource = QStringLiteral("source%1@src.test").arg(i);
        dlg.AddSourceRow("login", "pw", strSource, "imap.src.test", 993, 1, "", 0);
        dlg.AddMappingRow(strSource, "");
    }
    QList<QString> listAddresses;
    for (int i = 0; i < nAddresses; ++i)
    {
        const QString strAddress = QStringLiteral("User%1@Dst.Test").arg(i);
        if (i % 10 == 0)
            dlg.AddDestinationRow("admin@dst.test", "pw", strAddress.toLower(), "");
        listAddresses.append(strAddress);
    }
    dlg.AddItemInDropList();
    QElapsedTimer timer;
    timer.start();
    dlg.AddDestinationMailboxes("admin@dst.test", "pw", "", listAddresses);
    dlg.AddItemInDropList();
    const double dSeconds = Seconds(timer);
    if (dlg.m_gridDestination.GetRowCount() != nAddresses)
        std::fprintf(stderr, "connecting %d addresses went wrong\n", nAddresses);
    return dSeconds;
}

struct FolderGridTiming
{
    double dFillSeconds = 0;
    double dKeySeconds = 0;    // average per key
    double dMaxKeySeconds = 0; // slowest key
};

// A folder grid of nFolders folders, 100 to a mailbox, shown in its dialog.
FolderGridTiming MeasureFolderGrid(int nFolders)
{
    CFilterDialog dlg;
    dlg.SetUpFolderGrid();
    dlg.show();
    QTest::qWaitForWindowExposed(&dlg);
    for (int i = 0; i < nFolders; ++i)
    {
        dlg.m_listing.lstMailbox.append(QStringLiteral("mailbox%1@src.test").arg(i / 100));
        dlg.m_listing.lstFolderPath.append(QStringLiteral("Inbox\\Projects\\Folder %1").arg(i));
        dlg.m_listing.lstFolderUri.append(QStringLiteral("INBOX/Projects/Folder %1").arg(i));
        dlg.m_listing.lstItemCount.append(i % 1000);
        dlg.m_listing.lstTrash.append(false);
    }
    FolderGridTiming timing;
    QElapsedTimer timer;
    timer.start();
    dlg.On_UM_CREATE_TREE(0, 0);
    QCoreApplication::processEvents();
    timing.dFillSeconds = Seconds(timer);
    if (dlg.m_grid->m_lstAllRows.size() != nFolders)
        std::fprintf(stderr, "filling %d folders went wrong\n", nFolders);

    // "7" shows a third of the rows, "77" a twentieth, "777" one in a
    // hundred and fifty; then back to all rows, key by key.
    QLineEdit* pBar = dlg.m_grid->findChild<QLineEdit*>();
    const QList<Qt::Key> listKeys{Qt::Key_7, Qt::Key_7, Qt::Key_7, Qt::Key_Backspace, Qt::Key_Backspace,
                                  Qt::Key_Backspace};
    pBar->setFocus();
    for (Qt::Key key : listKeys)
    {
        timer.restart();
        QTest::keyClick(pBar, key);
        QCoreApplication::processEvents();
        const double dSeconds = Seconds(timer);
        timing.dKeySeconds += dSeconds / listKeys.size();
        timing.dMaxKeySeconds = qMax(timing.dMaxKeySeconds, dSeconds);
    }
    if (!pBar->text().isEmpty())
        std::fprintf(stderr, "the search bar of %d folders went wrong\n", nFolders);
    return timing;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int nAddresses = BenchSize(1000, 20);
    const double dConnectBase = MeasureConnect(nAddresses);
    const double dConnectLarge = MeasureConnect(10 * nAddresses);
    std::printf("connect listed mailboxes %7d: %8.3f s %7d: %8.3f s   ratio %5.1f\n", nAddresses, dConnectBase,
                10 * nAddresses, dConnectLarge, dConnectLarge / dConnectBase);

    const int nFolders = BenchSize(10000, 100);
    const FolderGridTiming base = MeasureFolderGrid(nFolders);
    const FolderGridTiming large = MeasureFolderGrid(10 * nFolders);
    std::printf("folder grid fill         %7d: %8.3f s %7d: %8.3f s   ratio %5.1f\n", nFolders, base.dFillSeconds,
                10 * nFolders, large.dFillSeconds, large.dFillSeconds / base.dFillSeconds);
    std::printf("search bar, one key      %7d: %8.3f s %7d: %8.3f s   ratio %5.1f\n", nFolders, base.dKeySeconds,
                10 * nFolders, large.dKeySeconds, large.dKeySeconds / base.dKeySeconds);
    std::printf("search bar, slowest key  %7d: %8.3f s %7d: %8.3f s   ratio %5.1f\n", nFolders, base.dMaxKeySeconds,
                10 * nFolders, large.dMaxKeySeconds, large.dMaxKeySeconds / base.dMaxKeySeconds);
    std::printf("(ten times the rows: linear growth gives a ratio of 10)\n");
    return 0;
}
