// The run worker of the run dialog: one chosen folder per row of the run list.
#include "DlgRecoveryProgress.h"

#include "DialogSupport.h"
#include "CommonAsposeManager.h"
#include "Fenwarp.h"
#include "GridColumns.h"
#include "GridText.h"
#include "Logs.h"
#include "MessageBox.h"
#include "ShellOpen.h"
#include "ThreadCall.h"

#include <QAbstractItemModel>
#include <QFile>

namespace {
const QString kMigrateFolderLog = QStringLiteral("MigrateFolder");

// Integer value of a cell text: its leading decimal digits, 0 without any.
int CellInteger(const CString& strText)
{
    const CString str = strText.trimmed();
    qsizetype nEnd = 0;
    if (nEnd < str.size() && (str[nEnd] == QLatin1Char('-') || str[nEnd] == QLatin1Char('+')))
        ++nEnd;
    while (nEnd < str.size() && str[nEnd].isDigit() && str[nEnd].unicode() < 128)
        ++nEnd;
    return str.left(nEnd).toInt();
}

} // namespace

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
    // Last: the dialog may end (and be destroyed) as soon as this is clear.
    pDlg->m_bProcessRunning = false;
    return 1;
}

void CDlgRecoveryProgress::CheckAllINfo()
{
    m_bProcessRunning = true;
    m_bErrorOccurred = false;
    SendGuiCommand(GUI_ENABLE_OK_BUTTON);
    CString strStop = QStringLiteral("Stop");
    SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strStop);
    m_bStopRequested = false;
    gbStop = false;

    auto pDestination = std::make_unique<CCommonAsposeManagerHandler>();
    auto pSource = std::make_unique<CCommonAsposeManagerHandler>();
    CString strLastSource;
    CString strLastDestination;

    QFile fileHistory;
    OpenHistoryFile(QDateTime::currentDateTime(), fileHistory);

    int nRow = 0;
    int nCount = 0;
    SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
    while (nRow < nCount && !m_bStopRequested)
    {
        const CString strMailbox = GetListItemTextByMessage(nRow, RunListColumnMailbox);
        CString strError;
        SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Processing.."));
        const CString strFolderPath = GetListItemTextByMessage(nRow, RunListColumnFolder);
        const CString strFolderId = GetFolderEntryId(strMailbox, strFolderPath);
        const CString strItemCount = GetListItemTextByMessage(nRow, RunListColumnItemCount);
        WriteInfoLogs("CDlgRecoveryProgress::CheckAllINfo", __LINE__, __FILE__,
                      QStringLiteral("Start processing for folder: ") + strFolderPath +
                          QStringLiteral(" (Mail count: ") + strItemCount + QStringLiteral(")"),
                      kMigrateFolderLog);

        auto failRow = [&](const CString& strReason) {
            SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Process failed"));
            SetListItemTextByMessage(nRow, RunListColumnErrorDetails, strReason);
            m_bErrorOccurred = true;
        };

        // Source.
        CString strLogin, strPassword, strListedSource, strServer;
        Get365LoginInfo(strMailbox, strLogin, strPassword, strListedSource, m_pSourceGrid, strServer);
        int nPort = 0, nSsl = 0, nProxyPort = 0;
        CString strProxy;
        GetImapDetails(strMailbox, nPort, nSsl, strProxy, nProxyPort, m_pSourceGrid, strServer);
        if (strListedSource != strLastSource)
        {
            if (!(*pSource)->OpenImapAccount(strLogin, strPassword, strServer, nPort, nSsl, strProxy, nProxyPort,
                                             strError))
            {
                failRow(strError);
                ++nRow;
                SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
                continue;
            }
            strLastSource = strListedSource;
        }

        // Destination.
        CString strDestination;
        GetTarget365NameFromMapList(strMailbox, strDestination);
        CString strDestLogin, strDestPassword, strListedDestination, strDestServer;
        Get365LoginInfo(strDestination, strDestLogin, strDestPassword, strListedDestination, m_pDestinationGrid,
                        strDestServer);
        if (strListedDestination != strLastDestination)
        {
            if (!(*pDestination)->Open365Account(strListedDestination, strDestLogin, strDestPassword, strError,
                                                 strDestServer, true))
            {
                failRow(strError);
                ++nRow;
                SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
                continue;
            }
            strLastDestination = strListedDestination;
        }

        const int nKind = theApp.GetDestType(strListedDestination);
        (*pSource)->MigrateFolder365To365(strFolderPath, strFolderId, m_bDateTimeFilterApplyed, m_dtstart, m_dtEnd,
                                          strError, m_listStatus, nRow, RunListColumnStatus, &fileHistory,
                                          strMailbox, theApp.m_strExtraFolder, pDestination.get(),
                                          nKind == MailboxTypeArchive, nKind == MailboxTypePublicFolder,
                                          theApp.m_bRemoveDuplicate);

        if (gbStop)
        {
            SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Cancelled"));
            SetListItemTextByMessage(nRow, RunListColumnErrorDetails, strError);
            m_bErrorOccurred = true;
        }
        else if (strError.isEmpty())
        {
            SetListItemTextByMessage(nRow, RunListColumnStatus, QStringLiteral("Success"));
            WriteInfoLogs("CDlgRecoveryProgress::CheckAllINfo", __LINE__, __FILE__,
                          QStringLiteral("Processing done for folder: ") + strFolderPath + QStringLiteral(" (") +
                              strItemCount + QStringLiteral(")"),
                          kMigrateFolderLog);
        }
        else
        {
            failRow(strError);
        }
        ++nRow;
        SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
    }

    // End message, shown by the dialog's thread on the worker's behalf.
    CString strMessage;
    bool bOpenHelp = false;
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
    SendToThread(this, [&] { MessageBoxWithCaption(strMessage, QStringLiteral("Information"), MB_OK); });
    if (bOpenHelp)
        ShellOpen(GetFullAccessHelpPage());

    SendGuiCommand(GUI_ENABLE_OK_BUTTON);
    CString strOk = QStringLiteral("Ok");
    SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strOk);
    SendGuiCommand(GUI_SHOW_REPORT_ICON);
    SendGuiCommand(GUI_SHOW_SAVE_REPORT_BUTTON);

    fileHistory.close();
    pSource.reset();
    pDestination.reset();
}

void CDlgRecoveryProgress::Get365LoginInfo(CString strIp, CString& strLoginAccount, CString& strLoginPassword,
                                           CString& strDestinationMailBox, const QAbstractItemModel* pMapGrid,
                                           CString& strServerNameSource)
{
    for (int nRow = 0; nRow < GridRowCount(pMapGrid); ++nRow)
    {
        if (GridText(pMapGrid, nRow, SourceGridColumnMailbox) != strIp)
            continue;
        strLoginAccount = GridText(pMapGrid, nRow, SourceGridColumnLoginAccount);
        strLoginPassword = GridText(pMapGrid, nRow, SourceGridColumnPassword);
        strDestinationMailBox = GridText(pMapGrid, nRow, SourceGridColumnMailbox);
        strServerNameSource = GridText(pMapGrid, nRow, SourceGridColumnServer);
        return;
    }
}

void CDlgRecoveryProgress::GetImapDetails(CString strIp, int& nPort, int& nSsl, CString& strProxyName,
                                          int& nProxyPort, const QAbstractItemModel* pSourceGridPtr,
                                          CString& strImapServer)
{
    for (int nRow = 0; nRow < GridRowCount(pSourceGridPtr); ++nRow)
    {
        if (GridText(pSourceGridPtr, nRow, SourceGridColumnMailbox) != strIp)
            continue;
        nPort = CellInteger(GridText(pSourceGridPtr, nRow, SourceGridColumnPort));
        nSsl = CellInteger(GridText(pSourceGridPtr, nRow, SourceGridColumnSsl));
        nProxyPort = CellInteger(GridText(pSourceGridPtr, nRow, SourceGridColumnProxyPort));
        strProxyName = GridText(pSourceGridPtr, nRow, SourceGridColumnProxyServer);
        strImapServer = GridText(pSourceGridPtr, nRow, SourceGridColumnServer);
        return;
    }
}

void CDlgRecoveryProgress::GetTarget365NameFromMapList(CString strIp, CString& strDestinationMailBox)
{
    const CString strKey = MakeLowerAscii(strIp);
    for (int nRow = 0; nRow < GridRowCount(m_pMappingGrid); ++nRow)
    {
        if (MakeLowerAscii(GridText(m_pMappingGrid, nRow, MappingGridColumnSource)) == strKey)
        {
            strDestinationMailBox = GridText(m_pMappingGrid, nRow, MappingGridColumnDestination);
            return;
        }
    }
}

CString CDlgRecoveryProgress::GetFolderEntryId(CString strIp, CString strFolderName)
{
    if (!m_pListMailbox || !m_pListFolderPath || !m_pListFolderUri)
        return CString();
    const qsizetype nCount =
        std::min({m_pListMailbox->size(), m_pListFolderPath->size(), m_pListFolderUri->size()});
    for (qsizetype i = 0; i < nCount; ++i)
    {
        if (m_pListMailbox->at(i) == strIp && m_pListFolderPath->at(i) == strFolderName)
            return m_pListFolderUri->at(i);
    }
    return CString();
}

void CDlgRecoveryProgress::GetDestinationInfo(CString strIp, CString& strLoginAccount, CString& strLoginPassword,
                                              CString& strDestinationMailBox, CString& strServer)
{
    Get365LoginInfo(strIp, strLoginAccount, strLoginPassword, strDestinationMailBox, m_pDestinationGrid, strServer);
}
