#pragma once
// The last step before a run: lists the folder tree of every mapped source
// (on a worker, with the progress window on top), shows the folders ticked
// and grouped by mailbox, takes the run options and runs the run dialog with
// the chosen folders. After a run it stays open for another one.
#include "MfcTypes.h"
#include "SourceFolderLists.h"

#include <QDateTime>
#include <QDialog>
#include <atomic>
#include <thread>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class CBCGPGridCtrl;
class CBCGPGridCtrlFilter;
class CBCGPProgressDlgEx;
class CButtonFullColour;

enum
{
    UM_CREATE_TREE = 200,
};

class CDlg365Filters : public QDialog
{
    Q_OBJECT
public:
    explicit CDlg365Filters(QWidget* pParent = nullptr);
    ~CDlg365Filters() override;

    // Starts the listing (OnInitDialog), then runs the dialog.
    int DoModal();
    // Sets the dialog up, disables it and starts the folder-listing worker.
    bool OnInitDialog();
    // The folder grid's columns, grouping, search bar and colours.
    void SetUpFolderGrid();
    // User-interface thread: fills the grid from the listing lists and
    // reports the listing errors; always 1.
    long On_UM_CREATE_TREE(unsigned long wParam, long lParam);

    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnBnClickedButton1(); // Select All
    void OnBnClickedButton2(); // Un Select All
    void OnBnClickedCheck1();  // Date Filter
    void OnBnClickedCheck13(); // separate folder

    // The main window's grids.
    CBCGPGridCtrl* m_pMappingGrid = nullptr;
    CBCGPGridCtrl* m_pDestinationGrid = nullptr;
    CBCGPGridCtrl* m_pSourceGrid = nullptr;

    SourceFolderLists::Listing m_listing;
    SourceFolderLists::Chosen m_chosen;
    bool m_bDateTimeFilterApplyed = false;
    QDateTime m_dtstart;
    QDateTime m_dtEnd;
    bool m_bExcludeEmpty = false;
    // The last error report written by the listing (left on disk).
    CString m_strErrorReportPath;

    QLabel* m_staticReview = nullptr;             // 1042
    CBCGPGridCtrlFilter* m_grid = nullptr;        // 800
    CButtonFullColour* m_btnSelectAll = nullptr;  // 1001
    CButtonFullColour* m_btnUnselectAll = nullptr; // 1002
    QCheckBox* m_checkDateFilter = nullptr;       // 1012
    QDateEdit* m_dateFrom = nullptr;              // 1013
    QDateEdit* m_dateTo = nullptr;                // 1014
    QCheckBox* m_checkExcludeDeleted = nullptr;   // 1022
    QCheckBox* m_checkExcludeEmpty = nullptr;     // 1032
    QCheckBox* m_checkSeparateFolder = nullptr;   // 1033
    QLineEdit* m_editSeparateFolder = nullptr;    // 1034
    QComboBox* m_comboTimeout = nullptr;          // 1045
    QCheckBox* m_checkIncremental = nullptr;      // 1055
    QCheckBox* m_checkGroup = nullptr;            // 1056
    CButtonFullColour* m_btnOk = nullptr;         // 1
    CButtonFullColour* m_btnCancel = nullptr;     // 2
    CBCGPProgressDlgEx* m_pProgressDlg = nullptr;

    // One mapping row as the listing needs it, with the source account of its
    // mailbox (empty credentials and zero ports when the source list has none).
    struct ST_LISTING_ROW
    {
        CString strMailbox;
        bool bMapped = false;
        CString strLogin;
        CString strPassword;
        CString strServer;
        int nPort = 0;
        bool bSsl = false;
        CString strProxy;
        int nProxyPort = 0;
    };
    // Taken from the main window's grids on the user-interface thread before
    // the worker starts; the worker reads only this copy.
    QList<ST_LISTING_ROW> TakeListingSnapshot() const;

    // The worker (ExpandPstFiles).
    void ListFolders();
    // The question at the end of a listing with errors.
    CString ListingErrorQuestion() const;
    bool IsListing() const { return m_bListing; }

signals:
    // Emitted once the listing has ended and the dialog is back with the user.
    void ListingFinished();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void accept() override;
    void reject() override;
    void showEvent(QShowEvent* pEvent) override;

private:
    bool m_bInitDone = false;
    QList<ST_LISTING_ROW> m_lstListingRows;
    // What the listing could not do: "mailbox: reason" per failed mailbox,
    // and the number of mapped mailboxes a cancel left unlisted.
    QStringList m_lstListingFailures;
    int m_nLeftByCancel = 0;
    std::atomic<bool> m_bListing{false};
    std::thread m_worker;
};

// Thread function of the folder listing; pVoid is the filter dialog. Returns 1.
unsigned ExpandPstFiles(void* pVoid);
