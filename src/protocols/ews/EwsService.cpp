/*
 * Composes SOAP envelopes for EWS requests and sends them over the HTTPS client through the retry
 * policy. WriteEnvelope writes the header with the server version and optional impersonation, then
 * lets a caller's body writer fill soap:Body. Execute sends that buffer as it is.
 * ExecuteWithContent splits the envelope at a placeholder and sends large content from a device in
 * its place. Send sets the SOAPAction header, allows transport resends only for reading
 * operations, and hands each attempt to the retry loop. The EwsWrite helpers write folder
 * identifiers and a folder shape for body writers.
 */
#include "EwsService.h"

#include "AppSettings.h"
#include "Base64EnvelopeDevice.h"
#include "EwsAddress.h"

#include <QBuffer>

namespace {
// The operations that only read. Every other one changes the mailbox: when
// its connection dies unanswered it may have been carried out, so the
// transport does not send it again on its own.
const char* const kReadingOperations[] = {"GetFolder", "FindFolder", "FindItem", "ResolveNames"};

HttpResend ResendOf(const char* pszOperation)
{
    // Operation names are compared as C strings, so only exact, case-sensitive names count as
    // reading.
    for (const char* pszReading : kReadingOperations) {
        if (qstrcmp(pszOperation, pszReading) == 0)
            return HttpResend::Allowed;
    }
    return HttpResend::Never;
}
} // namespace

void CEwsService::SetCredentials(const QString& strUser, const QString& strPassword)
{
    m_http.SetCredentials(strUser, strPassword);
}

void CEwsService::SetBearerToken(const QString& strToken)
{
    m_http.SetBearerToken(strToken);
}

void CEwsService::SetTimeout(int nMilliseconds)
{
    m_http.SetTimeout(nMilliseconds);
}

QString CEwsService::RequestServerVersion()
{
    return CAppSettings::Value(QStringLiteral("EwsRequestServerVersion"),
                               QString::fromLatin1(DefaultRequestServerVersion));
}

QByteArray CEwsService::WriteEnvelope(const EwsBodyWriter& fnWriteBody, qsizetype nSizeHint) const
{
    QByteArray envelope;
    // The extra 2048 bytes leave room for the envelope around the body that the hint describes.
    envelope.reserve(nSizeHint + 2048);
    QBuffer buffer(&envelope);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartDocument();
    // Declaring the three prefixes before the root element lets every later element reuse soap, m
    // and t instead of repeating the namespace declarations.
    writer.writeNamespace(QLatin1String(EwsNs::Soap), QStringLiteral("soap"));
    writer.writeNamespace(QLatin1String(EwsNs::Messages), QStringLiteral("m"));
    writer.writeNamespace(QLatin1String(EwsNs::Types), QStringLiteral("t"));
    writer.writeStartElement(QLatin1String(EwsNs::Soap), QStringLiteral("Envelope"));
    writer.writeStartElement(QLatin1String(EwsNs::Soap), QStringLiteral("Header"));
    writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("RequestServerVersion"));
    writer.writeAttribute(QStringLiteral("Version"), RequestServerVersion());
    writer.writeEndElement();
    // Impersonation is written only when an address is set.
    if (!m_strImpersonated.isEmpty()) {
        writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ExchangeImpersonation"));
        writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("ConnectingSID"));
        writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("SmtpAddress"), m_strImpersonated);
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement(); // Header
    writer.writeStartElement(QLatin1String(EwsNs::Soap), QStringLiteral("Body"));
    // The body writer must leave its elements balanced, because the two end-element calls that
    // follow close Body and Envelope by count.
    fnWriteBody(writer);
    writer.writeEndElement(); // Body
    writer.writeEndElement(); // Envelope
    writer.writeEndDocument();
    buffer.close();
    return envelope;
}

bool CEwsService::Execute(const char* pszOperation, const EwsBodyWriter& fnWriteBody, CEwsResponse& response,
                          CEwsError& error, qsizetype nSizeHint)
{
    return Send(pszOperation, WriteEnvelope(fnWriteBody, nSizeHint), nullptr, response, error);
}

bool CEwsService::ExecuteWithContent(const char* pszOperation, const EwsBodyWriter& fnWriteBody,
                                     const QString& strPlaceholder, const QByteArray& content, CEwsResponse& response,
                                     CEwsError& error)
{
    const QByteArray envelope = WriteEnvelope(fnWriteBody);
    const QByteArray strMarker = strPlaceholder.toUtf8();
    // The placeholder must occur exactly once. If it is empty, absent or repeated, the content
    // would be spliced in the wrong place, so the request is refused before anything is sent.
    const qsizetype nAt = envelope.indexOf(strMarker);
    if (strMarker.isEmpty() || nAt < 0 || envelope.indexOf(strMarker, nAt + 1) >= 0) {
        error.Clear();
        error.strMessage = QStringLiteral("The request could not be composed.");
        return false;
    }
    // The envelope is split around the marker, and the raw content goes between the two halves.
    CBase64EnvelopeDevice device(envelope.left(nAt), content, envelope.mid(nAt + strMarker.size()));
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // An empty envelope is passed because the device carries the whole request.
    return Send(pszOperation, QByteArray(), &device, response, error);
}

bool CEwsService::Send(const char* pszOperation, const QByteArray& envelope, QIODevice* pDevice,
                       CEwsResponse& response, CEwsError& error)
{
    const CHttpHeaderList listHeaders = {
        {"SOAPAction", "\"http://schemas.microsoft.com/exchange/services/2006/messages/" + QByteArray(pszOperation) + '"'},
        {"Accept", "text/xml"}};
    // Operations that change the mailbox get HttpResend::Never, so a lost connection cannot make
    // the transport post a CreateItem or DeleteItem twice.
    const HttpResend resend = ResendOf(pszOperation);
    const auto fnAttempt = [&](CHttpResponse& http, QString& strTransportError) {
        if (!pDevice)
            return m_http.Post(m_url, "text/xml; charset=utf-8", envelope, http, strTransportError, listHeaders, resend);
        // Each try rereads the device from the start; without the seek, a second attempt would
        // begin where the first one stopped reading.
        pDevice->seek(0);
        return m_http.Post(m_url, "text/xml; charset=utf-8", pDevice, http, strTransportError, listHeaders, resend);
    };
    return m_retry.Run(fnAttempt, response, error);
}

void EwsWrite::FolderId(QXmlStreamWriter& writer, const QString& strId)
{
    writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("FolderId"));
    writer.writeAttribute(QStringLiteral("Id"), strId);
    writer.writeEndElement();
}

void EwsWrite::DistinguishedFolderId(QXmlStreamWriter& writer, const QString& strName, const QString& strMailbox)
{
    writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("DistinguishedFolderId"));
    writer.writeAttribute(QStringLiteral("Id"), strName);
    if (!strMailbox.isEmpty()) {
        writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("Mailbox"));
        writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("EmailAddress"), strMailbox);
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

void EwsWrite::AnyFolderId(QXmlStreamWriter& writer, const QString& strFolder, const QString& strMailbox)
{
    // A name such as "inbox" is sent as a DistinguishedFolderId. Anything else is taken as an
    // address and reduced to its id, dropping the change key.
    if (EwsAddress::IsDistinguishedFolderName(strFolder))
        DistinguishedFolderId(writer, strFolder, strMailbox);
    else
        FolderId(writer, EwsAddress::IdFromUri(strFolder));
}

void EwsWrite::FolderShapeWithDisplayName(QXmlStreamWriter& writer)
{
    writer.writeStartElement(QLatin1String(EwsNs::Messages), QStringLiteral("FolderShape"));
    // IdOnly plus DisplayName limits the answer to each folder's FolderId and name, which is what
    // EwsFolderReader reads along with the element's name.
    writer.writeTextElement(QLatin1String(EwsNs::Types), QStringLiteral("BaseShape"), QStringLiteral("IdOnly"));
    writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("AdditionalProperties"));
    writer.writeStartElement(QLatin1String(EwsNs::Types), QStringLiteral("FieldURI"));
    writer.writeAttribute(QStringLiteral("FieldURI"), QStringLiteral("folder:DisplayName"));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
}
