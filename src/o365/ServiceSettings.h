#pragma once
// Where the destination services live. Every value is a setting with the
// Office 365 default; tests point them at their own servers.
#include "MfcTypes.h"

// Host name (optionally ":port") of Exchange Web Services: "EwsHost".
CString GetEwsHost();
// Scheme and host of the identity platform's token endpoint: "TokenEndpoint".
CString GetTokenEndpoint();
// Scheme and host of Microsoft Graph: "GraphEndpoint".
CString GetGraphEndpoint();
// Domain text of hosted mailboxes that are opened without impersonation under
// basic login: "HostedMailDomainSuffix". Empty switches the rule off.
CString GetHostedMailDomainSuffix();
// True when the suffix rule is on and strAddress contains the suffix
// (case-sensitive, anywhere in the address).
bool ContainsHostedMailDomainSuffix(const CString& strAddress);
// "https://" + EWS host (or strServer when given) + "/ews/exchange.asmx".
CString GetEwsServiceUrl(const CString& strServer = CString());
