#pragma once
// The EWS client through which the engine does its folder and message work:
// mailbox information, folder look-up and creation, the message append, the
// move and the read flag, and the directory's mailbox list. Operations return
// false with the service's message in strError; LastError() keeps the
// response code of the last failure.
#include "CreateItemOperation.h"
#include "EwsService.h"
#include "ExchangeFolderInfo.h"
#include "ExchangeMailboxInfo.h"
#include "ResolveNamesOperation.h"

#include <memory>

class MailMessage;

struct NetworkCredential
{
    QString UserName;
    QString Password;
    QString Domain;
};

// A mailbox address and an access token (app-only login).
struct OAuthNetworkCredential
{
    QString UserName;
    QString AccessToken;
};

class IEWSClient
{
public:
    explicit IEWSClient(const QString& strUrl);

    void SetTimeout(int nMilliseconds);
    int Timeout() const { return m_service.Timeout(); }
    // Sent with every later request; setting the same header again replaces its value.
    void AddHeader(const QString& strName, const QString& strValue);
    void ImpersonateUser(const QString& strSmtpAddress);
    void ResetImpersonation();
    // Folder paths given to FolderExists are split at '/' instead of '\'.
    void SetUseSlashAsFolderSeparator(bool bUseSlash) { m_bUseSlashAsFolderSeparator = bUseSlash; }
    bool UseSlashAsFolderSeparator() const { return m_bUseSlashAsFolderSeparator; }

    bool GetMailboxInfo(const QString& strMailbox, std::unique_ptr<ExchangeMailboxInfo>& pInfo, QString& strError);
    // strAddress: a folder address or a distinguished folder name such as
    // "archivemsgfolderroot" or "publicfoldersroot". pInfo stays empty when
    // the server answered without a folder.
    bool GetFolderInfo(const QString& strAddress, std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError);
    // The direct subfolders of strParent.
    bool ListChildFolders(const QString& strParent, QList<ExchangeFolderInfo>& listFolders, QString& strError);
    // Walks strName's segments below strParent (names compared ignoring case).
    bool FolderExists(const QString& strParent, const QString& strName, bool& bExists,
                      std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError);
    // A mail folder (IPF.Note).
    bool CreateFolder(const QString& strParent, const QString& strName, std::unique_ptr<ExchangeFolderInfo>& pInfo,
                      QString& strError);
    // Saves the message into the Inbox as received mail: its MIME bytes
    // unchanged, PidTagMessageFlags (never the unsent bit) and delivery time
    // set, IsRead from the flags. strItemUri: the new item's address.
    // When the server's answer is lost, the item is looked for in the Inbox
    // by a marker it carries; found, the append succeeded. Otherwise
    // LastError().bCopyMayRemain is set: a server still working on the
    // request may store it yet. When it cannot be looked for, the text says so.
    // The item carries strMarker, or a new unique marker in the first form.
    bool AppendMessage(const MailMessage& message, QString& strItemUri, QString& strError);
    bool AppendMessage(const MailMessage& message, const QString& strMarker, QString& strItemUri, QString& strError);
    // The items of strFolder (an address or a distinguished folder name)
    // carrying the append marker strMarker.
    bool FindItemsByMarker(const QString& strFolder, const QString& strMarker, QStringList& listItemUris,
                           QString& strError);
    // The item AppendMessage creates for a message, with its marker.
    static CEwsNewMessage AppendedItem(const MailMessage& message, const QString& strMarker);
    // The name of the marker property (public strings, a string value unique to each append).
    static constexpr const char* AppendMarkerName = "FenwarpAppendId";
    bool MoveItem(const QString& strItemUri, const QString& strFolderUri, QString& strNewItemUri, QString& strError);
    bool SetReadFlag(const QString& strItemUri, bool bRead, QString& strError);
    // Deletes the item for good (DeleteItem, HardDelete).
    bool DeleteItem(const QString& strItemUri, QString& strError);
    bool GetMailboxes(QList<EWSContact>& listContacts, QString& strError);

    const CEwsError& LastError() const { return m_lastError; }
    CEwsService& Service() { return m_service; }

private:
    bool Fail(const CEwsError& error, QString& strError);

    CEwsService m_service;
    bool m_bUseSlashAsFolderSeparator = false;
    CEwsError m_lastError;
};

class EWSClient
{
public:
    // url: "https://" + host + "/ews/exchange.asmx". A user-name login is
    // tried once against the server, within nTimeoutMs (zero or less: the
    // transport's default), which the client keeps for its later requests: a
    // refused login or an unreachable server gives no client and the reason.
    // A token login is not tried here.
    static std::unique_ptr<IEWSClient> GetEWSClient(const QString& strUrl, const NetworkCredential& credential,
                                                    int nTimeoutMs, QString& strError);
    static std::unique_ptr<IEWSClient> GetEWSClient(const QString& strUrl, const OAuthNetworkCredential& credential,
                                                    QString& strError);
};
