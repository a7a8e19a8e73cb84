// The folder listing of the filter dialog: the worker that lists the folder
// tree of every mapped source, and the handler that fills the folder grid.
#include "AppPaths.h"
#include "DialogSupport.h"
#include "Fenwarp.h"
#include "FilterDialog.h"
#include "FolderGrid.h"
#include "FolderListingProgressWindow.h"
#include "GridCell.h"
#include "GridColumns.h"
#include "GridRow.h"
#include "GridText.h"
#include "Hashing.h"
#include "MailboxConnection.h"
#include "MessageBox.h"
#include "ProcessRunner.h"
#include "ShellOpen.h"
#include "TempFiles.h"
#include "TextFiles.h"
#include "ThreadCall.h"

#include <QDir>
#include <QHash>

namespace
{
// Each failed mailbox gets one block in the report: a line of 57 '=' characters, blank lines,
// "Error in <mailbox>", then the full error text, so that many failures can be told apart in one
// file.
QString ErrorBlock(const QString& strMailbox, const QString& strError)
{
    return QStringLiteral("\n") + QString(57, '=') + QStringLiteral("\r\n\r\n\r\n") + QStringLiteral("Error in ") +
           strMailbox + QStringLiteral(" \r\n\r\n") + strError;
}

// The report file of the listing errors: a new private UTF-8 text file in
// the temporary folder named by a GUID; "" when it cannot be written.
QString WriteErrorReport(const QString& strText)
{
    QString strFolder = QDir::tempPath();
    if (!strFolder.endsWith('/'))
        strFolder += '/';
    // A fresh GUID name keeps one listing's report from meeting another's, and the exclusive
    // create that follows fails instead of reusing a file that is already there.
    const QString strPath = strFolder + NewGuid() + QStringLiteral(".txt");
    QString strError;
    // If either the create or the write fails, the path is removed and "" comes back, so
    // On_UM_CREATE_TREE can report that the file could not be written.
    if (!CreateExclusiveFile(strPath, strError) || !WriteFileBytes(strPath, strText.toUtf8(), strError))
    {
        QFile::remove(strPath);
        return QString();
    }
    return strPath;
}
}

unsigned RunFolderListing(void* pVoid)
{
    // The worker runs only on the dialog's own members. The rows come from m_lstListingRows, which
    // is filled on the user-interface thread beforehand.
    static_cast<CFilterDialog*>(pVoid)->ListFolders();
    return 1;
}

QList<CFilterDialog::ST_LISTING_ROW> CFilterDialog::TakeListingSnapshot() const
{
    QList<ST_LISTING_ROW> lstRows;
    const QAbstractItemModel* pMapping = m_pMappingGrid != nullptr ? m_pMappingGrid->GetModel() : nullptr;
    const QAbstractItemModel* pSource = m_pSourceGrid != nullptr ? m_pSourceGrid->GetModel() : nullptr;
    if (pMapping == nullptr)
        return lstRows;
    // Source rows by mailbox; the first row of a mailbox counts.
    QHash<QString, int> mapSourceRow;
    // The source rows are walked from last to first, so the insert for an earlier row overwrites a
    // later one. For example, a mailbox on rows 5 and 2 maps to 2.
    for (int i = pSource != nullptr ? pSource->rowCount() - 1 : -1; i >= 0; --i)
        mapSourceRow.insert(GetGridCellText(pSource, i, SourceGridColumnMailbox), i);
    for (int r = 0; r < pMapping->rowCount(); ++r)
    {
        ST_LISTING_ROW row;
        row.strMailbox = GetGridCellText(pMapping, r, MappingGridColumnSource);
        // A row counts as mapped unless its destination cell still shows kSelectText. Unmapped
        // rows are still kept, so progress and the cancel count cover every mapping row.
        row.bMapped = GetGridCellText(pMapping, r, MappingGridColumnDestination) != QLatin1String(kSelectText);
        const int i = mapSourceRow.value(row.strMailbox, -1);
        if (i >= 0)
        {
            row.strLogin = GetGridCellText(pSource, i, SourceGridColumnLoginAccount);
            row.strPassword = GetGridCellText(pSource, i, SourceGridColumnPassword);
            row.strServer = GetGridCellText(pSource, i, SourceGridColumnServer);
            // The numeric cells are read with LeadingInt. SSL is on when that value is nonzero.
            row.nPort = LeadingInt(GetGridCellText(pSource, i, SourceGridColumnPort));
            row.bSsl = LeadingInt(GetGridCellText(pSource, i, SourceGridColumnSsl)) != 0;
            row.strProxy = GetGridCellText(pSource, i, SourceGridColumnProxyServer);
            row.nProxyPort = LeadingInt(GetGridCellText(pSource, i, SourceGridColumnProxyPort));
        }
        lstRows.append(row);
    }
    return lstRows;
}

void CFilterDialog::ListFolders()
{
    // The error text, the failure list and the cancel count are reset on every run, so a second
    // listing from the same dialog reports only its own errors.
    strErrorFinal.clear();
    m_lstListingFailures.clear();
    m_nLeftByCancel = 0;
    const int nRows = m_lstListingRows.size();
    m_pProgressDlg->m_bCancelled = false;
    // The mapped rows from r on: those a cancel leaves unlisted.
    auto mappedFrom = [this, nRows](int r) {
        int nMapped = 0;
        for (; r < nRows; ++r)
            nMapped += m_lstListingRows.at(r).bMapped ? 1 : 0;
        return nMapped;
    };
    for (int r = 0; r < nRows; ++r)
    {
        // The percentage is reached before the row is handled: r = 3 of nRows = 8 gives 37. With
        // no rows the loop never runs, so there is no division by zero.
        m_pProgressDlg->SendProgressStatus(r * 100 / nRows);
        if (m_pProgressDlg->IsCancelled())
        {
            m_nLeftByCancel = mappedFrom(r);
            break;
        }
        const ST_LISTING_ROW& row = m_lstListingRows.at(r);
        m_pProgressDlg->SetSecondLine(row.strMailbox);
        // An unmapped row still shows its name and moves progress forward, but nothing is listed
        // for it.
        if (!row.bMapped)
            continue;
        // The source type is passed to the listing as two flags, one for type 1 and one for type
        // 2. Any other type sets neither.
        const int nSourceType = theApp.GetSourceType(row.strMailbox);
        QString strError;
        {
            CMailboxConnectionHolder handler;
            // Every mailbox appends to the same parallel lists in m_listing. On_UM_CREATE_TREE
            // later reads them index by index, one entry per folder.
            handler->ListSourceFolders(row.strMailbox, row.strLogin, row.strPassword, &m_listing.lstMailbox,
                                       &m_listing.lstFolderPath, &m_listing.lstFolderUri, &m_listing.lstItemCount,
                                       strError, m_pProgressDlg, row.strServer, nSourceType == 1, nSourceType == 2,
                                       row.nPort, row.bSsl, row.strProxy, row.nProxyPort, &m_listing.lstTrash);
        }
        // A listing the user cancelled (its connection closed) is no error:
        // that mailbox counts as left out.
        if (!strError.isEmpty() && m_pProgressDlg->IsCancelled())
        {
            m_nLeftByCancel = mappedFrom(r);
            break;
        }
        if (!strError.isEmpty())
        {
            strErrorFinal += ErrorBlock(row.strMailbox, strError);
            // Only the first line of the error goes into the short list used by
            // ListingErrorQuestion. The full text stays in strErrorFinal for the report file.
            m_lstListingFailures.append(row.strMailbox + QStringLiteral(": ") + strError.section(QLatin1Char('\n'), 0, 0));
        }
    }

    bool bEmpty = false;
    // The first call fills the grid, enables the dialog again and notes whether the grid ended up
    // empty. That result goes by value to the second call, which clears the listing flag and
    // closes an empty dialog before it emits ListingFinished.
    SendToThread(this, [this, &bEmpty] {
        On_UM_CREATE_TREE(0, 0);
        setEnabled(true);
        bEmpty = m_grid->GetRowCount() == 0;
    });
    // The progress window is hidden between the two calls, after the grid has been filled and
    // before the dialog may be closed.
    m_pProgressDlg->ShowWindowFromThread(false);
    PostToThread(this, [this, bEmpty] {
        m_bListing = false;
        if (bEmpty)
            reject();
        emit ListingFinished();
    });
}

QString CFilterDialog::ListingErrorQuestion() const
{
    // Names what happened: each mailbox that failed with its reason (a few
    // of them; all are in the logs), and the mailboxes a cancel left out.
    constexpr qsizetype kNamedFailures = 10;
    // For example, 13 failures and a cancel that left 2 mapped mailboxes give 10 named lines, "...
    // and 3 more.", the cancel line, and the closing question.
    QString strText = QStringLiteral("Some error occurred while enumerating mailboxes. \n");
    strText += QStringLiteral("The folders of %1 mailbox(es) could not be listed:\n").arg(m_lstListingFailures.size());
    for (qsizetype i = 0; i < m_lstListingFailures.size() && i < kNamedFailures; ++i)
        strText += m_lstListingFailures.at(i) + QLatin1Char('\n');
    if (m_lstListingFailures.size() > kNamedFailures)
        strText += QStringLiteral("... and %1 more.\n").arg(m_lstListingFailures.size() - kNamedFailures);
    if (m_nLeftByCancel > 0)
        strText += QStringLiteral("The listing was cancelled: %1 mailbox(es) were not listed.\n").arg(m_nLeftByCancel);
    return strText + QStringLiteral("\nDo you want to see the logs now?");
}

long CFilterDialog::On_UM_CREATE_TREE(unsigned long /*wParam*/, long /*lParam*/)
{
    // The number of rows comes from lstMailbox. The other lists are read with value(i), so a
    // shorter list gives an empty path or URI, or a count of 0, instead of going out of range.
    const int nCount = m_listing.lstMailbox.size();
    QList<CGridRow*> lstRows;
    lstRows.reserve(nCount);
    for (int i = 0; i < nCount; ++i)
    {
        CGridRow* pRow = m_grid->CreateRow(m_grid->GetColumnCount());
        // Column 0 holds the mailbox name, which the folder grid's grouping turns into one group
        // per mailbox.
        pRow->GetItem(0)->SetValue(m_listing.lstMailbox.at(i));
        pRow->GetItem(0)->SetImage(0);
        // Every listed folder starts ticked. Its check cell takes the place of the plain cell in
        // column 1.
        pRow->ReplaceItem(1, new CGridCheckCell(true, m_listing.lstFolderPath.value(i)));
        pRow->GetItem(2)->SetValue(QString::number(m_listing.lstItemCount.value(i)));
        pRow->GetItem(2)->AllowEdit(false);
        pRow->GetItem(3)->SetValue(m_listing.lstFolderUri.value(i));
        lstRows.append(pRow);
        // m_lstAllRows keeps every folder row in listing order, whatever the grouping or the
        // filter does to the table.
        m_grid->m_lstAllRows.append(pRow);
    }
    // All the rows go to AddRows in one call, so they are attached in batches and filtered once.
    m_grid->AddRows(lstRows);

    // The report is written only when some mailbox failed. A cancel alone sets no error text and
    // brings up no question.
    if (!strErrorFinal.isEmpty())
    {
        m_strErrorReportPath = WriteErrorReport(strErrorFinal);
        const int nAnswer = MessageBoxWithCaption(ListingErrorQuestion(), QStringLiteral("Information"), MB_YESNO);
        if (nAnswer == IDYES)
        {
            // Yes opens the help page first. Then either the missing-report message shows or the
            // report opens in the text viewer, and if that fails the message gives the reason and
            // the saved path.
            ShellOpen(GetFullAccessHelpPage());
            QString strError;
            if (m_strErrorReportPath.isEmpty())
                AfxMessageBox(QStringLiteral("The error report could not be written to the temporary folder."));
            else if (!StartProcessDetached(GetTextViewerPath(), {m_strErrorReportPath}, strError))
                AfxMessageBox(QStringLiteral("The error report could not be shown: %1\nIt is saved as:\n%2")
                                  .arg(strError, m_strErrorReportPath));
        }
    }
    return 1;
}
