/*
 * Turns an HTTP answer either into a pointer to the operation response inside a parsed SOAP
 * envelope or into a CEwsError. Read parses the body once, lets a SOAP fault take precedence over
 * the HTTP status, and points pOperation at the Body's first child. The other functions walk that
 * operation's ResponseMessages, map an Error-class message to the error, and pick out item
 * addresses and folder elements. Every pointer returned points into the envelope held by the
 * CEwsResponse.
 */
#include "EwsResponseReader.h"

#include "EwsAddress.h"

namespace {
const char* const kInvalidXml = "The response received from the service didn't contain valid XML.";

const CEwsXmlElement* Body(const CEwsXmlElement& envelope)
{
    // Null when the root is not a soap:Envelope or has no Body; callers treat that as an
    // unreadable answer.
    return envelope.Is(EwsNs::Soap, "Envelope") ? envelope.Child(EwsNs::Soap, "Body") : nullptr;
}

// MessageXml/Value Name="BackOffMilliseconds" of a fault's detail or of a
// response message; -1 when absent.
int BackOffMilliseconds(const CEwsXmlElement& parent)
{
    const CEwsXmlElement* pXml = parent.ChildAnyNamespace("MessageXml");
    if (!pXml)
        return -1;
    for (const CEwsXmlElement& value : pXml->listChildren) {
        if (value.strName != QLatin1String("Value") || value.Attribute("Name") != QLatin1String("BackOffMilliseconds"))
            continue;
        bool bOk = false;
        const int nMs = value.strText.trimmed().toInt(&bOk);
        // Only the first Value named BackOffMilliseconds counts; a non-numeric or negative text
        // gives -1 without looking further.
        return bOk && nMs >= 0 ? nMs : -1;
    }
    return -1;
}

QString LocalPart(const QString& strQName)
{
    // Without a colon the name has no prefix and is returned whole; "a:ErrorX" gives "ErrorX".
    const int nColon = strQName.indexOf(QLatin1Char(':'));
    return nColon >= 0 ? strQName.mid(nColon + 1) : strQName;
}
} // namespace

bool EwsResponseReader::ReadFault(const CEwsXmlElement& envelope, CEwsError& error)
{
    const CEwsXmlElement* pBody = Body(envelope);
    const CEwsXmlElement* pFault = pBody ? pBody->Child(EwsNs::Soap, "Fault") : nullptr;
    if (!pFault)
        return false;
    // Set first, so that a fault with no code or text is still marked as a fault, which AnswerLost
    // depends on.
    error.bSoapFault = true;
    const CEwsXmlElement* pCode = pFault->ChildAnyNamespace("faultcode");
    const CEwsXmlElement* pString = pFault->ChildAnyNamespace("faultstring");
    const CEwsXmlElement* pDetail = pFault->ChildAnyNamespace("detail");
    QString strCode;
    QString strDetailMessage;
    if (pDetail) {
        // The detail's ResponseCode comes before faultcode, which is consulted only when no code
        // was found here.
        strCode = pDetail->ChildText(EwsNs::Errors, "ResponseCode").trimmed();
        strDetailMessage = pDetail->ChildText(EwsNs::Errors, "Message").trimmed();
        error.nBackOffMs = BackOffMilliseconds(*pDetail);
        if (strCode.isEmpty()) {
            // Older fault style: detail/ErrorCode in the messages namespace.
            if (const CEwsXmlElement* pErrorCode = pDetail->ChildAnyNamespace("ErrorCode"))
                strCode = pErrorCode->strText.trimmed();
        }
    }
    if (strCode.isEmpty() && pCode) {
        // faultcode is a QName; an EWS code is the local part of a name in
        // the types or errors namespace (prefix declared anywhere in scope).
        const QString strQName = pCode->strText.trimmed();
        const int nColon = strQName.indexOf(QLatin1Char(':'));
        // The prefix is resolved against the declarations in scope. "a:ErrorServerBusy", with a
        // bound to the types namespace, yields ErrorServerBusy, while "soap:Server" leaves strCode
        // empty because its namespace matches neither and its local part does not start with
        // Error.
        const QString strNs = nColon > 0 ? pCode->NamespaceOfPrefix(strQName.left(nColon)) : QString();
        if (strNs == QLatin1String(EwsNs::Types) || strNs == QLatin1String(EwsNs::Errors) ||
            LocalPart(strQName).startsWith(QStringLiteral("Error")))
            strCode = LocalPart(strQName);
    }
    error.strResponseCode = strCode;
    error.strMessage = pString ? pString->strText.trimmed() : QString();
    // The text falls back from faultstring to the detail's Message, then to the code, then to the
    // raw faultcode. It is empty only when all of these are.
    if (error.strMessage.isEmpty())
        error.strMessage = strDetailMessage;
    if (error.strMessage.isEmpty())
        error.strMessage = strCode.isEmpty() ? (pCode ? pCode->strText.trimmed() : QString()) : strCode;
    return true;
}

bool EwsResponseReader::Read(const CHttpResponse& http, CEwsResponse& response, CEwsError& error)
{
    // Reset first so that a code or back-off from a previous answer cannot carry over into this
    // one.
    error.Clear();
    error.nHttpStatus = http.nStatusCode;
    response.pOperation = nullptr;
    QString strParseError;
    bool bRefused = false;
    // An empty body is not parsed. When Parse reports bRefused, its own message replaces the
    // generic invalid-XML text below.
    const bool bParsed =
        !http.body.isEmpty() && CEwsXmlElement::Parse(http.body, response.envelope, strParseError, &bRefused);
    // The fault is checked before the HTTP status because a fault may come with 500 or any other
    // status, and it carries the code that the retry policy needs.
    if (bParsed && ReadFault(response.envelope, error))
        return false;
    if (!http.IsSuccess()) {
        error.strMessage = CHttpsClient::StatusErrorText(http.nStatusCode, http.strReason);
        return false;
    }
    const CEwsXmlElement* pBody = bParsed ? Body(response.envelope) : nullptr;
    // A success status still needs a Body with at least one child; an empty Body is reported as
    // invalid XML.
    if (!pBody || pBody->listChildren.isEmpty()) {
        error.strMessage = bRefused ? strParseError : QString::fromLatin1(kInvalidXml);
        return false;
    }
    response.pOperation = &pBody->listChildren.first();
    return true;
}

QList<const CEwsXmlElement*> EwsResponseReader::ResponseMessages(const CEwsXmlElement& operationResponse)
{
    QList<const CEwsXmlElement*> listResult;
    if (const CEwsXmlElement* pMessages = operationResponse.Child(EwsNs::Messages, "ResponseMessages")) {
        for (const CEwsXmlElement& child : pMessages->listChildren) {
            // Children are filtered by namespace only, so each message element, such as
            // DeleteItemResponseMessage, counts whatever its name.
            if (child.strNamespace == QLatin1String(EwsNs::Messages))
                listResult.append(&child);
        }
    }
    return listResult;
}

bool EwsResponseReader::MessageSucceeded(const CEwsXmlElement& message, CEwsError& error)
{
    // Anything other than "Error", including a missing attribute, counts as success, so the
    // results of a Warning are kept.
    if (message.Attribute("ResponseClass") != QLatin1String("Error"))
        return true;
    error.bSoapFault = false;
    error.strResponseCode = message.ChildText(EwsNs::Messages, "ResponseCode").trimmed();
    error.strMessage = message.ChildText(EwsNs::Messages, "MessageText").trimmed();
    if (error.strMessage.isEmpty())
        error.strMessage = error.strResponseCode;
    error.nBackOffMs = BackOffMilliseconds(message);
    return false;
}

bool EwsResponseReader::IsFolderElement(const CEwsXmlElement& element)
{
    if (element.strNamespace != QLatin1String(EwsNs::Types))
        return false;
    return element.strName == QLatin1String("Folder") || element.strName == QLatin1String("CalendarFolder") ||
           element.strName == QLatin1String("ContactsFolder") || element.strName == QLatin1String("TasksFolder") ||
           element.strName == QLatin1String("SearchFolder");
}

const CEwsXmlElement* EwsResponseReader::FirstMessage(const CEwsResponse& response, const char* chOperation,
                                                      CEwsError& error)
{
    // pOperation must be set, which means Read must have returned true for this response.
    const QList<const CEwsXmlElement*> listMessages = ResponseMessages(*response.pOperation);
    if (listMessages.isEmpty()) {
        error.strMessage = QStringLiteral("The service returned no result for %1.").arg(QLatin1String(chOperation));
        return nullptr;
    }
    return listMessages.first();
}

const CEwsXmlElement* EwsResponseReader::FirstSucceededMessage(const CEwsResponse& response, const char* chOperation,
                                                               CEwsError& error)
{
    const CEwsXmlElement* pMessage = FirstMessage(response, chOperation, error);
    return pMessage && MessageSucceeded(*pMessage, error) ? pMessage : nullptr;
}

QString EwsResponseReader::FirstItemUri(const CEwsXmlElement& message)
{
    if (const CEwsXmlElement* pItems = message.Child(EwsNs::Messages, "Items")) {
        // Items are scanned in order and the first child with an ItemId wins; its change key stays
        // in the address.
        for (const CEwsXmlElement& item : pItems->listChildren) {
            if (const CEwsXmlElement* pId = item.Child(EwsNs::Types, "ItemId"))
                return EwsAddress::MakeUri(pId->Attribute("Id"), pId->Attribute("ChangeKey"));
        }
    }
    return QString();
}
