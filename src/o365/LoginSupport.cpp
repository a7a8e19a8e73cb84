/*
 * Small shared rules for the login code: which kind of login a text names, whether a server field
 * is a usable host (and the message when it is not), when an EWS error counts as a refusal, and
 * how a connection error is written to both logs.
 */
#include "LoginSupport.h"

#include "EwsResponseReader.h"
#include "Logs.h"

#include <QRegularExpression>

bool IsBasicLogin(const QString& strLoginId)
{
    // indexOf gives -1 with no "@" and 0 when the text starts with one, so both count as an
    // application id: "a@x" is basic, "@x" and "abc" are not.
    return strLoginId.indexOf(QLatin1Char('@')) >= 1;
}

bool IsValidServerHost(const QString& strServer)
{
    // A DNS name or IPv4 address, or an IPv6 address in brackets, and an
    // optional port.
    static const QRegularExpression reHost(
        QStringLiteral("^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}"
                       "[A-Za-z0-9])?)*|\\[[0-9A-Fa-f:.]+\\])(?::[0-9]{1,5})?$"));
    // The length test runs first, so text longer than 260 characters is refused without running
    // the pattern.
    return strServer.size() <= 260 && reHost.match(strServer).hasMatch();
}

QString InvalidServerHostText(const QString& strServer)
{
    return QStringLiteral("The server name \"%1\" is not a valid host name.").arg(strServer);
}

bool IsGroupMailboxRefusal(const CEwsError& error)
{
    // A status of 0 never counts; otherwise the error must carry a SOAP fault or a non-empty
    // response code.
    return error.nHttpStatus != 0 && (error.bSoapFault || !error.strResponseCode.isEmpty());
}

void LogConnectionError(const char* chFunction, int nLine, const char* chFile, const QString& strText)
{
    WriteInfoLogs(chFunction, nLine, chFile, QStringLiteral("Exception: ") + strText, QStringLiteral("ConnectionError"));
    WriteDeepErrorLogs(chFunction, nLine, chFile, strText);
}
