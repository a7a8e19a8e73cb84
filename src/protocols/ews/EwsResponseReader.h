#pragma once
// Reads what an Exchange server answers: the SOAP body's operation response,
// a SOAP fault (with HTTP 500 or any other status), an HTTP error without a
// SOAP body, or the per-item ResponseClass of a batch. Prefixes, typed folder
// elements and both fault styles of real servers are handled.
#include "EwsXml.h"
#include "HttpsClient.h"

struct CEwsError
{
    QString strMessage;      // the text shown to the user
    QString strResponseCode; // e.g. "ErrorFolderExists", "" when the server gave none
    int nHttpStatus = 0;     // 0 when no HTTP answer came
    bool bSoapFault = false;
    int nBackOffMs = -1;     // the server's BackOffMilliseconds, -1 when it gave none
    // A created item may be stored where the request put it: its answer was lost.
    bool bCopyMayRemain = false;

    void Clear() { *this = CEwsError(); }
    // No answer came, or a success status without a readable result: the
    // server may have carried the request out all the same.
    bool AnswerLost() const
    {
        return nHttpStatus == 0 || (nHttpStatus >= 200 && nHttpStatus < 300 && !bSoapFault && strResponseCode.isEmpty());
    }
};

// One parsed answer; pOperation points into envelope.
struct CEwsResponse
{
    CEwsXmlElement envelope;
    const CEwsXmlElement* pOperation = nullptr;

    CEwsResponse() = default;
    CEwsResponse(const CEwsResponse&) = delete;
    CEwsResponse& operator=(const CEwsResponse&) = delete;
};

namespace EwsResponseReader {
// True when the body holds an operation response; false with the error of a
// fault, an HTTP error or an unreadable body.
bool Read(const CHttpResponse& http, CEwsResponse& response, CEwsError& error);
// Fault of a parsed envelope; false when there is none.
bool ReadFault(const CEwsXmlElement& envelope, CEwsError& error);
// The items of m:ResponseMessages, whatever their element name.
QList<const CEwsXmlElement*> ResponseMessages(const CEwsXmlElement& operationResponse);
// The first item of m:ResponseMessages when it succeeded; null with the
// error otherwise (also when the answer holds no item at all).
const CEwsXmlElement* FirstSucceededMessage(const CEwsResponse& response, const char* chOperation, CEwsError& error);
// The first item of m:ResponseMessages; null with an error when there is none.
const CEwsXmlElement* FirstMessage(const CEwsResponse& response, const char* chOperation, CEwsError& error);
// Address of the first t:ItemId under m:Items of a message, "" when none.
QString FirstItemUri(const CEwsXmlElement& message);
// True for ResponseClass Success or Warning (a warning still carries results);
// false with the item's code and text for Error.
bool MessageSucceeded(const CEwsXmlElement& message, CEwsError& error);
// Folder elements are typed: Folder, CalendarFolder, ContactsFolder, TasksFolder, SearchFolder.
bool IsFolderElement(const CEwsXmlElement& element);
} // namespace EwsResponseReader
