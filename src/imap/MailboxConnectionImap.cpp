// IMAP credential check and opening of a source for a run.
#include "MailboxConnection.h"

#include "AppSettings.h"
#include "Globals.h"
#include "ImapClient.h"
#include "ImapListingClient.h"
#include "ImapSession.h"
#include "ImapSessionReconnect.h"
#include "Logs.h"

#include <exception>

// The credentials pass only when a listing client opens and a top-level folder listing succeeds;
// nothing is kept, and the client is disconnected before true is returned.
bool CMailboxConnection::CheckImapCredentials(QString strServerName, QString strLoginName, QString strLoginPassword,
                                              int nPortNumber, bool bUseSSL, QString strProxyServer,
                                              int nPortNumberProxy, QString& strError,
                                              const std::atomic<bool>* pStop)
{
    try
    {
        // Unlike the run's own client, this check passes the proxy server and port with the
        // options.
        const ST_IMAP_LISTING_OPTIONS options{strServerName,  nPortNumber,      strLoginName, strLoginPassword, bUseSSL,
                                              strProxyServer, nPortNumberProxy, 0,            pStop};
        QString strFailure;
        std::unique_ptr<CImapClient> pClient = OpenImapListingClient(options, strFailure);
        QList<CImapFolderInfo> listFolders;
        // A client that did not open and a listing that failed both report the text left in
        // strFailure.
        if (pClient == nullptr || !pClient->ListFolders(QString(), false, listFolders, strFailure))
        {
            WriteDeepErrorLogs("CCommonAsposeManager::CheckImapCredentials", __LINE__, __FILE__, strFailure);
            strError = strFailure;
            return false;
        }
        pClient->Disconnect();
        return true;
    }
    catch (const std::exception& e)
    {
        // An exception becomes the error text instead of leaving this method.
        strError = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("CCommonAsposeManager::CheckImapCredentials", __LINE__, __FILE__, strError);
        return false;
    }
}

// Closes the engine's client and the process-wide session, then opens the session first and the
// engine's client second, because the client takes the TLS mode with which the session logged in.
bool CMailboxConnection::OpenImapAccount(QString strLoginId, QString strPassword, QString strServer,
                                         int nPortNumber, int bUseSSL, QString strProxyServer,
                                         int nPortNumberProxy, QString& strError)
{
    Q_UNUSED(nPortNumberProxy);
    try
    {
        // A failed disconnect is only logged, so the old session below is still closed.
        if (m_clientIMAP)
        {
            m_clientIMAP->Disconnect();
            m_clientIMAP.reset();
        }
    }
    catch (const std::exception& e)
    {
        WriteDeepErrorLogs("CCommonAsposeManager::OpenImapAccount", __LINE__, __FILE__, QString::fromLocal8Bit(e.what()));
    }
    UninitializeImap(false);
    try
    {
        // TLS defaults in place before the session connects.
        if (!ApplyTlsSettings(strError))
            return false;
        // Any nonzero bUseSSL counts as true; success is read from gbConnected, not from a return
        // value.
        InitializeImap(strServer, nPortNumber, strLoginId, strPassword, bUseSSL != 0, strProxyServer);
        if (!gbConnected)
        {
            strError = "The IMAP session could not be opened: " + GetImapSessionOpenError();
            return false;
        }
        // The engine's own client (folder information and message count):
        // a direct connection like the session's (a run never uses the
        // proxy), in the TLS mode with which the session logged in.
        ST_IMAP_LISTING_OPTIONS options;
        options.strServer = strServer;
        options.nPortNumber = nPortNumber;
        options.strLoginName = strLoginId;
        options.strLoginPassword = strPassword;
        // The session may have logged in with the configured SSL flag inverted: for a plain-text
        // account whose second attempt succeeded over SSL, the client also uses SSL.
        options.bUseSSL = gpImapSessionClient->GetSsl();
        // The global stop flag lets a stop request end this client's waits.
        options.pStop = &gbStop;
        QString strFailure;
        std::unique_ptr<CImapClient> pClient = OpenImapListingClient(options, strFailure);
        if (pClient == nullptr)
        {
            WriteDeepErrorLogs("CCommonAsposeManager::OpenImapAccount", __LINE__, __FILE__, strFailure);
            strError = strFailure;
            return false;
        }
        // The client is held shared, so other holders can keep it after a later open replaces it.
        m_clientIMAP = std::shared_ptr<CImapClient>(pClient.release());
        return true;
    }
    catch (const std::exception& e)
    {
        strError = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("CCommonAsposeManager::OpenImapAccount", __LINE__, __FILE__, strError);
        return false;
    }
}

// Re-opens only what has dropped; a connection whose flag says it just answered is not probed, and
// the source client is re-opened before the session.
bool CMailboxConnection::ReopenImapSourceIfDropped(bool bSourceAnswered, bool bSessionAnswered, QString& strError)
{
    if (!m_clientIMAP)
    {
        strError = QStringLiteral("The IMAP source is not open.");
        return false;
    }
    const char* chFunction = "CMailboxConnection::ReopenImapSourceIfDropped";
    const QString strLog = QStringLiteral("IMAPReconnect");
    // The source client re-opens itself through its own Reopen, keeping its settings.
    if (!bSourceAnswered && !m_clientIMAP->IsAlive())
    {
        WriteInfoLogs(chFunction, __LINE__, __FILE__,
                      QStringLiteral("The source connection was dropped; opening it again"), strLog);
        if (!m_clientIMAP->Reopen(strError))
        {
            strError = QStringLiteral("The IMAP source could not be re-opened: ") + strError;
            WriteDeepErrorLogs(chFunction, __LINE__, __FILE__, strError);
            return false;
        }
    }
    // A session that is missing, not logged in or no longer alive counts as dropped.
    if (!bSessionAnswered && (gpImapSessionClient == nullptr || !gbConnected || !gpImapSessionClient->IsAlive()))
    {
        WriteInfoLogs(chFunction, __LINE__, __FILE__,
                      QStringLiteral("The IMAP session was dropped; opening it again"), strLog);
        // Reconnect reads the stored account and sends the old session's lost read marks again
        // once the new session has logged in.
        if (!CImapSessionReconnect::Reconnect())
        {
            strError = QStringLiteral("The IMAP session could not be re-opened: ") + GetImapSessionOpenError();
            return false;
        }
    }
    return true;
}
