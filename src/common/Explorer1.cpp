#include "Explorer1.h"

#include "AppPaths.h"
#include "ShellOpen.h"

#include <QUrl>

CExplorer1::CExplorer1(QWidget* pParent)
    : QTextBrowser(pParent)
{
    // Local links stay in the page; web pages and mail links go to the desktop.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.isLocalFile() || url.isRelative())
            setSource(url);
        else
            ShellOpen(url.toString());
    });
}

void CExplorer1::Navigate2(const QString& strUrl)
{
    clearHistory();
    setSource(QUrl::fromLocalFile(strUrl));
}

void CExplorer1::ShowInformationPage(const QString& strPageName)
{
    Navigate2(GetExecutableFolder() + strPageName);
}
