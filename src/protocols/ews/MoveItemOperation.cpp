#include "MoveItemOperation.h"

#include "EwsAddress.h"

bool CMoveItemOperation::Execute(CEwsService& service, const CString& strItemUri, const CString& strFolder,
                                 CString& strNewItemUri, CEwsError& error)
{
    strNewItemUri.clear();
    CEwsResponse response;
    const bool bOk = service.Execute(
        "MoveItem",
        [&](QXmlStreamWriter& writer) {
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("MoveItem"));
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ToFolderId"));
            EwsWrite::AnyFolderId(writer, strFolder);
            writer.writeEndElement();
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ItemIds"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ItemId"));
            writer.writeAttribute(QStringLiteral("Id"), EwsAddress::IdFromUri(strItemUri));
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeTextElement(QLatin1String(EwsNs::Messages), QStringLiteral("ReturnNewItemIds"),
                                    QStringLiteral("true"));
            writer.writeEndElement();
        },
        response, error);
    if (!bOk)
        return false;
    const QList<const CEwsXmlElement*> listMessages = EwsResponseReader::ResponseMessages(*response.pOperation);
    if (listMessages.isEmpty()) {
        error.strMessage = QStringLiteral("The service returned no result for MoveItem.");
        return false;
    }
    if (!EwsResponseReader::MessageSucceeded(*listMessages.first(), error))
        return false;
    if (const CEwsXmlElement* pItems = listMessages.first()->Child(EwsNs::Messages, "Items")) {
        for (const CEwsXmlElement& item : pItems->listChildren) {
            if (const CEwsXmlElement* pId = item.Child(EwsNs::Types, "ItemId")) {
                strNewItemUri = EwsAddress::MakeUri(pId->Attribute("Id"), pId->Attribute("ChangeKey"));
                break;
            }
        }
    }
    return true;
}
