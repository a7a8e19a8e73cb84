#include "SqliteStatements.h"

#include <cstring>
#include <sqlite3.h>

sqlite3_stmt* CachedStatement(sqlite3* pDb, const char* chStatement)
{
    for (sqlite3_stmt* pStatement = sqlite3_next_stmt(pDb, nullptr); pStatement != nullptr;
         pStatement = sqlite3_next_stmt(pDb, pStatement)) {
        if (std::strcmp(sqlite3_sql(pStatement), chStatement) == 0)
            return pStatement;
    }
    sqlite3_stmt* pStatement = nullptr;
    if (sqlite3_prepare_v3(pDb, chStatement, -1, SQLITE_PREPARE_PERSISTENT, &pStatement, nullptr) != SQLITE_OK)
        return nullptr;
    return pStatement;
}

void FinalizeStatements(sqlite3* pDb)
{
    while (sqlite3_stmt* pStatement = sqlite3_next_stmt(pDb, nullptr))
        sqlite3_finalize(pStatement);
}
