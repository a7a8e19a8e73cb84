#pragma once
// The form of one IMAP source account: server, login, password, port and an
// optional SOCKS proxy. "Add" checks the login against the server and closes
// the form only when it succeeds.
#include "Globals.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CExplorer1;

class CDlgImapPop3 : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgImapPop3(QWidget* pParent = nullptr);

    // IDOK after a successful check, IDCANCEL otherwise.
    int DoModal();

    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnBnClickedCheck2();
    void OnBnClickedButton7();

    // Filled by "Add"; valid only after IDOK.
    CString m_strServer;
    CString m_strLogin;
    CString m_strPassword;
    ST_IMAP_INFO m_stImapInfo{0, false, CString(), 0};

    QLabel* m_picBanner = nullptr;          // 1049
    QLineEdit* m_editServer = nullptr;      // 1007
    QPushButton* m_btnHelp = nullptr;       // 1008
    QLineEdit* m_editLogin = nullptr;       // 1002
    QLineEdit* m_editPassword = nullptr;    // 1003
    QLineEdit* m_editPort = nullptr;        // 1010
    QCheckBox* m_checkProxy = nullptr;      // 1015
    QLineEdit* m_editProxyServer = nullptr; // 1013
    QLineEdit* m_editProxyPort = nullptr;   // 1011
    CExplorer1* m_browser = nullptr;        // 1052
    QPushButton* m_btnAdd = nullptr;        // 1
    QPushButton* m_btnCancel = nullptr;     // 2

protected:
    void reject() override;
};
