// Upload of one message into the destination folder of a folder run: append,
// read flag, move into the folder, read flag; when the append is refused, the
// message is created from its raw MIME directly in the folder instead.
//
// The item carries the caller's marker, so that it can be found when an
// answer is lost or names no item. An append whose answer was lost (or cut
// short by Stop) and whose item is not found may still be stored by the
// server: nothing more is uploaded for that message. After Stop the
// raw-MIME save, a second upload of the message, is not made either.
//
// Result: false (with the reason) when the move failed, which ends the
// folder; the appended copy is then deleted again. A true result with an
// empty strError means the message is stored in the destination folder; a
// true result with a reason means it is not there (the reason is also in the
// error log) and the folder goes on.
#include "MailboxConnection.h"

#include "EwsAddress.h"
#include "ExchangeFolderInfo.h"
#include "Globals.h"
#include "Logs.h"
#include "MailMessage.h"
#include "MarkedItemSearch.h"

namespace {
constexpr char kUploadFunction[] = "CCommonAsposeManager::ProcessMessage";
constexpr quint16 kPidTagMessageDeliveryTime = 0x0E06;
constexpr quint16 kPidTagMessageFlags = 0x0E07;

void WriteUploadError(int nLine, const QString& strText)
{
    WriteDeepErrorLogs(kUploadFunction, nLine, __FILE__, strText);
}

// The failure of a message whose upload got no answer: the server may store
// it yet. Its journal row stays open for the next run, which finds it by its
// marker or uploads it once.
QString MayStillBeStored(const QString& strReason)
{
    return QStringLiteral("The answer to its upload was lost, so the message may still be stored; the next run "
                          "settles it: ") +
           strReason;
}

// The raw-MIME way: the message's bytes saved as a new item in the folder
// with its delivery time, flags and read state. bAnswerLost: the save went
// out and its answer was lost.
bool SaveAsRawMime(ExchangeService& service, const MailMessage& mail, const ExchangeFolderInfo& subfolderInfo,
                   bool bRead, const QString& strMarker, QString& strError, bool& bAnswerLost)
{
    const QString strFolderId = EwsAddress::IdFromUri(subfolderInfo.Uri);
    EmailMessage message(service);
    message.SetMimeContent(MimeContent{QStringLiteral("UTF-8"), mail.Content()});
    // A message without a readable date is saved without a delivery time
    // rather than not at all.
    if (mail.Date().isValid() &&
        !message.SetExtendedProperty({kPidTagMessageDeliveryTime, MapiPropertyType::SystemTime}, mail.Date(), strError))
        return false;
    QString strFlagsError;
    if (!message.SetExtendedProperty({kPidTagMessageFlags, MapiPropertyType::Integer}, qint32(mail.Flags()),
                                     strFlagsError))
        WriteUploadError(__LINE__, strFlagsError);
    message.SetIsRead(bRead);
    message.SetAppendMarker(strMarker);
    if (strFolderId.isEmpty()) {
        strError = QStringLiteral("The destination folder has no id (\"%1\").").arg(subfolderInfo.Uri);
        return false;
    }
    if (message.Save(strFolderId, strError))
        return true;
    bAnswerLost = service.LastError().AnswerLost();
    return false;
}

// A move that failed. When its answer was lost, or the item was no longer
// where the append put it (an earlier sending of the move carried it out),
// the server may have moved it all the same: the marker tells. In the
// folder, the upload succeeded (strMovedUri: its address there). Otherwise
// the copy in the Inbox is deleted, so that no later try joins it, and the
// folder ends (false); strError says whether a copy is left behind.
bool SettleFailedMove(IEWSClient& client, const QString& strMarker, const QString& strFolderUri,
                      const QString& strItemUri, QString& strMovedUri, QString& strError)
{
    CMarkedItems items;
    const bool bMayHaveMoved = client.LastError().AnswerLost() ||
                               client.LastError().strResponseCode == QLatin1String("ErrorItemNotFound");
    if (bMayHaveMoved) {
        QString strFindError;
        if (!FindMarkedItems(client, strMarker, strFolderUri, items, strFindError)) {
            strError += QStringLiteral(" (a copy may have been left in the Inbox: %1)").arg(strFindError);
            WriteUploadError(__LINE__, strError);
            return false;
        }
        if (items.IsInFolder()) {
            strMovedUri = items.listInFolder.first();
            QString strDeleteError;
            if (!DeleteInboxCopies(client, strMarker, strFolderUri, items, strDeleteError))
                WriteUploadError(__LINE__, strDeleteError);
            return true;
        }
    } else {
        items.listInInbox = QStringList{strItemUri};
    }
    QString strDeleteError;
    if (!DeleteInboxCopies(client, strMarker, strFolderUri, items, strDeleteError)) {
        strError += QStringLiteral(" (%1)").arg(strDeleteError);
        WriteUploadError(__LINE__, strError);
    }
    return false;
}
} // namespace

bool CMailboxConnection::ProcessMessage(MailMessage& mail, const ExchangeFolderInfo& subfolderInfo,
                                        CMailboxConnectionHolder* pDestinationHolder,
                                        bool bRead, const QString& strMarker, QString& strError)
{
    strError.clear();
    CMailboxConnection* pDestination =
        pDestinationHolder ? pDestinationHolder->Get() : nullptr;
    if (pDestination == nullptr) {
        strError = QStringLiteral("The destination mailbox is not open.");
        WriteUploadError(__LINE__, strError);
        return false;
    }
    if (pDestination->GetIf45MinOver())
        pDestination->RefreshAccessToken();

    // The re-login leaves no client behind when the run was stopped meanwhile.
    QString strItemUri;
    QString strAppendError;
    bool bAppended = false;
    if (pDestination->m_client)
        bAppended = pDestination->m_client->AppendMessage(mail, strMarker, strItemUri, strAppendError);
    else
        strAppendError = QStringLiteral("The destination mailbox is not logged in.");
    if (!bAppended) {
        WriteUploadError(__LINE__, strAppendError);
        // A copy that may be in the Inbox, now or once the server is done
        // with the request, is not joined by a second one.
        if (pDestination->m_client && pDestination->m_client->LastError().bCopyMayRemain) {
            strError = MayStillBeStored(strAppendError);
            return true;
        }
        strError = strAppendError;
        if (!pDestination->m_clientNormalEWS || gbStop.load())
            return true;
        QString strRawError;
        bool bRawAnswerLost = false;
        if (!SaveAsRawMime(*pDestination->m_clientNormalEWS, mail, subfolderInfo, bRead, strMarker, strRawError,
                           bRawAnswerLost)) {
            WriteUploadError(__LINE__, strRawError);
            strError = strAppendError + QStringLiteral("; ") + strRawError;
            if (bRawAnswerLost)
                strError = MayStillBeStored(strError);
            return true;
        }
        strError.clear();
        return true;
    }

    IEWSClient& client = *pDestination->m_client;
    if (strItemUri.isEmpty()) {
        // Stored without its address in the answer: the marker finds it.
        CMarkedItems items;
        QString strFindError;
        if (!FindMarkedItems(client, strMarker, subfolderInfo.Uri, items, strFindError)) {
            strError = QStringLiteral("The appended message has no address and could not be looked for; a copy may "
                                      "have been left in the Inbox: ") + strFindError;
            WriteUploadError(__LINE__, strError);
            return false;
        }
        if (!items.IsInFolder() && !items.IsInInbox()) {
            strError = QStringLiteral("The appended message has no address and was not found in the mailbox.");
            WriteUploadError(__LINE__, strError);
            return true;
        }
        strItemUri = items.IsInFolder() ? items.listInFolder.first() : items.listInInbox.first();
    }

    QString strFlagError;
    if (!client.SetReadFlag(strItemUri, bRead, strFlagError))
        WriteUploadError(__LINE__, strFlagError);

    QString strMessageUriDest;
    QString strMoveError;
    if (!client.MoveItem(strItemUri, subfolderInfo.Uri, strMessageUriDest, strMoveError) &&
        !SettleFailedMove(client, strMarker, subfolderInfo.Uri, strItemUri, strMessageUriDest, strMoveError)) {
        strError = strMoveError;
        return false;
    }
    if (strMessageUriDest.isEmpty())
        strMessageUriDest = strItemUri;
    if (!client.SetReadFlag(strMessageUriDest, bRead, strFlagError))
        WriteUploadError(__LINE__, strFlagError);
    return true;
}
