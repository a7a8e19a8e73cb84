#pragma once
// Asks, before a run into Office 365 groups, whether every folder of a source
// goes into the group's default folder.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class CInfoPageView;

class CGroupOptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CGroupOptionsDialog(QWidget* pParent = nullptr);

    int DoModal();
    // Stores the answer in theApp.m_bSaveToDefaultFolder and ends with IDOK.
    void OnBnClickedOk();
    // Ends with IDCANCEL; the answer is not touched.
    void OnBnClickedCancel();

    CInfoPageView* m_browser = nullptr;  // 1052
    QCheckBox* m_checkAll = nullptr;  // 1012
    // The check box's text, wrapped to the window's width; a click on it
    // ticks or clears the box like a click on the box.
    QLabel* m_staticAll = nullptr;
    QPushButton* m_btnOk = nullptr;   // 1
    QPushButton* m_btnCancel = nullptr; // 2

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void accept() override;
    void reject() override;
};
