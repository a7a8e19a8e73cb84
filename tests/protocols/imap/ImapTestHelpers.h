#pragma once
// Shared helpers of the IMAP client tests.
#include "ImapClient.h"

#include <memory>

// A client connected and logged in to 127.0.0.1:nPort (plain), or null
// with the reason in strError.
inline std::unique_ptr<CImapClient> ConnectPlain(int nPort, const QString& strLogin, const QString& strPassword,
                                                 QString& strError, int nReadTimeout = 0)
{
    auto pClient = std::make_unique<CImapClient>();
    pClient->SetPort(nPort);
    if (nReadTimeout > 0)
        pClient->SetReadTimeout(nReadTimeout);
    if (!pClient->Connect("127.0.0.1", strError) || !pClient->Login(strLogin, strPassword, strError))
        return nullptr;
    return pClient;
}
