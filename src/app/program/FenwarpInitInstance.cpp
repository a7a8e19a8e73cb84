#include "Fenwarp.h"

#include "DlgPstTo365Migration.h"
#include "HelperPrograms.h"
#include "Logs.h"
#include "VisualManager2013WithCaptionIcon.h"

#include <QApplication>

bool CFenwarpApp::InitInstance()
{
    WriteInfoLogs("CFenwarpApp::InitInstance", __LINE__, __FILE__, QStringLiteral("StartingApp"),
                  QStringLiteral("MigratIonLog"));
    RemoveLeftoverHelperRequest();
    QApplication::setStyle(new CVisualManager2013WithCaptionIcon);
    UpdateSoftwareName();

    // The main window is the only top-level window; the program ends with it.
    CDlgPstTo365Migration dlgMain;
    dlgMain.exec();
    return true;
}
