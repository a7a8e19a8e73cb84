#include "ImapSession.h"

#include "Globals.h"
#include "HandOffFile.h"
#include "ImapClient.h"
#include "ImapSessionAccount.h"
#include "Logs.h"
#include "MailboxConnection.h"
#include "SessionReadMarks.h"

#include <QStringList>
#include <exception>

namespace
{
QString gstrOpenError;

const char* SslDigit(bool bSsl)
{
    return bSsl ? "1" : "0";
}

// Whether the SSL flag changes the connection made on nPort: no port rule
// fixes its transport.
bool SslFlagDecidesTransport(int nPort)
{
    int nPortWith = 0;
    int nPortWithout = 0;
    CImapClient::ETlsMode nModeWith = CImapClient::ETlsMode::None;
    CImapClient::ETlsMode nModeWithout = CImapClient::ETlsMode::None;
    CImapClient::ResolvePortRules(nPort, true, nPortWith, nModeWith);
    CImapClient::ResolvePortRules(nPort, false, nPortWithout, nModeWithout);
    return nPortWith != nPortWithout || nModeWith != nModeWithout;
}
} // namespace

void InitializeImap(QString strServerName, int nPortNumber, QString strLoginName, QString strLoginPassword,
                    bool bUseSSL, QString strProxyServer)
{
    // Connection objects drop the session through this function.
    SetImapSessionReset(&UninitializeImap);
    UninitializeImap(false);
    gpImapSessionClient = new CImapClient();
    // Stop ends a wait of the session at once, not at its time-out.
    gpImapSessionClient->SetStopFlag(&gbStop);
    if (gpImapSessionAccount == nullptr)
        gpImapSessionAccount = new CImapSessionAccount();
    gpImapSessionAccount->SetValues(strServerName, nPortNumber, strLoginName, strLoginPassword, bUseSSL,
                                    strProxyServer);

    gstrOpenError.clear();
    QStringList listReasons;
    QString strRefusal; // the server's last answer to LOGIN
    bool bSsl = bUseSSL;
    bool bLoggedIn = false;
    bool bTriedTls = false;
    for (int nAttempt = 0; nAttempt < 2 && !bLoggedIn; ++nAttempt)
    {
        try
        {
            gpImapSessionClient->SetSsl(bSsl);
            if (nPortNumber != 0)
                gpImapSessionClient->SetPort(nPortNumber);
            if (bTriedTls && !gpImapSessionClient->WillUseTls())
            {
                // A connection that failed with TLS is never tried again in
                // plain text: that would send the password unprotected.
                WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__,
                                   "Second attempt not made: no retry without TLS after a TLS attempt failed");
                break;
            }
            bTriedTls = bTriedTls || gpImapSessionClient->WillUseTls();
            QString strError;
            const bool bConnected = gpImapSessionClient->Connect(strServerName, strError);
            if (!bConnected || !gpImapSessionClient->Login(strLoginName, strLoginPassword, strError))
            {
                WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__,
                                   QString("(SSL Val: ") + SslDigit(bSsl) + "), " + gpImapSessionClient->LastErrorText());
                listReasons.append(gpImapSessionClient->LastErrorText());
                // A refusal came over a transport that works: the login is
                // tried again over the same one (a server may refuse for the
                // moment). The other transport would only fail on its own.
                // Where a port rule fixes the transport, the flag is inverted
                // all the same: it changes nothing on the wire there.
                const bool bLoginRefused = bConnected && gpImapSessionClient->IsConnected();
                if (bLoginRefused)
                    strRefusal = gpImapSessionClient->LastErrorText();
                gpImapSessionClient->Disconnect();
                if (!bLoginRefused || !SslFlagDecidesTransport(nPortNumber))
                    bSsl = !bSsl;
                continue;
            }
            bLoggedIn = true;
            if (gpImapSessionAccount->m_bOneByOne)
                gpImapSessionClient->WriteOneByOne();
        }
        catch (const std::exception& e)
        {
            WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__,
                               QString("(SSL Val: ") + SslDigit(bSsl) + "), " + QString::fromLocal8Bit(e.what()));
            listReasons.append(QString::fromLocal8Bit(e.what()));
            bSsl = !bSsl;
        }
    }
    if (bLoggedIn)
        gbConnected = true;
    else
    {
        // The server's refusal is the answer; what a second attempt met on
        // its way to the server adds nothing to it.
        gstrOpenError = strRefusal.isEmpty() ? listReasons.join("; ") : strRefusal;
        WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__, "IMAP connection failed");
    }
}

QString GetImapSessionOpenError()
{
    return gstrOpenError;
}

void UninitializeImap(bool /*bFirstTime*/)
{
    // Whether a connection object is made (bFirstTime) or torn down, the
    // session it drops is closed: an abandoned session would stay logged in
    // on the server until its time-out.
    if (gpImapSessionClient != nullptr)
    {
        CImapClient* pClient = gpImapSessionClient;
        gpImapSessionClient = nullptr;
        if (gbConnected)
            pClient->Disconnect();
        delete pClient;
    }
    gbConnected = false;
    // Read marks that the session lost are not sent again now: logged.
    CSessionReadMarks::Settle(CSessionReadMarks::TakeLost(), nullptr);
}

void SetImapFolder(QString strFolderID)
{
    if (!gbConnected || gpImapSessionClient == nullptr)
        return;
    try
    {
        QString strError;
        gpImapSessionClient->SelectMailbox(strFolderID, strError);
    }
    catch (const std::exception& e)
    {
        const QString strText = QString::fromLocal8Bit(e.what());
        WriteInfoLogs("SetImapFolder", __LINE__, __FILE__, "Exception: " + strText, "IMAPChilkatError");
        WriteDeepErrorLogs("SetImapFolder", __LINE__, __FILE__, strText);
    }
}

QString WriteFetchedMessageFile(CImapFetchedMessage* email, CHandOffFile& file, QString& strError)
{
    strError.clear();
    try
    {
        if (email == nullptr)
        {
            WriteDeepErrorLogs("GetMimeFromFolderExChilkat", __LINE__, __FILE__,
                               gpImapSessionClient != nullptr ? gpImapSessionClient->LastErrorText() : QString());
            return QString();
        }
        if (file.Write(email->m_baMime, strError))
            return file.Path();
        WriteDeepErrorLogs("GetMimeFromFolderExChilkat", __LINE__, __FILE__, strError);
        return QString();
    }
    catch (const std::exception& e)
    {
        strError = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("GetMimeFromFolderExChilkat", __LINE__, __FILE__, strError);
        return QString();
    }
}
