#pragma once
// Small rules shared by the destination login, the app-only login and the
// credential check.
#include <QList>
#include <QString>

struct CEwsError;

// Basic login when the first "@" of the login text stands at index 1 or
// later; otherwise the text is an application (client) id.
bool IsBasicLogin(const QString& strLoginId);
// A server field is a host name or address, optionally with ":port", and
// nothing else that could change the service URL.
bool IsValidServerHost(const QString& strServer);
QString InvalidServerHostText(const QString& strServer);
// A failed probe that the service refused as an EWS error (rather than a
// transport failure) may mean a group mailbox that cannot be impersonated
// directly.
bool IsGroupMailboxRefusal(const CEwsError& error);
// Info record "Exception: <text>" to the log "ConnectionError" and a deep
// error record.
void LogConnectionError(const char* chFunction, int nLine, const char* chFile, const QString& strText);

constexpr const char* kAnchorMailboxHeader = "X-AnchorMailbox";
inline const QString kAnchorHeader = QString::fromLatin1(kAnchorMailboxHeader);
