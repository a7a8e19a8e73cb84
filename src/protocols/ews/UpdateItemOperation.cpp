/*
 * Marks one message read or unread at the server by sending an EWS UpdateItem request through the
 * service, with a writer callback that builds the request body. Only the message:IsRead field of
 * the item named by the URI changes; the item is saved without being sent, and the server resolves
 * any conflicting change itself. The call returns true only when the exchange completes and the
 * first response message reports success.
 */
#include "UpdateItemOperation.h"

#include "EwsAddress.h"

bool CUpdateItemOperation::SetIsRead(CEwsService& service, const QString& strItemUri, bool bRead, CEwsError& error)
{
    CEwsResponse response;
    // The XML boolean text that becomes the content of the IsRead element.
    const QString strValue = bRead ? QStringLiteral("true") : QStringLiteral("false");
    const bool bOk = service.Execute(
        "UpdateItem",
        [&](QXmlStreamWriter& writer) {
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("UpdateItem"));
            writer.writeAttribute(QStringLiteral("MessageDisposition"), QStringLiteral("SaveOnly"));
            writer.writeAttribute(QStringLiteral("ConflictResolution"), QStringLiteral("AutoResolve"));
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ItemChanges"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ItemChange"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ItemId"));
            writer.writeAttribute(QStringLiteral("Id"), EwsAddress::IdFromUri(strItemUri));
            writer.writeEndElement();
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("Updates"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("SetItemField"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("FieldURI"));
            writer.writeAttribute(QStringLiteral("FieldURI"), QStringLiteral("message:IsRead"));
            writer.writeEndElement();
            // The new value goes inside a Message element, next to the FieldURI that names the
            // field being set.
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("Message"));
            writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("IsRead"), strValue);
            writer.writeEndElement();
            writer.writeEndElement(); // SetItemField
            writer.writeEndElement(); // Updates
            writer.writeEndElement(); // ItemChange
            writer.writeEndElement(); // ItemChanges
            writer.writeEndElement(); // UpdateItem
        },
        response, error);
    // When the exchange itself fails, the reply is never inspected.
    if (!bOk)
        return false;
    return EwsResponseReader::FirstSucceededMessage(response, "UpdateItem", error) != nullptr;
}
