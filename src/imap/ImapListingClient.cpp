/*
 * Builds a fresh IMAP client from the options, applying port, time-out and proxy only where they
 * are set, then connects and logs in. The caller owns the returned client; any failure returns
 * null with the reason in strError.
 */
#include "ImapListingClient.h"

#include "AppSettings.h"
#include "ImapClient.h"

std::unique_ptr<CImapClient> OpenImapListingClient(const ST_IMAP_LISTING_OPTIONS& options, QString& strError)
{
    // The TLS defaults (TLS 1.2 or later, the extra CA) are in place before
    // anything connects.
    if (!ApplyTlsSettings(strError))
        return nullptr;
    auto pClient = std::make_unique<CImapClient>();
    if (options.nPortNumber != 0)
        pClient->SetPort(options.nPortNumber);
    if (options.nTimeout > 0)
        pClient->SetReadTimeout(options.nTimeout);
    pClient->SetSsl(options.bUseSSL);
    pClient->SetStopFlag(options.pStop);
    if (!options.strProxyServer.isEmpty())
        pClient->SetSocks5Proxy(options.strProxyServer, options.nPortNumberProxy);
    if (!pClient->Connect(options.strServer, strError) ||
        !pClient->Login(options.strLoginName, options.strLoginPassword, strError))
    {
        // This runs after a failed connect as well as after a refused login; the client is freed
        // on return.
        pClient->Disconnect();
        return nullptr;
    }
    return pClient;
}
