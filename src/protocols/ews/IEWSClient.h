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
    CString UserName;
    CString Password;
    CString Domain;
};

// A mailbox address and an access token (app-only login).
struct OAuthNetworkCredential
{
    CString UserName;
    CString AccessToken;
};

class IEWSClient
{
public:
    explicit IEWSClient(const CString& strUrl);

    void SetTimeout(int nMilliseconds);
    int Timeout() const { return m_service.Timeout(); }
    // Sent with every later request; setting the same header again replaces its value.
    void AddHeader(const CString& strName, const CString& strValue);
    void ImpersonateUser(const CString& strSmtpAddress);
    void ResetImpersonation();
    // Folder paths given to FolderExists are split at '/' instead of '\'.
    void SetUseSlashAsFolderSeparator(bool bUseSlash) { m_bUseSlashAsFolderSeparator = bUseSlash; }
    bool UseSlashAsFolderSeparator() const { return m_bUseSlashAsFolderSeparator; }

    bool GetMailboxInfo(const CString& strMailbox, std::unique_ptr<ExchangeMailboxInfo>& pInfo, CString& strError);
    // strAddress: a folder address or a distinguished folder name such as
    // "archivemsgfolderroot" or "publicfoldersroot". pInfo stays empty when
    // the server answered without a folder.
    bool GetFolderInfo(const CString& strAddress, std::unique_ptr<ExchangeFolderInfo>& pInfo, CString& strError);
    // The direct subfolders of strParent.
    bool ListChildFolders(const CString& strParent, QList<ExchangeFolderInfo>& listFolders, CString& strError);
    // Walks strName's segments below strParent (names compared ignoring case).
    bool FolderExists(const CString& strParent, const CString& strName, bool& bExists,
                      std::unique_ptr<ExchangeFolderInfo>& pInfo, CString& strError);
    // A mail folder (IPF.Note).
    bool CreateFolder(const CString& strParent, const CString& strName, std::unique_ptr<ExchangeFolderInfo>& pInfo,
                      CString& strError);
    // Saves the message into the Inbox as received mail: its MIME bytes
    // unchanged, PidTagMessageFlags (never the unsent bit) and delivery time
    // set, IsRead from the flags. strItemUri: the new item's address.
    // When the server's answer is lost, the item is looked for in the Inbox
    // by a marker it carries; found, the append succeeded. When it cannot be
    // looked for, LastError().bCopyMayRemain is set and the text says so.
    // The item carries strMarker, or a new unique marker in the first form.
    bool AppendMessage(const MailMessage& message, CString& strItemUri, CString& strError);
    bool AppendMessage(const MailMessage& message, const CString& strMarker, CString& strItemUri, CString& strError);
    // The items of strFolder (an address or a distinguished folder name)
    // carrying the append marker strMarker.
    bool FindItemsByMarker(const CString& strFolder, const CString& strMarker, QStringList& listItemUris,
                           CString& strError);
    // The item AppendMessage creates for a message, with its marker.
    static CEwsNewMessage AppendedItem(const MailMessage& message, const CString& strMarker);
    // The name of the marker property (public strings, a string value unique to each append).
    static constexpr const char* AppendMarkerName = "FenwarpAppendId";
    bool MoveItem(const CString& strItemUri, const CString& strFolderUri, CString& strNewItemUri, CString& strError);
    bool SetReadFlag(const CString& strItemUri, bool bRead, CString& strError);
    // Deletes the item for good (DeleteItem, HardDelete).
    bool DeleteItem(const CString& strItemUri, CString& strError);
    bool GetMailboxes(QList<EWSContact>& listContacts, CString& strError);

    const CEwsError& LastError() const { return m_lastError; }
    CEwsService& Service() { return m_service; }

private:
    bool Fail(const CEwsError& error, CString& strError);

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
    static std::unique_ptr<IEWSClient> GetEWSClient(const CString& strUrl, const NetworkCredential& credential,
                                                    int nTimeoutMs, CString& strError);
    static std::unique_ptr<IEWSClient> GetEWSClient(const CString& strUrl, const OAuthNetworkCredential& credential,
                                                    CString& strError);
};
