/*
 * Implements the client over one CEwsService, which carries the URL, timeout, headers, credentials
 * and impersonation for every request. Each operation calls one operation class, and on failure
 * goes through Fail, which records the error for LastError() and copies its message out.
 * GetMailboxInfo reads the well-known folders in one GetFolder batch and stores each address
 * through a member pointer. AppendMessage tags each new item with a marker property, so an append
 * whose answer was lost can be found again with FindItem. The two factory functions build a client
 * from a URL and either a user-name login or a token login.
 */
#include "IEWSClient.h"

#include "CreateFolderOperation.h"
#include "CreateItemOperation.h"
#include "DeleteItemOperation.h"
#include "FindFolderOperation.h"
#include "FindItemOperation.h"
#include "GetFolderOperation.h"
#include "MailMessage.h"
#include "MoveItemOperation.h"
#include "UpdateItemOperation.h"

#include <QUuid>

namespace {
// The well-known folders read by GetMailboxInfo, in request order.
struct WellKnown
{
    const char* pszName;
    QString ExchangeMailboxInfo::*pMember;
};
// Result i of the batch is written to the member of entry i, so this table's order is the request
// order. msgfolderroot must stay first, because GetMailboxInfo treats the first result as the
// check that the mailbox can be used.
const WellKnown kWellKnown[] = {
    {"msgfolderroot", &ExchangeMailboxInfo::RootUri},   {"root", &ExchangeMailboxInfo::MailboxUri},
    {"inbox", &ExchangeMailboxInfo::InboxUri},          {"calendar", &ExchangeMailboxInfo::CalendarUri},
    {"contacts", &ExchangeMailboxInfo::ContactsUri},    {"deleteditems", &ExchangeMailboxInfo::DeletedItemsUri},
    {"drafts", &ExchangeMailboxInfo::DraftsUri},        {"journal", &ExchangeMailboxInfo::JournalUri},
    {"junkemail", &ExchangeMailboxInfo::JunkeMailsUri}, {"notes", &ExchangeMailboxInfo::NotesUri},
    {"outbox", &ExchangeMailboxInfo::OutboxUri},        {"sentitems", &ExchangeMailboxInfo::SentItemsUri},
    {"tasks", &ExchangeMailboxInfo::TasksUri},
};

// Property tags that AppendedItem sets on each appended item: the delivery time and the MAPI
// message flags.
constexpr quint16 kPidTagMessageDeliveryTime = 0x0E06;
constexpr quint16 kPidTagMessageFlags = 0x0E07;
} // namespace

IEWSClient::IEWSClient(const QString& strUrl)
{
    m_service.SetUrl(strUrl);
}

// Returns false so callers can end with return Fail(...). m_lastError keeps the whole error,
// including its response code and bCopyMayRemain.
bool IEWSClient::Fail(const CEwsError& error, QString& strError)
{
    m_lastError = error;
    strError = error.strMessage;
    return false;
}

void IEWSClient::SetTimeout(int nMilliseconds)
{
    m_service.SetTimeout(nMilliseconds);
}

void IEWSClient::AddHeader(const QString& strName, const QString& strValue)
{
    // Header names are sent as Latin-1 bytes and values as UTF-8.
    m_service.SetHeader(strName.toLatin1(), strValue.toUtf8());
}

void IEWSClient::ImpersonateUser(const QString& strSmtpAddress)
{
    m_service.SetImpersonatedSmtpAddress(strSmtpAddress);
}

void IEWSClient::ResetImpersonation()
{
    m_service.SetImpersonatedSmtpAddress(QString());
}

bool IEWSClient::GetMailboxInfo(const QString& strMailbox, std::unique_ptr<ExchangeMailboxInfo>& pInfo,
                                QString& strError)
{
    // Emptied first, so on any failure the caller holds no mailbox information.
    pInfo.reset();
    QList<CEwsFolderRef> listRefs;
    for (const WellKnown& folder : kWellKnown)
        listRefs.append(CEwsFolderRef{QString::fromLatin1(folder.pszName), strMailbox});
    QList<CEwsFolderResult> listResults;
    CEwsError error;
    if (!CGetFolderOperation::Execute(m_service, listRefs, listResults, error))
        return Fail(error, strError);
    // A mailbox without its folder root cannot be used; other folders may be missing.
    if (!listResults.first().bOk)
        return Fail(listResults.first().error, strError);
    auto pResult = std::make_unique<ExchangeMailboxInfo>();
    for (int i = 0; i < listResults.size(); ++i) {
        // A folder that failed, or came back without an element, leaves its member empty and adds
        // no display name. DisplayNames is keyed by each folder's address.
        if (listResults[i].bOk && listResults[i].bFound) {
            (*pResult).*(kWellKnown[i].pMember) = listResults[i].info.Uri;
            pResult->DisplayNames.insert(listResults[i].info.Uri, listResults[i].info.DisplayName);
        }
    }
    pInfo = std::move(pResult);
    return true;
}

bool IEWSClient::GetFolderInfo(const QString& strAddress, std::unique_ptr<ExchangeFolderInfo>& pInfo,
                               QString& strError)
{
    pInfo.reset();
    QList<CEwsFolderResult> listResults;
    CEwsError error;
    // One ref with no mailbox. A server error for that folder fails the call, while a success
    // without a folder returns true with pInfo empty.
    if (!CGetFolderOperation::Execute(m_service, {CEwsFolderRef{strAddress, QString()}}, listResults, error))
        return Fail(error, strError);
    if (!listResults.first().bOk)
        return Fail(listResults.first().error, strError);
    if (listResults.first().bFound)
        pInfo = std::make_unique<ExchangeFolderInfo>(listResults.first().info);
    return true;
}

bool IEWSClient::ListChildFolders(const QString& strParent, QList<ExchangeFolderInfo>& listFolders, QString& strError)
{
    CEwsError error;
    // listFolders is passed straight through, so after a failure it holds whatever
    // CFindFolderOperation left in it.
    if (!CFindFolderOperation::Execute(m_service, strParent, listFolders, error))
        return Fail(error, strError);
    return true;
}

bool IEWSClient::FolderExists(const QString& strParent, const QString& strName, bool& bExists,
                              std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError)
{
    bExists = false;
    pInfo.reset();
    const QChar chSeparator = m_bUseSlashAsFolderSeparator ? QLatin1Char('/') : QLatin1Char('\\');
    // Empty segments are dropped. With '\' as the separator, "Inbox\\Archive\" gives Inbox and
    // Archive. A name made only of separators gives none, and the call returns true with bExists
    // false.
    const QStringList listSegments = strName.split(chSeparator, Qt::SkipEmptyParts);
    if (listSegments.isEmpty())
        return true;
    ExchangeFolderInfo current;
    current.Uri = strParent;
    // Each segment costs one FindFolder listing of the current folder. The first child whose
    // display name matches, ignoring case, becomes the next parent, so among children with the
    // same name the first in the server's order wins.
    for (const QString& strSegment : listSegments) {
        QList<ExchangeFolderInfo> listChildren;
        CEwsError error;
        if (!CFindFolderOperation::Execute(m_service, current.Uri, listChildren, error))
            return Fail(error, strError);
        bool bFound = false;
        for (const ExchangeFolderInfo& child : listChildren) {
            if (child.DisplayName.compare(strSegment, Qt::CaseInsensitive) == 0) {
                current = child;
                bFound = true;
                break;
            }
        }
        // A missing segment is not an error: the call returns true with bExists false and pInfo
        // empty.
        if (!bFound)
            return true;
    }
    bExists = true;
    pInfo = std::make_unique<ExchangeFolderInfo>(current);
    return true;
}

bool IEWSClient::CreateFolder(const QString& strParent, const QString& strName,
                              std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError)
{
    pInfo.reset();
    ExchangeFolderInfo info;
    CEwsError error;
    if (!CCreateFolderOperation::Execute(m_service, strParent, strName, QStringLiteral("IPF.Note"), info, error))
        return Fail(error, strError);
    pInfo = std::make_unique<ExchangeFolderInfo>(info);
    return true;
}

CEwsNewMessage IEWSClient::AppendedItem(const MailMessage& message, const QString& strMarker)
{
    CEwsNewMessage item;
    item.mime = message.Content();
    // Without a readable Date header, the delivery time property is left out of the item.
    if (message.Date().isValid())
        item.listProperties.append(CEwsExtendedProperty::SystemTime(kPidTagMessageDeliveryTime, message.Date()));
    item.listProperties.append(CEwsExtendedProperty::Integer(kPidTagMessageFlags, qint32(message.Flags())));
    item.bIsRead = (message.Flags() & MailMessage::MSGFLAG_READ) != 0;
    // The marker must stay the last property, because AppendMessage searches with
    // listProperties.last().
    item.listProperties.append(CEwsExtendedProperty::NamedString(QString::fromLatin1(AppendMarkerName), strMarker));
    return item;
}

bool IEWSClient::AppendMessage(const MailMessage& message, QString& strItemUri, QString& strError)
{
    // A fresh UUID without braces gives each append its own marker.
    return AppendMessage(message, QUuid::createUuid().toString(QUuid::WithoutBraces), strItemUri, strError);
}

bool IEWSClient::AppendMessage(const MailMessage& message, const QString& strMarker, QString& strItemUri,
                               QString& strError)
{
    // The distinguished name of the Inbox, used for both the create and the search so that both
    // look at the same folder.
    const QString strInbox = QStringLiteral("inbox");
    const CEwsNewMessage item = AppendedItem(message, strMarker);
    CEwsError error;
    if (CCreateItemOperation::Execute(m_service, strInbox, item, strItemUri, error))
        return true;
    // Only a lost answer leads to the search; any other failure is final.
    if (!error.AnswerLost())
        return Fail(error, strError);
    // The server may have stored the item before its answer was lost.
    QStringList listFound;
    CEwsError searchError;
    // The search has its own error object, so the create error stays the one reported, with the
    // search's message added in parentheses.
    if (!CFindItemOperation::FindByProperty(m_service, strInbox, item.listProperties.last(), listFound, searchError)) {
        error.bCopyMayRemain = true;
        error.strMessage += QStringLiteral(" (a copy may have been left in the Inbox: %1)").arg(searchError.strMessage);
        return Fail(error, strError);
    }
    // Not there yet: a server still working on the request may store it later.
    if (listFound.isEmpty()) {
        error.bCopyMayRemain = true;
        return Fail(error, strError);
    }
    // When several items carry the marker, the first one found is taken as the appended item.
    strItemUri = listFound.first();
    return true;
}

bool IEWSClient::FindItemsByMarker(const QString& strFolder, const QString& strMarker, QStringList& listItemUris,
                                   QString& strError)
{
    CEwsError error;
    // Built the same way as in AppendedItem, so it matches the items that AppendMessage stored
    // with this marker.
    const CEwsExtendedProperty marker =
        CEwsExtendedProperty::NamedString(QString::fromLatin1(AppendMarkerName), strMarker);
    if (!CFindItemOperation::FindByProperty(m_service, strFolder, marker, listItemUris, error))
        return Fail(error, strError);
    return true;
}

bool IEWSClient::MoveItem(const QString& strItemUri, const QString& strFolderUri, QString& strNewItemUri,
                          QString& strError)
{
    CEwsError error;
    if (!CMoveItemOperation::Execute(m_service, strItemUri, strFolderUri, strNewItemUri, error))
        return Fail(error, strError);
    return true;
}

bool IEWSClient::SetReadFlag(const QString& strItemUri, bool bRead, QString& strError)
{
    CEwsError error;
    if (!CUpdateItemOperation::SetIsRead(m_service, strItemUri, bRead, error))
        return Fail(error, strError);
    return true;
}

bool IEWSClient::DeleteItem(const QString& strItemUri, QString& strError)
{
    CEwsError error;
    if (!CDeleteItemOperation::HardDelete(m_service, strItemUri, error))
        return Fail(error, strError);
    return true;
}

bool IEWSClient::GetMailboxes(QList<EWSContact>& listContacts, QString& strError)
{
    CEwsError error;
    // "SMTP:" is the search text given to ResolveNames, and its answers form the mailbox list. A
    // search with no match gives an empty list and true.
    if (!CResolveNamesOperation::Execute(m_service, QStringLiteral("SMTP:"), listContacts, error))
        return Fail(error, strError);
    return true;
}

std::unique_ptr<IEWSClient> EWSClient::GetEWSClient(const QString& strUrl, const NetworkCredential& credential,
                                                    int nTimeoutMs, QString& strError)
{
    auto pClient = std::make_unique<IEWSClient>(strUrl);
    pClient->SetTimeout(nTimeoutMs);
    const QString strUser = credential.Domain.isEmpty() ? credential.UserName
                                                        : credential.Domain + QLatin1Char('\\') + credential.UserName;
    pClient->Service().SetCredentials(strUser, credential.Password);
    // One request tells whether the server takes the login: any SOAP answer
    // (even an error about the account's own mailbox) means it did.
    QList<CEwsFolderResult> listResults;
    CEwsError error;
    // Only a failure without bSoapFault discards the client. The per-folder results are never
    // read.
    if (!CGetFolderOperation::Execute(pClient->Service(), {CEwsFolderRef{QStringLiteral("msgfolderroot"), QString()}},
                                      listResults, error) &&
        !error.bSoapFault) {
        strError = error.strMessage;
        return nullptr;
    }
    return pClient;
}

std::unique_ptr<IEWSClient> EWSClient::GetEWSClient(const QString& strUrl, const OAuthNetworkCredential& credential,
                                                    QString& strError)
{
    // An empty token is refused before any client is made. Any other token is set as the bearer
    // token without a request to the server, and SetTimeout is not called on this path.
    if (credential.AccessToken.isEmpty()) {
        strError = QStringLiteral("The access token is empty.");
        return nullptr;
    }
    auto pClient = std::make_unique<IEWSClient>(strUrl);
    pClient->Service().SetBearerToken(credential.AccessToken);
    return pClient;
}
