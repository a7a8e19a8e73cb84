#pragma once
// The account dialog of the main window. Source mode: the login-type choice,
// then the IMAP form; the dialog itself is never shown. Destination mode: the
// Office 365 / Exchange login form, with the tenant's mailboxes or groups
// listed (directory worker) or read from a mailbox-list file, and "Add",
// which checks the credentials (credential worker) and ends with the chosen
// mailboxes.
#include "DialogWorker.h"
#include "Globals.h"
#include "MessageBox.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CMailboxListPathEdit;
class CAddressListGrid;
class CPleaseWaitDialog;
class CEnterEscFilter;
class CInfoPageView;

enum
{
    UM_OK_FROM_THREAD = 400,
    UM_ADD_ITEM = 600,
};

class CMailboxSelectionDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CMailboxSelectionDialog(QWidget* pParent = nullptr);
    ~CMailboxSelectionDialog() override;

    // Opens the dialog (OnInitDialog); in source mode returns the IMAP form's
    // result without showing the dialog.
    int DoModal();
    // False when the dialog already ended (source mode).
    bool OnInitDialog();

    void OnBnClickedOk();
    void OnGetUserMailboxes();  // Get User Mailbox(es)
    void OnGetGroups(); // Get Group(s)
    void OnImportMailboxList();  // Import from CSV
    void OnSelectAll();  // Select All
    void OnUnselectAll(); // Unselect All
    void OnSingleMailboxChosen();
    void OnMailboxListChosen();
    void OnListAllToggled();
    void OnMailboxCheckToggled();
    void OnServerHelp();
    void OnListHelp();
    // User-interface thread handlers of the workers' messages; return 1.
    long ONUM_ADD_ITEM(unsigned long wParam, long lParam);
    long ONOkFromThread(unsigned long wParam, long lParam);
    // User-interface thread, after the impersonation tool has ended: asks
    // whether to go on when it failed, then starts the credential worker.
    void OnImpersonationEnded(const QString& strError);

    // ---- for the workers (user-interface thread, reached by SendToThread) ----
    void RemoveAllRows();
    // Shows a listing's error text beside the list it left incomplete;
    // an empty text hides the note.
    void SetListingNote(const QString& strText);
    bool IsListAll() const;
    QList<QString> GetTickedLabels() const;
    // Waits for a running worker (tests; the destructor does too).
    void WaitForWorker();

    bool m_bDestinationMode = false;
    bool m_bBasicAuth = false;
    QString m_strLogin;
    QString m_strPassword;
    QString m_strServer;
    QString m_strMailbox;
    ST_IMAP_INFO m_stImapInfo{0, false, QString(), 0};
    QList<QString> m_listMailboxes;
    QString m_strCurrentItem;
    // Accounts (login type, login, password, tenant or server) whose
    // directory listing succeeded while the dialog was open; memory only.
    QList<QString> m_listVerifiedLogins;

    QLabel* m_picBanner = nullptr;            // 1049
    QLabel* m_staticServer = nullptr;         // 1043
    QLineEdit* m_editServer = nullptr;        // 1007
    QPushButton* m_btnHelpServer = nullptr;   // 1008
    QLabel* m_staticNote = nullptr;           // 1046
    QLabel* m_staticLogin = nullptr;          // 1062
    QLineEdit* m_editLogin = nullptr;         // 1002
    QLabel* m_staticPassword = nullptr;       // 1063
    QLineEdit* m_editPassword = nullptr;      // 1003
    QCheckBox* m_checkImpersonation = nullptr; // 1016
    QRadioButton* m_radioSingle = nullptr;    // 1041
    QCheckBox* m_checkMailbox = nullptr;      // 1015
    QLabel* m_staticMailbox = nullptr;        // 1058
    QLineEdit* m_editMailbox = nullptr;       // 1010
    QRadioButton* m_radioList = nullptr;      // 1042
    QPushButton* m_btnHelpList = nullptr;     // 1009
    QPushButton* m_btnGetUsers = nullptr;     // 1001
    QPushButton* m_btnGetGroups = nullptr;    // 1011
    QPushButton* m_btnImport = nullptr;       // 1004
    QPushButton* m_btnSelectAll = nullptr;    // 1005
    QPushButton* m_btnUnselectAll = nullptr;  // 1006
    QCheckBox* m_checkListState = nullptr;    // 1012, hidden: ticked = list all
    CAddressListGrid* m_gridMailboxes = nullptr;
    QLabel* m_staticListingNote = nullptr;    // under the list: why it is incomplete
    CInfoPageView* m_browser = nullptr;          // 1052
    QPushButton* m_btnAdd = nullptr;          // 1
    QPushButton* m_btnCancel = nullptr;       // 2
    CMailboxListPathEdit* m_editImportFile = nullptr; // 1032, hidden
    CPleaseWaitDialog* m_pPleaseWaitDlg = nullptr;

signals:
    // Emitted on the user-interface thread when a worker has ended.
    void WorkerFinished();

protected:
    void reject() override;
    void accept() override;

private:
    bool StartDirectoryWorker(bool bGroup);
    void StartWorker(unsigned (*pfnWorker)(void*));

    bool m_bInitDone = false;
    int m_nResultAtInit = IDCANCEL;
    bool m_bEndedAtInit = false;
    CEnterEscFilter* m_pKeyFilter = nullptr;
    CDialogWorker m_worker;
};

// The directory worker: lists the tenant's mailboxes (gIfGroup false) or
// groups into the dialog's address list. pDialog is the account dialog.
unsigned thread(void* pDialog);
// The credential worker: checks the credentials, collects the chosen
// mailboxes and ends the dialog with IDOK.
unsigned threadOK(void* pDialog);
// Runs the impersonation tool for the dialog's login, then hands its error
// text (empty on success) to OnImpersonationEnded.
unsigned threadImpersonation(void* pDialog);
