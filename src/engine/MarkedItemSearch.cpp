#include "MarkedItemSearch.h"

#include "EwsAddress.h"
#include "IEWSClient.h"

#include <QSet>

namespace {
const CString kInbox = QStringLiteral("inbox");
} // namespace

bool FindMarkedItems(IEWSClient& client, const CString& strMarker, const CString& strFolderUri, CMarkedItems& items,
                     CString& strError)
{
    items = CMarkedItems();
    if (!client.FindItemsByMarker(strFolderUri, strMarker, items.listInFolder, strError))
        return false;
    QStringList listInbox;
    if (!client.FindItemsByMarker(kInbox, strMarker, listInbox, strError))
        return false;
    // With the Inbox as destination folder both searches see the same items.
    QSet<CString> setInFolder;
    for (const CString& strUri : items.listInFolder)
        setInFolder.insert(EwsAddress::IdFromUri(strUri));
    for (const CString& strUri : listInbox) {
        if (!setInFolder.contains(EwsAddress::IdFromUri(strUri)))
            items.listInInbox.append(strUri);
    }
    return true;
}

bool DeleteInboxCopies(IEWSClient& client, const CMarkedItems& items, CString& strError)
{
    for (const CString& strUri : items.listInInbox) {
        if (!client.DeleteItem(strUri, strError))
            return false;
    }
    return true;
}
