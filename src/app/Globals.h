#pragma once
// State shared by the dialogs, the worker threads and the migration engine.
#include "MfcTypes.h"

#include <QMap>
#include <atomic>

class CFenwarpApp;
class CImapClient;
class CIMAPChilkatAccountInfo;

// Connection options of one IMAP source account.
struct ST_IMAP_INFO
{
    int nPortNumber;
    bool bUseSSL;
    CString strProxyServer;
    int nPortNUmberProxy;
};

// MailboxType codes: which part of a mailbox one side of a mapping addresses.
enum MailboxType
{
    MailboxTypePrimary = 0,
    MailboxTypeArchive = 1,
    MailboxTypePublicFolder = 2,
};

extern CFenwarpApp theApp;
extern std::atomic<bool> gbStop;
extern bool gbSaveToDefaultFolder;
extern int gTimeout; // milliseconds; 0 = the library's default
extern bool gIfGroup;
extern CImapClient* gpImapChelkat;
extern CIMAPChilkatAccountInfo* gpIMAPChilkatAccountInfo;
extern bool gbConnected;
extern CList<CString> gListURI;
extern CList<CString> gListDisplayName;
extern QMap<CString, CString> gstrListGroupMapping;
extern CString strErrorFinal;
