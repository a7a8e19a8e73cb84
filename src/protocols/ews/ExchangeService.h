#pragma once
// The second EWS client of a destination: login probe (binding a well-known
// folder), impersonation by SMTP address, the X-AnchorMailbox header (kept
// at its first value), and the raw-MIME save of EmailMessage.
#include "EwsService.h"

#include <QVariant>
#include <optional>

struct WebCredentials
{
    QString strUser;
    QString strPassword;
};

struct OAuthCredentials
{
    QString strAccessToken;
};

struct ImpersonatedUserId
{
    QString strSmtpAddress;
};

class ExchangeService
{
public:
    void SetCredentials(const WebCredentials& credentials);
    void SetCredentials(const OAuthCredentials& credentials);
    void SetUrl(const QString& strUrl) { m_service.SetUrl(strUrl); }
    // Applied only when positive, like the program's operation time-out.
    void SetTimeout(int nMilliseconds);
    void SetImpersonatedUserId(const ImpersonatedUserId& userId);
    // Adding a header that is already there fails and keeps the first value.
    bool AddHttpHeader(const QString& strName, const QString& strValue, QString& strError);

    const CEwsError& LastError() const { return m_lastError; }
    void SetLastError(const CEwsError& error) { m_lastError = error; }
    CEwsService& Transport() { return m_service; }

private:
    CEwsService m_service;
    CEwsError m_lastError;
};

enum class WellKnownFolderName
{
    Calendar,
    Inbox,
};

class Folder
{
public:
    QString Id;
    QString DisplayName;

    // Reads a well-known folder of the acting mailbox; false with the
    // service's message (service.LastError() keeps its response code).
    static bool Bind(ExchangeService& service, WellKnownFolderName name, Folder& folder, QString& strError);
};

// PropertyType names as the schema spells them.
enum class MapiPropertyType
{
    Integer,
    SystemTime,
};

struct ExtendedPropertyDefinition
{
    quint16 nTag = 0;
    MapiPropertyType type = MapiPropertyType::Integer;
};

struct MimeContent
{
    QString strCharacterSet;
    QByteArray content;
};

// A message to create from raw MIME with item properties.
class EmailMessage
{
public:
    explicit EmailMessage(ExchangeService& service);

    void SetMimeContent(MimeContent mimeContent);
    // Integer: a number (int); SystemTime: a QDateTime. A later value of the
    // same tag replaces the earlier one.
    bool SetExtendedProperty(const ExtendedPropertyDefinition& definition, const QVariant& value, QString& strError);
    void SetIsRead(bool bRead) { m_bIsRead = bRead; }
    // The append marker the item carries (IEWSClient::AppendMarkerName), so
    // that it can be found again; none when empty.
    void SetAppendMarker(const QString& strMarker) { m_strMarker = strMarker; }
    // Creates the item in the folder of that EWS id (saved, not sent).
    bool Save(const QString& strFolderId, QString& strError);

private:
    ExchangeService& m_service;
    MimeContent m_mime;
    QList<QPair<ExtendedPropertyDefinition, QVariant>> m_listProperties;
    std::optional<bool> m_bIsRead;
    QString m_strMarker;
};
