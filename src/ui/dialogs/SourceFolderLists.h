#pragma once
// The folder lists the filter dialog shares with the folder listing and the
// run. Entry i of each list belongs to one folder.
#include "MfcTypes.h"

struct SourceFolderLists
{
    // Listing form, filled by the folder-tree listing.
    struct Listing
    {
        CList<CString> lstMailbox;
        CList<CString> lstFolderPath; // backslash-separated
        CList<CString> lstFolderUri;  // raw IMAP folder name
        CList<int> lstItemCount;
        CList<bool> lstTrash; // the server marks the folder \Trash
    };
    // Chosen-folder form, rebuilt at each OK of the filter dialog and read by
    // the run dialog and its worker.
    struct Chosen
    {
        CList<CString> lstMailbox;
        CList<CString> lstItemCount; // decimal text
        CList<CString> lstFolderUri;
        CList<CString> lstFolderPath;
    };
};
