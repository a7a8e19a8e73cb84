/*
 * Builds a CreateFolder request for one folder under the parent, sends it through the service and
 * reads the first response message that succeeded. The result is the first folder that message
 * lists, which must carry a Uri; when the response gives the folder no display name, the requested
 * name is used instead.
 */
#include "CreateFolderOperation.h"

#include "EwsFolderReader.h"

bool CCreateFolderOperation::Execute(CEwsService& service, const QString& strParentFolder,
                                     const QString& strDisplayName, const QString& strFolderClass,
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
    const CEwsXmlElement* pMessage = EwsResponseReader::FirstSucceededMessage(response, "CreateFolder", error);
    if (!pMessage)
        return false;
    const QList<ExchangeFolderInfo> listFolders =
        EwsFolderReader::ReadAll(pMessage->Child(EwsNs::Messages, "Folders"));
    // An empty list or an empty Uri fails with a message of its own and leaves info unchanged.
    if (listFolders.isEmpty() || listFolders.first().Uri.isEmpty()) {
        error.strMessage = QStringLiteral("The service did not return the new folder.");
        return false;
    }
    info = listFolders.first();
    // When the response carries no display name, the requested one is filled in, so a returned
    // info never lacks a name.
    if (info.DisplayName.isEmpty())
        info.DisplayName = strDisplayName;
    return true;
}
