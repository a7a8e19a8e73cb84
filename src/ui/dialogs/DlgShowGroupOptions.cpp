/*
 * Shows an information page about Office 365 Groups with one checkbox. OK copies the checkbox into
 * theApp.m_bSaveToDefaultFolder and returns IDOK. Cancel and Escape return IDCANCEL and leave that
 * flag as it was. Enter and Escape are routed through accept and reject to the same handlers as
 * the buttons.
 */
#include "DlgShowGroupOptions.h"

#include "DialogSupport.h"
#include "Explorer1.h"
#include "Fenwarp.h"
#include "MessageBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CDlgShowGroupOptions::CDlgShowGroupOptions(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Office 365 Groups"));
    UseDialogFont(this);
    resize(624, 346);
    SetBackgroundColour(this, Qt::white);
    m_browser = new CExplorer1(this);
    // On two lines, so that the whole text fits the window's width.
    m_checkAll = new QCheckBox(QStringLiteral("check this option to migrate all folders of PST/Mailbox to mapped\n"
                                              "target Office 365 Group (see above information)"),
                               this);
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Not auto-default, so Enter still presses OK even when Cancel has the focus.
    m_btnCancel->setAutoDefault(false);
    auto* pLayout = new QVBoxLayout(this);
    // Stretch factor 1 lets the page take all the height that the checkbox and buttons leave.
    pLayout->addWidget(m_browser, 1);
    pLayout->addWidget(m_checkAll);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnOk);
    pButtons->addWidget(m_btnCancel);
    pLayout->addLayout(pButtons);
    connect(m_btnOk, &QPushButton::clicked, this, &CDlgShowGroupOptions::OnBnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &CDlgShowGroupOptions::OnBnClickedCancel);
    // The page is loaded once, when the dialog is built.
    m_browser->ShowInformationPage(QStringLiteral("GroupInfo365.html"));
}

int CDlgShowGroupOptions::DoModal()
{
    return RunModal(*this);
}

void CDlgShowGroupOptions::OnBnClickedOk()
{
    theApp.m_bSaveToDefaultFolder = m_checkAll->isChecked();
    QDialog::done(IDOK);
}

void CDlgShowGroupOptions::OnBnClickedCancel()
{
    QDialog::done(IDCANCEL);
}

void CDlgShowGroupOptions::accept()
{
    OnBnClickedOk();
}

void CDlgShowGroupOptions::reject()
{
    OnBnClickedCancel();
}
