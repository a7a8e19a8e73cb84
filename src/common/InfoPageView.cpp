#include "InfoPageView.h"

#include "AppPaths.h"
#include "ShellOpen.h"

#include <QUrl>

CInfoPageView::CInfoPageView(QWidget* pParent)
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

void CInfoPageView::ShowLocalPage(const QString& strUrl)
{
    clearHistory();
    setSource(QUrl::fromLocalFile(strUrl));
}

void CInfoPageView::ShowInformationPage(const QString& strPageName)
{
    ShowLocalPage(GetExecutableFolder() + strPageName);
}
