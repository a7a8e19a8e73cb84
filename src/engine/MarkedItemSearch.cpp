/*
 * Searches for the items that carry a marker and deletes their copies in the Inbox.
 * FindMarkedItems fills listInFolder from the destination folder first. It then keeps only those
 * Inbox hits whose id is not already in that list. DeleteInboxCopies tries every delete and keeps
 * the first failure. Only when a delete failed does it search again, to tell whether a copy really
 * stayed.
 */
#include "MarkedItemSearch.h"

#include "EwsAddress.h"
#include "IEWSClient.h"

#include <QSet>

namespace {
const QString kInbox = QStringLiteral("inbox");
} // namespace

bool FindMarkedItems(IEWSClient& client, const QString& strMarker, const QString& strFolderUri, CMarkedItems& items,
                     QString& strError)
{
    // Reset first, so no address from an earlier call mixes into this result.
    items = CMarkedItems();
    if (!client.FindItemsByMarker(strFolderUri, strMarker, items.listInFolder, strError))
        return false;
    QStringList listInbox;
    if (!client.FindItemsByMarker(kInbox, strMarker, listInbox, strError))
        return false;
    // With the Inbox as destination folder both searches see the same items.
    QSet<QString> setInFolder;
    // Items are compared by the id taken from the address, not by the full address, so an item
    // found by both searches stays only in listInFolder.
    for (const QString& strUri : items.listInFolder)
        setInFolder.insert(EwsAddress::IdFromUri(strUri));
    for (const QString& strUri : listInbox) {
        if (!setInFolder.contains(EwsAddress::IdFromUri(strUri)))
            items.listInInbox.append(strUri);
    }
    return true;
}

bool DeleteInboxCopies(IEWSClient& client, const QString& strMarker, const QString& strFolderUri,
                       const CMarkedItems& items, QString& strError)
{
    QString strDeleteError;
    for (const QString& strUri : items.listInInbox) {
        QString strItemError;
        if (!client.DeleteItem(strUri, strItemError) && strDeleteError.isEmpty())
            strDeleteError = strItemError;
    }
    if (strDeleteError.isEmpty())
        return true;
    CMarkedItems left;
    QString strFindError;
    // If the check search fails too, the outcome stays uncertain. The first delete error is
    // reported in either case.
    if (!FindMarkedItems(client, strMarker, strFolderUri, left, strFindError)) {
        strError = QStringLiteral("a copy may have been left in the Inbox: ") + strDeleteError;
        return false;
    }
    // Only a copy still in the Inbox counts. For example, if one of two deletes failed but its
    // item is gone, the result is true.
    if (!left.IsInInbox())
        return true;
    strError = QStringLiteral("a copy was left in the Inbox: ") + strDeleteError;
    return false;
}
