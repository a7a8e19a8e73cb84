/*
 * Turns one ResolveNames search of the directory into contacts. Each Resolution gives one
 * EWSContact with a display name and its SMTP addresses, with the mailbox's address first and
 * marked primary. The short form throws away bComplete, which is false when the server says the
 * result range was cut short.
 */
#include "ResolveNamesOperation.h"

bool CResolveNamesOperation::Execute(CEwsService& service, const QString& strEntry, QList<EWSContact>& listContacts,
                                     CEwsError& error)
{
    bool bComplete = true;
    return Execute(service, strEntry, listContacts, bComplete, error);
}

bool CResolveNamesOperation::Execute(CEwsService& service, const QString& strEntry, QList<EWSContact>& listContacts,
                                     bool& bComplete, CEwsError& error)
{
    listContacts.clear();
    // Set true up front, so every early return reports a complete result.
    bComplete = true;
    CEwsResponse response;
    const bool bOk = service.Execute(
        "ResolveNames",
        [&](QXmlStreamWriter& writer) {
            writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("ResolveNames"));
            writer.writeAttribute(QStringLiteral("ReturnFullContactData"), QStringLiteral("true"));
            writer.writeAttribute(QStringLiteral("SearchScope"), QStringLiteral("ActiveDirectory"));
            writer.writeTextElement(QLatin1String(EwsNs::Messages), QStringLiteral("UnresolvedEntry"), strEntry);
            writer.writeEndElement();
        },
        response, error);
    if (!bOk)
        return false;
    const CEwsXmlElement* pMessage = EwsResponseReader::FirstMessage(response, "ResolveNames", error);
    if (!pMessage)
        return false;
    const CEwsXmlElement& message = *pMessage;
    if (!EwsResponseReader::MessageSucceeded(message, error)) {
        // A search with no match counts as success with an empty list. The error is cleared so the
        // caller sees none.
        if (error.strResponseCode == QLatin1String("ErrorNameResolutionNoResults")) {
            error.Clear();
            return true;
        }
        return false;
    }
    const CEwsXmlElement* pSet = message.Child(EwsNs::Messages, "ResolutionSet");
    // A succeeded message without a ResolutionSet gives an empty list and bComplete true.
    if (!pSet)
        return true;
    // Only the literal "false", in any case, marks the set as incomplete; a missing attribute
    // counts as complete.
    bComplete = pSet->Attribute("IncludesLastItemInRange").compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0;
    for (const CEwsXmlElement* pResolution : pSet->Children(EwsNs::Types, "Resolution")) {
        EWSContact contact;
        QString strPrimary;
        if (const CEwsXmlElement* pMailbox = pResolution->Child(EwsNs::Types, "Mailbox")) {
            contact.DisplayName = pMailbox->ChildText(EwsNs::Types, "Name");
            const QString strRouting = pMailbox->ChildText(EwsNs::Types, "RoutingType");
            // The mailbox address is primary only for SMTP routing or when no routing type is
            // given. Otherwise the contact gets no primary address.
            if (strRouting.isEmpty() || strRouting.compare(QStringLiteral("SMTP"), Qt::CaseInsensitive) == 0)
                strPrimary = pMailbox->ChildText(EwsNs::Types, "EmailAddress");
        }
        if (!strPrimary.isEmpty())
            contact.EmailAddresses.append(EmailAddress{strPrimary, true});
        if (const CEwsXmlElement* pContact = pResolution->Child(EwsNs::Types, "Contact")) {
            // The Contact's DisplayName is used only when the Mailbox gave no name.
            if (contact.DisplayName.isEmpty())
                contact.DisplayName = pContact->ChildText(EwsNs::Types, "DisplayName");
            if (const CEwsXmlElement* pAddresses = pContact->Child(EwsNs::Types, "EmailAddresses")) {
                for (const CEwsXmlElement* pEntry : pAddresses->Children(EwsNs::Types, "Entry")) {
                    QString strAddress = pEntry->strText.trimmed();
                    if (strAddress.startsWith(QStringLiteral("smtp:"), Qt::CaseInsensitive))
                        strAddress = strAddress.mid(5);
                    else if (strAddress.contains(QLatin1Char(':')))
                        continue; // X500:, SIP: and other non-SMTP proxies
                    // Copies of the primary address, compared ignoring case, are dropped;
                    // duplicates among the other entries are kept.
                    if (strAddress.isEmpty() || strAddress.compare(strPrimary, Qt::CaseInsensitive) == 0)
                        continue;
                    contact.EmailAddresses.append(EmailAddress{strAddress, false});
                }
            }
        }
        listContacts.append(contact);
    }
    return true;
}
