/*
 * Lists the direct subfolders of one parent folder by sending FindFolder repeatedly, one indexed
 * page at a time, and appending each page to listFolders. Paging stops when the server reports the
 * last item, when a page is empty, or after MaxPages pages.
 */
#include "FindFolderOperation.h"

#include "EwsFolderReader.h"

bool CFindFolderOperation::Execute(CEwsService& service, const QString& strParentFolder,
                                   QList<ExchangeFolderInfo>& listFolders, CEwsError& error, int nPageSize)
{
    // If a later page fails, the pages already read remain in listFolders.
    listFolders.clear();
    int nOffset = 0;
    for (int nPage = 1;; ++nPage) {
        CEwsResponse response;
        const bool bOk = service.Execute(
            "FindFolder",
            [&](QXmlStreamWriter& writer) {
                writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("FindFolder"));
                writer.writeAttribute(QStringLiteral("Traversal"), QStringLiteral("Shallow"));
                EwsWrite::FolderShapeWithDisplayName(writer);
                writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("IndexedPageFolderView"));
                // The lambda captures nOffset by reference, so each request is built with the
                // offset computed at the end of the previous loop.
                writer.writeAttribute(QStringLiteral("MaxEntriesReturned"), QString::number(nPageSize));
                writer.writeAttribute(QStringLiteral("Offset"), QString::number(nOffset));
                writer.writeAttribute(QStringLiteral("BasePoint"), QStringLiteral("Beginning"));
                writer.writeEndElement();
                writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ParentFolderIds"));
                // The parent may be given either as an address or as a distinguished folder name.
                EwsWrite::AnyFolderId(writer, strParentFolder);
                writer.writeEndElement();
                writer.writeEndElement();
            },
            response, error);
        if (!bOk)
            return false;
        const CEwsXmlElement* pMessage = EwsResponseReader::FirstSucceededMessage(response, "FindFolder", error);
        if (!pMessage)
            return false;
        const CEwsXmlElement* pRoot = pMessage->Child(EwsNs::Messages, "RootFolder");
        if (!pRoot) {
            error.strMessage = QStringLiteral("The service returned no folder list.");
            return false;
        }
        const QList<ExchangeFolderInfo> listPage = EwsFolderReader::ReadAll(pRoot->Child(EwsNs::Types, "Folders"));
        listFolders += listPage;
        // Only the literal "false" means more pages follow. A missing attribute ends the paging.
        const bool bLast = pRoot->Attribute("IncludesLastItemInRange") != QLatin1String("false");
        bool bHasNext = false;
        const int nNext = pRoot->Attribute("IndexedPagingOffset").toInt(&bHasNext);
        // An empty page also stops the loop, even when the server claims more folders remain.
        if (bLast || listPage.isEmpty())
            return true;
        if (nPage >= MaxPages) {
            // The error is cleared first so that no code from an earlier response stays attached
            // to this message.
            error.Clear();
            error.strMessage = QStringLiteral("The folder list did not end after %1 pages.").arg(MaxPages);
            return false;
        }
        // Servers give the next offset; without it, count what was read.
        nOffset = bHasNext && nNext > nOffset ? nNext : nOffset + int(listPage.size());
    }
}
