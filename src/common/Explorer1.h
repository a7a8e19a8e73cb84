#pragma once
// Shows one of the local HTML information pages installed beside the
// executable, next to a dialog's input fields.
#include <QTextBrowser>

class CExplorer1 : public QTextBrowser
{
    Q_OBJECT
public:
    explicit CExplorer1(QWidget* pParent = nullptr);

    // Opens a local file (path) without adding it to the history.
    void Navigate2(const QString& strUrl);
    // Opens strPageName from the executable's folder.
    void ShowInformationPage(const QString& strPageName);
};
