#pragma once
// Lists every mapped pair of the main window's mapping grid and lets the user
// choose, per pair, the destination kind: mailbox, archive mailbox or public
// folders. "Migrate" writes the pairs into the application's mapping lists.
#include "MfcTypes.h"

#include <QDialog>

class QLabel;
class QPushButton;
class CBCGPGridCtrl;
class CBCGPReportCtrlEX1;
class CButtonFullColour;

class CDlgSourceTargetMapping : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgSourceTargetMapping(QWidget* pParent = nullptr);

    // Fills the review from the grids (set before), then runs the dialog.
    int DoModal();
    bool OnInitDialog();
    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnBnClickedButton1(); // every row "Mailbox"
    void OnBnClickedButton2(); // every row "Archive Mailbox"
    void OnBnClickedButton3(); // "Public Folder" where offered

    // The main window's grids, read while the dialog opens.
    CBCGPGridCtrl* m_pGridMapping = nullptr;
    CBCGPGridCtrl* m_pGridDestination = nullptr;
    CBCGPGridCtrl* m_pGridSource = nullptr;

    QLabel* m_staticInfo = nullptr;        // 1048
    QPushButton* m_btnMailbox = nullptr;   // 1001
    QPushButton* m_btnArchive = nullptr;   // 1002
    QPushButton* m_btnPublic = nullptr;    // 1003
    CBCGPReportCtrlEX1* m_grid = nullptr;  // 800
    CButtonFullColour* m_btnOk = nullptr;  // 1 "Migrate"
    CButtonFullColour* m_btnCancel = nullptr; // 2

protected:
    void accept() override;
    void reject() override;

private:
    void SetAllKinds(const CString& strKind);
    bool m_bInitDone = false;
};
