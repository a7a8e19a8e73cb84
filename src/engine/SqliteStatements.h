#pragma once
// Prepared statements kept with their SQLite connection: a statement run for
// every message is parsed once per connection, not once per message.

#include <QList>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// The connection's statement for chStatement (one of the caller's constant
// texts): prepared on its first use and kept until FinalizeStatements. The
// caller resets it after each use. Null when it cannot be prepared (the
// connection's error message says why).
sqlite3_stmt* CachedStatement(sqlite3* pDb, const char* chStatement);

// Runs the connection's statement for chStatement with listValues bound as
// text in order, to its end; pRows, when given, receives the rows it gave,
// each value as text. False with SQLite's message in strError.
bool RunCachedStatement(sqlite3* pDb, const char* chStatement, const QList<QString>& listValues,
                        QList<QList<QString>>* pRows, QString& strError);

// Finalizes every statement of the connection, as closing it needs.
void FinalizeStatements(sqlite3* pDb);
