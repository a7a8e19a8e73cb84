/*
 * Overwrites the stored account on each session open.
 */
#include "ImapSessionAccount.h"

void CImapSessionAccount::SetValues(QString strServerName, int nPortNumber, QString strLoginName,
                                    QString strLoginPassword, bool bUseSSL, QString strProxyServer)
{
    // Another server, port, login or SSL flag starts without the one-by-one mark; a new password
    // or proxy keeps it.
    if (strServerName != m_strServerName || nPortNumber != m_nPortNumber || strLoginName != m_strLoginName ||
        bUseSSL != m_bUseSSL)
        m_bOneByOne = false;
    m_strServerName = strServerName;
    m_nPortNumber = nPortNumber;
    m_strLoginName = strLoginName;
    m_strLoginPassword = strLoginPassword;
    m_bUseSSL = bUseSSL;
    m_strProxyServer = strProxyServer;
}
