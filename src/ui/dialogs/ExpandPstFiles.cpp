// The folder listing of the filter dialog: the worker that lists the folder
// tree of every mapped source, and the handler that fills the folder grid.
#include "AppPaths.h"
#include "BCGPGridCtrlFilter.h"
#include "BCGPGridItem.h"
#include "BCGPGridRow.h"
#include "BCGPProgressDlgEx.h"
#include "CommonAsposeManager.h"
#include "DialogSupport.h"
#include "Dlg365Filters.h"
#include "Fenwarp.h"
#include "GridColumns.h"
#include "GridText.h"
#include "Hashing.h"
#include "MessageBox.h"
#include "ProcessRunner.h"
#include "ShellOpen.h"
#include "TempFiles.h"
#include "TextFiles.h"
#include "ThreadCall.h"

#include <QDir>

namespace
{
// The connection settings of one source mailbox, as FindSourceAccount reads them from the source
// grid.
struct ST_SOURCE_ACCOUNT
{
    CString strLogin;
    CString strPassword;
    CString strServer;
    int nPort = 0;
    bool bSsl = false;
    CString strProxy;
    int nProxyPort = 0;
};

// The source row whose mailbox column equals strMailbox exactly; empty
// credentials and zero ports when there is none.
ST_SOURCE_ACCOUNT FindSourceAccount(const QAbstractItemModel* pSource, const CString& strMailbox)
{
    ST_SOURCE_ACCOUNT account;
    if (pSource == nullptr)
        return account;
    // This is a linear scan in which the first matching row wins and later duplicates are ignored.
    // Port, SSL and proxy port take the leading integer of their cells, and SSL is on for any
    // non-zero value.
    for (int i = 0; i < pSource->rowCount(); ++i)
    {
        if (GetGridCellText(pSource, i, SourceGridColumnMailbox) != strMailbox)
            continue;
        account.strLogin = GetGridCellText(pSource, i, SourceGridColumnLoginAccount);
        account.strPassword = GetGridCellText(pSource, i, SourceGridColumnPassword);
        account.strServer = GetGridCellText(pSource, i, SourceGridColumnServer);
        account.nPort = LeadingInt(GetGridCellText(pSource, i, SourceGridColumnPort));
        account.bSsl = LeadingInt(GetGridCellText(pSource, i, SourceGridColumnSsl)) != 0;
        account.strProxy = GetGridCellText(pSource, i, SourceGridColumnProxyServer);
        account.nProxyPort = LeadingInt(GetGridCellText(pSource, i, SourceGridColumnProxyPort));
        break;
    }
    return account;
}

// One report block: a newline, a rule of 57 '=' signs and three CRLF, then "Error in <mailbox>"
// and the error text. Blocks are concatenated in mailbox order.
CString ErrorBlock(const CString& strMailbox, const CString& strError)
{
    return QStringLiteral("\n") + QString(57, '=') + QStringLiteral("\r\n\r\n\r\n") + QStringLiteral("Error in ") +
           strMailbox + QStringLiteral(" \r\n\r\n") + strError;
}

// The report file of the listing errors: a new private file in the temporary
// folder named by a GUID; "" when it cannot be written.
CString WriteErrorReport(const CString& strText)
{
    CString strFolder = QDir::tempPath();
    if (!strFolder.endsWith('/'))
        strFolder += '/';
    const CString strPath = strFolder + GetUniqueId1();
    CString strError;
    // On either failure the path is removed and "" is returned, so the caller still asks its
    // question but opens no viewer.
    if (!CreateExclusiveFile(strPath, strError) || !WriteUtf16LeFile(strPath, strText, strError))
    {
        QFile::remove(strPath);
        return CString();
    }
    return strPath;
}
}

unsigned ExpandPstFiles(void* pVoid)
{
    static_cast<CDlg365Filters*>(pVoid)->ListFolders();
    return 1;
}

void CDlg365Filters::ListFolders()
{
    // Cleared so that the errors of a previous listing are not reported again.
    strErrorFinal.clear();
    const QAbstractItemModel* pMapping = m_pMappingGrid != nullptr ? m_pMappingGrid->GetModel() : nullptr;
    const QAbstractItemModel* pSource = m_pSourceGrid != nullptr ? m_pSourceGrid->GetModel() : nullptr;
    // Without a mapping grid nRows is 0 and the loop never runs, so the percentage below never
    // divides by zero.
    const int nRows = pMapping != nullptr ? pMapping->rowCount() : 0;
    m_pProgressDlg->m_bCancelled = false;
    for (int r = 0; r < nRows; ++r)
    {
        // Progress is sent before each row, so 4 rows give 0, 25, 50 and 75. A cancel takes effect
        // only between mailboxes.
        m_pProgressDlg->SendProgressStatus(r * 100 / nRows);
        if (m_pProgressDlg->IsCancelled())
            break;
        const CString strMailbox = GetGridCellText(pMapping, r, MappingGridColumnSource);
        const ST_SOURCE_ACCOUNT account = FindSourceAccount(pSource, strMailbox);
        m_pProgressDlg->SetMessage2(strMailbox);
        // Rows whose destination still shows the select prompt are unmapped and are skipped, after
        // their name has been shown.
        if (GetGridCellText(pMapping, r, MappingGridColumnDestination) == QLatin1String(kSelectText))
            continue;
        // Types 1 and 2 become two flags of the call; any other type passes both as false.
        const int nSourceType = theApp.GetSourceType(strMailbox);
        CString strError;
        {
            CCommonAsposeManagerHandler handler;
            // Appends each folder to the four listing lists at the same index, so the lists stay
            // parallel across mailboxes.
            handler->GetAll365Folders(strMailbox, account.strLogin, account.strPassword, &m_listing.lstMailbox,
                                      &m_listing.lstFolderPath, &m_listing.lstFolderUri, &m_listing.lstItemCount,
                                      strError, m_pProgressDlg, account.strServer, nSourceType == 1,
                                      nSourceType == 2, account.nPort, account.bSsl, account.strProxy,
                                      account.nProxyPort);
        }
        if (!strError.isEmpty())
            strErrorFinal += ErrorBlock(strMailbox, strError);
    }

    bool bEmpty = false;
    // bEmpty is a local captured by reference and read just below, so this relies on SendToThread
    // having run the lambda before it returns.
    SendToThread(this, [this, &bEmpty] {
        On_UM_CREATE_TREE(0, 0);
        setEnabled(true);
        bEmpty = m_grid->GetRowCount() == 0;
    });
    m_pProgressDlg->ShowWindowFromThread(false);
    PostToThread(this, [this, bEmpty] {
        // Cleared before reject and the signal, so both see a dialog that is no longer listing.
        m_bListing = false;
        if (bEmpty)
            reject();
        emit ListingFinished();
    });
}

// Both parameters are ignored. The row count comes from lstMailbox, and value(i) gives an empty
// path, a zero count or an empty URI where another list is shorter.
long CDlg365Filters::On_UM_CREATE_TREE(unsigned long /*wParam*/, long /*lParam*/)
{
    const int nCount = m_listing.lstMailbox.size();
    for (int i = 0; i < nCount; ++i)
    {
        CBCGPGridRow* pRow = m_grid->CreateRow(m_grid->GetColumnCount());
        pRow->GetItem(0)->SetValue(m_listing.lstMailbox.at(i));
        pRow->GetItem(0)->SetImage(0);
        pRow->ReplaceItem(1, new CBCGPGridCheckItem(true, m_listing.lstFolderPath.value(i)));
        pRow->GetItem(2)->SetValue(QString::number(m_listing.lstItemCount.value(i)));
        pRow->GetItem(2)->AllowEdit(false);
        pRow->GetItem(3)->SetValue(m_listing.lstFolderUri.value(i));
        // Layout is deferred here and done once by AdjustLayout. m_lstAllRows keeps the rows in
        // listing order, so entry n of it is folder n of the listing.
        m_grid->AddRow(pRow, false);
        m_grid->m_lstAllRows.append(pRow);
    }
    m_grid->AdjustLayout();

    if (!strErrorFinal.isEmpty())
    {
        // The report is written before the question, and its path is kept whatever the answer.
        m_strErrorReportPath = WriteErrorReport(strErrorFinal);
        const int nAnswer = MessageBoxWithCaption(
            QStringLiteral("Some error occurred while enumerating mailboxes. \nPossible reason: Mailbox full access "
                           "permissions (Impersonation rights)\n\nDo you want to see the logs now?"),
            QStringLiteral("Information"), MB_YESNO);
        // Yes opens the full-access help page and, when a report was written, the text viewer on
        // it. A failure to start the viewer is not reported.
        if (nAnswer == IDYES)
        {
            ShellOpen(GetFullAccessHelpPage());
            if (!m_strErrorReportPath.isEmpty())
            {
                CString strError;
                StartProcessDetached(GetTextViewerPath(), {m_strErrorReportPath}, strError);
            }
        }
    }
    return 1;
}
