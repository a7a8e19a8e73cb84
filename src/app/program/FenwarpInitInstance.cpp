#include "Fenwarp.h"

#include "Logs.h"
#include "VisualManager2013WithCaptionIcon.h"

#include <QApplication>
#include <QDialog>

bool CFenwarpApp::InitInstance()
{
    WriteInfoLogs("CFenwarpApp::InitInstance", __LINE__, __FILE__, QStringLiteral("StartingApp"),
                  QStringLiteral("MigratIonLog"));
    QApplication::setStyle(new CVisualManager2013WithCaptionIcon);
    UpdateSoftwareName();

    // Stands in for the main window until it is built.
    QDialog dlgMain;
    dlgMain.setWindowTitle(GetSoftwareName());
    dlgMain.resize(1024, 640);
    dlgMain.exec();
    return true;
}
