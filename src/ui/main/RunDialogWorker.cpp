// The run worker of the run dialog: one chosen folder per row of the run list.
#include "RunDialog.h"

#include "DialogSupport.h"
#include "Fenwarp.h"
#include "GridColumns.h"
#include "GridText.h"
#include "Logs.h"
#include "MailboxAddressIndex.h"
#include "MailboxConnection.h"
#include "MessageBox.h"
#include "ShellOpen.h"
#include "ThreadCall.h"

#include <QAbstractItemModel>
#include <QFile>

namespace {
const QString kMigrateFolderLog = QStringLiteral("MigrateFolder");

// Integer value of a cell text: its leading decimal digits, 0 without any.
int CellInteger(const QString& strText)
{
    // Leading and trailing blanks are dropped, then one sign and the digits after it are kept: "
    // 993 " gives 993, "12ab" gives 12, "-5" gives -5, and "abc" or a lone "+" give 0 because
    // toInt fails on them; a digit run too large for int also gives 0.
    const QString str = strText.trimmed();
    qsizetype nEnd = 0;
    if (nEnd < str.size() && (str[nEnd] == QLatin1Char('-') || str[nEnd] == QLatin1Char('+')))
        ++nEnd;
    // Only ASCII digits count: QChar::isDigit also accepts digits of other scripts, which toInt
    // would not read.
    while (nEnd < str.size() && str[nEnd].isDigit() && str[nEnd].unicode() < 128)
        ++nEnd;
    return str.left(nEnd).toInt();
}

} // namespace

void CRunDialog::TakeGridSnapshot()
{
    // Rebuilt from scratch; a model that serves in two roles is copied once, and a null grid gets
    // no entry, so its look-ups fall back to the direct path below.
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

int CRunDialog::GridRowCount(const QAbstractItemModel* pGrid) const
{
    const auto it = m_mapGridSnapshot.constFind(pGrid);
    // A snapshot wins over the widget; a null grid with no snapshot counts as empty.
    if (it != m_mapGridSnapshot.cend())
        return int(it->size());
    return pGrid ? pGrid->rowCount() : 0;
}

QString CRunDialog::GridText(const QAbstractItemModel* pGrid, int nRow, int nColumn) const
{
    const auto it = m_mapGridSnapshot.constFind(pGrid);
    // QList::value returns an empty list or string for an index out of range, so a missing row or
    // column reads as "".
    if (it != m_mapGridSnapshot.cend())
        return it->value(nRow).value(nColumn);
    return GetGridCellText(pGrid, nRow, nColumn);
}

int CRunDialog::CheckCertificates(void* pVoid)
{
    // Worker entry point: runs the whole pass and then, whatever happened, re-enables the dialog,
    // clears the status text and ends the run; the result is always 1.
    auto* pDlg = static_cast<CRunDialog*>(pVoid);
    bool bCompleted = false;
    // An exception escaping CheckAllInfo is logged here instead of ending the thread, so the
    // closing steps below still run.
    try
    {
        pDlg->CheckAllInfo();
        bCompleted = true;
    }
    catch (...)
    {
        WriteDeepErrorLogs("CDlgRecoveryProgress::CheckCertificates", __LINE__, __FILE__,
                           QStringLiteral("Unexpected failure ended the run"));
    }
    pDlg->SendGuiCommand(GUI_ENABLE_DIALOG);
    QString strEmpty;
    pDlg->SendGuiCommand(GUI_SET_STATUS_TEXT, &strEmpty);
    // bCompleted stays false only when CheckAllInfo threw, so its own closing Ok step never ran.
    if (!bCompleted)
    {
        // The run ended early: leave the dialog closable all the same.
        QString strOk = QStringLiteral("Ok");
        pDlg->SendGuiCommand(GUI_ENABLE_OK_BUTTON);
        pDlg->SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strOk);
    }
    // The run ends in one step on the dialog's thread, where a Stop is
    // answered: the question goes, the run is over, and then the Stop that
    // belonged to it is cleared (the retry policy of every later login, the
    // account dialog's listings too, reads the flag). A Stop answered before
    // this step is cleared by it; one answered after it finds no run.
    SendToThread(pDlg, [pDlg] {
        pDlg->m_stopQuestion.Withdraw();
        // The dialog may end (and be destroyed) as soon as this is clear.
        pDlg->m_bProcessRunning = false;
        gbStop = false;
    });
    return 1;
}

void CRunDialog::CheckAllInfo()
{
    // Flags are reset before the first row so that a Stop or error left from an earlier pass on
    // this dialog neither ends this one nor turns its final message into the error one.
    m_bProcessRunning = true;
    m_bErrorOccurred = false;
    SendGuiCommand(GUI_ENABLE_OK_BUTTON);
    QString strStop = QStringLiteral("Stop");
    SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strStop);
    m_bStopRequested = false;
    gbStop = false;

    ST_RUN_CONNECTIONS run;
    run.pDestination = std::make_unique<CMailboxConnectionHolder>();
    run.pSource = std::make_unique<CMailboxConnectionHolder>();
    // A history file that cannot be opened is only logged; the run goes on and the engine still
    // receives the closed file.
    if (!OpenHistoryFile(QDateTime::currentDateTime(), run.fileHistory))
        WriteDeepErrorLogs("CDlgRecoveryProgress::CheckAllINfo", __LINE__, __FILE__,
                           QStringLiteral("The history file \"%1\" could not be created: %2")
                               .arg(run.fileHistory.fileName(), run.fileHistory.errorString()));

    int nRow = 0;
    int nCount = 0;
    // The row count is asked again after every row, so rows added while running are also
    // processed; Stop is checked only between rows, so the engine's own Stop handling decides the
    // row in progress.
    SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
    while (nRow < nCount && !m_bStopRequested)
    {
        MigrateRow(nRow, run);
        ++nRow;
        SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
    }

    // End message, shown by the dialog's thread on the worker's behalf.
    QString strMessage;
    bool bOpenHelp = false;
    // Stop outranks errors: a run with a failed row that is then stopped reports that it was
    // aborted, not the error text.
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
    // Withdrawing the Stop question first keeps it from staying open beside the final message.
    SendToThread(this, [&] {
        m_stopQuestion.Withdraw();
        MessageBoxWithCaption(strMessage, QStringLiteral("Information"), MB_OK);
        if (bOpenHelp)
            ShellOpen(GetFullAccessHelpPage());
    });

    // The button switches from Stop to Ok, and the report icon and Save button appear only at this
    // point.
    SendGuiCommand(GUI_ENABLE_OK_BUTTON);
    QString strOk = QStringLiteral("Ok");
    SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strOk);
    SendGuiCommand(GUI_SHOW_REPORT_ICON);
    SendGuiCommand(GUI_SHOW_SAVE_REPORT_BUTTON);

    // The history file is closed and both connections released on the worker thread, before
    // CheckCertificates marks the run over.
    run.fileHistory.close();
    run.pSource.reset();
    run.pDestination.reset();
}

void CRunDialog::MigrateRow(int nRow, ST_RUN_CONNECTIONS& run)
{
    // Cell reads and writes here go through the dialog's thread.
    const QString strMailbox = GetListItemTextByMessage(nRow, RunListColumnMailbox);
    QString strError;
    // Processing.. is shown before any look-up, so a row that fails at once still passes through
    // it.
    SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Processing.."));
    const QString strFolderPath = GetListItemTextByMessage(nRow, RunListColumnFolder);
    const QString strFolderId = GetFolderEntryId(nRow, strMailbox, strFolderPath);
    const QString strItemCount = GetListItemTextByMessage(nRow, RunListColumnItemCount);
    WriteInfoLogs("CDlgRecoveryProgress::CheckAllINfo", __LINE__, __FILE__,
                  QStringLiteral("Start processing for folder: ") + strFolderPath + QStringLiteral(" (Mail count: ") +
                      strItemCount + QStringLiteral(")"),
                  kMigrateFolderLog);

    // Marks the row failed with its reason and flags the run, which turns the end message into the
    // error one.
    auto failRow = [&](const QString& strReason) {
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
    // The engine writes its progress into this row's Status cell through m_listStatus and appends
    // to the history file; run keeps ownership of the destination connection.
    const MigrateOutcome outcome = (*run.pSource)->MigrateFolder(
        strFolderPath, strFolderId, bDateTimeFilterApplied, m_dtstart, m_dtEnd, strError, m_listStatus, nRow,
        RunListColumnStatus, &run.fileHistory, strMailbox, theApp.m_strExtraFolder, run.pDestination.get(),
        nKind == MailboxTypeArchive, nKind == MailboxTypePublicFolder, theApp.m_bRemoveDuplicate);

    // The engine's outcome decides: a Stop that came after the folder was
    // finished leaves it a success (the run still ends before the next row).
    if (outcome == MigrateOutcome::Stopped)
    {
        SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Cancelled"));
        SetListItemTextByMessage(nRow, RunListColumnErrorDetails, strError);
        m_bErrorOccurred = true;
    }
    else if (outcome == MigrateOutcome::Finished && strError.isEmpty())
    {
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

int CRunDialog::FindGridRow(const QAbstractItemModel* pGrid, int nKeyColumn, const QString& strKey) const
{
    // The key list is rebuilt on every look-up; CMailboxAddressIndex applies the address rule and
    // gives the matching row, or a negative value when none matches.
    QList<QString> listKeys;
    for (int nRow = 0; nRow < GridRowCount(pGrid); ++nRow)
        listKeys.append(GridText(pGrid, nRow, nKeyColumn));
    return int(CMailboxAddressIndex(listKeys).Find(strKey));
}

CRunDialog::ST_ROW_ACCOUNTS CRunDialog::FindRowAccounts(const QString& strMailbox)
{
    ST_ROW_ACCOUNTS accounts;
    // Both source calls write strSourceServer from the same column of the same row, so their order
    // does not change it.
    GetDestinationLoginInfo(strMailbox, accounts.strSourceLogin, accounts.strSourcePassword, accounts.strSource,
                            m_pSourceGrid, accounts.strSourceServer);
    GetImapDetails(strMailbox, accounts.nPort, accounts.nSsl, accounts.strProxy, accounts.nProxyPort, m_pSourceGrid,
                   accounts.strSourceServer);
    // strSource is filled only when the row is found, so empty means the mailbox is not in the
    // source grid.
    if (accounts.strSource.isEmpty())
    {
        accounts.strMissing = QStringLiteral("The source mailbox \"%1\" is not in the source list.").arg(strMailbox);
        return accounts;
    }
    GetDestinationNameFromMapList(strMailbox, accounts.strMappedDestination);
    // The placeholder kSelectText counts the same as no mapping.
    if (accounts.strMappedDestination.isEmpty() || accounts.strMappedDestination == QLatin1String(kSelectText))
    {
        accounts.strMissing =
            QStringLiteral("The source mailbox \"%1\" is not mapped to a destination mailbox.").arg(strMailbox);
        return accounts;
    }
    // The destination grid is read with the source grid's column indexes, and the key is the
    // mapped name, not the source mailbox.
    GetDestinationLoginInfo(accounts.strMappedDestination, accounts.strDestinationLogin, accounts.strDestinationPassword,
                            accounts.strDestination, m_pDestinationGrid, accounts.strDestinationServer);
    if (accounts.strDestination.isEmpty())
        accounts.strMissing = QStringLiteral("The destination mailbox \"%1\" is not in the destination list.")
                                  .arg(accounts.strMappedDestination);
    return accounts;
}

void CRunDialog::GetDestinationLoginInfo(QString strIp, QString& strLoginAccount, QString& strLoginPassword,
                                         QString& strDestinationMailBox, const QAbstractItemModel* pMapGrid,
                                         QString& strServerNameSource)
{
    const int nRow = FindGridRow(pMapGrid, SourceGridColumnMailbox, strIp);
    if (nRow < 0)
        return;
    strLoginAccount = GridText(pMapGrid, nRow, SourceGridColumnLoginAccount);
    strLoginPassword = GridText(pMapGrid, nRow, SourceGridColumnPassword);
    strDestinationMailBox = GridText(pMapGrid, nRow, SourceGridColumnMailbox);
    strServerNameSource = GridText(pMapGrid, nRow, SourceGridColumnServer);
}

void CRunDialog::GetImapDetails(QString strIp, int& nPort, int& nSsl, QString& strProxyName,
                                int& nProxyPort, const QAbstractItemModel* pSourceGridPtr,
                                QString& strImapServer)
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

void CRunDialog::GetDestinationNameFromMapList(QString strIp, QString& strDestinationMailBox)
{
    const int nRow = FindGridRow(m_pMappingGrid, MappingGridColumnSource, strIp);
    if (nRow >= 0)
        strDestinationMailBox = GridText(m_pMappingGrid, nRow, MappingGridColumnDestination);
}

QString CRunDialog::GetFolderEntryId(int nRow, QString strIp, QString strFolderName)
{
    if (!m_pListMailbox || !m_pListFolderPath || !m_pListFolderUri || nRow < 0)
        return QString();
    // Indexing stops at the shortest of the three lists, so nRow is valid in each.
    const qsizetype nCount =
        std::min({m_pListMailbox->size(), m_pListFolderPath->size(), m_pListFolderUri->size()});
    // Both mailbox and path must equal the row's texts exactly; lists that no longer line up with
    // the run list give "" rather than another folder's name.
    if (nRow >= nCount || m_pListMailbox->at(nRow) != strIp || m_pListFolderPath->at(nRow) != strFolderName)
        return QString();
    return m_pListFolderUri->at(nRow);
}

void CRunDialog::GetDestinationInfo(QString strIp, QString& strLoginAccount, QString& strLoginPassword,
                                    QString& strDestinationMailBox, QString& strServer)
{
    // Same look-up as for a source, read from the destination grid.
    GetDestinationLoginInfo(strIp, strLoginAccount, strLoginPassword, strDestinationMailBox, m_pDestinationGrid, strServer);
}
