#pragma once
// A fake Exchange server: the EWS SOAP endpoint /ews/exchange.asmx on a
// CFakeHttpsServer, answering like Exchange (shapes of the published schema,
// typed folder elements, per-item ResponseClass, SOAP faults with HTTP 500).
//
// Held in memory: mailboxes with their folder trees and items, group
// mailboxes (opened through a member; direct impersonation is refused),
// logins and app tokens with or without the impersonation right, an archive
// per mailbox and one public-folder tree, each of which can be switched off.
// Failures on demand: SOAP faults and ResponseClass="Error" per operation;
// HTTP-level ones (401, 503, slow replies, a connection ended without an
// answer) through the server's InjectReply.
// Operations: GetFolder, FindFolder, CreateFolder, CreateItem, MoveItem,
// UpdateItem, DeleteItem (HardDelete), ResolveNames; others answer a fault. Further operations are
// added in HandleOperation.
#include "FakeHttpsServer.h"

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CEwsXmlElement;
class QXmlStreamWriter;

struct CFakeExchangeItem
{
    QString strId;
    QString strChangeKey;
    QString strFolderId;
    QByteArray mime;
    bool bIsRead = false;
    qint32 nMessageFlags = 0;
    QString strDeliveryTime; // PidTagMessageDeliveryTime as sent, "" when not set
    QMap<QString, QString> mapNamedProperties; // string properties by PropertyName
};

struct CFakeExchangeFolder
{
    QString strId;
    QString strChangeKey;
    QString strParentId;
    QString strDisplayName;
    QString strFolderClass;
    QString strElement = QStringLiteral("Folder"); // Folder, CalendarFolder, ContactsFolder, TasksFolder, SearchFolder
    QString strMailbox;                            // owner address, "" for public folders
};

class CFakeExchange
{
public:
    static constexpr const char* EwsPath = "/ews/exchange.asmx";

    explicit CFakeExchange(CFakeHttpsServer& server);
    CFakeExchange(const CFakeExchange&) = delete;
    CFakeExchange& operator=(const CFakeExchange&) = delete;

    // The URL the clients are given.
    QString EwsUrl() const;

    // A mailbox with the usual tree: root, msgfolderroot (display name
    // "Top of Information Store"), Inbox, Drafts, Sent Items, Deleted Items,
    // Outbox, Junk Email, Calendar, Contacts, Tasks, Notes, Journal, plus an
    // archive tree when bArchive.
    void AddMailbox(const QString& strAddress, bool bArchive = true);
    void AddGroupMailbox(const QString& strAddress, const QStringList& listMembers);
    void AddLogin(const QString& strUser, const QString& strPassword, bool bCanImpersonate);
    void AddAppToken(const QString& strToken, bool bCanImpersonate);
    void SetPublicFolders(bool bEnabled);
    void SetArchive(const QString& strMailbox, bool bEnabled);
    // FindFolder never returns more than this per page (the client's view may ask for less).
    void SetMaxPageSize(int nMaxPageSize);

    QString AddFolder(const QString& strParentId, const QString& strDisplayName,
                      const QString& strElement = QStringLiteral("Folder"),
                      const QString& strFolderClass = QStringLiteral("IPF.Note"));
    QString DistinguishedFolderId(const QString& strMailbox, const QString& strName) const;
    QString PublicFoldersRootId() const;
    std::optional<CFakeExchangeFolder> Folder(const QString& strId) const;
    QList<CFakeExchangeFolder> ChildFolders(const QString& strParentId) const;
    std::optional<CFakeExchangeItem> Item(const QString& strId) const;
    QList<CFakeExchangeItem> ItemsIn(const QString& strFolderId) const;
    int ItemCount() const;

    // The next nCount requests of that operation ("" = any) fail this way.
    void InjectFault(const QString& strOperation, const QString& strCode, const QString& strText, int nCount = 1);
    void InjectResponseError(const QString& strOperation, const QString& strCode, const QString& strText,
                             int nCount = 1);
    // The next nCount requests of that operation are throttled as Exchange
    // Online does it: HTTP 500 with an ErrorServerBusy fault whose detail
    // carries BackOffMilliseconds.
    void InjectServerBusy(const QString& strOperation, int nBackOffMs, int nCount = 1);
    // The next nCount requests of that operation are carried out, but the
    // client gets this reply instead of the answer (lost or mangled on the
    // way; CFakeHttpReply::NoAnswer ends the connection without one).
    void InjectLostReply(const QString& strOperation, const CFakeHttpReply& reply, int nCount = 1);
    // The answers to the next nCount requests of that operation are held
    // until the last of them has come in, so that runs sending them at about
    // the same time all act on what the server held before any of them went
    // on (two instances that both list a folder before either creates one).
    void HoldReplies(const QString& strOperation, int nCount);
    // The next nCount CreateItem requests get this reply instead of their
    // answer (a connection closed or reset, or an answer later than the
    // client waits), and their items are stored only once a search for their
    // marker has come back empty: a server still working on a request when
    // the client, having no answer, looked for its item.
    void InjectLateStore(const CFakeHttpReply& reply, int nCount = 1);
    // While set, every request is carried out but its answer held back, as
    // by a server that stopped answering; once cleared, the answers go out.
    void HoldAllReplies(bool bHold);
    // Requests seen, by operation name (GetFolder, CreateItem, ...).
    int OperationCount(const QString& strOperation) const;
    // Called on the server thread, under the fake's lock (so it must not call
    // back into the fake), with each operation's name before it is answered:
    // a test presses Stop there, in the middle of an upload.
    void SetOperationHook(std::function<void(const QString& strOperation)> fnHook);
    // ResolveNames of exactly that entry (compared ignoring case) answers
    // this response error.
    void FailResolveNamesEntry(const QString& strEntry, const QString& strCode, const QString& strText);

    CFakeHttpsServer& Server() { return m_server; }

private:
    struct Mailbox
    {
        QString strAddress;
        QString strDisplayName;
        bool bGroup = false;
        QStringList listMembers;
        bool bArchive = false;
        QMap<QString, QString> mapDistinguished; // name -> folder id
    };
    struct Login
    {
        bool bCanImpersonate = false;
    };
    struct Injection
    {
        QString strOperation;
        bool bFault;
        QString strCode;
        QString strText;
        int nCount;
        int nBackOffMs = -1; // a fault's BackOffMilliseconds, -1 for none
    };
    struct Context; // one request: who acts, in which mailbox

    CFakeHttpReply Handle(const CFakeHttpRequest& request);
    CFakeHttpReply HandleOperation(Context& context, const CEwsXmlElement& operation);
    QString NewId(const char* pszKind);
    QString NewChangeKey();
    QString AddFolderLocked(const QString& strParentId, const QString& strDisplayName, const QString& strElement,
                            const QString& strFolderClass, const QString& strMailbox);
    Mailbox* FindMailbox(const QString& strAddress);

    // Each returns "" on success, else the error code (text in strText).
    QString ResolveFolder(Context& context, const CEwsXmlElement& folderId, QString& strFolderId, QString& strText);
    QString CheckAccess(Context& context, const QString& strMailbox, QString& strText);

    void GetFolder(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    void FindFolder(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    void CreateFolder(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    void CreateItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    void MoveItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    void UpdateItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    void DeleteItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    void ResolveNames(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);
    // Shallow, IdOnly, restricted by IsEqualTo on a named string property.
    void FindItem(Context& context, const CEwsXmlElement& operation, QXmlStreamWriter& writer);

    CFakeHttpsServer& m_server;
    mutable QMutex m_mutex;
    QMap<QString, Mailbox> m_mapMailboxes; // by lower-cased address
    QMap<QString, Login> m_mapLogins;      // by lower-cased user name or "token:" + token
    QMap<QString, CFakeExchangeFolder> m_mapFolders;
    QMap<QString, CFakeExchangeItem> m_mapItems;
    QList<Injection> m_listInjections;
    QMap<QString, QPair<QString, QString>> m_mapFailingEntries; // lower-cased entry: code, text
    struct LostReply
    {
        QString strOperation;
        CFakeHttpReply reply;
        int nCount;
    };
    QList<LostReply> m_listLostReplies;
    struct HeldReplies
    {
        QString strOperation;
        std::shared_ptr<std::atomic<int>> pMissing; // requests still to come before all are answered
    };
    QList<HeldReplies> m_listHeldReplies;
    LostReply m_lateStore{QString(), CFakeHttpReply(), 0};
    QList<CFakeExchangeItem> m_listLateItems; // created, not yet stored
    const std::shared_ptr<std::atomic<bool>> m_pHoldAll = std::make_shared<std::atomic<bool>>(false);
    QMap<QString, int> m_mapOperationCounts;
    std::function<void(const QString&)> m_fnOperationHook;
    QString m_strPublicRootId;
    bool m_bPublicFolders = true;
    int m_nMaxPageSize = 1000;
    quint64 m_nNextId = 1;
};
