#include "Fenwarp.h"

#include "HandOffFile.h"
#include "HelperPrograms.h"
#include "Logs.h"
#include "MainWindow.h"
#include "ProgramStyle.h"

#include <QApplication>

bool CFenwarpApp::InitInstance()
{
    WriteInfoLogs("CFenwarpApp::InitInstance", __LINE__, __FILE__, QStringLiteral("StartingApp"),
                  QStringLiteral("MigratIonLog"));
    RemoveLeftoverHelperRequest();
    RemoveLeftoverHandOffFiles();
    QApplication::setStyle(new CProgramStyle);
    UpdateSoftwareName();

    // The main window is the only top-level window; the program ends with it.
    CMainWindow dlgMain;
    dlgMain.exec();
    return true;
}
