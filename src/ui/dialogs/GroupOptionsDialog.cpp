/*
 * Shows a modal dialog with an information page and one check box. OK writes the box's state into
 * the application-wide flag theApp.m_bSaveToDefaultFolder and ends with IDOK. Cancel ends with
 * IDCANCEL and leaves the flag alone. The box's long text sits in a wrapping label, and an event
 * filter makes a click on the label act like a click on the box.
 */
#include "GroupOptionsDialog.h"

#include "DialogSupport.h"
#include "Fenwarp.h"
#include "InfoPageView.h"
#include "MessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

CGroupOptionsDialog::CGroupOptionsDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Office 365 Groups"));
    UseDialogFont(this);
    resize(624, 346);
    SetBackgroundColour(this, Qt::white);
    m_browser = new CInfoPageView(this);
    // The text is longer than the window is wide: a wrapping label beside
    // the box shows it whole.
    const QString strAll = QStringLiteral("check this option to migrate all folders of PST/Mailbox to mapped "
                                          "target Office 365 Group (see above information)");
    m_checkAll = new QCheckBox(this);
    // The box has no text of its own, so its accessible name carries the full sentence.
    m_checkAll->setAccessibleName(strAll);
    m_staticAll = new QLabel(strAll, this);
    m_staticAll->setWordWrap(true);
    m_staticAll->setBuddy(m_checkAll);
    // The label's mouse releases go to eventFilter below.
    m_staticAll->installEventFilter(this);
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Only OK reacts to Enter.
    m_btnCancel->setAutoDefault(false);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_browser, 1);
    auto* pAll = new QHBoxLayout;
    pAll->addWidget(m_checkAll, 0, Qt::AlignTop);
    pAll->addWidget(m_staticAll, 1);
    pLayout->addLayout(pAll);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnOk);
    pButtons->addWidget(m_btnCancel);
    pLayout->addLayout(pButtons);
    connect(m_btnOk, &QPushButton::clicked, this, &CGroupOptionsDialog::OnBnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &CGroupOptionsDialog::OnBnClickedCancel);
    m_browser->ShowInformationPage(QStringLiteral("GroupInfo365.html"));
}

int CGroupOptionsDialog::DoModal()
{
    return RunModal(*this);
}

void CGroupOptionsDialog::OnBnClickedOk()
{
    // The flag is written only on this path.
    theApp.m_bSaveToDefaultFolder = m_checkAll->isChecked();
    QDialog::done(IDOK);
}

void CGroupOptionsDialog::OnBnClickedCancel()
{
    QDialog::done(IDCANCEL);
}

bool CGroupOptionsDialog::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Only a left-button release on the label counts, and only while the box is enabled.
    if (pWatched == m_staticAll && pEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(pEvent)->button() == Qt::LeftButton && m_checkAll->isEnabled())
    {
        // click() toggles the box and emits clicked just as a real click would; returning true
        // keeps the label from handling the event itself.
        m_checkAll->click();
        return true;
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CGroupOptionsDialog::accept()
{
    // Enter ends up here, so accepting also stores the answer.
    OnBnClickedOk();
}

void CGroupOptionsDialog::reject()
{
    // Escape and closing the window end up here, so the flag stays unchanged.
    OnBnClickedCancel();
}
