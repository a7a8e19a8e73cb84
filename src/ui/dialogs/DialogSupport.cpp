/*
 * Helpers shared by the dialogs. RunModal goes through one process-wide runner installed by
 * SetModalRunner, and falls back to QDialog::exec when none is set. The look helpers only change
 * the palette, font or text format of the widget passed in.
 */
#include "DialogSupport.h"

#include "AppSettings.h"
#include "ServiceSettings.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QWidget>

namespace
{
// A function-local static created on first use; it stays empty until SetModalRunner installs a
// runner.
ModalRunner& Runner()
{
    static ModalRunner runner;
    return runner;
}
}

ModalRunner SetModalRunner(ModalRunner runner)
{
    // After the swap the caller's runner is installed and the old one is handed back, so a test
    // can restore it; an empty function brings back exec.
    std::swap(Runner(), runner);
    return runner;
}

int RunModal(QDialog& dlg)
{
    if (Runner())
        return Runner()(dlg);
    return dlg.exec();
}

void SetBackgroundColour(QWidget* pWidget, const QColor& clr)
{
    QPalette palette = pWidget->palette();
    palette.setColor(QPalette::Window, clr);
    pWidget->setPalette(palette);
    // Without auto-fill the widget does not paint its Window colour, so the palette change alone
    // would not show.
    pWidget->setAutoFillBackground(true);
}

void UseDialogFont(QWidget* pWindow)
{
    QFont fontDialog = pWindow->font();
    fontDialog.setPointSize(8);
    pWindow->setFont(fontDialog);
}

void SetTextColour(QWidget* pWidget, const QColor& clr)
{
    QPalette palette = pWidget->palette();
    palette.setColor(QPalette::WindowText, clr);
    // ButtonText is set too, so buttons and check boxes take the colour as well as labels.
    palette.setColor(QPalette::ButtonText, clr);
    pWidget->setPalette(palette);
}

void ShowAsPlainText(QLabel* pLabel)
{
    pLabel->setTextFormat(Qt::PlainText);
}

QString PlainTextToolTip(const QString& strText)
{
    if (strText.isEmpty())
        return QString();
    // Rich text of its own, with every character escaped; its lines wrap
    // where they are too long for the tooltip.
    QString strLines = strText;
    // Each CRLF becomes one LF before lone CRs are converted, so "a\r\nb" gives two lines rather
    // than three.
    strLines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + strLines.toHtmlEscaped() + QStringLiteral("</p>");
}

void SetTabChain(const QList<QWidget*>& listWidgets)
{
    // Each widget is chained to the next; fewer than two widgets change nothing.
    for (qsizetype i = 1; i < listWidgets.size(); ++i)
        QWidget::setTabOrder(listWidgets[i - 1], listWidgets[i]);
}

int LeadingInt(const QString& str)
{
    int i = 0;
    while (i < str.size() && (str[i] == ' ' || str[i] == '\t'))
        ++i;
    bool bNegative = false;
    if (i < str.size() && (str[i] == '-' || str[i] == '+'))
        bNegative = str[i++] == '-';
    qint64 nValue = 0;
    // Digits stop being read once the value passes the int maximum, and qint64 leaves room for
    // that last step: "  -99999999999" gives -2147483647 and "+7x" gives 7.
    while (i < str.size() && str[i] >= '0' && str[i] <= '9' && nValue <= 0x7FFFFFFF)
        nValue = nValue * 10 + (str[i++].unicode() - '0');
    nValue = qMin<qint64>(nValue, 0x7FFFFFFF);
    return static_cast<int>(bNegative ? -nValue : nValue);
}

QString GetModernAuthHelpPage()
{
    return CAppSettings::Value(QStringLiteral("ModernAuthHelpPage"),
                               QStringLiteral("https://www.example.com/help/app-registration"));
}

QString GetFullAccessHelpPage()
{
    return CAppSettings::Value(QStringLiteral("FullAccessHelpPage"),
                               QStringLiteral("https://www.example.com/help/full-mailbox-access"));
}

QString GetBasicAuthDeprecationPage()
{
    return CAppSettings::Value(QStringLiteral("BasicAuthDeprecationPage"),
                               QStringLiteral("https://www.example.com/help/basic-authentication"));
}

QString GetSupportMailAddress()
{
    return CAppSettings::Value(QStringLiteral("SupportMailAddress"), QStringLiteral("support@example.com"));
}

QString GetOffice365EwsHostHint()
{
    return GetEwsHost();
}

QString GetTextViewerPath()
{
    return CAppSettings::Value(QStringLiteral("TextViewerPath"), QStringLiteral("xdg-open"));
}
