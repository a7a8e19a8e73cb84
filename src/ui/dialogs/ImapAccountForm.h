#pragma once
// The form of one IMAP source account: server, login, password, port and an
// optional SOCKS proxy. "Add" checks the login against the server on a
// worker and closes the form only when it succeeds; the form stays live
// meanwhile, and Cancel stops the check.
#include "DialogWorker.h"
#include "Globals.h"

#include <QDialog>
#include <atomic>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CInfoPageView;

class CImapAccountForm : public QDialog
{
    Q_OBJECT
public:
    explicit CImapAccountForm(QWidget* pParent = nullptr);
    ~CImapAccountForm() override;

    // IDOK after a successful check, IDCANCEL otherwise.
    int DoModal();

    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnProxyToggled();
    void OnHelp();
    // User-interface thread, when the credential check has ended.
    void OnCheckEnded(bool bChecked, const QString& strError);
    bool IsChecking() const { return m_bChecking; }

    // Filled by "Add"; valid only after IDOK.
    QString m_strServer;
    QString m_strLogin;
    QString m_strPassword;
    ST_IMAP_INFO m_stImapInfo{0, false, QString(), 0};

    QLabel* m_picBanner = nullptr;          // 1049
    QLineEdit* m_editServer = nullptr;      // 1007
    QPushButton* m_btnHelp = nullptr;       // 1008
    QLineEdit* m_editLogin = nullptr;       // 1002
    QLineEdit* m_editPassword = nullptr;    // 1003
    QLineEdit* m_editPort = nullptr;        // 1010
    QCheckBox* m_checkProxy = nullptr;      // 1015
    QLineEdit* m_editProxyServer = nullptr; // 1013
    QLineEdit* m_editProxyPort = nullptr;   // 1011
    CInfoPageView* m_browser = nullptr;        // 1052
    QPushButton* m_btnAdd = nullptr;        // 1
    QPushButton* m_btnCancel = nullptr;     // 2
    QLabel* m_staticChecking = nullptr;     // what the form is doing

signals:
    // Emitted on the user-interface thread when a credential check has ended.
    void CheckFinished();

protected:
    void reject() override;

private:
    // Locks the entries and "Add" while the check runs, and says so.
    void ShowChecking(bool bChecking);

    bool m_bChecking = false;
    std::atomic<bool> m_bStopCheck{false};
    CDialogWorker m_worker;
};
