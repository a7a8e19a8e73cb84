/*
 * Builds the fixed-size login-type dialog: two radio choices and one button that ends it. The
 * choice is read in done(), which every way out passes through, so callers read m_bBasicAuth
 * rather than the result code.
 */
#include "LoginTypeDialog.h"

#include "DialogSupport.h"
#include "MessageBox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CLoginTypeDialog::CLoginTypeDialog(QWidget* pParent)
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
    // The only button ends the dialog through OnBnClickedCancel, so the result code is IDCANCEL;
    // the answer travels in m_bBasicAuth.
    connect(m_btnOk, &QPushButton::clicked, this, &CLoginTypeDialog::OnBnClickedCancel);
    // Modern authentication is the default.
    m_radioModern->setChecked(true);
}

int CLoginTypeDialog::DoModal()
{
    return RunModal(*this);
}

void CLoginTypeDialog::OnBnClickedCancel()
{
    done(IDCANCEL);
}

void CLoginTypeDialog::reject()
{
    OnBnClickedCancel();
}

void CLoginTypeDialog::done(int nResult)
{
    // Esc and the close box also reach here through reject(), so the chosen radio button is
    // recorded on those exits too.
    m_bBasicAuth = m_radioBasic->isChecked();
    QDialog::done(nResult);
}
