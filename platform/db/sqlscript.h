#pragma once

#include <QString>
#include <QStringList>

class DbTransaction;

/**
 * @short Splits a SQL script into its statements: ";" ends a statement unless "SET TERM"
 * changed the terminator; comments and quoted text are respected. SET TERM itself and
 * COMMIT lines are not returned as statements (COMMIT is a separate marker).
 */
QStringList splitSqlScript(const QString &script);

/// Runs every statement of the script in the transaction; a "COMMIT" in the script commits.
void runSqlScript(DbTransaction *tr, const QString &script);
