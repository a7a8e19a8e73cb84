/*
 * Definitions of the shared globals declared in Globals.h, each starting false, zero, null or
 * empty until the program sets it.
 */
#include "Globals.h"

std::atomic<bool> gbStop{false};
bool gbSaveToDefaultFolder = false;
int gTimeout = 0;
bool gIfGroup = false;
CImapClient* gpImapChelkat = nullptr;
CIMAPChilkatAccountInfo* gpIMAPChilkatAccountInfo = nullptr;
bool gbConnected = false;
CList<CString> gListURI;
CList<CString> gListDisplayName;
QMap<CString, CString> gstrListGroupMapping;
CString strErrorFinal;
