#pragma once
// Reads typed folder elements (t:Folder, t:CalendarFolder, ...) into folder information.
#include "EwsXml.h"
#include "ExchangeFolderInfo.h"

namespace EwsFolderReader {
ExchangeFolderInfo Read(const CEwsXmlElement& folder);
// Every folder element directly inside a Folders element.
QList<ExchangeFolderInfo> ReadAll(const CEwsXmlElement* pFolders);
} // namespace EwsFolderReader
