#pragma once
// What the account, mapping and option dialogs share: how a dialog is run
// modally (replaceable, so that tests can drive nested dialogs), their
// looks, and the web addresses and programs they open (settings).
#include <QColor>
#include <QList>
#include <QString>
#include <functional>

class QDialog;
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
