#pragma once

// Real embedded Firebird databases for the tests: the schema is run once per test program into
// a template file, and every test works on its own copy of it.

#include "main/core/data.h"
#include "platform/db/connection.h"
#include "platform/db/sqlscript.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace testdb {

/// Gives the process its own lock table of the embedded engine, for a test that may kill it: a
/// program killed while it holds the table's mutex would block every other process sharing the
/// table for good. Only for a database that one process uses at a time. The folder goes with p.
inline void ownLockTable(QProcess *p, QProcessEnvironment &env)
{
    auto *lock = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/ptrkelvane-test-lock-XXXXXX"));
    QObject::connect(p, &QObject::destroyed, [lock] { delete lock; });
    env.insert(QStringLiteral("FIREBIRD_LOCK"), lock->path());
}

inline QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

/// A database made from a script (the current schema when script is empty), created once.
inline QString templateFile(const QString &name, const QString &script, int pageSize = 16384)
{
    const QString path = workDir().filePath(name);
    if (!QFile::exists(path)) {
        if (script.isEmpty()) {
            Tdm::CreateDatabase(path);
        } else {
            DbConnection::createDatabase(path, settings::DefaultUser, QString(), pageSize);
            DbConnection db;
            db.setDatabaseName(path);
            db.open();
            DbTransaction tr(&db);
            runSqlScript(&tr, script);
            tr.commit();
            db.close();
        }
    }
    return path;
}

/// A fresh copy of a template in a folder of its own.
inline QString freshCopy(const QString &templatePath, const QString &name = QStringLiteral("PTR.FDB"))
{
    static int n = 0;
    const QString dir = workDir().filePath(QStringLiteral("db%1").arg(++n));
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QFile::copy(templatePath, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

/// A database of the older schema (the upgrade's starting point); the program's own databases
/// have 16 KB pages, one made elsewhere may have smaller ones.
inline QString olderTemplate(int pageSize = 16384)
{
    return templateFile(QStringLiteral("old-%1.fdb").arg(pageSize),
                        testfiles::readText(qEnvironmentVariable("PTR_SOURCE_DIR") + QStringLiteral("/tests/main/core/schema-old.sql")),
                        pageSize);
}

inline QString freshDatabase() { return freshCopy(templateFile(QStringLiteral("template.fdb"), QString())); }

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

} // namespace testdb
