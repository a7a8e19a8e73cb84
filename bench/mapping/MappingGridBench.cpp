// The main window's mapping grid at 1,000 and 10,000 rows: importing a
// mapping CSV of that many lines, and rebuilding the destination drop-downs
// of a grid that size. The smaller size is the baseline; the ratio shows how
// the cost grows (10 for linear growth).
#include "BenchSize.h"
#include "MainWindow.h"
#include "MappingCsv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
// A file text of nRows mapped sources, each with its own destination.
QString MappingCsvText(int nRows)
{
    QString strText = CMappingCsv::Header();
    for (int i = 0; i < nRows; ++i)
    {
        const QString strNumber = QString::number(i);
        strText += CMappingCsv::FormatLine({"source" + strNumber + "@src.test", "login" + strNumber, "pw",
                                            "imap.src.test", "993", "1", "", "0",
                                            "target" + strNumber + "@dst.test", "admin@dst.test", "apw", ""});
    }
    return strText;
}

struct Timing
{
    double dImportSeconds = 0;
    double dRebuildSeconds = 0;
};

Timing Measure(int nRows)
{
    const QString strText = MappingCsvText(nRows);
    CMainWindow dlg;
    QStringList listRejected;
    QElapsedTimer timer;
    timer.start();
    dlg.ImportMappingCsvText(strText, listRejected);
    dlg.AddItemInDropList();
    Timing timing;
    timing.dImportSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    dlg.AddItemInDropList();
    timing.dRebuildSeconds = timer.nsecsElapsed() / 1e9;
    if (!listRejected.isEmpty() || dlg.m_gridMapping.GetRowCount() != nRows)
        std::fprintf(stderr, "import of %d rows went wrong\n", nRows);
    return timing;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int nBase = BenchSize(1000, 10);
    const int nLarge = BenchSize(10000, 100);
    const Timing base = Measure(nBase);
    const Timing large = Measure(nLarge);
    std::printf("rows     import+drop-downs   drop-down rebuild\n");
    std::printf("%6d   %10.3f s        %10.3f s\n", nBase, base.dImportSeconds, base.dRebuildSeconds);
    std::printf("%6d   %10.3f s        %10.3f s\n", nLarge, large.dImportSeconds, large.dRebuildSeconds);
    std::printf("ratio    %10.1f          %10.1f   (10 rows for 1: linear gives 10)\n",
                large.dImportSeconds / base.dImportSeconds, large.dRebuildSeconds / base.dRebuildSeconds);
    return 0;
}
