#pragma once
// Asks how the destination is logged in to: client id and secret (the
// default) or user name and password.
#include <QDialog>

class QPushButton;
class QRadioButton;

class CLoginTypeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CLoginTypeDialog(QWidget* pParent = nullptr);

    int DoModal();
    // Ends the dialog; the answer is taken on every way out (see done()).
    void OnBnClickedCancel();

    // True when basic login was chosen.
    bool m_bBasicAuth = false;

    QRadioButton* m_radioModern = nullptr; // 1042
    QRadioButton* m_radioBasic = nullptr;  // 1041
    QPushButton* m_btnOk = nullptr;        // 2

protected:
    void done(int nResult) override;
    void reject() override;
};
