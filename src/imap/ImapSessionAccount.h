#pragma once
// The account from which the process-wide IMAP session is (re)opened. One
// record lives for the whole process; each open overwrites it.
#include <QList>
#include <QString>

class CImapSessionAccount
{
public:
    void SetValues(QString strServerName, int nPortNumber, QString strLoginName, QString strLoginPassword,
                   bool bUseSSL, QString strProxyServer);

    QString m_strServerName;
    int m_nPortNumber = 0;
    QString m_strLoginName;
    QString m_strLoginPassword;
    // The flag as the user configured it, not the one the last connect used.
    bool m_bUseSSL = false;
    // Kept with the account; the session itself always connects directly.
    QString m_strProxyServer;
    // The account's server refused commands written together on a session
    // (CImapClient::WritesOneByOne): each session opened for it writes one
    // command at a time. Another account starts without it.
    bool m_bOneByOne = false;
};
