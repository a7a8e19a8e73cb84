#pragma once
// The OAuth 2.0 client-credentials grant: one form POST to
// <token endpoint>/<tenant>/oauth2/v2.0/token, one token per call, nothing
// cached. Error texts never carry the secret, the token or the request body.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

class CHttpsClient;
struct CHttpResponse;

// Why a token request failed, in three parts: the short message, the message
// of the failure underneath it (may be empty) and the whole story for logs.
struct ST_TOKEN_ERROR
{
    QString strMessage;
    QString strInnerMessage;
    QString strFullText;

    // message, "\n" + inner message when there is one, "\n" + full text.
    QString ComposedText() const;
};

class CTokenRequest
{
public:
    // A tenant is a tenant id (GUID) or a domain name.
    static bool IsValidTenant(const QString& strTenant);
    // <endpoint>/<tenant>/oauth2/v2.0/token; false when the tenant or the
    // endpoint is not usable.
    static bool BuildTokenUrl(const QString& strEndpoint, const QString& strTenant, QUrl& url, QString& strError);
    // client_secret, client_id, scope, grant_type=client_credentials, in this
    // order, form-encoded.
    static QByteArray BuildFormBody(const QString& strSecret, const QString& strClientId, const QString& strScope);
    // The access token of an answer; false with the reasons when the answer is
    // a refusal, is not JSON, carries no token or a token type other than
    // Bearer.
    static bool ParseResponse(const CHttpResponse& response, QString& strToken, ST_TOKEN_ERROR& error);

    // The whole request on the given client. strToken is empty on failure.
    static bool Acquire(CHttpsClient& http, const QString& strEndpoint, const QString& strTenant,
                        const QString& strClientId, const QString& strSecret, const QString& strScope,
                        QString& strToken, ST_TOKEN_ERROR& error);
};
