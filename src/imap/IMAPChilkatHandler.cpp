/*
 * Reopens the process-wide session from the stored account: it copies the record, calls
 * InitilizeImap with its values and logs any exception. The result is the global connected flag,
 * or false when no account was stored.
 */
#include "IMAPChilkatHandler.h"

#include "Globals.h"
#include "IMAPChilkatAccountInfo.h"
#include "ImapSession.h"
#include "Logs.h"

#include <exception>

bool CIMAPChilkatHandler::Reconnect()
{
    if (gpIMAPChilkatAccountInfo == nullptr)
        return false;
    try
    {
        // Copies: InitilizeImap overwrites the record it reads from.
        const CIMAPChilkatAccountInfo info = *gpIMAPChilkatAccountInfo;
        InitilizeImap(info.m_strServerName, info.m_nPortNumber, info.m_strLoginName, info.m_strLoginPassword,
                      info.m_bUseSSL, info.m_strProxyServer);
    }
    catch (const std::exception& e)
    {
        const CString strText = QString::fromLocal8Bit(e.what());
        WriteInfoLogs("CIMAPChilkatHandler::Reconnect", __LINE__, __FILE__, "Exception: " + strText, "IMAPReconnect");
        WriteDeepErrorLogs("CIMAPChilkatHandler::Reconnect", __LINE__, __FILE__, strText);
    }
    return gbConnected;
}
