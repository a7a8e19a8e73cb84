/*
 * Builds a non-modal window with a message, a plain-text second line, a progress bar and a Cancel
 * button. Both Cancel and closing the window only set m_bCancelled and leave the window shown; the
 * methods meant for other threads forward their work to the window's thread through SendToThread.
 */
#include "FolderListingProgressWindow.h"

#include "DialogSupport.h"
#include "ThreadCall.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CFolderListingProgressWindow::CFolderListingProgressWindow(QWidget* pParent, const CFolderListingProgressTexts& params) : QDialog(pParent)
{
    setWindowTitle(params.m_strCaption);
    setModal(false);
    UseDialogFont(this);
    m_staticMessage = new QLabel(params.m_strMessage, this);
    m_labelSecondLine = new QLabel(params.m_strSecondLine, this);
    ShowAsPlainText(m_labelSecondLine); // the mailbox being listed
    m_progress = new QProgressBar(this);
    m_progress->setRange(params.m_nRangeMin, params.m_nRangeMax);
    m_progress->setValue(params.m_nRangeMin);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Not an auto-default, so Enter in the window does not press Cancel.
    m_btnCancel->setAutoDefault(false);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_staticMessage);
    pLayout->addWidget(m_labelSecondLine);
    pLayout->addWidget(m_progress);
    pLayout->addWidget(m_btnCancel, 0, Qt::AlignRight);
    resize(360, 140);
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { m_bCancelled = true; });
}

long CFolderListingProgressWindow::OnSetProgressStatus(unsigned long wParam, long /*lParam*/)
{
    m_progress->setValue(static_cast<int>(wParam));
    return 0;
}

void CFolderListingProgressWindow::SendProgressStatus(int nPos)
{
    // The lambda captures nPos by reference, which relies on SendToThread finishing before this
    // function returns.
    SendToThread(this, [&] { OnSetProgressStatus(static_cast<unsigned long>(nPos), 0); });
}

void CFolderListingProgressWindow::SetSecondLine(const QString& strText)
{
    SendToThread(this, [&] { m_labelSecondLine->setText(strText); });
}

void CFolderListingProgressWindow::ShowWindowFromThread(bool bShow)
{
    SendToThread(this, [&] { setVisible(bShow); });
}

// Overriding reject keeps Esc and the close button from hiding the dialog, which QDialog::reject
// would do.
void CFolderListingProgressWindow::reject()
{
    // Closing the window is a cancel request; the worker hides it.
    m_bCancelled = true;
}
