/*
 * Asks whether to log in with modern or basic authentication. Every way out, the Ok button and
 * Escape alike, ends through done(IDCANCEL), which first stores the radio choice in m_bBasicAuth,
 * so callers read that flag and not the return code.
 */
#include "DlgMfaOrLagasyAuth.h"

#include "DialogSupport.h"
#include "MessageBox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// CustomizeWindowHint drops the default title-bar buttons and WindowTitleHint adds back only the
// title, so the window has no close button.
CDlgMfaOrLagasyAuth::CDlgMfaOrLagasyAuth(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Choose Login Types"));
    UseDialogFont(this);
    setFixedSize(464, 154);
    m_radioModern = new QRadioButton(
        QStringLiteral("Use Modern Authentication while login (by using user client id and secret)"), this);
    m_radioBasic =
        new QRadioButton(QStringLiteral("Use Basic Authentication while login (by using user name and password)"), this);
    m_btnOk = new QPushButton(QStringLiteral("Ok"), this);
    m_btnOk->setDefault(true);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_radioModern);
    pLayout->addWidget(m_radioBasic);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnOk);
    pLayout->addLayout(pButtons);
    connect(m_btnOk, &QPushButton::clicked, this, &CDlgMfaOrLagasyAuth::OnBnClickedCancel);
    // Modern authentication is the default.
    m_radioModern->setChecked(true);
}

int CDlgMfaOrLagasyAuth::DoModal()
{
    return RunModal(*this);
}

void CDlgMfaOrLagasyAuth::OnBnClickedCancel()
{
    done(IDCANCEL);
}

// Escape goes the same way as Ok, so the radio choice is still recorded.
void CDlgMfaOrLagasyAuth::reject()
{
    OnBnClickedCancel();
}

void CDlgMfaOrLagasyAuth::done(int nResult)
{
    m_bBasicAuth = m_radioBasic->isChecked();
    QDialog::done(nResult);
}
