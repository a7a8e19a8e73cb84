#pragma once
// CreateItem of one message from its MIME bytes, saved (not sent) into a
// folder, with MAPI properties and the read state set on the new item.
#include "EwsService.h"

#include <QDateTime>
#include <QList>
#include <optional>

// A MAPI property by tag, or by name in the public-strings set when strName
// is set: PropertyType as the schema names it ("Integer", "SystemTime",
// "String", ...); the value is written as given.
struct CEwsExtendedProperty
{
    quint16 nTag = 0;
    QString strType;
    QString strValue;
    QString strName;

    static CEwsExtendedProperty Integer(quint16 nTag, qint32 nValue);
    static CEwsExtendedProperty SystemTime(quint16 nTag, const QDateTime& dtValue);
    static CEwsExtendedProperty NamedString(const QString& strName, const QString& strValue);
    // The ExtendedFieldURI element naming the property.
    void WriteFieldUri(QXmlStreamWriter& writer) const;
};

struct CEwsNewMessage
{
    QByteArray mime;
    QString strCharacterSet = QStringLiteral("UTF-8");
    QList<CEwsExtendedProperty> listProperties;
    std::optional<bool> bIsRead;
};

class CCreateItemOperation
{
public:
    // strFolder: address or distinguished name. strItemUri: the new item's address.
    static bool Execute(CEwsService& service, const QString& strFolder, const CEwsNewMessage& message,
                        QString& strItemUri, CEwsError& error);
    // The body element Execute sends (it refers to its arguments, which must
    // outlive it), and the size of its envelope to expect.
    static EwsBodyWriter BodyWriter(const QString& strFolder, const CEwsNewMessage& message);
    static qsizetype SizeHint(const CEwsNewMessage& message);

private:
    // pPlaceholder: written in place of the MIME content's base64 when given.
    static EwsBodyWriter Writer(const QString& strFolder, const CEwsNewMessage& message, const QString* pPlaceholder);
};
