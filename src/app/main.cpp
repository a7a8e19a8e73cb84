/*
 * Starts the program: tunes the heap, installs the Qt message-box and shell-open hooks, applies
 * TLS settings, then runs the application's start routine.
 */
#include "AppSettings.h"
#include "Fenwarp.h"
#include "HeapTuning.h"
#include "ShellOpen.h"
#include "WidgetPrompter.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    TuneHeapForMessageBuffers();
    QApplication app(argc, argv);
    SetMessageBoxPrompter(ShowWidgetMessageBox);
    SetShellOpener(OpenWithDesktop);
    QString strError;
    // A TLS settings failure is only reported; start-up still goes on.
    if (!ApplyTlsSettings(strError))
        AfxMessageBox(strError, MB_ICONERROR);
    theApp.InitInstance();
    return 0;
}
