#pragma once
// State shared by the dialogs, the worker threads and the migration engine.

#include <QList>
#include <QMap>
#include <QString>
#include <atomic>

class CFenwarpApp;
class CImapClient;
class CImapSessionAccount;

// Connection options of one IMAP source account.
struct ST_IMAP_INFO
{
    int nPortNumber;
    bool bUseSSL;
    QString strProxyServer;
    int nPortNumberProxy;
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
extern CImapClient* gpImapSessionClient;
extern CImapSessionAccount* gpImapSessionAccount;
extern bool gbConnected;
extern QList<QString> gListURI;
extern QList<QString> gListDisplayName;
extern QMap<QString, QString> gstrListGroupMapping;
extern QString strErrorFinal;
