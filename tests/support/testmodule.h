#pragma once

// The data module on the test databases of testdb.h: queries in its shared transaction and the
// rows the suites start from.

#include "main/core/data.h"
#include "tests/support/testdb.h"

namespace testdb {

/// The first row of a query in the data module's transaction.
inline QVector<QVariant> one(Tdm &m, const QString &sql, const QVariantList &params = {})
{
    DbStatement st(m.IBDatabase1, m.IBTransaction1);
    return st.selectOne(sql, params);
}

inline void exec(Tdm &m, const QString &sql, const QVariantList &params = {})
{
    DbStatement st(m.IBDatabase1, m.IBTransaction1);
    st.exec(sql, params);
}

/// Every row of a query, in the data module's transaction (started when none is active).
inline QList<QVector<QVariant>> rows(Tdm &m, const QString &sql, const QVariantList &params = {})
{
    m.IBTransaction1->ensureActive();
    DbStatement st(m.IBDatabase1, m.IBTransaction1);
    st.setSql(sql);
    st.setParams(params);
    st.execute();
    QList<QVector<QVariant>> out;
    while (st.fetch())
        out << st.row();
    return out;
}

/// The first column of every row, as text.
inline QStringList column(Tdm &m, const QString &sql, const QVariantList &params = {})
{
    QStringList out;
    for (const QVector<QVariant> &r : rows(m, sql, params))
        out << r.value(0).toString();
    return out;
}

/// The rows the engine has read for this connection so far (by index or in table order), from
/// the monitoring tables in a transaction of their own (their snapshot is taken once a transaction).
/// What a piece of work reads is the difference of two readings.
inline qint64 rowsRead(Tdm &m)
{
    DbTransaction look(m.IBDatabase1);
    look.start();
    DbStatement st(m.IBDatabase1, &look);
    const qint64 n = st.selectOne(QStringLiteral("SELECT R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS FROM "
                                                 "MON$ATTACHMENTS A JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = "
                                                 "A.MON$STAT_ID WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION"))
                         .value(0)
                         .toLongLong();
    st.close();
    look.commit();
    return n;
}

inline int addPtr(Tdm &m, const QString &name, const QVariantMap &columns = {})
{
    return addPtr(m.IBDatabase1, m.IBTransaction1, name, columns);
}
inline int addPtr(Tdm &m, const QString &name, const QString &columnNames, const QVariantList &values)
{
    return addPtr(m, name, columns(columnNames, values));
}
inline int addMail(Tdm &m, int ptr, const QVariantMap &columns = {})
{
    return addMail(m.IBDatabase1, m.IBTransaction1, ptr, columns);
}
inline int addClick(Tdm &m, int ptr, int mail, const QString &url, const QString &state,
                    const QVariantMap &columns = {})
{
    return addClick(m.IBDatabase1, m.IBTransaction1, ptr, mail, url, state, columns);
}

} // namespace testdb
