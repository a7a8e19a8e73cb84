#include "MessageBox.h"

#include <QMutex>

namespace {
QMutex gMutex;
MessageBoxPrompter gPrompter;
QString gstrAppName = QStringLiteral("fenwarp");

int DefaultAnswer(unsigned nType)
{
    return (nType & 0xF) == MB_YESNO || (nType & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
}
} // namespace

MessageBoxPrompter SetMessageBoxPrompter(MessageBoxPrompter prompter)
{
    QMutexLocker lock(&gMutex);
    std::swap(gPrompter, prompter);
    return prompter;
}

void SetAfxAppName(const QString& strName)
{
    QMutexLocker lock(&gMutex);
    gstrAppName = strName;
}

QString GetAfxAppName()
{
    QMutexLocker lock(&gMutex);
    return gstrAppName;
}

int MessageBoxWithCaption(const QString& strText, const QString& strCaption, unsigned nType)
{
    MessageBoxPrompter prompter;
    {
        QMutexLocker lock(&gMutex);
        prompter = gPrompter;
    }
    const ST_MESSAGE_BOX box{strText, strCaption, nType};
    return prompter ? prompter(box) : DefaultAnswer(nType);
}

int MessageBoxWithButtons(const QString& strText, const QString& strCaption, unsigned nIcon,
                          const QList<ST_MESSAGE_BOX_BUTTON>& listButtons)
{
    MessageBoxPrompter prompter;
    {
        QMutexLocker lock(&gMutex);
        prompter = gPrompter;
    }
    const ST_MESSAGE_BOX box{strText, strCaption, nIcon, listButtons};
    if (prompter)
        return prompter(box);
    return listButtons.isEmpty() ? IDOK : listButtons.last().nResult;
}

int AfxMessageBox(const QString& strText, unsigned nType)
{
    return MessageBoxWithCaption(strText, GetAfxAppName(), nType);
}
