/*
 * Finds the items of one folder whose extended property equals a given value, using one shallow
 * FindItem request that asks only for ids. CEwsService::Execute runs the callback that writes the
 * request body. The answer is read from the first succeeded response message, whose RootFolder
 * holds the Items list. Each item's id and change key are joined into one address by
 * EwsAddress::MakeUri.
 */
#include "FindItemOperation.h"

#include "EwsAddress.h"

bool CFindItemOperation::FindByProperty(CEwsService& service, const QString& strFolder,
                                        const CEwsExtendedProperty& property, QStringList& listItemUris,
                                        CEwsError& error)
{
    // Cleared first, so a failure leaves an empty list and never the results of an earlier call.
    listItemUris.clear();
    CEwsResponse response;
    const bool bOk = service.Execute(
        "FindItem",
        [&](QXmlStreamWriter& writer) {
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("FindItem"));
            writer.writeAttribute(QStringLiteral("Traversal"), QStringLiteral("Shallow"));
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ItemShape"));
            writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("BaseShape"), QStringLiteral("IdOnly"));
            writer.writeEndElement();
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("Restriction"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("IsEqualTo"));
            // The restriction compares the property's field URI with its strValue as a constant,
            // so only exact matches come back.
            property.WriteFieldUri(writer);
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("FieldURIOrConstant"));
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("Constant"));
            writer.writeAttribute(QStringLiteral("Value"), property.strValue);
            writer.writeEndElement();
            writer.writeEndElement();
            writer.writeEndElement(); // IsEqualTo
            writer.writeEndElement(); // Restriction
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ParentFolderIds"));
            EwsWrite::AnyFolderId(writer, strFolder);
            writer.writeEndElement();
            writer.writeEndElement();
        },
        response, error);
    if (!bOk)
        return false;
    const CEwsXmlElement* pMessage = EwsResponseReader::FirstSucceededMessage(response, "FindItem", error);
    if (!pMessage)
        return false;
    const CEwsXmlElement* pRoot = pMessage->Child(EwsNs::Messages, "RootFolder");
    const CEwsXmlElement* pItems = pRoot ? pRoot->Child(EwsNs::Types, "Items") : nullptr;
    // A succeeded message without RootFolder or Items is a failure, not an empty result. An empty
    // Items element gives true and an empty list.
    if (!pItems) {
        error.strMessage = QStringLiteral("The service returned no item list.");
        return false;
    }
    // Items that have no ItemId child are skipped and add no address.
    for (const CEwsXmlElement& item : pItems->listChildren) {
        if (const CEwsXmlElement* pId = item.Child(EwsNs::Types, "ItemId"))
            listItemUris.append(EwsAddress::MakeUri(pId->Attribute("Id"), pId->Attribute("ChangeKey")));
    }
    return true;
}
