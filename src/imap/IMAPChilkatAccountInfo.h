#pragma once
// The account from which the process-wide IMAP session is (re)opened. One
// record lives for the whole process; each open overwrites it.
#include "MfcTypes.h"

class CIMAPChilkatAccountInfo
{
public:
    void SetValues(CString strServerName, int nPortNumber, CString strLoginName, CString strLoginPassword,
                   bool bUseSSL, CString strProxyServer);

    CString m_strServerName;
    int m_nPortNumber = 0;
    CString m_strLoginName;
    CString m_strLoginPassword;
    // The flag as the user configured it, not the one the last connect used.
    bool m_bUseSSL = false;
    // Kept with the account; the session itself always connects directly.
    CString m_strProxyServer;
};
