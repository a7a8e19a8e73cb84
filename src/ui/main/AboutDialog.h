#pragma once
// The about box: the application name and version, its icon and logo, and
// the links to the web site, sales and support.
#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* pParent = nullptr);

    void OnCompanyWebSite(); // company web site
    void OnMailSales(); // mail to sales
    void OnMailSupport(); // mail to support
    void OnBnClickedOk();

    QLabel* m_picLogo = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_staticName = nullptr;
    QLabel* m_staticNotice = nullptr;
    QPushButton* m_btnWebSite = nullptr;
    QPushButton* m_btnSales = nullptr;
    QPushButton* m_btnSupport = nullptr;
    QPushButton* m_btnOk = nullptr;

private:
    bool OnInitDialog();
};
