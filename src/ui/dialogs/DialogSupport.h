#pragma once
// What the account, mapping and option dialogs share: how a dialog is run
// modally (replaceable, so that tests can drive nested dialogs), their
// looks, and the web addresses and programs they open (settings).
#include <QColor>
#include <QList>
#include <QString>
#include <functional>

class QDialog;
class QLabel;
class QWidget;

// Runs dlg modally and returns its result (IDOK, IDCANCEL, ...).
using ModalRunner = std::function<int(QDialog& dlg)>;
// Installs a runner in place of QDialog::exec; returns the previous one.
ModalRunner SetModalRunner(ModalRunner runner);
int RunModal(QDialog& dlg);

void SetBackgroundColour(QWidget* pWidget, const QColor& clr);
// Gives a window the dialog font at the 8 point size its layout (in dialog
// units) is measured in; its children inherit it.
void UseDialogFont(QWidget* pWindow);
void SetTextColour(QWidget* pWidget, const QColor& clr);
// Text from outside the program (folder and mailbox names, error texts
// from servers and helper programs, notes) is shown as it stands, never
// taken for markup: a label that shows such text is made plain, and a
// tooltip that holds it is given in the escaped form below (a tooltip takes
// any text that looks like markup for rich text).
void ShowAsPlainText(QLabel* pLabel);
// The tooltip that shows strText as it stands, line ends and blanks
// included; "" for "" (no tooltip).
QString PlainTextToolTip(const QString& strText);
// Tab goes through the widgets in the order given.
void SetTabChain(const QList<QWidget*>& listWidgets);
// _wtoi: leading blanks, an optional sign, then digits; 0 when none.
int LeadingInt(const QString& str);

// Help page on creating an application registration for modern
// authentication ("ModernAuthHelpPage").
QString GetModernAuthHelpPage();
// Help page on granting full access to all mailboxes ("FullAccessHelpPage").
QString GetFullAccessHelpPage();
// Page on the end of basic authentication in Exchange Online
// ("BasicAuthDeprecationPage").
QString GetBasicAuthDeprecationPage();
// The support mail address ("SupportMailAddress").
QString GetSupportMailAddress();
// Host name shown as the hint of the Exchange server field (the EWS host).
QString GetOffice365EwsHostHint();
// Program that shows a text file ("TextViewerPath").
QString GetTextViewerPath();
