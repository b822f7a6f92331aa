#pragma once

// Real embedded Firebird databases for the tests: the schema is run once per test program into
// a template file, and every test works on its own copy of it. The database layer alone: the
// data module's side is testmodule.h.

#include "platform/db/connection.h"
#include "platform/db/sqlscript.h"
#include "platform/db/statement.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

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

/// The program's schema script, as the program carries it, from the source tree.
inline QString schemaScript()
{
    return testfiles::readText(qEnvironmentVariable("PTR_SOURCE_DIR") + QStringLiteral("/main/core/schema.sql"));
}

/// A database made from a script (the current schema when script is empty), created once.
inline QString templateFile(const QString &name, const QString &script, int pageSize = 16384)
{
    const QString path = workDir().filePath(name);
    if (!QFile::exists(path)) {
        DbConnection db;
        db.setDatabaseName(path);
        DbConnection::createDatabase(path, db.userName(), QString(), pageSize);
        db.open();
        DbTransaction tr(&db);
        runSqlScript(&tr, script.isEmpty() ? schemaScript() : script);
        tr.commit();
        db.close();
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

/// Adds a row with the columns given (names in capitals) and gives its ID; in the connection's
/// own transaction when tr is null.
inline int insert(DbConnection *db, DbTransaction *tr, const QString &table, const QVariantMap &columns)
{
    QStringList names, marks;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names << QLatin1Char('"') + it.key() + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    DbStatement st(db, tr);
    return st
        .selectOne(QStringLiteral("INSERT INTO %1(%2) VALUES (%3) RETURNING ID")
                       .arg(table, names.join(QLatin1String(", ")), marks.join(QLatin1String(", "))),
                   columns.values())
        .value(0)
        .toInt();
}

/// Columns named in a list ("A, \"UNIQUE\"") with their values in the same order.
inline QVariantMap columns(const QString &names, const QVariantList &values)
{
    QVariantMap out;
    const QStringList list = names.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < list.size(); ++i) {
        QString name = list[i].trimmed();
        if (name.size() > 1 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2); // insert() quotes every name
        out.insert(name, values.value(i));
    }
    return out;
}

/// A PTR program: NAME, and WWW "<name in lower case>.example" unless columns give another.
inline int addPtr(DbConnection *db, DbTransaction *tr, const QString &name, QVariantMap columns = {})
{
    columns.insert(QStringLiteral("NAME"), name);
    if (!columns.contains(QStringLiteral("WWW")))
        columns.insert(QStringLiteral("WWW"), name.toLower() + QStringLiteral(".example"));
    return insert(db, tr, QStringLiteral("PTRS"), columns);
}

/// A received mail of a program; its BODY "b" unless columns give another.
inline int addMail(DbConnection *db, DbTransaction *tr, int ptr, QVariantMap columns = {})
{
    columns.insert(QStringLiteral("ID_PTR"), ptr);
    if (!columns.contains(QStringLiteral("BODY")))
        columns.insert(QStringLiteral("BODY"), QStringLiteral("b"));
    return insert(db, tr, QStringLiteral("RECEIVED_MAIL"), columns);
}

/// A link of a mail (a CLICKS row) in the state given.
inline int addClick(DbConnection *db, DbTransaction *tr, int ptr, int mail, const QString &url, const QString &state,
                    QVariantMap columns = {})
{
    columns.insert(QStringLiteral("ID_PTR"), ptr);
    columns.insert(QStringLiteral("ID_MAIL"), mail);
    columns.insert(QStringLiteral("URL"), url);
    columns.insert(QStringLiteral("A"), state);
    return insert(db, tr, QStringLiteral("CLICKS"), columns);
}

} // namespace testdb
