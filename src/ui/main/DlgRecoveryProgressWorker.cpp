// The run worker of the run dialog: one chosen folder per row of the run list.
#include "DlgRecoveryProgress.h"

#include "DialogSupport.h"
#include "CommonAsposeManager.h"
#include "Fenwarp.h"
#include "GridColumns.h"
#include "GridText.h"
#include "Logs.h"
#include "MailboxAddressIndex.h"
#include "MessageBox.h"
#include "ShellOpen.h"
#include "ThreadCall.h"

#include <QAbstractItemModel>
#include <QFile>

namespace {
// Both the start and the finish entry of each folder go to this one log name.
const QString kMigrateFolderLog = QStringLiteral("MigrateFolder");

// Integer value of a cell text: its leading decimal digits, 0 without any.
int CellInteger(const CString& strText)
{
    // Unlike the CSV parser this trims first and stops at any non-ASCII digit, so " 993 " gives
    // 993 and "12x" gives 12.
    const CString str = strText.trimmed();
    qsizetype nEnd = 0;
    if (nEnd < str.size() && (str[nEnd] == QLatin1Char('-') || str[nEnd] == QLatin1Char('+')))
        ++nEnd;
    while (nEnd < str.size() && str[nEnd].isDigit() && str[nEnd].unicode() < 128)
        ++nEnd;
    // toInt gives 0 for an empty text, a lone sign or a value past the int range.
    return str.left(nEnd).toInt();
}

} // namespace

// Copies every cell of the source, destination and mapping models into m_mapGridSnapshot, keyed by
// model pointer; from then on GridRowCount and GridText answer from the copy instead of the live
// model. Null pointers are skipped, and a model given twice is copied once.
void CDlgRecoveryProgress::TakeGridSnapshot()
{
    m_mapGridSnapshot.clear();
    for (const QAbstractItemModel* pGrid : {m_pSourceGrid, m_pDestinationGrid, m_pMappingGrid})
    {
        if (!pGrid || m_mapGridSnapshot.contains(pGrid))
            continue;
        QList<QStringList> listRows;
        for (int nRow = 0; nRow < pGrid->rowCount(); ++nRow)
        {
            QStringList listCells;
            for (int nCol = 0; nCol < pGrid->columnCount(); ++nCol)
                listCells.append(GetGridCellText(pGrid, nRow, nCol));
            listRows.append(listCells);
        }
        m_mapGridSnapshot.insert(pGrid, listRows);
    }
}

// Without a snapshot of this model the live row count is used, and a null model counts 0 rows.
int CDlgRecoveryProgress::GridRowCount(const QAbstractItemModel* pGrid) const
{
    const auto it = m_mapGridSnapshot.constFind(pGrid);
    if (it != m_mapGridSnapshot.cend())
        return int(it->size());
    return pGrid ? pGrid->rowCount() : 0;
}

CString CDlgRecoveryProgress::GridText(const QAbstractItemModel* pGrid, int nRow, int nColumn) const
{
    const auto it = m_mapGridSnapshot.constFind(pGrid);
    if (it != m_mapGridSnapshot.cend())
        return it->value(nRow).value(nColumn);
    return GetGridCellText(pGrid, nRow, nColumn);
}

// Worker entry point taking the dialog as a void pointer; it always returns 1. Any exception out
// of the run is logged, and the dialog is then put back into a usable state whichever way the run
// ended.
int CDlgRecoveryProgress::CheckCertificates(void* pVoid)
{
    auto* pDlg = static_cast<CDlgRecoveryProgress*>(pVoid);
    bool bCompleted = false;
    try
    {
        pDlg->CheckAllINfo();
        bCompleted = true;
    }
    catch (...)
    {
        WriteDeepErrorLogs("CDlgRecoveryProgress::CheckCertificates", __LINE__, __FILE__,
                           QStringLiteral("Unexpected failure ended the run"));
    }
    // The Stop belonged to this run: the retry policy of every later login
    // (the account dialog's listings too) reads the flag.
    gbStop = false;
    // Re-enables the dialog and clears the status line in both the normal and the failed case.
    pDlg->SendGuiCommand(GUI_ENABLE_DIALOG);
    CString strEmpty;
    pDlg->SendGuiCommand(GUI_SET_STATUS_TEXT, &strEmpty);
    if (!bCompleted)
    {
        // The run ended early: leave the dialog closable all the same.
        CString strOk = QStringLiteral("Ok");
        pDlg->SendGuiCommand(GUI_ENABLE_OK_BUTTON);
        pDlg->SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strOk);
    }
    // Removes any Stop question still open, on the dialog's thread.
    SendToThread(pDlg, [pDlg] { pDlg->m_stopQuestion.Withdraw(); });
    // Last: the dialog may end (and be destroyed) as soon as this is clear.
    pDlg->m_bProcessRunning = false;
    return 1;
}

// Runs every row of the run list in order, then shows one end message and restores the buttons;
// the OK button reads Stop while the run lasts.
void CDlgRecoveryProgress::CheckAllINfo()
{
    m_bProcessRunning = true;
    m_bErrorOccurred = false;
    SendGuiCommand(GUI_ENABLE_OK_BUTTON);
    CString strStop = QStringLiteral("Stop");
    SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strStop);
    // Both stop flags are cleared before the first row, so a Stop left from an earlier run cannot
    // end this one.
    m_bStopRequested = false;
    gbStop = false;

    // One source and one destination connection serve the whole run; MigrateRow reopens them only
    // when a row needs another mailbox.
    ST_RUN_CONNECTIONS run;
    run.pDestination = std::make_unique<CCommonAsposeManagerHandler>();
    run.pSource = std::make_unique<CCommonAsposeManagerHandler>();
    // A history file that cannot be created is only logged; the rows still run.
    if (!OpenHistoryFile(QDateTime::currentDateTime(), run.fileHistory))
        WriteDeepErrorLogs("CDlgRecoveryProgress::CheckAllINfo", __LINE__, __FILE__,
                           QStringLiteral("The history file \"%1\" could not be created: %2")
                               .arg(run.fileHistory.fileName(), run.fileHistory.errorString()));

    int nRow = 0;
    int nCount = 0;
    // The count is asked again after every row, so rows added or removed during the run are
    // followed; Stop is checked only between rows.
    SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
    while (nRow < nCount && !m_bStopRequested)
    {
        MigrateRow(nRow, run);
        ++nRow;
        SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
    }

    // End message, shown by the dialog's thread on the worker's behalf.
    CString strMessage;
    bool bOpenHelp = false;
    // Stop wins over errors, so a run with a cancelled row reports the abort rather than the error
    // text.
    if (m_bStopRequested)
        strMessage = QStringLiteral("Process aborted by the user");
    else if (m_bErrorOccurred)
    {
        strMessage = QStringLiteral("Some error occurred, please review the status (marked with red)\n"
                                    "Possible reason: Mailbox full access permissions (Impersonation rights)");
        bOpenHelp = true;
    }
    else
        strMessage = QStringLiteral("Process completed. Please save the report to CSV");
    // The lambda captures strMessage and bOpenHelp by reference, which holds only while the call
    // completes before this function returns.
    SendToThread(this, [&] {
        m_stopQuestion.Withdraw();
        MessageBoxWithCaption(strMessage, QStringLiteral("Information"), MB_OK);
        if (bOpenHelp)
            ShellOpen(GetFullAccessHelpPage());
    });

    SendGuiCommand(GUI_ENABLE_OK_BUTTON);
    CString strOk = QStringLiteral("Ok");
    SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strOk);
    SendGuiCommand(GUI_SHOW_REPORT_ICON);
    SendGuiCommand(GUI_SHOW_SAVE_REPORT_BUTTON);

    // Closes the history file and then drops both connections.
    run.fileHistory.close();
    run.pSource.reset();
    run.pDestination.reset();
}

// Migrates one row of the run list: it marks the row as processing, finds its accounts, opens or
// reuses the connections and records the outcome in the row's status and error columns.
void CDlgRecoveryProgress::MigrateRow(int nRow, ST_RUN_CONNECTIONS& run)
{
    const CString strMailbox = GetListItemTextByMessage(nRow, RunListColumnMailbox);
    CString strError;
    SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Processing.."));
    const CString strFolderPath = GetListItemTextByMessage(nRow, RunListColumnFolder);
    // Empty when the per-row folder lists do not match this row; see GetFolderEntryId.
    const CString strFolderId = GetFolderEntryId(nRow, strMailbox, strFolderPath);
    const CString strItemCount = GetListItemTextByMessage(nRow, RunListColumnItemCount);
    WriteInfoLogs("CDlgRecoveryProgress::CheckAllINfo", __LINE__, __FILE__,
                  QStringLiteral("Start processing for folder: ") + strFolderPath + QStringLiteral(" (Mail count: ") +
                      strItemCount + QStringLiteral(")"),
                  kMigrateFolderLog);

    // Marks the row failed with a reason and flags the run, so the end message reports an error.
    auto failRow = [&](const CString& strReason) {
        SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Process failed"));
        SetListItemTextByMessage(nRow, RunListColumnErrorDetails, strReason);
        m_bErrorOccurred = true;
    };
    const ST_ROW_ACCOUNTS accounts = FindRowAccounts(strMailbox);
    if (!accounts.strMissing.isEmpty())
    {
        failRow(accounts.strMissing);
        return;
    }

    // A failed open may have reset the shared connection: the cache names a
    // mailbox only while its connection is open.
    if (accounts.strSource != run.strLastSource)
    {
        run.strLastSource.clear();
        if (!(*run.pSource)->OpenImapAccount(accounts.strSourceLogin, accounts.strSourcePassword,
                                             accounts.strSourceServer, accounts.nPort, accounts.nSsl,
                                             accounts.strProxy, accounts.nProxyPort, strError))
        {
            failRow(strError);
            return;
        }
        run.strLastSource = accounts.strSource;
    }
    // The same caching for the destination connection.
    if (accounts.strDestination != run.strLastDestination)
    {
        run.strLastDestination.clear();
        if (!(*run.pDestination)->Open365Account(accounts.strDestination, accounts.strDestinationLogin,
                                                 accounts.strDestinationPassword, strError,
                                                 accounts.strDestinationServer, true))
        {
            failRow(strError);
            return;
        }
        run.strLastDestination = accounts.strDestination;
    }

    // The kind belongs to the pair: sources that share a destination may
    // each address another part of it.
    const int nKind = theApp.GetDestType(strMailbox, accounts.strMappedDestination);
    // The migration runs on the source connection and writes into the destination connection; it
    // is also given the run list, the row and its status column, and the history file.
    const MigrateOutcome outcome = (*run.pSource)->MigrateFolder365To365(
        strFolderPath, strFolderId, m_bDateTimeFilterApplyed, m_dtstart, m_dtEnd, strError, m_listStatus, nRow,
        RunListColumnStatus, &run.fileHistory, strMailbox, theApp.m_strExtraFolder, run.pDestination.get(),
        nKind == MailboxTypeArchive, nKind == MailboxTypePublicFolder, theApp.m_bRemoveDuplicate);

    // The engine's outcome decides: a Stop that came after the folder was
    // finished leaves it a success (the run still ends before the next row).
    if (outcome == MigrateOutcome::Stopped)
    {
        // A stopped folder counts as an error for the run, though the end message then reports the
        // abort.
        SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Cancelled"));
        SetListItemTextByMessage(nRow, RunListColumnErrorDetails, strError);
        m_bErrorOccurred = true;
    }
    else if (outcome == MigrateOutcome::Finished && strError.isEmpty())
    {
        // Success needs both a Finished outcome and no error text; Finished with a text goes to
        // the failure branch.
        SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Success"));
        WriteInfoLogs("CDlgRecoveryProgress::CheckAllINfo", __LINE__, __FILE__,
                      QStringLiteral("Processing done for folder: ") + strFolderPath + QStringLiteral(" (") +
                          strItemCount + QStringLiteral(")"),
                      kMigrateFolderLog);
    }
    else
    {
        // A failure without a text still fails its row.
        failRow(strError.isEmpty() ? QStringLiteral("The folder could not be migrated.") : strError);
    }
}

// Builds the key column's texts afresh on each call, from the snapshot when there is one, and
// hands the search to CMailboxAddressIndex; callers treat a negative row as not found.
int CDlgRecoveryProgress::FindGridRow(const QAbstractItemModel* pGrid, int nKeyColumn, const CString& strKey) const
{
    QList<CString> listKeys;
    for (int nRow = 0; nRow < GridRowCount(pGrid); ++nRow)
        listKeys.append(GridText(pGrid, nRow, nKeyColumn));
    return int(CMailboxAddressIndex(listKeys).Find(strKey));
}

// Collects what one run-list mailbox needs and stops at the first gap: the source row, then its
// mapping, then the destination row. strMissing holds the text of that gap and is empty only when
// all three were found.
CDlgRecoveryProgress::ST_ROW_ACCOUNTS CDlgRecoveryProgress::FindRowAccounts(const CString& strMailbox)
{
    ST_ROW_ACCOUNTS accounts;
    Get365LoginInfo(strMailbox, accounts.strSourceLogin, accounts.strSourcePassword, accounts.strSource,
                    m_pSourceGrid, accounts.strSourceServer);
    GetImapDetails(strMailbox, accounts.nPort, accounts.nSsl, accounts.strProxy, accounts.nProxyPort, m_pSourceGrid,
                   accounts.strSourceServer);
    // strSource is copied from the matched row's mailbox cell, so it stays empty when no row
    // matched.
    if (accounts.strSource.isEmpty())
    {
        accounts.strMissing = QStringLiteral("The source mailbox \"%1\" is not in the source list.").arg(strMailbox);
        return accounts;
    }
    GetTarget365NameFromMapList(strMailbox, accounts.strMappedDestination);
    // A mapping still showing the placeholder selection counts as unmapped, like an empty one.
    if (accounts.strMappedDestination.isEmpty() || accounts.strMappedDestination == QLatin1String(kSelectText))
    {
        accounts.strMissing =
            QStringLiteral("The source mailbox \"%1\" is not mapped to a destination mailbox.").arg(strMailbox);
        return accounts;
    }
    Get365LoginInfo(accounts.strMappedDestination, accounts.strDestinationLogin, accounts.strDestinationPassword,
                    accounts.strDestination, m_pDestinationGrid, accounts.strDestinationServer);
    if (accounts.strDestination.isEmpty())
        accounts.strMissing = QStringLiteral("The destination mailbox \"%1\" is not in the destination list.")
                                  .arg(accounts.strMappedDestination);
    return accounts;
}

// Leaves every output untouched when no row matches, so callers see whatever they passed in.
void CDlgRecoveryProgress::Get365LoginInfo(CString strIp, CString& strLoginAccount, CString& strLoginPassword,
                                           CString& strDestinationMailBox, const QAbstractItemModel* pMapGrid,
                                           CString& strServerNameSource)
{
    const int nRow = FindGridRow(pMapGrid, SourceGridColumnMailbox, strIp);
    if (nRow < 0)
        return;
    strLoginAccount = GridText(pMapGrid, nRow, SourceGridColumnLoginAccount);
    strLoginPassword = GridText(pMapGrid, nRow, SourceGridColumnPassword);
    strDestinationMailBox = GridText(pMapGrid, nRow, SourceGridColumnMailbox);
    strServerNameSource = GridText(pMapGrid, nRow, SourceGridColumnServer);
}

// The port, SSL flag and proxy port go through CellInteger, so an empty proxy port gives 0.
void CDlgRecoveryProgress::GetImapDetails(CString strIp, int& nPort, int& nSsl, CString& strProxyName,
                                          int& nProxyPort, const QAbstractItemModel* pSourceGridPtr,
                                          CString& strImapServer)
{
    const int nRow = FindGridRow(pSourceGridPtr, SourceGridColumnMailbox, strIp);
    if (nRow < 0)
        return;
    nPort = CellInteger(GridText(pSourceGridPtr, nRow, SourceGridColumnPort));
    nSsl = CellInteger(GridText(pSourceGridPtr, nRow, SourceGridColumnSsl));
    nProxyPort = CellInteger(GridText(pSourceGridPtr, nRow, SourceGridColumnProxyPort));
    strProxyName = GridText(pSourceGridPtr, nRow, SourceGridColumnProxyServer);
    strImapServer = GridText(pSourceGridPtr, nRow, SourceGridColumnServer);
}

void CDlgRecoveryProgress::GetTarget365NameFromMapList(CString strIp, CString& strDestinationMailBox)
{
    // Leaves the output untouched when the source has no mapping row.
    const int nRow = FindGridRow(m_pMappingGrid, MappingGridColumnSource, strIp);
    if (nRow >= 0)
        strDestinationMailBox = GridText(m_pMappingGrid, nRow, MappingGridColumnDestination);
}

// Reads the folder URI from three lists kept in parallel with the run list, and returns it only
// when the mailbox and folder path at the same index match this row exactly; the smallest list
// size bounds the index for all three.
CString CDlgRecoveryProgress::GetFolderEntryId(int nRow, CString strIp, CString strFolderName)
{
    if (!m_pListMailbox || !m_pListFolderPath || !m_pListFolderUri || nRow < 0)
        return CString();
    const qsizetype nCount =
        std::min({m_pListMailbox->size(), m_pListFolderPath->size(), m_pListFolderUri->size()});
    if (nRow >= nCount || m_pListMailbox->at(nRow) != strIp || m_pListFolderPath->at(nRow) != strFolderName)
        return CString();
    return m_pListFolderUri->at(nRow);
}

// The same lookup as for sources, done on the destination grid.
void CDlgRecoveryProgress::GetDestinationInfo(CString strIp, CString& strLoginAccount, CString& strLoginPassword,
                                              CString& strDestinationMailBox, CString& strServer)
{
    Get365LoginInfo(strIp, strLoginAccount, strLoginPassword, strDestinationMailBox, m_pDestinationGrid, strServer);
}
