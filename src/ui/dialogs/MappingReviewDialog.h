#pragma once
// Lists every mapped pair of the main window's mapping grid and lets the user
// choose, per pair, the destination kind: mailbox, archive mailbox or public
// folders. "Migrate" writes the pairs into the application's mapping lists.
#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class CGrid;
class CMappingReviewGrid;
class CButtonFullColour;

class CMappingReviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CMappingReviewDialog(QWidget* pParent = nullptr);

    // Fills the review from the grids (set before), then runs the dialog.
    int DoModal();
    bool OnInitDialog();
    void OnBnClickedOk();
    void OnBnClickedCancel();
    void OnAllMailbox(); // every row "Mailbox"
    void OnAllArchive(); // every row "Archive Mailbox"
    void OnPublicFolderWhereOffered(); // "Public Folder" where offered

    // The main window's grids, read while the dialog opens.
    CGrid* m_pGridMapping = nullptr;
    CGrid* m_pGridDestination = nullptr;
    CGrid* m_pGridSource = nullptr;

    QLabel* m_staticInfo = nullptr;        // 1048
    QPushButton* m_btnMailbox = nullptr;   // 1001
    QPushButton* m_btnArchive = nullptr;   // 1002
    QPushButton* m_btnPublic = nullptr;    // 1003
    CMappingReviewGrid* m_grid = nullptr;  // 800
    CButtonFullColour* m_btnOk = nullptr;  // 1 "Migrate"
    CButtonFullColour* m_btnCancel = nullptr; // 2

protected:
    void accept() override;
    void reject() override;

private:
    void SetAllKinds(const QString& strKind);
    bool m_bInitDone = false;
};
