#pragma once
// The connection object: one account session, either an IMAP source of a run
// or an Office 365 / Exchange destination. Every mail-service operation of the
// program is a member of CMailboxConnection; code holds one through a
// CMailboxConnectionHolder on its own stack.
//
// The members are implemented beside the subsystem that owns them:
//   src/o365    lifecycle, history file, destination login, app-only token,
//               group mailboxes, credential check, re-login, directory
//   src/imap    IMAP credential check, source open, folder-tree listing,
//               destination folder path resolution (linked into fw_imap)
//   src/engine  per-folder migration, destination folder, upload,
//               duplicate database (linked into fw_engine)
#include "ExchangeMailboxInfo.h"
#include "ExchangeService.h"
#include "IEWSClient.h"
#include "ImapNamespaces.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

struct sqlite3;
class QFile;
class CImapClient;
class CMailboxConnectionHolder;
class CDirectoryRequestBudget;
class CGraphClient;
class CDestinationFolderCache;

class ExchangeFolderInfo;
class MailMessage;

// What the folder-tree listing needs of its progress window: the second
// message line ("mailbox-folder"). Called from the listing worker thread; the
// window carries the change over to its own thread.
class CFolderListingProgress
{
public:
    virtual ~CFolderListingProgress() = default;
    virtual void SetSecondLine(const QString& strText) = 0;
    // Raised when the user cancels the listing; it ends the listing
    // connection's waits. nullptr when the window offers no cancel.
    virtual const std::atomic<bool>* GetCancelFlag() const { return nullptr; }
};

// What the migration engine needs of the run list: one cell's text
// ("Processing...%d "). Called from the run worker; the list carries the change
// over to its own thread and returns when it is done.
class CRunListProgress
{
public:
    virtual ~CRunListProgress() = default;
    virtual void SetItemText(int nItem, int nSubItem, const QString& strText) = 0;
};

// How a folder migration ended. Finished: every message of the folder was
// reached and stored (or skipped by the filters). Stopped: Stop was pressed
// before the folder was finished. Failed: the folder did not migrate whole;
// strError says why.
enum class MigrateOutcome
{
    Finished,
    Stopped,
    Failed,
};

// The part of the destination mailbox a folder pair is migrated into. Each
// kind has databases of its own: keys recorded while filling the archive say
// nothing about what the primary mailbox holds.
enum class DuplicateDbKind
{
    PrimaryMailbox, // the names databases have always had
    Archive,        // the same name followed by "-archive"
    PublicFolders,  // the same name followed by "-publicfolders"
};

// What one folder-tree listing has met: the keys of the folders listed, of
// the rows added and of the \Trash rows; how many folders the server named
// (against the cap); the namespaces whose folders are listed; and Stop.
struct CProcessedFolderSet
{
    QSet<QString> setKeys;
    int nFoldersSeen = 0;
    int nMaxFolders = 0;
    CImapNamespaces namespaces; // empty: every folder is listed
    const std::atomic<bool>* pStop = nullptr;
    QString strEnded; // why the listing ended early (cap, Stop); "" while it goes on
};

// Monotonic milliseconds; the re-login test measures elapsed time with it.
using MonotonicClock = std::function<qint64()>;

// The process-wide IMAP session belongs to the IMAP side, which registers how
// a connection object drops it: bFirstTime true when an object is created,
// false when one is torn down (the IMAP side's UninitializeImap). Nothing is
// called while no session code is linked in (and no session can exist then).
using PFN_UNINITIALIZE_IMAP = void (*)(bool bFirstTime);
void SetImapSessionReset(PFN_UNINITIALIZE_IMAP pfnUninitializeImap);

class CMailboxConnection
{
public:
    CMailboxConnection();
    ~CMailboxConnection();
    CMailboxConnection(const CMailboxConnection&) = delete;
    CMailboxConnection& operator=(const CMailboxConnection&) = delete;

    // ---- lifecycle and history file (src/o365) ----
    bool InitializeClass();
    void UninitializeClass();
    // Appends strMessage + CR LF as UTF-16LE to the run's open history file.
    void WriteDebug(QString strMessage, QFile* pfp);
    void CloseSqlLiteDb();

    // Same rules as the free functions of the same names.
    QString GetMD5Hash(QString strInput);
    QString NewGuid();
    int ValidateEMail(QString Address);

    // ---- destination login and impersonation (src/o365) ----
    bool Open365Account(QString strDestinationMailBox, QString strLoginId, QString strLoginPassword,
                        QString& strError, QString strServer, bool bGetMailbox);

    // ---- app-only token and group mailboxes (src/o365) ----
    QString GetTokenClientIdSecret(QString strclient_id, QString strsecret, QString strTenant,
                                   QString& strError);
    std::unique_ptr<IEWSClient> LoginViaClientIdSecret(QString strclient_id, QString strsecret,
                                                       QString strTenant, QString mailboxUri,
                                                       QString& strError);
    std::unique_ptr<IEWSClient> GetEWSClientForGroup(QString strGroupId, QString strAccessToken,
                                                     QString strSmtp);

    // ---- credential check and periodic re-login (src/o365) ----
    bool Check365Credentials(QString strLoginId, QString strLoginPassword, QString& strError,
                             QString strServer, QString strDestinationMailBox, bool bBasicAuth);
    bool Check365CredentialsModernAuth(QString strLoginId, QString strLoginPassword, QString& strError,
                                       QString strServer, QString strDestinationMailBox);
    bool GetIf45MinOver();
    void RefreshAccessToken();
    // Lets both destination clients wait out throttling until Stop, and
    // renew their login once when the server refuses it during a run.
    void InstallRetryHooks();
    // A new app-only token for both clients (a basic login is sent again as
    // it is); false with the reason.
    bool RenewLogin(QString& strError);
    // Tests replace the clock; the default is the system's monotonic clock.
    void SetMonotonicClock(MonotonicClock fnClock);

    // ---- tenant directory (src/o365) ----
    bool GetAllOffice365Users(QString strUserName, QString strPassword, QString& strErrorMessage,
                              QList<QString>& strListMailbox, QString strServer, QString strMailboxId,
                              bool bGroup);
    // pstrCutShort, when given, gets why the listing of users or groups
    // ended before its last page, or why a listed user's mailbox could not
    // be checked ("" when it read and checked them all).
    void GetAllGroupsAndMembers(QString strclient_id, QString strsecret, QString strTenant,
                                QList<QString>& strGroupEmailId, QList<QString>& strGroupMember,
                                bool bFetchMembers, bool bUsers, QString strGroupToFind,
                                QString* pstrCutShort = nullptr);
    void GetGroupMemberList(QString strGroupid, QString strToken, QList<QString>& rstrListGroupMembers);
    // Keeps the users that have a mailbox, and those whose check failed; the
    // checks count against the listing's requests, and strCutShort gets the
    // first reason a user stayed unchecked unless it holds one already.
    void FilterNonMailboxUsers(CGraphClient& rhttp, QList<QString>& rlistMailboxUsers,
                               CDirectoryRequestBudget& budget, QString& strCutShort);
    // strSecret reaches PowerShell on its standard input (never the script
    // file); the directory scripts read it there. A PowerShell that did not
    // end by itself (stopped at the helper time limit, or ended by a signal)
    // adds nothing: its result file may be cut short. The reason goes into
    // *pstrEndError.
    void ExecuteScript(QString strScript, QList<QString>& strListMailboxes, QString strSecret = QString(),
                       QString* pstrEndError = nullptr);
    // baStdIn goes to the program's standard input when it is waited for;
    // the wait is limited as for the helper programs. When a waited-for
    // program is stopped at that limit or ended by a signal, the reason goes
    // into *pstrEndError.
    void RunExternalProgram(QString strPath, QString strParams, bool bWait, bool bintrective,
                            const QByteArray& baStdIn = QByteArray(), QString* pstrEndError = nullptr);
    bool GetGroups(QString strUserName, QString strPassword, QString strServer,
                   QList<QString>& strListMailbox, QString& strErrorMessage);

    // ---- IMAP source (src/imap, fw_imap) ----
    // pStop, when given, ends the check's waits for the server once raised.
    bool CheckImapCredentials(QString strServerName, QString strLoginName, QString strLoginPassword,
                              int nPortNumber, bool bUseSSL, QString strProxyServer, int nPortNumberProxy,
                              QString& strError, const std::atomic<bool>* pStop = nullptr);
    bool OpenImapAccount(QString strLoginId, QString strPassword, QString strServer, int nPortNumber,
                         int bUseSSL, QString strProxyServer, int nPortNumberProxy, QString& strError);
    // Before a folder of a run: each of the two IMAP connections of an open
    // source (this object's client and the process-wide session) that the
    // server has dropped meanwhile, say for inactivity, is opened again,
    // once. A connection that has just answered (bSourceAnswered,
    // bSessionAnswered) is not asked again. False with the reason when the
    // source was never opened or a dropped connection cannot be opened again.
    bool ReopenImapSourceIfDropped(bool bSourceAnswered, bool bSessionAnswered, QString& strError);
    bool ListSourceFolders(QString strDestinationMailBox, QString strLoginId, QString strPassword,
                           QList<QString>* pstrListSourceMailbox, QList<QString>* pstrListFolderPath,
                           QList<QString>* pstrListFolderName, QList<int>* pnCountItem, QString& strError,
                           CFolderListingProgress* pProgressDlg, QString strServer, bool gSourceArchiveFolder,
                           bool gPublicFolderSource, int nPortNumber, bool bUseSSL, QString strProxyServer,
                           int nPortNumberProxy, QList<bool>* pbListTrash = nullptr);
    // pbListTrash, when given, gets one entry per row of the path list: true
    // for a row this listing added whose folder the server marks \Trash.
    void ListSourceSubFolders(QString strDestinationMailBox, CImapClient* client, QString strParent,
                              CFolderListingProgress* pProgressDlg, QList<QString>* pstrListSourceMailbox,
                              QList<QString>* pstrListFolderPath, QList<QString>* pstrListFolderName,
                              QList<int>* pnCountItem, CProcessedFolderSet& strListProcessedItem,
                              QString& strError);

    // ---- destination folder paths (src/imap, fw_imap) ----
    QString GetUri(QString& strFolderName);
    bool ResolveAndReturn(QString strUri, QString strLowerName, QString& strFolderName);
    QString GetFolderNameFromUri(QString str);
    void GetSeparatedFolderList(QString strFolderName, QList<QString>& strListFolderName);

    // ---- migration engine (src/engine, fw_engine) ----
    MigrateOutcome MigrateFolder(QString strFolderName, QString strFolderID, bool bDateTimeFilterApplied,
                                 QDateTime m_dtstart, QDateTime m_dtEnd, QString& strError,
                                 CRunListProgress* pListCtrl, int nIndexInfoItem, int nIndexInfoCol, QFile* pfp,
                                 QString strIp, QString strExtraFolder,
                                 CMailboxConnectionHolder* pDestinationHolder,
                                 bool gbArchive, bool bPublicFolder, bool bRemoveDuplicate);
    MigrateOutcome MigrateImapFolder(QString strFolderName, QString strFolderID, bool bDateTimeFilterApplied,
                                     QDateTime m_dtstart, QDateTime m_dtEnd, QString& strError,
                                     CRunListProgress* pListCtrl, int nIndexInfoItem, int nIndexInfoCol, QFile* pfp,
                                     QString strIp, QString strExtraFolder,
                                     CMailboxConnectionHolder* pDestinationHolder,
                                     bool gbArchive, bool bPublicFolder, bool bRemoveDuplicate);
    MigrateOutcome MigrateImapFolderMessages(
        QString strFolderName, QString strFolderID, bool bDateTimeFilterApplied, QDateTime m_dtstart,
        QDateTime m_dtEnd, QString& strError, CRunListProgress* pListCtrl, int nIndexInfoItem,
        int nIndexInfoCol, QFile* pfp, QString strIp, QString strExtraFolder,
        CMailboxConnectionHolder* pDestinationHolder, bool gbArchive,
        bool bPublicFolder, bool bRemoveDuplicate);
    // Uploads one message into the destination folder, its item carrying
    // strMarker; false with the reason when the move into the folder failed.
    bool ProcessMessage(MailMessage& mail, const ExchangeFolderInfo& subfolderInfo,
                        CMailboxConnectionHolder* pDestinationHolder, bool bRead,
                        const QString& strMarker, QString& strError);
    // Opens the folder's duplicate database; false with the reason when it
    // cannot be opened or prepared.
    bool PrepareSqlLiteDb(QString strFolderID, QString subfolderInfo, bool ignoreDestination,
                          QString& strError, DuplicateDbKind kind = DuplicateDbKind::PrimaryMailbox);
    // Look-up and recording are separate, so that a key is recorded only once
    // its message is stored at the destination.
    bool GetIfDuplicateInSqlLite(QString strInternetMessageId, bool& bDuplicate, QString& strError);
    bool AddToSqlLite(QString strInternetMessageId, QString& strError);

    // ---- fields ----
    sqlite3* m_objSQLite = nullptr;
    bool m_bImpersonation = false;
    NetworkCredential m_credentials;
    std::unique_ptr<IEWSClient> m_client;
    std::unique_ptr<ExchangeService> m_clientNormalEWS;
    std::unique_ptr<ExchangeMailboxInfo> m_mailboxInfo;
    // The destination folders the engine has listed or created under this
    // login (src/engine); dropped with the login.
    std::shared_ptr<CDestinationFolderCache> m_pDestinationFolders;
    // Created and released by the IMAP side; shared_ptr so that its deleter
    // travels with it.
    std::shared_ptr<CImapClient> m_clientIMAP;
    QString m_strDestinationMailBox;
    QString m_strLoginIdMFA;
    QString m_strDestinationMailBoxMFA;
    QString m_strLoginPasswordMFA;
    QString m_strServerMFA;
    QDateTime m_dtLastAction;

private:
    // Monotonic time of m_dtLastAction, in the clock's milliseconds.
    qint64 m_nLastActionMs = 0;
    MonotonicClock m_fnClock;

    void ResetDestinationLogin();
    void MarkLastAction();
};

// Owns one connection object for the scope of the code that declares it.
class CMailboxConnectionHolder
{
public:
    CMailboxConnectionHolder();
    ~CMailboxConnectionHolder();
    CMailboxConnectionHolder(const CMailboxConnectionHolder&) = delete;
    CMailboxConnectionHolder& operator=(const CMailboxConnectionHolder&) = delete;

    CMailboxConnection* operator->() const { return m_pObj.get(); }
    CMailboxConnection* Get() const { return m_pObj.get(); }

private:
    std::unique_ptr<CMailboxConnection> m_pObj;
};
