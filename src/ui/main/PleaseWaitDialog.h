#pragma once
// A caption-less box with a text and a bar that keeps cycling, shown while a
// directory or credential worker of the account dialog runs. The bar shows
// no real progress. Enter and Esc cannot close it.
#include <QDialog>

class QLabel;
class QProgressBar;

class CPleaseWaitDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CPleaseWaitDialog(QWidget* pParent = nullptr);

    // Moves the bar on by one step (10 of 100), back to the start past the end.
    void OnTimer(int nIDEvent);
    // Names what is being waited for; an empty text restores the usual one.
    void SetWaitText(const QString& strText);

    QLabel* m_staticText = nullptr;
    QProgressBar* m_progress = nullptr;

protected:
    void timerEvent(QTimerEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    bool OnInitDialog();
    int m_nTimerId = 0;
};
