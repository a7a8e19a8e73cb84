#include "PleaseWaitDialog.h"

#include "DialogSupport.h"
#include "EnterEscFilter.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimerEvent>

namespace {
const char* const kDefaultText = "Please wait while current process finishes";
constexpr int kStep = 10;
constexpr int kTimerPeriodMs = 1000;
} // namespace

// A frameless tool window: a pop-up would grab the pointer from its owner.
CPleaseWaitDialog::CPleaseWaitDialog(QWidget* pParent) : QDialog(pParent, Qt::Tool | Qt::FramelessWindowHint)
{
    setFixedSize(408, 86);
    UseDialogFont(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_staticText = new QLabel(QString::fromLatin1(kDefaultText), this);
    m_staticText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_staticText->setGeometry(10, 29, 387, 14);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setGeometry(10, 58, 387, 15);

    new CEnterEscFilter(this);
    OnInitDialog();
}

bool CPleaseWaitDialog::OnInitDialog()
{
    m_nTimerId = startTimer(kTimerPeriodMs);
    return true;
}

void CPleaseWaitDialog::SetWaitText(const QString& strText)
{
    m_staticText->setText(strText.isEmpty() ? QString::fromLatin1(kDefaultText) : strText);
}

void CPleaseWaitDialog::OnTimer(int /*nIDEvent*/)
{
    int nPos = m_progress->value() + kStep;
    if (nPos > m_progress->maximum())
        nPos = m_progress->minimum();
    m_progress->setValue(nPos);
}

void CPleaseWaitDialog::timerEvent(QTimerEvent* pEvent)
{
    OnTimer(pEvent->timerId());
    QDialog::timerEvent(pEvent);
}

void CPleaseWaitDialog::changeEvent(QEvent* pEvent)
{
    // The owner disables itself while its worker runs; this box is what the
    // user looks at meanwhile, so it stays drawn as enabled.
    if (pEvent->type() == QEvent::EnabledChange && !isEnabled())
        setEnabled(true);
    QDialog::changeEvent(pEvent);
}

void CPleaseWaitDialog::showEvent(QShowEvent* pEvent)
{
    // Centred in the work area of the owner's screen.
    QScreen* pScreen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (pScreen)
    {
        const QRect rectWork = pScreen->availableGeometry();
        move(rectWork.center() - rect().center());
    }
    QDialog::showEvent(pEvent);
}
