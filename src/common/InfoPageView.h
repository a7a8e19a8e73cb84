#pragma once
// Shows one of the local HTML information pages installed beside the
// executable, next to a dialog's input fields.
#include <QTextBrowser>

class CInfoPageView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit CInfoPageView(QWidget* pParent = nullptr);

    // Opens a local file (path) without adding it to the history.
    void ShowLocalPage(const QString& strUrl);
    // Opens strPageName from the executable's folder.
    void ShowInformationPage(const QString& strPageName);
};
