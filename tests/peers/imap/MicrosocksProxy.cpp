/*
 * Runs microsocks as a SOCKS5 proxy on a free loopback port, with or without a login, until Stop
 * or destruction. Start retries up to three times with fresh ports, since FindFreePorts releases
 * its ports before microsocks binds one, and WaitForPort stops waiting early when the process
 * exits.
 */
#include "MicrosocksProxy.h"

#include "DovecotServer.h"

#include <QStandardPaths>

CMicrosocksProxy::~CMicrosocksProxy()
{
    Stop();
}

bool CMicrosocksProxy::IsAvailable()
{
    return !QStandardPaths::findExecutable("microsocks").isEmpty();
}

bool CMicrosocksProxy::Start(const QString& strUser, const QString& strPassword, QString& strError)
{
    for (int nTry = 0; nTry < 3; ++nTry)
    {
        QList<int> listPorts;
        if (!FindFreePorts(1, listPorts))
        {
            strError = "No free loopback port";
            return false;
        }
        m_nPort = listPorts.first();
        QStringList listArgs = {"-i", "127.0.0.1", "-p", QString::number(m_nPort)};
        // -u and -P are only passed with a non-empty user, so otherwise the proxy asks for no
        // login.
        if (!strUser.isEmpty())
            listArgs << "-u" << strUser << "-P" << strPassword;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStandardPaths::findExecutable("microsocks"), listArgs);
        if (!m_process.waitForStarted(10000))
        {
            strError = "microsocks did not start: " + m_process.errorString();
            return false;
        }
        if (WaitForPort(m_nPort, 5000, &m_process))
            return true;
        Stop();
        strError = "microsocks did not open its port: " + QString::fromLocal8Bit(m_process.readAll());
    }
    return false;
}

void CMicrosocksProxy::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
