/*
 * Overwrites all six fields of the account record in one call, so no value from an earlier account
 * remains.
 */
#include "IMAPChilkatAccountInfo.h"

void CIMAPChilkatAccountInfo::SetValues(CString strServerName, int nPortNumber, CString strLoginName,
                                        CString strLoginPassword, bool bUseSSL, CString strProxyServer)
{
    m_strServerName = strServerName;
    m_nPortNumber = nPortNumber;
    m_strLoginName = strLoginName;
    m_strLoginPassword = strLoginPassword;
    m_bUseSSL = bUseSSL;
    m_strProxyServer = strProxyServer;
}
