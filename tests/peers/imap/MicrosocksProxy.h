#pragma once
// microsocks as a SOCKS5 proxy on 127.0.0.1 for tests: open, or asking for
// a user name and password.
#include <QProcess>
#include <QString>

class CMicrosocksProxy
{
public:
    ~CMicrosocksProxy();
    static bool IsAvailable();
    // Empty strUser: no login asked.
    bool Start(const QString& strUser, const QString& strPassword, QString& strError);
    void Stop();
    int Port() const { return m_nPort; }

private:
    QProcess m_process;
    int m_nPort = 0;
};
