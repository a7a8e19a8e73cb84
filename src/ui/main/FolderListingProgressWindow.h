#pragma once
// The small modeless window that shows how far the listing of the source
// folder trees has got. The folder-listing worker moves the bar with
// UM_SET_PROGRESS_STATUS and sets the second line from its own thread; both
// are carried out on the window's thread.
#include "MailboxConnection.h"

#include <QDialog>
#include <QString>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

enum
{
    UM_SET_PROGRESS_STATUS = 0x0400 + 2,
};

struct CFolderListingProgressTexts
{
    QString m_strCaption = QStringLiteral("Please wait...");
    QString m_strMessage = QStringLiteral("Enumerating folders");
    QString m_strSecondLine = QStringLiteral(" ");
    int m_nRangeMin = 0;
    int m_nRangeMax = 100;
};

class CFolderListingProgressWindow : public QDialog, public CFolderListingProgress
{
    Q_OBJECT
public:
    explicit CFolderListingProgressWindow(QWidget* pParent = nullptr,
                                          const CFolderListingProgressTexts& params = CFolderListingProgressTexts());

    // Window thread: sets the bar to wParam (0 to 100); always 0.
    long OnSetProgressStatus(unsigned long wParam, long lParam);
    // Any thread: sends UM_SET_PROGRESS_STATUS and returns when it is done.
    void SendProgressStatus(int nPos);
    // Any thread.
    void SetSecondLine(const QString& strText) override;
    // Any thread: shows or hides the window on its own thread.
    void ShowWindowFromThread(bool bShow);

    // Set when the user cancels the window; the worker clears and reads it.
    std::atomic<bool> m_bCancelled{false};
    bool IsCancelled() const { return m_bCancelled; }
    // The listing connection stops waiting once the cancel request is set.
    const std::atomic<bool>* GetCancelFlag() const override { return &m_bCancelled; }

    QLabel* m_staticMessage = nullptr;
    QLabel* m_labelSecondLine = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnCancel = nullptr;

protected:
    void reject() override;
};
