/*
 * Sends a DeleteItem request with DeleteType HardDelete for one item address. It reports success
 * only when the service answered and the first response message is not of class Error; otherwise
 * error holds the reason.
 */
#include "DeleteItemOperation.h"

#include "EwsAddress.h"

bool CDeleteItemOperation::HardDelete(CEwsService& service, const QString& strItemUri, CEwsError& error)
{
    CEwsResponse response;
    const bool bOk = service.Execute(
        "DeleteItem",
        [&](QXmlStreamWriter& writer) {
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("DeleteItem"));
            writer.writeAttribute(QStringLiteral("DeleteType"), QStringLiteral("HardDelete"));
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ItemIds"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ItemId"));
            // The change key part of the address is dropped, and only the bare id goes into
            // ItemId.
            writer.writeAttribute(QStringLiteral("Id"), EwsAddress::IdFromUri(strItemUri));
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeEndElement();
        },
        response, error);
    if (!bOk)
        return false;
    return EwsResponseReader::FirstSucceededMessage(response, "DeleteItem", error) != nullptr;
}
