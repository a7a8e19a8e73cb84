/*
 * Wraps one CEwsService for the second client, passing credentials, time-out, impersonation and
 * extra headers through to it. Folder::Bind sends a GetFolder for a distinguished folder name and
 * copies back the folder's id and display name. EmailMessage gathers the MIME content, extended
 * properties, read flag and append marker, and Save sends them in a single CreateItem. Failures
 * are stored with ExchangeService::SetLastError so the caller can read the response code later; a
 * successful Bind clears the stored error, but a successful Save leaves it as it was.
 */
#include "ExchangeService.h"

#include "CreateItemOperation.h"
#include "EwsAddress.h"
#include "GetFolderOperation.h"
#include "IEWSClient.h"

void ExchangeService::SetCredentials(const WebCredentials& credentials)
{
    m_service.SetCredentials(credentials.strUser, credentials.strPassword);
}

void ExchangeService::SetCredentials(const OAuthCredentials& credentials)
{
    m_service.SetBearerToken(credentials.strAccessToken);
}

void ExchangeService::SetTimeout(int nMilliseconds)
{
    // Zero or a negative value is never passed on, so the transport keeps whatever time-out it
    // already has.
    if (nMilliseconds > 0)
        m_service.SetTimeout(nMilliseconds);
}

void ExchangeService::SetImpersonatedUserId(const ImpersonatedUserId& userId)
{
    m_service.SetImpersonatedSmtpAddress(userId.strSmtpAddress);
}

bool ExchangeService::AddHttpHeader(const QString& strName, const QString& strValue, QString& strError)
{
    const QByteArray strKey = strName.toLatin1();
    // The duplicate check runs before SetHeader, so a second add with the same name fails and the
    // first value stays.
    if (m_service.HasHeader(strKey)) {
        strError = QStringLiteral("An item with the same key has already been added.");
        return false;
    }
    m_service.SetHeader(strKey, strValue.toUtf8());
    return true;
}

bool Folder::Bind(ExchangeService& service, WellKnownFolderName name, Folder& folder, QString& strError)
{
    QString strName;
    switch (name) {
    case WellKnownFolderName::Calendar: strName = QStringLiteral("calendar"); break;
    case WellKnownFolderName::Inbox: strName = QStringLiteral("inbox"); break;
    }
    QList<CEwsFolderResult> listResults;
    CEwsError error;
    // Sends one folder reference built from the distinguished name and an empty second field.
    if (CGetFolderOperation::Execute(service.Transport(), {CEwsFolderRef{strName, QString()}}, listResults, error)) {
        // There are three outcomes: the folder's own response reports an error, the response
        // carries no folder, or the folder was found.
        if (!listResults.first().bOk) {
            error = listResults.first().error;
        } else if (!listResults.first().bFound) {
            error.strMessage = QStringLiteral("The service did not return the folder.");
        } else {
            // The result holds an address, and only its bare EWS id is kept in Folder::Id.
            folder.Id = EwsAddress::IdFromUri(listResults.first().info.Uri);
            folder.DisplayName = listResults.first().info.DisplayName;
            // The stored error is cleared so that LastError always describes the latest Bind.
            service.SetLastError(CEwsError());
            return true;
        }
    }
    service.SetLastError(error);
    strError = error.strMessage;
    return false;
}

EmailMessage::EmailMessage(ExchangeService& service)
    : m_service(service)
{
}

void EmailMessage::SetMimeContent(MimeContent mimeContent)
{
    m_mime = std::move(mimeContent);
}

bool EmailMessage::SetExtendedProperty(const ExtendedPropertyDefinition& definition, const QVariant& value,
                                       QString& strError)
{
    // A SystemTime value must hold a valid QDateTime, and any other type must convert to qint64.
    // For example, the string "abc" fails for Integer.
    const bool bValid = definition.type == MapiPropertyType::SystemTime ? value.toDateTime().isValid()
                                                                         : value.canConvert<qint64>();
    if (!bValid) {
        strError = QStringLiteral("The value of property 0x%1 is not of its type.").arg(definition.nTag, 4, 16, QLatin1Char('0'));
        return false;
    }
    // Properties are matched by tag alone, so setting tag 0x0E07 again replaces the earlier entry
    // even when its type differs.
    for (auto& property : m_listProperties) {
        if (property.first.nTag == definition.nTag) {
            property = {definition, value};
            return true;
        }
    }
    m_listProperties.append({definition, value});
    return true;
}

bool EmailMessage::Save(const QString& strFolderId, QString& strError)
{
    CEwsNewMessage item;
    item.mime = m_mime.content;
    // The character set is copied only when one was given.
    if (!m_mime.strCharacterSet.isEmpty())
        item.strCharacterSet = m_mime.strCharacterSet;
    for (const auto& property : m_listProperties) {
        // Integer values are sent as 32-bit integer properties.
        item.listProperties.append(property.first.type == MapiPropertyType::SystemTime
                                       ? CEwsExtendedProperty::SystemTime(property.first.nTag, property.second.toDateTime())
                                       : CEwsExtendedProperty::Integer(property.first.nTag, qint32(property.second.toLongLong())));
    }
    // The marker becomes a named string property, which is how the item can be found again.
    if (!m_strMarker.isEmpty())
        item.listProperties.append(
            CEwsExtendedProperty::NamedString(QString::fromLatin1(IEWSClient::AppendMarkerName), m_strMarker));
    item.bIsRead = m_bIsRead;
    QString strItemUri;
    CEwsError error;
    // A folder id is never a distinguished name here: send it as a FolderId.
    if (!CCreateItemOperation::Execute(m_service.Transport(), EwsAddress::MakeUri(strFolderId), item, strItemUri,
                                       error)) {
        // Only failures are recorded here.
        m_service.SetLastError(error);
        strError = error.strMessage;
        return false;
    }
    return true;
}
