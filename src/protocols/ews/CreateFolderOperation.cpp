#include "CreateFolderOperation.h"

#include "EwsFolderReader.h"

bool CCreateFolderOperation::Execute(CEwsService& service, const CString& strParentFolder,
                                     const CString& strDisplayName, const CString& strFolderClass,
                                     ExchangeFolderInfo& info, CEwsError& error)
{
    CEwsResponse response;
    const bool bOk = service.Execute(
        "CreateFolder",
        [&](QXmlStreamWriter& writer) {
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("CreateFolder"));
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ParentFolderId"));
            EwsWrite::AnyFolderId(writer, strParentFolder);
            writer.writeEndElement();
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("Folders"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("Folder"));
            writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("FolderClass"), strFolderClass);
            writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("DisplayName"), strDisplayName);
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeEndElement();
        },
        response, error);
    if (!bOk)
        return false;
    const QList<const CEwsXmlElement*> listMessages = EwsResponseReader::ResponseMessages(*response.pOperation);
    if (listMessages.isEmpty()) {
        error.strMessage = QStringLiteral("The service returned no result for CreateFolder.");
        return false;
    }
    if (!EwsResponseReader::MessageSucceeded(*listMessages.first(), error))
        return false;
    const QList<ExchangeFolderInfo> listFolders =
        EwsFolderReader::ReadAll(listMessages.first()->Child(EwsNs::Messages, "Folders"));
    if (listFolders.isEmpty() || listFolders.first().Uri.isEmpty()) {
        error.strMessage = QStringLiteral("The service did not return the new folder.");
        return false;
    }
    info = listFolders.first();
    if (info.DisplayName.isEmpty())
        info.DisplayName = strDisplayName;
    return true;
}
