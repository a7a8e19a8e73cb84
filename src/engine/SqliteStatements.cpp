/*
 * Looks up a connection's prepared statement by its SQL text in the list SQLite already keeps for
 * that connection, and prepares it as persistent when none matches. It then runs the statement
 * with text bindings and collects its rows. Since no separate cache exists, finalizing the
 * connection's statements empties the cache as well.
 */
#include "SqliteStatements.h"

#include <QByteArray>
#include <sqlite3.h>

sqlite3_stmt* CachedStatement(sqlite3* pDb, const char* chStatement)
{
    for (sqlite3_stmt* pStatement = sqlite3_next_stmt(pDb, nullptr); pStatement != nullptr;
         pStatement = sqlite3_next_stmt(pDb, pStatement)) {
        // The match is on exact text, so the same SQL written differently prepares a second
        // statement.
        if (qstrcmp(sqlite3_sql(pStatement), chStatement) == 0)
            return pStatement;
    }
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_prepare_v3(pDb, chStatement, -1, SQLITE_PREPARE_PERSISTENT, &pStatement, nullptr) != SQLITE_OK)
        return nullptr;
    return pStatement;
}

bool RunCachedStatement(sqlite3* pDb, const char* chStatement, const QList<QString>& listValues,
                        QList<QList<QString>>* pRows, QString& strError)
{
    sqlite3_stmt* pStatement = CachedStatement(pDb, chStatement);
    int nResult = pStatement ? SQLITE_OK : SQLITE_ERROR;
    for (int i = 0; nResult == SQLITE_OK && i < listValues.size(); ++i) {
        const QByteArray value = listValues[i].toUtf8();
        nResult = sqlite3_bind_text(pStatement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    // A failed prepare or bind skips stepping entirely. Otherwise stepping goes on while rows come
    // and stops at SQLITE_DONE or an error.
    while (nResult == SQLITE_OK || nResult == SQLITE_ROW) {
        nResult = sqlite3_step(pStatement);
        if (nResult == SQLITE_ROW && pRows) {
            QList<QString> listRow;
            for (int i = 0; i < sqlite3_column_count(pStatement); ++i)
                listRow.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, i))));
            pRows->append(listRow);
        }
    }
    if (nResult != SQLITE_DONE)
        strError = QString::fromUtf8(sqlite3_errmsg(pDb));
    if (pStatement) {
        // Reset and cleared bindings leave the cached statement ready for its next use, also after
        // an error.
        sqlite3_reset(pStatement);
        sqlite3_clear_bindings(pStatement);
    }
    return nResult == SQLITE_DONE;
}

void FinalizeStatements(sqlite3* pDb)
{
    // The first statement is asked for each time, because a statement just finalized cannot
    // continue the walk.
    while (sqlite3_stmt* pStatement = sqlite3_next_stmt(pDb, nullptr))
        sqlite3_finalize(pStatement);
}
