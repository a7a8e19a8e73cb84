// "Set Filter and Migrate": checks the mapping, then the mapping review and
// the filter dialog, which runs the migration.
#include "MainWindow.h"

#include "DialogSupport.h"
#include "FilterDialog.h"
#include "GridColumns.h"
#include "GridText.h"
#include "MappingReviewDialog.h"
#include "MessageBox.h"

// The checks run in order and each can end the command: no rows at all, then no mapped row, then a
// question when some rows are unmapped. Only after these come the review dialog and then the
// filter dialog.
void CMainWindow::OnSetFilterAndMigrate()
{
    if (m_gridMapping.GetRowCount() == 0)
    {
        AfxMessageBox(QStringLiteral("Please add source and map it with the destination"), MB_OK | MB_ICONWARNING);
        return;
    }
    bool bAnyMapped = false;
    bool bAnyUnmapped = false;
    const QAbstractItemModel* pMapping = m_gridMapping.GetModel();
    for (int nRow = 0; nRow < m_gridMapping.GetRowCount(); ++nRow)
    {
        // A row counts as unmapped only while its destination cell holds the kSelectText
        // placeholder; any other text, an empty one included, counts as mapped.
        if (GetGridCellText(pMapping, nRow, MappingGridColumnDestination) == QLatin1String(kSelectText))
            bAnyUnmapped = true;
        else
            bAnyMapped = true;
    }
    if (!bAnyMapped)
    {
        AfxMessageBox(QStringLiteral("Please map source with target"), MB_OK | MB_ICONWARNING);
        return;
    }
    // With two rows, one mapped and one still on the placeholder, the question is asked; any
    // answer but Yes stops here.
    if (bAnyUnmapped &&
        AfxMessageBox(QStringLiteral("Some of source files/mailboxes are not mapped with the destination; only the "
                                     "mapped sources will be migrated. Do you want to continue?"),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    {
        // The review dialog lives in its own scope, so it is destroyed before the filter dialog
        // opens; only OK goes on.
        CMappingReviewDialog dlgReview(this);
        dlgReview.m_pGridMapping = &m_gridMapping;
        dlgReview.m_pGridDestination = &m_gridDestination;
        dlgReview.m_pGridSource = &m_gridSource;
        if (dlgReview.DoModal() != IDOK)
            return;
    }
    CFilterDialog dlgFilters(this);
    dlgFilters.m_pMappingGrid = &m_gridMapping;
    dlgFilters.m_pDestinationGrid = &m_gridDestination;
    dlgFilters.m_pSourceGrid = &m_gridSource;
    // The filter dialog's result is not read.
    dlgFilters.DoModal();
}
