#pragma once

// Large databases for the benchmarks, filled inside the engine: digits cross-joined give the rows,
// so a million links take seconds, not minutes.

#include "platform/db/connection.h"
#include "platform/db/statement.h"

#include <QString>
#include <cmath>

namespace benchdb {

/// A SELECT of the numbers 0 .. 10^digits - 1 as column N.
inline QString numbers(int digits)
{
    QString from, expr;
    for (int i = 0; i < digits; ++i) {
        const QString d = QStringLiteral("d%1").arg(i);
        from += (i ? QStringLiteral(" CROSS JOIN ") : QString()) + QStringLiteral("digits ") + d;
        expr += (i ? QStringLiteral(" + ") : QString()) + d + QStringLiteral(".n * ") + QString::number(qint64(std::pow(10, i)));
    }
    return QStringLiteral("WITH digits AS (SELECT 0 AS n FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE "
                          "UNION ALL SELECT 2 FROM RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE UNION ALL "
                          "SELECT 4 FROM RDB$DATABASE UNION ALL SELECT 5 FROM RDB$DATABASE UNION ALL SELECT 6 FROM "
                          "RDB$DATABASE UNION ALL SELECT 7 FROM RDB$DATABASE UNION ALL SELECT 8 FROM RDB$DATABASE "
                          "UNION ALL SELECT 9 FROM RDB$DATABASE) SELECT ")
           + expr + QStringLiteral(" AS n FROM ") + from;
}

/**
 * Fills programs PTR programs, mailDigits -> 10^mailDigits mails of about 1 KB, and
 * 10^linkDigits links spread over those mails and programs: 0.1% Waiting, 1% New, the rest
 * Visited or Decoy, as in a database that has been used for years. Commits.
 */
inline void populate(DbConnection *db, DbTransaction *tr, int programs, int mailDigits, int linkDigits)
{
    DbStatement st(db, tr);
    tr->ensureActive();
    for (int p = 1; p <= programs; ++p)
        st.exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW, RUNNER_WWW, URL_ADDON, \"UNIQUE\", KEEPMAILS) "
                               "VALUES (?, ?, ?, '/r?', 'Y', 'Y')"),
                {QStringLiteral("program %1").arg(p), QStringLiteral("p%1.example").arg(p),
                 QStringLiteral("run.p%1.example").arg(p)});
    const int first = st.selectOne(QStringLiteral("SELECT MIN(ID) FROM PTRS")).value(0).toInt();
    st.exec(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, SUBJECT, BODY) SELECT %1 + MOD(n, %2), "
                           "'mail ' || n, CAST(RPAD('header ' || n, 1000, ' text') AS BLOB SUB_TYPE TEXT) FROM (%3)")
                .arg(first)
                .arg(programs)
                .arg(numbers(mailDigits)));
    const int firstMail = st.selectOne(QStringLiteral("SELECT MIN(ID) FROM RECEIVED_MAIL")).value(0).toInt();
    const qint64 mails = qint64(std::pow(10, mailDigits));
    st.exec(QStringLiteral("INSERT INTO CLICKS(ID_PTR, ID_MAIL, A, URL) SELECT %1 + MOD(n, %2), %3 + MOD(n, %4), "
                           "CASE WHEN MOD(n, 1000) = 7 THEN 'W' WHEN MOD(n, 100) = 3 THEN 'N' "
                           "WHEN MOD(n, 7) = 0 THEN 'D' ELSE 'A' END, "
                           "'http://www.run.p' || (1 + MOD(n, %2)) || '.example/r?id=' || n FROM (%5)")
                .arg(first)
                .arg(programs)
                .arg(firstMail)
                .arg(mails)
                .arg(numbers(linkDigits)));
    tr->commit();
}

} // namespace benchdb
