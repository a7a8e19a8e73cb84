/*
 * Collects an IMAP server, login, password, port and an optional proxy. The fields are checked in
 * order, and the first failing field shows a message and stops. Once the input is valid, the login
 * is checked on a worker thread while the form's fields are disabled. The worker posts its result
 * back to the form's thread in OnCheckEnded, which closes the dialog with IDOK on success or shows
 * the error. m_bStopCheck is shared with the worker: Cancel and the destructor set it, and the
 * destructor then waits for the worker, because the worker's lambdas use this.
 */
#include "ImapAccountForm.h"

#include "AppArtwork.h"
#include "DialogSupport.h"
#include "InfoPageView.h"
#include "MailboxConnection.h"
#include "MessageBox.h"
#include "ShellOpen.h"
#include "ThreadCall.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
bool IsTcpPort(int nPort)
{
    // For example, 993 and 65535 pass, while 0 and 70000 fail.
    return nPort >= 1 && nPort <= 65535;
}
}

CImapAccountForm::CImapAccountForm(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Connect to IMAP Mailbox"));
    UseDialogFont(this);
    resize(988, 426);
    SetBackgroundColour(this, QColor(253, 253, 253));

    // One validator serves both port fields and lets only digits be typed.
    auto* pDigits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    m_picBanner = new QLabel(this);
    m_picBanner->setPixmap(GetLogoPixmap());
    m_editServer = new QLineEdit(this);
    m_btnHelp = new QPushButton(this);
    m_btnHelp->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    m_btnHelp->setAutoDefault(false);
    m_editLogin = new QLineEdit(this);
    m_editPassword = new QLineEdit(this);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editPort = new QLineEdit(this);
    m_editPort->setValidator(pDigits);
    m_checkProxy = new QCheckBox(QStringLiteral("Connect Server via Proxy"), this);
    m_editProxyServer = new QLineEdit(this);
    m_editProxyPort = new QLineEdit(this);
    m_editProxyPort->setValidator(pDigits);
    // The proxy box starts unchecked, so its fields start disabled.
    m_editProxyServer->setEnabled(false);
    m_editProxyPort->setEnabled(false);
    m_browser = new CInfoPageView(this);
    m_btnAdd = new QPushButton(QStringLiteral("Add"), this);
    m_btnAdd->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setAutoDefault(false);
    m_staticChecking = new QLabel(this);
    ShowAsPlainText(m_staticChecking); // it names the server as typed
    m_staticChecking->setWordWrap(true);
    m_staticChecking->hide();

    auto* pForm = new QFormLayout;
    auto* pServerRow = new QHBoxLayout;
    pServerRow->addWidget(m_editServer);
    pServerRow->addWidget(m_btnHelp);
    pForm->addRow(QStringLiteral("Server Name/IP:"), pServerRow);
    pForm->addRow(QStringLiteral("User Email/Login Id:"), m_editLogin);
    pForm->addRow(QStringLiteral("Password:"), m_editPassword);
    pForm->addRow(QStringLiteral("Port Number:"), m_editPort);
    pForm->addRow(m_checkProxy);
    pForm->addRow(QStringLiteral("Server Name:"), m_editProxyServer);
    pForm->addRow(QStringLiteral("Port Number:"), m_editProxyPort);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnAdd);
    pButtons->addWidget(m_btnCancel);
    auto* pLeft = new QVBoxLayout;
    pLeft->addWidget(m_picBanner);
    pLeft->addLayout(pForm);
    pLeft->addStretch();
    pLeft->addWidget(m_staticChecking);
    pLeft->addLayout(pButtons);
    auto* pLayout = new QHBoxLayout(this);
    pLayout->addLayout(pLeft, 1);
    pLayout->addWidget(m_browser, 1);

    // Tab goes down the form's fields to its buttons; the help button and
    // the information pane come last, so that Tab from the server field
    // reaches the login field.
    SetTabChain({m_editServer, m_editLogin, m_editPassword, m_editPort, m_checkProxy, m_editProxyServer,
                 m_editProxyPort, m_btnAdd, m_btnCancel, m_btnHelp, m_browser});

    connect(m_btnAdd, &QPushButton::clicked, this, &CImapAccountForm::OnBnClickedOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &CImapAccountForm::OnBnClickedCancel);
    // clicked fires on user clicks but not on setChecked, so any code that sets the box must also
    // update the proxy fields.
    connect(m_checkProxy, &QCheckBox::clicked, this, &CImapAccountForm::OnProxyToggled);
    connect(m_btnHelp, &QPushButton::clicked, this, &CImapAccountForm::OnHelp);

    // Initial state: port 993 and the information page (a missing page is
    // simply not shown).
    m_editPort->setText(QStringLiteral("993"));
    m_browser->ShowInformationPage(QStringLiteral("MBInfoIMAP.html"));
}

CImapAccountForm::~CImapAccountForm()
{
    // The stop flag is raised before waiting, so a running check can end sooner; the worker must
    // not outlive the form it captured.
    m_bStopCheck = true;
    m_worker.Wait();
}

int CImapAccountForm::DoModal()
{
    return RunModal(*this);
}

void CImapAccountForm::OnProxyToggled()
{
    const bool bProxy = m_checkProxy->isChecked();
    m_editProxyServer->setEnabled(bProxy);
    m_editProxyPort->setEnabled(bProxy);
}

void CImapAccountForm::OnHelp()
{
    ShellOpen(GetModernAuthHelpPage());
}

void CImapAccountForm::OnBnClickedOk()
{
    // Everything is cleared first, so a failed check never leaves values from an earlier attempt.
    m_strServer.clear();
    m_strLogin.clear();
    m_strPassword.clear();
    m_stImapInfo = ST_IMAP_INFO{0, false, QString(), 0};

    m_strServer = m_editServer->text();
    if (m_strServer.isEmpty())
    {
        AfxMessageBox(QStringLiteral("Please provide Server Name"));
        return;
    }
    m_strLogin = m_editLogin->text();
    if (m_strLogin.isEmpty())
    {
        AfxMessageBox(QStringLiteral("Please provide user name"));
        return;
    }
    m_strPassword = m_editPassword->text();
    if (m_strPassword.isEmpty())
    {
        AfxMessageBox(QStringLiteral("Please provide password"));
        return;
    }
    m_stImapInfo.nPortNumber = LeadingInt(m_editPort->text());
    if (!IsTcpPort(m_stImapInfo.nPortNumber))
    {
        AfxMessageBox(QStringLiteral("Please provide a Port Number from 1 to 65535"));
        return;
    }
    // The check is always made without SSL from this form.
    m_stImapInfo.bUseSSL = false;
    if (m_checkProxy->isChecked())
    {
        m_stImapInfo.strProxyServer = m_editProxyServer->text();
        if (m_stImapInfo.strProxyServer.isEmpty())
        {
            AfxMessageBox(QStringLiteral("Please provide Proxy Server Name"));
            return;
        }
        m_stImapInfo.nPortNumberProxy = LeadingInt(m_editProxyPort->text());
        // A zero port gets its own message before the range check; for example, 0 asks for a port,
        // while 70000 asks for one from 1 to 65535.
        if (m_stImapInfo.nPortNumberProxy == 0)
        {
            AfxMessageBox(QStringLiteral("Please provide Proxy Server Port"));
            return;
        }
        if (!IsTcpPort(m_stImapInfo.nPortNumberProxy))
        {
            AfxMessageBox(QStringLiteral("Please provide a Proxy Server Port from 1 to 65535"));
            return;
        }
    }

    // The check waits on the server: it runs on a worker with its own
    // connection object and hands its result back to this thread.
    ShowChecking(true);
    // An earlier Cancel may have left the flag raised, so it is reset before the new start.
    m_bStopCheck = false;
    // The strings and the info are captured by value, so the worker reads its own copies while the
    // form stays live; only m_bStopCheck and this are shared.
    m_worker.Start([this, strServer = m_strServer, strLogin = m_strLogin, strPassword = m_strPassword,
                    info = m_stImapInfo] {
        QString strError;
        bool bChecked = false;
        {
            // The inner scope ends the connection object before the result is posted back.
            CMailboxConnectionHolder handler;
            bChecked = handler->CheckImapCredentials(strServer, strLogin, strPassword, info.nPortNumber, info.bUseSSL,
                                                     info.strProxyServer, info.nPortNumberProxy, strError,
                                                     &m_bStopCheck);
        }
        // OnCheckEnded runs on the form's thread, not on the worker.
        PostToThread(this, [this, bChecked, strError] { OnCheckEnded(bChecked, strError); });
    });
}

void CImapAccountForm::OnCheckEnded(bool bChecked, const QString& strError)
{
    // The worker has finished by now; waiting here lets the next Start begin cleanly.
    m_worker.Wait();
    ShowChecking(false);
    // A check the user cancelled has nothing more to say.
    if (!m_bStopCheck)
    {
        if (bChecked)
            done(IDOK);
        else
            AfxMessageBox(strError.isEmpty() ? QStringLiteral("Some problem occur. please reverify details.")
                                             : strError);
    }
    // This is emitted in every case, cancelled or not.
    emit CheckFinished();
}

void CImapAccountForm::ShowChecking(bool bChecking)
{
    m_bChecking = bChecking;
    // Cancel stays enabled, so a running check can still be stopped.
    for (QWidget* pEntry : QList<QWidget*>{m_editServer, m_editLogin, m_editPassword, m_editPort, m_checkProxy, m_btnAdd})
        pEntry->setEnabled(!bChecking);
    // Outside a check, the proxy fields again follow the check box.
    const bool bProxy = m_checkProxy->isChecked() && !bChecking;
    m_editProxyServer->setEnabled(bProxy);
    m_editProxyPort->setEnabled(bProxy);
    m_staticChecking->setText(bChecking ? QStringLiteral("Checking the login on %1, port %2...")
                                              .arg(m_strServer, QString::number(m_stImapInfo.nPortNumber))
                                        : QString());
    m_staticChecking->setVisible(bChecking);
    if (bChecking)
        m_btnCancel->setFocus();
}

void CImapAccountForm::OnBnClickedCancel()
{
    // A running check is stopped; it ends on its own within a moment, and
    // its result is ignored.
    m_bStopCheck = true;
    // A check that is still running goes on until it sees the flag; the destructor waits for it.
    done(IDCANCEL);
}

void CImapAccountForm::reject()
{
    // Escape and closing the window also raise the stop flag.
    OnBnClickedCancel();
}
