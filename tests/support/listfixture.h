#pragma once

// A data module on a fresh test database, with the rows the mail list and statistics tests need.

#include "main/core/data.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/testmodule.h"
#include "tests/support/whenmodal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

struct ListFixture
{
    std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
    std::unique_ptr<Tdm> module = std::make_unique<Tdm>();
    std::unique_ptr<FakeDialogs> boxes = std::make_unique<FakeDialogs>();

    ListFixture()
    {
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        module->IBTransaction1->ensureActive();
    }

    QVector<QVariant> one(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        return testdb::one(*module, sql, params);
    }
    QList<QVector<QVariant>> rows(const QString &sql, const QVariantList &params = {})
    {
        return testdb::rows(*module, sql, params);
    }
    /// A program whose links are "http://<name>.example/pay?id=..." (name in lower case).
    int addPtr(const QString &name, const QString &extraColumns = QString(), const QVariantList &extra = {})
    {
        QVariantMap columns{{"RUNNER_WWW", name.toLower() + QStringLiteral(".example")}, {"URL_ADDON", "/pay?id="}};
        columns.insert(testdb::columns(extraColumns, extra));
        return testdb::addPtr(*module, name, columns);
    }
    static QString link(const QString &ptrName, const QString &code)
    {
        return QStringLiteral("http://%1.example/pay?id=%2").arg(ptrName.toLower(), code);
    }
    int addMail(int ptr, const QDateTime &when, const QString &subject = QStringLiteral("subject"),
                const QString &text = QStringLiteral("no links"))
    {
        const QString body = QStringLiteral("From: x@y\r\n-* end of header *-\r\n") + text + QStringLiteral("\r\n");
        return testdb::addMail(*module, ptr, {{"BODY", body}, {"SUBJECT", subject}, {"WHAN", when}});
    }
    void addClick(int ptr, const QString &url, const QString &state, int mail, const QDateTime &when = QDateTime())
    {
        // Without a time the table's own (now).
        testdb::addClick(*module, ptr, mail, url, state, when.isValid() ? QVariantMap{{"WHAN", when}} : QVariantMap());
    }
    int count(const QString &sql, const QVariantList &params = {}) { return one(sql, params).value(0).toInt(); }
    /// An import as the main window's tick runs it: the shared program query on another program,
    /// then a commit.
    void importOn(int otherPtr)
    {
        module->idPTR->close();
        module->idPTR->setParams({otherPtr});
        module->idPTR->open();
        module->CommitAndRefresh();
    }
};

