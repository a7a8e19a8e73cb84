#include "ImapSession.h"

#include "AppPaths.h"
#include "CommonAsposeManager.h"
#include "Globals.h"
#include "Hashing.h"
#include "IMAPChilkatAccountInfo.h"
#include "ImapClient.h"
#include "Logs.h"
#include "TempFiles.h"

#include <QStringList>
#include <exception>

namespace
{
CString gstrOpenError;

const char* SslDigit(bool bSsl)
{
    return bSsl ? "1" : "0";
}
} // namespace

void InitilizeImap(CString strServerName, int nPortNumber, CString strLoginName, CString strLoginPassword,
                   bool bUseSSL, CString strProxyServer)
{
    // Connection objects drop the session through this function.
    SetImapSessionReset(&UninitilizeImap);
    UninitilizeImap(false);
    gpImapChelkat = new CImapClient();
    // Stop ends a wait of the session at once, not at its time-out.
    gpImapChelkat->SetStopFlag(&gbStop);
    if (gpIMAPChilkatAccountInfo == nullptr)
        gpIMAPChilkatAccountInfo = new CIMAPChilkatAccountInfo();
    gpIMAPChilkatAccountInfo->SetValues(strServerName, nPortNumber, strLoginName, strLoginPassword, bUseSSL,
                                        strProxyServer);

    gstrOpenError.clear();
    QStringList listReasons;
    bool bSsl = bUseSSL;
    bool bLoggedIn = false;
    bool bTriedTls = false;
    for (int nAttempt = 0; nAttempt < 2 && !bLoggedIn; ++nAttempt)
    {
        try
        {
            gpImapChelkat->SetSsl(bSsl);
            if (nPortNumber != 0)
                gpImapChelkat->SetPort(nPortNumber);
            if (bTriedTls && !gpImapChelkat->WillUseTls())
            {
                // A connection that failed with TLS is never tried again in
                // plain text: that would send the password unprotected.
                WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__,
                                   "Second attempt not made: no retry without TLS after a TLS attempt failed");
                break;
            }
            bTriedTls = bTriedTls || gpImapChelkat->WillUseTls();
            CString strError;
            if (!gpImapChelkat->Connect(strServerName, strError) ||
                !gpImapChelkat->Login(strLoginName, strLoginPassword, strError))
            {
                WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__,
                                   CString("(SSL Val: ") + SslDigit(bSsl) + "), " + gpImapChelkat->LastErrorText());
                listReasons.append(gpImapChelkat->LastErrorText());
                gpImapChelkat->Disconnect();
                bSsl = !bSsl;
                continue;
            }
            bLoggedIn = true;
        }
        catch (const std::exception& e)
        {
            WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__,
                               CString("(SSL Val: ") + SslDigit(bSsl) + "), " + QString::fromLocal8Bit(e.what()));
            listReasons.append(QString::fromLocal8Bit(e.what()));
            bSsl = !bSsl;
        }
    }
    if (bLoggedIn)
        gbConnected = true;
    else
    {
        gstrOpenError = listReasons.join("; ");
        WriteDeepErrorLogs("InitilizeImap", __LINE__, __FILE__, "IMAP connection failed");
    }
}

CString GetImapSessionOpenError()
{
    return gstrOpenError;
}

void UninitilizeImap(bool /*bFirstTime*/)
{
    // Whether a connection object is made (bFirstTime) or torn down, the
    // session it drops is closed: an abandoned session would stay logged in
    // on the server until its time-out.
    if (gpImapChelkat != nullptr)
    {
        CImapClient* pClient = gpImapChelkat;
        gpImapChelkat = nullptr;
        if (gbConnected)
            pClient->Disconnect();
        delete pClient;
    }
    gbConnected = false;
}

void SetImapFolder(CString strFolderID)
{
    if (!gbConnected || gpImapChelkat == nullptr)
        return;
    try
    {
        CString strError;
        gpImapChelkat->SelectMailbox(strFolderID, strError);
    }
    catch (const std::exception& e)
    {
        const CString strText = QString::fromLocal8Bit(e.what());
        WriteInfoLogs("SetImapFolder", __LINE__, __FILE__, "Exception: " + strText, "IMAPChilkatError");
        WriteDeepErrorLogs("SetImapFolder", __LINE__, __FILE__, strText);
    }
}

CString GetMimeFromFolderExChilkat(const CImapFetchedMessage* email)
{
    try
    {
        if (email == nullptr)
        {
            WriteDeepErrorLogs("GetMimeFromFolderExChilkat", __LINE__, __FILE__,
                               gpImapChelkat != nullptr ? gpImapChelkat->LastErrorText() : CString());
            return CString();
        }
        const CString strPath = GetDataFolder() + GetUniqueId22();
        CString strError;
        // The caller loads the file and reports a missing one; the reason
        // why it could not be written goes to the error log here.
        if (!CreateExclusiveFile(strPath, strError) || !email->SaveEml(strPath, strError))
            WriteDeepErrorLogs("GetMimeFromFolderExChilkat", __LINE__, __FILE__, strError);
        return strPath;
    }
    catch (const std::exception& e)
    {
        WriteDeepErrorLogs("GetMimeFromFolderExChilkat", __LINE__, __FILE__, QString::fromLocal8Bit(e.what()));
        return CString();
    }
}
