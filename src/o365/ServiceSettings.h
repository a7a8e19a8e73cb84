#pragma once
// Where the destination services live. Every value is a setting with the
// Office 365 default; tests point them at their own servers.
#include <QList>
#include <QString>

// Host name (optionally ":port") of Exchange Web Services: "EwsHost".
QString GetEwsHost();
// Scheme and host of the identity platform's token endpoint: "TokenEndpoint".
QString GetTokenEndpoint();
// Scheme and host of Microsoft Graph: "GraphEndpoint".
QString GetGraphEndpoint();
// Domain text of hosted mailboxes that are opened without impersonation under
// basic login: "HostedMailDomainSuffix". Empty switches the rule off.
QString GetHostedMailDomainSuffix();
// True when the suffix rule is on and strAddress contains the suffix
// (case-sensitive, anywhere in the address).
bool ContainsHostedMailDomainSuffix(const QString& strAddress);
// "https://" + EWS host (or strServer when given) + "/ews/exchange.asmx".
QString GetEwsServiceUrl(const QString& strServer = QString());
