/*
 * Shows a fixed-size about box with absolute-positioned widgets: the logo, the application icon,
 * the program name, a notice line and three link buttons, whose texts come from application
 * settings that have built-in defaults. The constructor creates every widget and then calls
 * OnInitDialog to fill in the texts and pictures. Clicking a link reads its setting again at that
 * moment and opens it through the shell, with mail addresses prefixed by "mailto:". OK closes
 * through accept.
 */
#include "AboutDialog.h"

#include "AppArtwork.h"
#include "AppSettings.h"
#include "DialogSupport.h"
#include "Fenwarp.h"
#include "ShellOpen.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace {
QString Setting(const char* chKey, const char* chDefault)
{
    // Returns the stored value for chKey, or chDefault when the key is not set.
    return CAppSettings::Value(QString::fromLatin1(chKey), QString::fromLatin1(chDefault));
}

QPushButton* MakeLinkButton(QWidget* pParent, const QRect& rect)
{
    auto* pButton = new QPushButton(pParent);
    // Flat, borderless and underlined, so each button looks like a hyperlink while still emitting
    // clicked.
    pButton->setFlat(true);
    pButton->setCursor(Qt::PointingHandCursor);
    // Kept off auto-default so that Enter always reaches OK, the only default button.
    pButton->setAutoDefault(false);
    pButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(0,102,204); text-decoration: underline; "
                                          "border: none; text-align: left; }"));
    pButton->setGeometry(rect);
    return pButton;
}

void StartMail(const QString& strAddress)
{
    ShellOpen(QStringLiteral("mailto:") + strAddress); // a failure is ignored
}
} // namespace

CAboutDialog::CAboutDialog(QWidget* pParent) : QDialog(pParent)
{
    // The geometries below are absolute pixels inside this 400 by 346 area, so resizing the dialog
    // would leave them unmoved.
    setFixedSize(400, 346);
    UseDialogFont(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(244, 248, 249));
    setPalette(palette);

    m_picLogo = new QLabel(this);
    m_picLogo->setGeometry(0, 3, 87, 37);
    auto* pLine = new QFrame(this);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    pLine->setGeometry(0, 60, 400, 2);
    m_icon = new QLabel(this);
    m_icon->setPixmap(GetAppIconPixmap());
    m_icon->setGeometry(184, 76, 32, 32);
    m_staticName = new QLabel(this);
    m_staticName->setAlignment(Qt::AlignHCenter);
    m_staticName->setGeometry(13, 130, 373, 16);
    m_staticNotice = new QLabel(this);
    m_staticNotice->setAlignment(Qt::AlignHCenter);
    m_staticNotice->setGeometry(91, 157, 217, 20);

    auto addLabel = [this](const QString& strText, int nTop) {
        auto* pLabel = new QLabel(strText, this);
        pLabel->setGeometry(58, nTop, 118, 13);
    };
    addLabel(QStringLiteral("Company Website  :"), 191);
    addLabel(QStringLiteral("Sales Email             :"), 222);
    addLabel(QStringLiteral("Support Email         :"), 251);
    m_btnWebSite = MakeLinkButton(this, QRect(193, 185, 168, 23));
    m_btnSales = MakeLinkButton(this, QRect(193, 216, 172, 23));
    m_btnSupport = MakeLinkButton(this, QRect(193, 245, 181, 23));

    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setGeometry(117, 308, 75, 26);
    m_btnOk->setDefault(true);

    connect(m_btnWebSite, &QPushButton::clicked, this, [this] { OnCompanyWebSite(); });
    connect(m_btnSales, &QPushButton::clicked, this, [this] { OnMailSales(); });
    connect(m_btnSupport, &QPushButton::clicked, this, [this] { OnMailSupport(); });
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    // Called last, because it sets text on labels and buttons that must already exist.
    OnInitDialog();
}

bool CAboutDialog::OnInitDialog()
{
    setWindowTitle(theApp.GetSoftwareName());
    m_staticName->setText(theApp.GetSoftwareName());
    // Each text uses its setting when present and its literal default otherwise.
    m_staticNotice->setText(Setting("NoticeLine", "All rights reserved."));
    m_btnWebSite->setText(Setting("CompanyWebSite", "https://www.example.com/"));
    m_btnSales->setText(Setting("SalesAddress", "sales@example.com"));
    m_btnSupport->setText(Setting("SupportAddress", "support@example.com"));
    m_picLogo->setPixmap(GetLogoPixmap());
    return true;
}

void CAboutDialog::OnCompanyWebSite()
{
    // The URL is read from the same key as the button's displayed text at click time, not taken
    // from the button.
    ShellOpen(Setting("CompanyWebSite", "https://www.example.com/"));
}

void CAboutDialog::OnMailSales()
{
    // This key is looked up afresh on each click and sent through StartMail.
    StartMail(Setting("SalesMailAddress", "sales@example.com"));
}

void CAboutDialog::OnMailSupport()
{
    StartMail(Setting("SupportMailAddress", "support@example.com"));
}

void CAboutDialog::OnBnClickedOk()
{
    accept();
}
