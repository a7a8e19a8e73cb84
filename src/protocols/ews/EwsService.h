#pragma once
// The SOAP 1.1 transport shared by the EWS clients: service URL, login,
// time-out, the SOAP header state (RequestServerVersion from the setting
// "EwsRequestServerVersion", ExchangeImpersonation by SMTP address) and the
// X-AnchorMailbox header. Every request envelope is written with
// QXmlStreamWriter; the operation classes write only their body element.
#include "EwsResponseReader.h"
#include "EwsRetryPolicy.h"
#include "HttpsClient.h"

#include <QUrl>
#include <QXmlStreamWriter>
#include <functional>

using EwsBodyWriter = std::function<void(QXmlStreamWriter&)>;

class CEwsService
{
public:
    static constexpr const char* DefaultRequestServerVersion = "Exchange2013_SP1";

    void SetUrl(const QString& strUrl) { m_url = QUrl(strUrl); }
    QUrl Url() const { return m_url; }
    void SetCredentials(const QString& strUser, const QString& strPassword);
    void SetBearerToken(const QString& strToken);
    // Milliseconds; zero or less keeps the transport's default.
    void SetTimeout(int nMilliseconds);
    int Timeout() const { return m_http.Timeout(); }
    // "" ends the impersonation.
    void SetImpersonatedSmtpAddress(const QString& strAddress) { m_strImpersonated = strAddress; }
    QString ImpersonatedSmtpAddress() const { return m_strImpersonated; }
    void SetHeader(const QByteArray& strName, const QByteArray& strValue) { m_http.SetHeader(strName, strValue); }
    bool HasHeader(const QByteArray& strName) const { return m_http.HasHeader(strName); }
    // When and how often a request is sent again (throttling, re-login).
    CEwsRetryPolicy& RetryPolicy() { return m_retry; }

    // Sends one operation. nSizeHint: expected size of the envelope (large
    // MIME uploads), so the buffer is allocated once.
    bool Execute(const char* pszOperation, const EwsBodyWriter& fnWriteBody, CEwsResponse& response, CEwsError& error,
                 qsizetype nSizeHint = 0);

    // The same for an operation carrying one large binary content: the body
    // writer puts strPlaceholder where the content's base64 belongs, and the
    // envelope is sent with the base64 produced while it is sent.
    bool ExecuteWithContent(const char* pszOperation, const EwsBodyWriter& fnWriteBody, const QString& strPlaceholder,
                            const QByteArray& content, CEwsResponse& response, CEwsError& error);

    // The whole request envelope as it is sent.
    QByteArray WriteEnvelope(const EwsBodyWriter& fnWriteBody, qsizetype nSizeHint = 0) const;
    static QString RequestServerVersion();

private:
    bool Send(const char* pszOperation, const QByteArray& envelope, QIODevice* pDevice, CEwsResponse& response,
              CEwsError& error);

    QUrl m_url;
    QString m_strImpersonated;
    CHttpsClient m_http;
    CEwsRetryPolicy m_retry;
};

// Helpers for the operation classes' body writers.
namespace EwsWrite {
void FolderId(QXmlStreamWriter& writer, const QString& strId);
// A DistinguishedFolderId, with a Mailbox element when strMailbox is not empty.
void DistinguishedFolderId(QXmlStreamWriter& writer, const QString& strName, const QString& strMailbox = QString());
// A folder given either as an address ("n:id...") or a distinguished folder name.
void AnyFolderId(QXmlStreamWriter& writer, const QString& strFolder, const QString& strMailbox = QString());
void FolderShapeWithDisplayName(QXmlStreamWriter& writer);
} // namespace EwsWrite
