/*
 * Builds CreateItem requests that save one MIME message into a folder, with optional extended
 * properties and read state. The body writer either encodes the MIME inline in chunks of base64 or
 * writes a per-process random placeholder in its place. Execute passes the placeholder and the raw
 * bytes to ExecuteWithContent instead of encoding inline. The property factories fix each value's
 * type name and text form, and WriteFieldUri writes either a tag or a named PublicStrings
 * property.
 */
#include "CreateItemOperation.h"

#include <QUuid>

namespace {
// Raw bytes per base64 chunk: a multiple of 3, so chunks join without padding.
constexpr qsizetype kChunk = 3 * 16384;
// Stands for the MIME content in the envelope text; no other text of a
// CreateItem request (ids, numbers, dates) can contain it.
const QString kPlaceholder = QUuid::createUuid().toString(QUuid::WithoutBraces);

void WriteBase64(QXmlStreamWriter& writer, const QByteArray& bytes)
{
    // For 100,000 bytes the loop encodes pieces of 49,152, 49,152 and 1,696 bytes; only the last
    // piece can end in padding.
    for (qsizetype nAt = 0; nAt < bytes.size(); nAt += kChunk) {
        const QByteArray encoded = QByteArray::fromRawData(bytes.constData() + nAt, qMin(kChunk, bytes.size() - nAt))
                                       .toBase64();
        writer.writeCharacters(QString::fromLatin1(encoded));
    }
}
} // namespace

CEwsExtendedProperty CEwsExtendedProperty::Integer(quint16 nTag, qint32 nValue)
{
    return CEwsExtendedProperty{nTag, QStringLiteral("Integer"), QString::number(nValue), QString()};
}

CEwsExtendedProperty CEwsExtendedProperty::SystemTime(quint16 nTag, const QDateTime& dtValue)
{
    // The value is converted to UTC first so that the trailing Z holds: 14:30 at UTC+2 is written
    // as 12:30:00Z.
    return CEwsExtendedProperty{nTag, QStringLiteral("SystemTime"),
                                dtValue.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")), QString()};
}

CEwsExtendedProperty CEwsExtendedProperty::NamedString(const QString& strName, const QString& strValue)
{
    // The non-empty name is what selects the named form in WriteFieldUri; the tag of 0 is not
    // written for it.
    return CEwsExtendedProperty{0, QStringLiteral("String"), strValue, strName};
}

void CEwsExtendedProperty::WriteFieldUri(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ExtendedFieldURI"));
    // An empty name means a tagged property, written as four upper-case hex digits after "0x": tag
    // 0x0e07 is written as 0x0E07.
    if (strName.isEmpty()) {
        writer.writeAttribute(QStringLiteral("PropertyTag"),
                              QStringLiteral("0x") + QStringLiteral("%1").arg(nTag, 4, 16, QLatin1Char('0')).toUpper());
    } else {
        writer.writeAttribute(QStringLiteral("DistinguishedPropertySetId"), QStringLiteral("PublicStrings"));
        writer.writeAttribute(QStringLiteral("PropertyName"), strName);
    }
    writer.writeAttribute(QStringLiteral("PropertyType"), strType);
    writer.writeEndElement();
}

qsizetype CCreateItemOperation::SizeHint(const CEwsNewMessage& message)
{
    // The base64 length is rounded up to whole groups, plus 1024 bytes for the envelope: 3,000,000
    // bytes give 4,000,000 + 1024.
    return (message.mime.size() + 2) / 3 * 4 + 1024;
}

EwsBodyWriter CCreateItemOperation::BodyWriter(const QString& strFolder, const CEwsNewMessage& message)
{
    return Writer(strFolder, message, nullptr);
}

EwsBodyWriter CCreateItemOperation::Writer(const QString& strFolder, const CEwsNewMessage& message,
                                           const QString* pPlaceholder)
{
    // The lambda holds references to strFolder and message, so both must outlive every use of the
    // returned writer.
    return [&strFolder, &message, pPlaceholder](QXmlStreamWriter& writer) {
        writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("CreateItem"));
        writer.writeAttribute(QStringLiteral("MessageDisposition"), QStringLiteral("SaveOnly"));
        writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("SavedItemFolderId"));
        EwsWrite::AnyFolderId(writer, strFolder);
        writer.writeEndElement();
        writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("Items"));
        writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("Message"));
        // Schema order of ItemType/MessageType: MimeContent, ...,
        // ExtendedProperty, ..., IsRead.
        writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("MimeContent"));
        writer.writeAttribute(QStringLiteral("CharacterSet"), message.strCharacterSet);
        if (pPlaceholder)
            writer.writeCharacters(*pPlaceholder);
        else
            WriteBase64(writer, message.mime);
        writer.writeEndElement();
        for (const CEwsExtendedProperty& property : message.listProperties) {
            writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ExtendedProperty"));
            property.WriteFieldUri(writer);
            writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("Value"), property.strValue);
            writer.writeEndElement();
        }
        // IsRead is written only when bIsRead holds a value; otherwise the request says nothing
        // about the read state.
        if (message.bIsRead.has_value())
            writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("IsRead"),
                                    *message.bIsRead ? QStringLiteral("true") : QStringLiteral("false"));
        writer.writeEndElement(); // Message
        writer.writeEndElement(); // Items
        writer.writeEndElement(); // CreateItem
    };
}

bool CCreateItemOperation::Execute(CEwsService& service, const QString& strFolder, const CEwsNewMessage& message,
                                   QString& strItemUri, CEwsError& error)
{
    // The uri is cleared first, so a failed call leaves no earlier value behind.
    strItemUri.clear();
    CEwsResponse response;
    // Every message goes out as it is encoded: no encoded copy of it, and no
    // trip of its base64 through the XML writer's text, is ever made.
    if (!service.ExecuteWithContent("CreateItem", Writer(strFolder, message, &kPlaceholder), kPlaceholder,
                                    message.mime, response, error))
        return false;
    // The response is read only after the send succeeded; the new item's uri is taken from the
    // first CreateItem message that succeeded.
    const CEwsXmlElement* pMessage = EwsResponseReader::FirstSucceededMessage(response, "CreateItem", error);
    if (!pMessage)
        return false;
    strItemUri = EwsResponseReader::FirstItemUri(*pMessage);
    return true;
}
