#pragma once
// The last step before a run: lists the folder tree of every mapped source
// (on a worker, with the progress window on top), shows the folders ticked
// and grouped by mailbox, takes the run options and runs the run dialog with
// the chosen folders. After a run it stays open for another one.
#include <QList>
#include <QString>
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
class CGrid;
class CFolderGrid;
class CFolderListingProgressWindow;
class CButtonFullColour;

enum
{
    UM_CREATE_TREE = 200,
};

class CFilterDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CFilterDialog(QWidget* pParent = nullptr);
    ~CFilterDialog() override;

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
    void OnSelectAll(); // Select All
    void OnUnselectAll(); // Un Select All
    void OnDateFilterToggled();  // Date Filter
    void OnSeparateFolderToggled(); // separate folder

    // The main window's grids.
    CGrid* m_pMappingGrid = nullptr;
    CGrid* m_pDestinationGrid = nullptr;
    CGrid* m_pSourceGrid = nullptr;

    SourceFolderLists::Listing m_listing;
    SourceFolderLists::Chosen m_chosen;
    bool bDateTimeFilterApplied = false;
    QDateTime m_dtstart;
    QDateTime m_dtEnd;
    bool m_bExcludeEmpty = false;
    // The last error report written by the listing (left on disk).
    QString m_strErrorReportPath;

    QLabel* m_staticReview = nullptr;             // 1042
    CFolderGrid* m_grid = nullptr;        // 800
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
    CFolderListingProgressWindow* m_pProgressDlg = nullptr;

    // One mapping row as the listing needs it, with the source account of its
    // mailbox (empty credentials and zero ports when the source list has none).
    struct ST_LISTING_ROW
    {
        QString strMailbox;
        bool bMapped = false;
        QString strLogin;
        QString strPassword;
        QString strServer;
        int nPort = 0;
        bool bSsl = false;
        QString strProxy;
        int nProxyPort = 0;
    };
    // Taken from the main window's grids on the user-interface thread before
    // the worker starts; the worker reads only this copy.
    QList<ST_LISTING_ROW> TakeListingSnapshot() const;

    // The worker (RunFolderListing).
    void ListFolders();
    // The question at the end of a listing with errors.
    QString ListingErrorQuestion() const;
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
unsigned RunFolderListing(void* pVoid);
