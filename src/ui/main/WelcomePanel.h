#pragma once
// A welcome panel: stands in place of an empty list of the main window, with
// a picture, an invitation and the button of the matching command.
#include <QWidget>

class CButtonFullColour;
class CMainWindow;

enum WelcomeScreenType
{
    WelcomeScreenSource = 0,
    WelcomeScreenDestination = 1,
    WelcomeScreenMapping = 2,
};

class CWelcomePanel : public QWidget
{
    Q_OBJECT
public:
    CWelcomePanel();

    // Set before Create.
    int m_nScreenType = WelcomeScreenSource;
    CMainWindow* m_pMainDlg = nullptr;

    // Creates the panel as a hidden child of pParent.
    bool Create(QWidget* pParent);
    // Moves the panel and places its buttons for the new size, shown or not.
    void MoveWindow(const QRect& rect);

    void OnNextStep();
    void OnDownloadSampleCsv();

    CButtonFullColour* m_btnNextStep = nullptr;
    CButtonFullColour* m_btnSampleCsv = nullptr;

    // The text drawn on the panel (empty for the mapping panel).
    QString GetInvitationText() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    bool OnInitDialog();
    void OnSize(int cx, int cy);
    QPixmap GetPicture() const;
};
