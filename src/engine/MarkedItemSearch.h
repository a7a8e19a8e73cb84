#pragma once
// Finding an uploaded message again by the marker its item carries: where an
// answer of the server was lost, or never named the item, the marker tells
// whether the message is in the destination folder, still in the Inbox
// where the append put it, or nowhere.

#include <QString>
#include <QStringList>

class IEWSClient;

struct CMarkedItems
{
    QStringList listInFolder; // addresses of the items in the destination folder
    QStringList listInInbox;  // addresses of the items left in the Inbox

    bool IsInFolder() const { return !listInFolder.isEmpty(); }
    bool IsInInbox() const { return !listInInbox.isEmpty(); }
};

// Looks in the destination folder and in the Inbox (once, when the folder is
// the Inbox). False with the reason when a search failed.
bool FindMarkedItems(IEWSClient& client, const QString& strMarker, const QString& strFolderUri, CMarkedItems& items,
                     QString& strError);

// Deletes every copy of the Inbox. A delete that failed may have been
// carried out all the same (its answer lost), or found the item gone
// already: the marker then tells, and only a copy still in the Inbox is a
// failure. False with the reason: whether a copy was, or may have been,
// left in the Inbox, and why the first delete failed.
bool DeleteInboxCopies(IEWSClient& client, const QString& strMarker, const QString& strFolderUri,
                       const CMarkedItems& items, QString& strError);
