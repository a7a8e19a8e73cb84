#pragma once
// The about box: the application name and version, its icon and logo, and
// the links to the web site, sales and support.
#include <QDialog>

class QLabel;
class QPushButton;

class CDlgAbout365 : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgAbout365(QWidget* pParent = nullptr);

    void OnBnClickedButton1(); // company web site
    void OnBnClickedButton2(); // mail to sales
    void OnBnClickedButton3(); // mail to support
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
