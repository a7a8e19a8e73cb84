/*
 * Turns message-box requests into Qt dialogs, mapping the numeric button and icon codes to Qt and
 * Qt's answers back to the ID codes.
 */
#include "WidgetPrompter.h"

#include "ThreadCall.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QMessageBox>
#include <QUrl>

namespace {
// Only the low four bits select the buttons, so an icon code in the same value does not change the
// choice; any unlisted value gives a single Ok button.
QMessageBox::StandardButtons ButtonsOf(unsigned nType)
{
    switch (nType & 0xF) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(unsigned nType)
{
    // Bits 4 to 7 pick the icon, apart from the button bits that ButtonsOf reads; a value with no
    // icon bits gives NoIcon.
    switch (nType & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Any button other than Yes, No or Cancel, including Ok, is reported as IDOK.
int AnswerOf(int nButton)
{
    switch (nButton) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return IDOK;
    }
}
} // namespace

int ShowWidgetMessageBox(const ST_MESSAGE_BOX& box)
{
    // Stays IDCANCEL unless the lambda below sets an answer.
    int nAnswer = IDCANCEL;
    SendToThread(qApp, [&] {
        // With custom buttons the standard button bits of nType are ignored and the answer is the
        // nResult of the chosen button.
        if (!box.listButtons.isEmpty()) {
            QMessageBox messageBox(IconOf(box.nType), box.strCaption, box.strText, QMessageBox::NoButton,
                                   QApplication::activeWindow());
            // Texts carry what servers and folders are called and say: never markup.
            messageBox.setTextFormat(Qt::PlainText);
            QList<QAbstractButton*> listAdded;
            for (const ST_MESSAGE_BOX_BUTTON& button : box.listButtons)
                listAdded.append(messageBox.addButton(button.strText, QMessageBox::AcceptRole));
            messageBox.exec();
            const int nChosen = listAdded.indexOf(messageBox.clickedButton());
            // A box closed without clicking any added button gives index -1, which falls back to
            // the last button; with three buttons that is the nResult of the third.
            nAnswer = box.listButtons.value(nChosen < 0 ? box.listButtons.size() - 1 : nChosen).nResult;
            return;
        }
        QMessageBox messageBox(IconOf(box.nType), box.strCaption, box.strText, ButtonsOf(box.nType),
                               QApplication::activeWindow());
        messageBox.setTextFormat(Qt::PlainText);
        // When the request is withdrawn the box closes as if Cancel were pressed, so the caller
        // gets IDCANCEL.
        if (box.pWithdrawal != nullptr)
            QObject::connect(box.pWithdrawal, &CMessageBoxWithdrawal::Withdrawn, &messageBox,
                             [&messageBox] { messageBox.done(QMessageBox::Cancel); });
        nAnswer = AnswerOf(messageBox.exec());
    });
    return nAnswer;
}

bool OpenWithDesktop(const QString& strTarget)
{
    return QDesktopServices::openUrl(QUrl::fromUserInput(strTarget));
}
