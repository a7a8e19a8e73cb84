/*
 * Turns folder elements of an EWS answer into folder information: the address from FolderId's Id
 * and ChangeKey, the display name, and the element's local name as the folder type.
 */
#include "EwsFolderReader.h"

#include "EwsAddress.h"
#include "EwsResponseReader.h"

ExchangeFolderInfo EwsFolderReader::Read(const CEwsXmlElement& folder)
{
    ExchangeFolderInfo info;
    if (const CEwsXmlElement* pId = folder.Child(EwsNs::Types, "FolderId"))
        info.Uri = EwsAddress::MakeUri(pId->Attribute("Id"), pId->Attribute("ChangeKey"));
    info.DisplayName = folder.ChildText(EwsNs::Types, "DisplayName");
    info.FolderType = folder.strName;
    return info;
}

QList<ExchangeFolderInfo> EwsFolderReader::ReadAll(const CEwsXmlElement* pFolders)
{
    QList<ExchangeFolderInfo> listResult;
    // A missing Folders element gives an empty list.
    if (!pFolders)
        return listResult;
    for (const CEwsXmlElement& child : pFolders->listChildren) {
        if (EwsResponseReader::IsFolderElement(child))
            listResult.append(Read(child));
    }
    return listResult;
}
