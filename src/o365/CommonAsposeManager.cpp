/*
 * Sets up and tears down the manager's mail clients and its duplicate-database connection, and
 * passes a few helpers on to global functions. A reset callback registered through
 * SetImapSessionReset is called with true on initialisation and false on teardown; when none is
 * registered, nothing is called. The handler ties InitlizeClass to its own construction and
 * UnInitlizeClass to its destruction, around the manager it owns.
 */
#include "CommonAsposeManager.h"

#include "Hashing.h"
#include "InputHelpers.h"
#include "Logs.h"
#include "TextFiles.h"

#include <QFile>

#include <sqlite3.h>

namespace {
PFN_UNINITILIZE_IMAP gpfnUninitilizeImap = nullptr;

void ResetImapSession(bool bFirstTime)
{
    if (gpfnUninitilizeImap != nullptr)
        gpfnUninitilizeImap(bFirstTime);
}
} // namespace

void SetImapSessionReset(PFN_UNINITILIZE_IMAP pfnUninitilizeImap)
{
    gpfnUninitilizeImap = pfnUninitilizeImap;
}

CCommonAsposeManager::CCommonAsposeManager() = default;

CCommonAsposeManager::~CCommonAsposeManager()
{
    CloseSqlLiteDb();
}

bool CCommonAsposeManager::InitlizeClass()
{
    ResetImapSession(true);
    m_bINpersunation = false;
    // The duplicate database is opened per folder (PrepareSqlLiteDb); until
    // then the object holds no connection.
    CloseSqlLiteDb();
    return true;
}

void CCommonAsposeManager::UnInitlizeClass()
{
    // Impersonation is undone while m_client still exists, before any client is released.
    if (m_bINpersunation && m_client)
        m_client->ResetImpersonation();
    CloseSqlLiteDb();
    // The IMAP client is released before the reset callback runs with false.
    m_clientIMAP.reset();
    ResetImapSession(false);
    m_credentials = NetworkCredential();
    m_clientNormalEWS.reset();
    m_client.reset();
    m_mailboxInfo.reset();
}

void CCommonAsposeManager::CloseSqlLiteDb()
{
    if (m_objSQLite == nullptr)
        return;
    // The duplicate database keeps its prepared statements while it is open;
    // close_v2 would otherwise keep the connection until they are finalised.
    while (sqlite3_stmt* pStatement = sqlite3_next_stmt(m_objSQLite, nullptr))
        sqlite3_finalize(pStatement);
    if (sqlite3_close_v2(m_objSQLite) != SQLITE_OK)
        WriteDeepErrorLogs("CCommonAsposeManager::CloseSqlLiteDb", __LINE__, __FILE__,
                           QString::fromUtf8(sqlite3_errmsg(m_objSQLite)));
    // The handle is cleared even when the close fails, so a later call returns at once.
    m_objSQLite = nullptr;
}

void CCommonAsposeManager::WriteDebug(CString strMessage, QFile* pfp)
{
    if (pfp == nullptr || !pfp->isOpen())
        return;
    const QByteArray bytes = EncodeUtf16Le(strMessage + QStringLiteral("\r\n"));
    if (pfp->write(bytes) != bytes.size() || !pfp->flush())
        WriteDeepErrorLogs("CCommonAsposeManager::WriteDebug", __LINE__, __FILE__, pfp->errorString());
}

CString CCommonAsposeManager::GetMD5Hash(CString strInput)
{
    const CString strHash = GetMD5HashOfText(strInput);
    // An empty result from the first hashing routine falls back to the global one.
    return strHash.isEmpty() ? GetMD5HashGlobal(strInput) : strHash;
}

CString CCommonAsposeManager::GetUniqueId1()
{
    return ::GetUniqueId1();
}

int CCommonAsposeManager::ValidateEMail(CString Address)
{
    return ::ValidateEMail(Address);
}

CCommonAsposeManagerHandler::CCommonAsposeManagerHandler()
    : m_pObj(std::make_unique<CCommonAsposeManager>())
{
    m_pObj->InitlizeClass();
}

CCommonAsposeManagerHandler::~CCommonAsposeManagerHandler()
{
    m_pObj->UnInitlizeClass();
}
