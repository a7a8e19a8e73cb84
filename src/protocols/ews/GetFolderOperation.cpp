/*
 * Sends one GetFolder request that names every folder in listFolders. It then pairs the response
 * messages with the folders by position, giving one CEwsFolderResult each. If the request as a
 * whole fails, the call returns false. If only one folder fails, its error is kept in its result
 * and the call still returns true.
 */
#include "GetFolderOperation.h"

#include "EwsFolderReader.h"

bool CGetFolderOperation::Execute(CEwsService& service, const QList<CEwsFolderRef>& listFolders,
                                  QList<CEwsFolderResult>& listResults, CEwsError& error)
{
    listResults.clear();
    CEwsResponse response;
    const bool bOk = service.Execute(
        "GetFolder",
        [&listFolders](QXmlStreamWriter& writer) {
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("GetFolder"));
            EwsWrite::FolderShapeWithDisplayName(writer);
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("FolderIds"));
            for (const CEwsFolderRef& ref : listFolders)
                EwsWrite::AnyFolderId(writer, ref.strFolder, ref.strMailbox);
            writer.writeEndElement();
            writer.writeEndElement();
        },
        response, error);
    if (!bOk)
        return false;
    const QList<const CEwsXmlElement*> listMessages = EwsResponseReader::ResponseMessages(*response.pOperation);
    // Pairing by position only holds when the counts match, so any other count fails the whole
    // call. Example: two folders asked and one message back gives "The service returned 1 results
    // for 2 folders."
    if (listMessages.size() != listFolders.size()) {
        error.strMessage = QStringLiteral("The service returned %1 results for %2 folders.")
                               .arg(listMessages.size())
                               .arg(listFolders.size());
        return false;
    }
    for (const CEwsXmlElement* pMessage : listMessages) {
        CEwsFolderResult result;
        result.bOk = EwsResponseReader::MessageSucceeded(*pMessage, result.error);
        if (result.bOk) {
            const QList<ExchangeFolderInfo> listInfo =
                EwsFolderReader::ReadAll(pMessage->Child(EwsNs::Messages, "Folders"));
            // A succeeded message with no folder element gives bOk true and bFound false. When
            // there are several, only the first is kept.
            result.bFound = !listInfo.isEmpty();
            if (result.bFound)
                result.info = listInfo.first();
        }
        listResults.append(result);
    }
    return true;
}
