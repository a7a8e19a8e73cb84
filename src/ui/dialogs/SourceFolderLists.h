#pragma once
// The folder lists the filter dialog shares with the folder listing and the
// run. Entry i of each list belongs to one folder.
#include <QList>
#include <QString>

struct SourceFolderLists
{
    // Listing form, filled by the folder-tree listing.
    struct Listing
    {
        QList<QString> lstMailbox;
        QList<QString> lstFolderPath; // backslash-separated
        QList<QString> lstFolderUri;  // raw IMAP folder name
        QList<int> lstItemCount;
        QList<bool> lstTrash; // the server marks the folder \Trash
    };
    // Chosen-folder form, rebuilt at each OK of the filter dialog and read by
    // the run dialog and its worker.
    struct Chosen
    {
        QList<QString> lstMailbox;
        QList<QString> lstItemCount; // decimal text
        QList<QString> lstFolderUri;
        QList<QString> lstFolderPath;
    };
};
