/*
 * Moves one item with a single MoveItem request that asks for new ids, and returns the address the
 * item has in its new folder. The target may be an address or a distinguished name, both written
 * by EwsWrite::AnyFolderId.
 */
#include "MoveItemOperation.h"

#include "EwsAddress.h"

bool CMoveItemOperation::Execute(CEwsService& service, const QString& strItemUri, const QString& strFolder,
                                 QString& strNewItemUri, CEwsError& error)
{
    // Cleared first, so a failure gives "" rather than a stale address.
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
            // Only the Id part of the item's address is sent; no change key goes with it.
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
    const CEwsXmlElement* pMessage = EwsResponseReader::FirstSucceededMessage(response, "MoveItem", error);
    if (!pMessage)
        return false;
    // Taken from the first succeeded response message, and "" when it carries no item id.
    strNewItemUri = EwsResponseReader::FirstItemUri(*pMessage);
    return true;
}
