/*
 * Creates and tears down the connection object, its IMAP session hook, its duplicate database and
 * its history-file writes, and forwards a few calls to free functions of the same names. The
 * holder calls InitializeClass when it is built and UninitializeClass when it is destroyed; the
 * destructor then closes the database again, which returns at once when it is already closed.
 * Until the IMAP side registers its reset function through SetImapSessionReset, every session
 * reset is skipped.
 */
#include "MailboxConnection.h"

#include "Hashing.h"
#include "InputHelpers.h"
#include "Logs.h"
#include "TextFiles.h"

#include <QFile>

#include <sqlite3.h>

namespace {
// Null until the IMAP side registers; a later registration replaces an earlier one.
PFN_UNINITIALIZE_IMAP gpfnUninitializeImap = nullptr;

void ResetImapSession(bool bFirstTime)
{
    if (gpfnUninitializeImap != nullptr)
        gpfnUninitializeImap(bFirstTime);
}
} // namespace

void SetImapSessionReset(PFN_UNINITIALIZE_IMAP pfnUninitializeImap)
{
    gpfnUninitializeImap = pfnUninitializeImap;
}

CMailboxConnection::CMailboxConnection() = default;

CMailboxConnection::~CMailboxConnection()
{
    CloseSqlLiteDb();
}

bool CMailboxConnection::InitializeClass()
{
    ResetImapSession(true);
    m_bImpersonation = false;
    // The duplicate database is opened per folder (PrepareSqlLiteDb); until
    // then the object holds no connection.
    CloseSqlLiteDb();
    return true;
}

void CMailboxConnection::UninitializeClass()
{
    // Impersonation is undone before the clients are released, as it needs m_client still alive.
    if (m_bImpersonation && m_client)
        m_client->ResetImpersonation();
    CloseSqlLiteDb();
    m_clientIMAP.reset();
    ResetImapSession(false);
    m_credentials = NetworkCredential();
    m_clientNormalEWS.reset();
    m_client.reset();
    m_mailboxInfo.reset();
}

void CMailboxConnection::CloseSqlLiteDb()
{
    if (m_objSQLite == nullptr)
        return;
    // The duplicate database keeps its prepared statements while it is open;
    // close_v2 would otherwise keep the connection until they are finalised.
    while (sqlite3_stmt* pStatement = sqlite3_next_stmt(m_objSQLite, nullptr))
        sqlite3_finalize(pStatement);
    // A failed close is only logged; the pointer is cleared either way, so a second call returns
    // at the null test.
    if (sqlite3_close_v2(m_objSQLite) != SQLITE_OK)
        WriteDeepErrorLogs("CCommonAsposeManager::CloseSqlLiteDb", __LINE__, __FILE__,
                           QString::fromUtf8(sqlite3_errmsg(m_objSQLite)));
    m_objSQLite = nullptr;
}

void CMailboxConnection::WriteDebug(QString strMessage, QFile* pfp)
{
    if (pfp == nullptr || !pfp->isOpen())
        return;
    // One line per call, written and flushed at once; a short write or a failed flush goes to the
    // deep error log and nothing more is done.
    const QByteArray bytes = EncodeUtf16Le(strMessage + QStringLiteral("\r\n"));
    if (pfp->write(bytes) != bytes.size() || !pfp->flush())
        WriteDeepErrorLogs("CCommonAsposeManager::WriteDebug", __LINE__, __FILE__, pfp->errorString());
}

QString CMailboxConnection::GetMD5Hash(QString strInput)
{
    const QString strHash = GetMD5HashOfText(strInput);
    // An empty result from the first hash function falls back to the global one.
    return strHash.isEmpty() ? GetMD5HashGlobal(strInput) : strHash;
}

QString CMailboxConnection::NewGuid()
{
    return ::NewGuid();
}

int CMailboxConnection::ValidateEMail(QString Address)
{
    return ::ValidateEMail(Address);
}

CMailboxConnectionHolder::CMailboxConnectionHolder()
    : m_pObj(std::make_unique<CMailboxConnection>())
{
    m_pObj->InitializeClass();
}

CMailboxConnectionHolder::~CMailboxConnectionHolder()
{
    m_pObj->UninitializeClass();
}
