/*
 * Sends every box to one prompter held behind a mutex, and keeps the application name that
 * AfxMessageBox uses as its caption. Ask copies the prompter out under the lock and calls it
 * outside the lock, so a prompter may show a box of its own or replace the prompter. With no
 * prompter set, each call returns a default answer taken from the type or the buttons.
 */
#include "MessageBox.h"

#include <QMutex>

namespace {
QMutex gPrompterMutex;
MessageBoxPrompter gPrompter;
QString gstrAppName = QStringLiteral("fenwarp");

// The low four bits hold the button set: MB_YESNO (4) and MB_YESNOCANCEL (3) answer IDYES, and any
// other set answers IDOK. For example, MB_ICONQUESTION | MB_YESNO (0x24) masks to 4 and gives
// IDYES.
int DefaultAnswer(unsigned nType)
{
    return (nType & 0xF) == MB_YESNO || (nType & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
}
} // namespace

MessageBoxPrompter SetMessageBoxPrompter(MessageBoxPrompter prompter)
{
    QMutexLocker lock(&gPrompterMutex);
    std::swap(gPrompter, prompter);
    return prompter;
}

void SetAfxAppName(const QString& strName)
{
    QMutexLocker lock(&gPrompterMutex);
    gstrAppName = strName;
}

QString GetAfxAppName()
{
    QMutexLocker lock(&gPrompterMutex);
    return gstrAppName;
}

namespace {
// Hands the box to the installed prompter, or gives the default answer.
int Ask(const ST_MESSAGE_BOX& box, int nDefaultAnswer)
{
    MessageBoxPrompter prompter;
    {
        QMutexLocker lock(&gPrompterMutex);
        prompter = gPrompter;
    }
    return prompter ? prompter(box) : nDefaultAnswer;
}
} // namespace

int MessageBoxWithCaption(const QString& strText, const QString& strCaption, unsigned nType)
{
    return Ask(ST_MESSAGE_BOX{strText, strCaption, nType, {}}, DefaultAnswer(nType));
}

int MessageBoxWithButtons(const QString& strText, const QString& strCaption, unsigned nIcon,
                          const QList<ST_MESSAGE_BOX_BUTTON>& listButtons)
{
    return Ask(ST_MESSAGE_BOX{strText, strCaption, nIcon, listButtons},
               listButtons.isEmpty() ? int(IDOK) : listButtons.last().nResult);
}

int AfxMessageBox(const QString& strText, unsigned nType, CMessageBoxWithdrawal* pWithdrawal)
{
    return Ask(ST_MESSAGE_BOX{strText, GetAfxAppName(), nType, {}, pWithdrawal}, DefaultAnswer(nType));
}
