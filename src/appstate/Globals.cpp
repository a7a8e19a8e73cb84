/*
 * Defines the shared flags, lists and pointers declared in Globals.h, each starting false, zero,
 * null or empty.
 */
#include "Globals.h"

std::atomic<bool> gbStop{false};
bool gbSaveToDefaultFolder = false;
int gTimeout = 0;
bool gIfGroup = false;
CImapClient* gpImapSessionClient = nullptr;
CImapSessionAccount* gpImapSessionAccount = nullptr;
bool gbConnected = false;
QList<QString> gListURI;
QList<QString> gListDisplayName;
QMap<QString, QString> gstrListGroupMapping;
QString strErrorFinal;
