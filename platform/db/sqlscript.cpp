/*
 * Splits a script into statements by scanning it one character at a time, keeping track of the
 * current terminator, and then runs those statements in a transaction. Quoted text is copied
 * whole, comments are dropped, and a SET TERM statement changes the terminator for the rest of the
 * script instead of being returned. runSqlScript commits the transaction on a COMMIT statement
 * instead of sending that statement to the engine.
 */
#include "sqlscript.h"

#include "connection.h"
#include "dberror.h"

#include <QRegularExpression>

QStringList splitSqlScript(const QString &script)
{
    QStringList out;
    QString term = QStringLiteral(";");
    QString current;
    const int n = int(script.size());
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // While ";" is the terminator, "SET TERM ^ ;" reaches finish as "SET TERM ^", which sets the
    // terminator to "^"; a later "SET TERM ; ^" reaches it as "SET TERM ;" and sets it back.
    auto finish = [&](const QString &stmt) {
        const QString s = stmt.trimmed();
        if (s.isEmpty())
            return;
        const auto m = setTerm.match(s);
        if (m.hasMatch()) {
            term = m.captured(1);
            return;
        }
        out << s;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = script[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quote that is never closed pulls the rest of the script into the current
            // statement.
            const int end = script.indexOf(c, i + 1);
            const int stop = end < 0 ? n : end + 1;
            current += script.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && script[i + 1] == QLatin1Char('-')) {
            const int end = script.indexOf(QLatin1Char('\n'), i);
            i = (end < 0 ? n : end) - 1;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && script[i + 1] == QLatin1Char('*')) {
            const int end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = (end < 0 ? n : end + 2) - 1;
            continue;
        }
        // The terminator can be several characters long; i skips its remaining characters so that
        // they do not start the next statement.
        if (script.mid(i, term.size()) == term) {
            finish(current);
            current.clear();
            i += int(term.size()) - 1;
            continue;
        }
        current += c;
    }
    // Text after the last terminator still becomes a statement, so a script does not need to end
    // with one.
    finish(current);
    return out;
}

void runSqlScript(DbTransaction *tr, const QString &script)
{
    for (const QString &stmt : splitSqlScript(script)) {
        // Only the exact texts COMMIT and COMMIT WORK, in any case, commit; the statements that
        // follow run after that commit.
        if (stmt.compare(QLatin1String("COMMIT"), Qt::CaseInsensitive) == 0
            || stmt.compare(QLatin1String("COMMIT WORK"), Qt::CaseInsensitive) == 0) {
            tr->commit();
            continue;
        }
        tr->executeImmediate(stmt);
    }
}
