#pragma once
// Message boxes and shell open for the running program: boxes are shown on
// the user-interface thread whichever thread asks.
#include "MessageBox.h"

int ShowWidgetMessageBox(const ST_MESSAGE_BOX& box);
bool OpenWithDesktop(const QString& strTarget);
