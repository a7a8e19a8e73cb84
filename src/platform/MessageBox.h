#pragma once
// The program's message boxes go through one replaceable prompter, so that
// tests can read and answer them.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

enum
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// A button of its own: text and the answer it gives.
struct ST_MESSAGE_BOX_BUTTON
{
    QString strText;
    int nResult = IDOK;
};

// Lets the program close a box it has shown once events have overtaken it
// (a question about a run that has ended). A box shown with it closes when
// Withdraw() is called, answering IDCANCEL; the call may come from any thread.
class CMessageBoxWithdrawal : public QObject
{
    Q_OBJECT
public:
    void Withdraw() { emit Withdrawn(); }

signals:
    void Withdrawn();
};

struct ST_MESSAGE_BOX
{
    QString strText;
    QString strCaption;
    unsigned nType = MB_OK;
    // When not empty, these buttons (in this order) replace those of nType;
    // the answer is the chosen button's nResult.
    QList<ST_MESSAGE_BOX_BUTTON> listButtons;
    // When set, the prompter closes the box on its Withdrawn signal.
    CMessageBoxWithdrawal* pWithdrawal = nullptr;
};

// Answers one box with an ID... code. The default shows nothing and answers
// IDOK/IDYES; the program installs a widget prompter at start-up.
using MessageBoxPrompter = std::function<int(const ST_MESSAGE_BOX& box)>;
MessageBoxPrompter SetMessageBoxPrompter(MessageBoxPrompter prompter);

// Caption of boxes shown without one: the application name.
void SetAfxAppName(const QString& strName);
QString GetAfxAppName();

int AfxMessageBox(const QString& strText, unsigned nType = MB_OK, CMessageBoxWithdrawal* pWithdrawal = nullptr);
int MessageBoxWithCaption(const QString& strText, const QString& strCaption, unsigned nType = MB_OK);
// A box with buttons of its own; nIcon is one of the MB_ICON... values. Without
// a prompter the answer is the last button's.
int MessageBoxWithButtons(const QString& strText, const QString& strCaption, unsigned nIcon,
                          const QList<ST_MESSAGE_BOX_BUTTON>& listButtons);
