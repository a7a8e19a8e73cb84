#include "ImapSessionReconnect.h"

#include "Globals.h"
#include "ImapSession.h"
#include "ImapSessionAccount.h"
#include "Logs.h"
#include "SessionReadMarks.h"

#include <exception>

bool CImapSessionReconnect::Reconnect()
{
    if (gpImapSessionAccount == nullptr)
        return false;
    try
    {
        // Copies: InitializeImap overwrites the record it reads from.
        const CImapSessionAccount info = *gpImapSessionAccount;
        // The old session's answers still awaited end with it: read marks
        // lost that way go out again on the new session. A server that
        // refused its commands written together gets the new session's one
        // by one.
        if (gpImapSessionClient != nullptr)
        {
            gpImapSessionAccount->m_bOneByOne = gpImapSessionAccount->m_bOneByOne ||
                                                gpImapSessionClient->WritesOneByOne();
            gpImapSessionClient->Disconnect();
        }
        const QList<CSessionReadMarks::CLost> listLost = CSessionReadMarks::TakeLost();
        InitializeImap(info.m_strServerName, info.m_nPortNumber, info.m_strLoginName, info.m_strLoginPassword,
                       info.m_bUseSSL, info.m_strProxyServer);
        CSessionReadMarks::Settle(listLost, gbConnected ? gpImapSessionClient : nullptr);
    }
    catch (const std::exception& e)
    {
        const QString strText = QString::fromLocal8Bit(e.what());
        WriteInfoLogs("CIMAPChilkatHandler::Reconnect", __LINE__, __FILE__, "Exception: " + strText, "IMAPReconnect");
        WriteDeepErrorLogs("CIMAPChilkatHandler::Reconnect", __LINE__, __FILE__, strText);
    }
    return gbConnected;
}
