#pragma once
// The run dialog ("Summary"): one row per chosen folder, the run worker on its
// own thread, Stop while running, "Save report to CSV" at the end.
//
// The worker never touches a widget: it sends UWM_UPDATE_GUI_OBJECTS_FROM_THREAD
// commands, carried out on the dialog's thread before the send returns.
#include "MessageBox.h"
#include "RunList.h"

#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

class QAbstractItemModel;
class CMailboxConnectionHolder;
class QLabel;
class QPushButton;

enum
{
    WM_USER = 0x0400,
    UWM_UPDATE_GUI_OBJECTS_FROM_THREAD = WM_USER + 3,
};

enum GuiCommand
{
    GUI_ENABLE_OK_BUTTON = 0,
    GUI_SET_OK_BUTTON_TEXT = 2,
    GUI_SET_STATUS_TEXT = 3,
    GUI_SET_LIST_ITEM_TEXT = 4,
    GUI_GET_LIST_ITEM_TEXT = 5,
    GUI_GET_LIST_ITEM_COUNT = 6,
    GUI_SHOW_REPORT_ICON = 7,
    GUI_SHOW_SAVE_REPORT_BUTTON = 8,
    GUI_ENABLE_DIALOG = 10,
};

struct ListItemUpdateInfo
{
    int iRowIndex = 0;
    int iColIndex = 0;
    QString strItemText;
};

class CRunDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CRunDialog(QWidget* pParent = nullptr);
    ~CRunDialog() override;

    // Set by the creator before the dialog is shown; read-only afterwards.
    bool bDateTimeFilterApplied = false;
    QDateTime m_dtstart;
    QDateTime m_dtEnd;
    const QList<QString>* m_pListMailbox = nullptr;
    const QList<QString>* m_pListItemCount = nullptr;
    const QList<QString>* m_pListFolderUri = nullptr;
    const QList<QString>* m_pListFolderPath = nullptr;
    // The main window's grids (display texts; see GridColumns.h).
    const QAbstractItemModel* m_pMappingGrid = nullptr;
    const QAbstractItemModel* m_pDestinationGrid = nullptr;
    const QAbstractItemModel* m_pSourceGrid = nullptr;

    // Run state, shared with the worker.
    std::atomic<bool> m_bProcessRunning{true};
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bErrorOccurred{false};

    CRunList* m_listStatus = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnSaveReport = nullptr;
    QLabel* m_picReportIcon = nullptr;
    QLabel* m_staticStatus = nullptr;

    // Executes one command on the dialog's thread; always 0.
    long OnUwmUpdateGuiObjectsFromThread(int wParam, void* lParam);
    // From any thread: sends one command and returns when it is done.
    void SendGuiCommand(int nCode, void* pArgument = nullptr);
    void SetListItemTextByMessage(int iRowIndex, int iColIndex, QString strItemText);
    QString GetListItemTextByMessage(int iRowIndex, int iColIndex);

    void OnBnClickedOk();
    void OnSaveReport();

    // ---- the run (worker thread) ----
    void CheckAllInfo();
    // Grid look-ups; outputs keep their values when nothing matches. Keys
    // match by the program's address rule (MailboxAddressIndex.h).
    void GetDestinationLoginInfo(QString strIp, QString& strLoginAccount, QString& strLoginPassword,
                                 QString& strDestinationMailBox, const QAbstractItemModel* pMapGrid,
                                 QString& strServerNameSource);
    void GetImapDetails(QString strIp, int& nPort, int& nSsl, QString& strProxyName, int& nProxyPort,
                        const QAbstractItemModel* pSourceGridPtr, QString& strImapServer);
    void GetDestinationNameFromMapList(QString strIp, QString& strDestinationMailBox);
    // The server's name of the folder of run row nRow (the lists' entry
    // nRow, whose mailbox and path the row shows); "" when they differ.
    // Several rows may show one path: each reads its own folder.
    QString GetFolderEntryId(int nRow, QString strIp, QString strFolderName);
    void GetDestinationInfo(QString strIp, QString& strLoginAccount, QString& strLoginPassword,
                            QString& strDestinationMailBox, QString& strServer);

    // ---- summary report and history file ----
    // Asks for a file and writes the list into it.
    void ExportToCSVFile(const CRunList* plistctrlContent, int bIncludeHeaderNames, QChar cDelimiter);
    // The report's bytes: UTF-16LE, CR LF after every line, quoted fields
    // with inner quotes doubled.
    static QByteArray GetReportBytes(const CRunList* plistctrlContent, int bIncludeHeaderNames,
                                     QChar cDelimiter);
    static QString GetColumnName(const CRunList* listctrl, int iCol);
    // "2024 _3 _7 _14 _5 _9.txt" for 7 March 2024, 14:05:09.
    static QString GetHistoryFileName(const QDateTime& dtStart);
    // Creates the folder "Migration History" beside the executable and opens
    // the run's history file in it for appending; false (file closed) on
    // failure.
    static bool OpenHistoryFile(const QDateTime& dtStart, QFile& file);

    // Starts the worker; done once when the dialog is first shown.
    bool OnInitDialog();
    // Waits for the worker to end (tests; the destructor also does).
    void WaitForWorker();

protected:
    void showEvent(QShowEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

private:
    static int CheckCertificates(void* pVoid);
    // What one row of the run needs from the grids: the source account, the
    // mapped destination and the account that opens it, or why not.
    struct ST_ROW_ACCOUNTS
    {
        QString strSource; // as listed
        QString strSourceLogin, strSourcePassword, strSourceServer, strProxy;
        int nPort = 0, nSsl = 0, nProxyPort = 0;
        QString strMappedDestination; // as the mapping grid names it
        QString strDestination;       // as listed
        QString strDestinationLogin, strDestinationPassword, strDestinationServer;
        QString strMissing; // the row's failure text when a grid lacks its row
    };
    ST_ROW_ACCOUNTS FindRowAccounts(const QString& strMailbox);
    // The worker's connections, each with the mailbox it has open (empty
    // when none), and the run's history file.
    struct ST_RUN_CONNECTIONS
    {
        std::unique_ptr<CMailboxConnectionHolder> pSource;
        std::unique_ptr<CMailboxConnectionHolder> pDestination;
        QString strLastSource;
        QString strLastDestination;
        QFile fileHistory;
    };
    // One row of the run list: opens what changed, runs the engine, writes
    // the row's outcome.
    void MigrateRow(int nRow, ST_RUN_CONNECTIONS& run);
    // Row of the grid whose column nKeyColumn holds the address strKey; -1.
    int FindGridRow(const QAbstractItemModel* pGrid, int nKeyColumn, const QString& strKey) const;
    // The grids as they stood when the run started: the worker reads these
    // copies, never the widgets. Without a copy (a dialog that is never
    // shown) the look-ups read the grid itself.
    void TakeGridSnapshot();
    int GridRowCount(const QAbstractItemModel* pGrid) const;
    QString GridText(const QAbstractItemModel* pGrid, int nRow, int nColumn) const;
    QHash<const QAbstractItemModel*, QList<QStringList>> m_mapGridSnapshot;

    bool m_bInitDone = false;
    std::thread m_worker;
    // Closes the Stop question when the run ends while it is open.
    CMessageBoxWithdrawal m_stopQuestion;
};
