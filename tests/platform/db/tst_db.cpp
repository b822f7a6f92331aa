// The database components against real Firebird databases: embedded files, and one server on
// 127.0.0.1 that the test command starts.

#include "platform/db/datasetmodel.h"
#include "platform/db/dberror.h"
#include "platform/db/sqlscript.h"
#include "tests/support/testdb.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>

// Each test function gets a fresh embedded database from init(), and cleanup() drops the
// transaction and the connection after it.
class TestDb : public QObject
{
    Q_OBJECT

    std::unique_ptr<DbConnection> db;
    // The tests end the work done through statements and tables made on db alone by calling
    // commit() on this transaction.
    std::unique_ptr<DbTransaction> trans;

    void attach(const QString &path)
    {
        db = std::make_unique<DbConnection>();
        db->setDatabaseName(path);
        db->open();
        trans = std::make_unique<DbTransaction>(db.get());
    }

    // Returns the new row's ID, which the tests then use as a key in later statements.
    int addPtr(const QString &name) { return testdb::addPtr(db.get(), nullptr, name); }

private slots:
    // QtTest runs init before every test function and cleanup after it, so no test sees another's
    // rows.
    void init() { attach(testdb::freshDatabase()); }
    void cleanup()
    {
        // The transaction was made from db.get(), so it goes first, while the connection it was
        // given still exists.
        trans.reset();
        db.reset();
    }

    void valuesRoundTrip()
    {
        // The umlaut and the emoji check the character set round trip; the emoji lies outside the
        // Basic Multilingual Plane.
        const int id = addPtr(QStringLiteral("Ärger 😀"));
        DbStatement st(db.get());
        // The text is 100000 characters of x, then ÿ, which Latin-1 holds, and €, which it
        // doesn't.
        const QString longText = QString(100000, QLatin1Char('x')) + QStringLiteral("ÿ€");
        st.exec(QStringLiteral("UPDATE PTRS SET DESCRIPTION = :d, REDEMPTION = :r, ACT = :a WHERE ID = :id"),
                {longText, 12.3456789, QStringLiteral("Y"), id});
        // Positional ? markers here, named :x markers above; the quoted 'a:b' checks that a colon
        // inside a literal is left alone.
        const auto row = st.selectOne(
            QStringLiteral("SELECT NAME, DESCRIPTION, REDEMPTION, ACT, REFERAL_LINK, BALANCE_CASH, "
                           "CAST('a:b' AS VARCHAR(5)), (SELECT COUNT(*) FROM PTRS) FROM PTRS WHERE ID = ?"),
            {id});
        QCOMPARE(row.value(0).toString(), QStringLiteral("Ärger 😀"));
        QCOMPARE(row.value(1).toString(), longText);
        QCOMPARE(row.value(2).toDouble(), 12.3456789);
        QCOMPARE(row.value(3).toString(), QStringLiteral("Y")); // CHAR(1) comes back without padding
        // REFERAL_LINK was never set, so it reads back as NULL. BALANCE_CASH is 0 with no earnings
        // or debits; the table test shows it filled as 1.5 - 0.25 = 1.25.
        QVERIFY(row.value(4).isNull());
        QCOMPARE(row.value(5).toDouble(), 0.0);
        QCOMPARE(row.value(6).toString(), QStringLiteral("a:b")); // a colon in a literal is no placeholder
        // The count confirms the insert made exactly one row.
        QCOMPARE(row.value(7).toLongLong(), 1LL);

        // WHAN is not given, so the database fills it; it must lie within 120 s of the clock. BODY
        // passes a null QString and reads back as an empty one.
        st.exec(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, BODY) VALUES (?, ?)"), {id, QString()});
        const auto mail = st.selectOne(QStringLiteral("SELECT WHAN, BODY FROM RECEIVED_MAIL"));
        QVERIFY(qAbs(mail.value(0).toDateTime().secsTo(QDateTime::currentDateTime())) < 120);
        QCOMPARE(mail.value(1).toString(), QString());
    }

    void errorsCarryTheDatabaseMessage()
    {
        addPtr(QStringLiteral("one"));
        try {
            // The second insert of the same NAME must throw, and the message must name the unique
            // constraint it broke.
            addPtr(QStringLiteral("one"));
            QFAIL("a duplicate NAME was accepted");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("PTRS_NAME_UNIQUE")), qPrintable(e.message()));
        }
        DbStatement st(db.get());
        // Errors found while preparing bad SQL throw as well.
        QVERIFY_THROWS_EXCEPTION(DbError, st.exec(QStringLiteral("SELECT nonsense FROM nowhere")));
    }

    // Run again with the same text, across a commit too, a statement keeps its prepared handle
    // (the engine lists the same statement); another text replaces it.
    void sameTextKeepsThePreparedStatement()
    {
        // Returns a comma list of this connection's statement IDs whose text starts with 'SELECT
        // NAME FROM PTRS'. The monitoring query starts with SELECT LIST, so it never matches
        // itself.
        auto preparedIds = [&] {
            DbTransaction look(db.get()); // the monitoring tables are a snapshot per transaction
            look.start();
            DbStatement mon(db.get(), &look);
            const QString ids = mon.selectOne(QStringLiteral("SELECT LIST(MON$STATEMENT_ID) FROM MON$STATEMENTS WHERE "
                                                             "MON$ATTACHMENT_ID = CURRENT_CONNECTION AND "
                                                             "MON$SQL_TEXT STARTING WITH 'SELECT NAME FROM PTRS'"))
                                    .value(0)
                                    .toString();
            look.commit();
            return ids;
        };
        addPtr(QStringLiteral("a"));
        const QString text = QStringLiteral("SELECT NAME FROM PTRS WHERE ID > ?");
        DbStatement st(db.get());
        QCOMPARE(st.selectOne(text, {0}).value(0).toString(), QStringLiteral("a"));
        const QString first = preparedIds();
        // A non-empty list means the statement stays prepared after selectOne has returned.
        QVERIFY(!first.isEmpty());
        trans->commit();
        QCOMPARE(st.selectOne(text, {0}).value(0).toString(), QStringLiteral("a"));
        // The step-by-step calls with the same text must reuse the handle too. The parameter is
        // -1, so ID > -1 finds the row.
        st.setSql(text);
        st.setParams({-1});
        st.execute();
        QVERIFY(st.fetch());
        st.close();
        QCOMPARE(preparedIds(), first);
        // A different text matches no row (no ID < 0), and the listed IDs change because the old
        // handle was replaced.
        QVERIFY(st.selectOne(QStringLiteral("SELECT NAME FROM PTRS WHERE ID < ?"), {0}).isEmpty());
        QVERIFY(preparedIds() != first);
    }

    void savepointUndoesOnlyItsUnit()
    {
        addPtr(QStringLiteral("kept"));
        {
            // This savepoint goes out of scope without release(), so the insert after it is undone
            // while "kept" stays.
            DbSavepoint unit(trans.get());
            addPtr(QStringLiteral("undone"));
        } // not released
        {
            DbSavepoint unit(trans.get());
            addPtr(QStringLiteral("released"));
            unit.release();
        }
        trans->commit();
        DbStatement st(db.get());
        // The subquery's ORDER BY ID lists names in insert order, giving "kept,released".
        QCOMPARE(st.selectOne(QStringLiteral("SELECT LIST(NAME, ',') FROM (SELECT NAME FROM PTRS ORDER BY ID)"))
                     .value(0)
                     .toString(),
                 QStringLiteral("kept,released"));
    }

    void tableEditsAndDatabaseFilledValues()
    {
        DbTable ptrs(db.get(), QStringLiteral("PTRS"));
        ptrs.setOrderBy(QStringLiteral("NAME"));
        ptrs.open();
        QVERIFY(ptrs.isEmpty());
        ptrs.insert();
        ptrs.setValue(QStringLiteral("NAME"), QStringLiteral("Zeta"));
        ptrs.setValue(QStringLiteral("WWW"), QStringLiteral("zeta.example"));
        ptrs.setValue(QStringLiteral("DIRECT_EARNING"), 1.5);
        ptrs.setValue(QStringLiteral("CASH_DEBITS"), 0.25);
        // After post the row holds what the database filled in: a generated ID, BALANCE_CASH 1.5 -
        // 0.25 = 1.25, and MULTI's default.
        ptrs.post();
        QVERIFY(ptrs.value(QStringLiteral("ID")).toInt() > 0);
        QCOMPARE(ptrs.value(QStringLiteral("BALANCE_CASH")).toDouble(), 1.25);
        QCOMPARE(ptrs.value(QStringLiteral("MULTI")).toString(), QStringLiteral("N")); // column default

        ptrs.insert();
        ptrs.setValue(QStringLiteral("NAME"), QStringLiteral("Zeta"));
        ptrs.setValue(QStringLiteral("WWW"), QStringLiteral("other.example"));
        // A second "Zeta" breaks the unique NAME. The dataset stays in Insert with the typed
        // values, so only NAME needs changing before the next post.
        QVERIFY_THROWS_EXCEPTION(DbError, ptrs.post());
        QCOMPARE(ptrs.state(), DbDataset::Insert); // the member can correct the value
        ptrs.setValue(QStringLiteral("NAME"), QStringLiteral("Alpha"));
        ptrs.post();

        // A case-insensitive locate finds "Zeta" from "zeta".
        QVERIFY(ptrs.locate(QStringLiteral("NAME"), QStringLiteral("zeta"), Qt::CaseInsensitive));
        ptrs.edit();
        ptrs.setValue(QStringLiteral("UNIQUE"), QStringLiteral("Y"));
        ptrs.post();
        // After refresh the cursor is still on Zeta. Ordering by NAME puts Alpha first, and
        // removing it leaves one row.
        ptrs.refresh();
        QCOMPARE(ptrs.recordCount(), 2);
        QCOMPARE(ptrs.value(QStringLiteral("NAME")).toString(), QStringLiteral("Zeta"));
        QCOMPARE(ptrs.value(QStringLiteral("UNIQUE")).toString(), QStringLiteral("Y"));
        ptrs.first();
        QCOMPARE(ptrs.value(QStringLiteral("NAME")).toString(), QStringLiteral("Alpha"));
        ptrs.remove();
        QCOMPARE(ptrs.recordCount(), 1);

        // a table without ID is edited through its row key
        DbTable anti(db.get(), QStringLiteral("ANTICHEAT"));
        anti.open();
        for (const char *t : {"first", "second"}) {
            anti.insert();
            anti.setValue(QStringLiteral("TXT"), QString::fromLatin1(t));
            anti.post();
        }
        QVERIFY(anti.locate(QStringLiteral("TXT"), QStringLiteral("first")));
        anti.edit();
        anti.setValue(QStringLiteral("TXT"), QStringLiteral("changed"));
        anti.post();
        QVERIFY(anti.locate(QStringLiteral("TXT"), QStringLiteral("second")));
        anti.remove();
        // The row key used to edit isn't exposed: the only field listed is TXT.
        QCOMPARE(anti.fieldNames(), QStringList{QStringLiteral("TXT")});
        anti.close();
        // Reopening reads from the database, so the single "changed" row shows that both the edit
        // and the delete reached it.
        anti.open();
        QCOMPARE(anti.recordCount(), 1);
        QCOMPARE(anti.value(QStringLiteral("TXT")).toString(), QStringLiteral("changed"));
    }

    // A commit closes the query that is only browsing, but the table in Edit keeps its typed
    // value. Its post goes into the next transaction, and the second commit makes it permanent.
    void commitClosesBrowsingDatasetsButKeepsAnEdit()
    {
        addPtr(QStringLiteral("a"));
        DbTable ptrs(db.get(), QStringLiteral("PTRS"));
        DbQuery q(db.get());
        q.setSql(QStringLiteral("SELECT * FROM PTRS"));
        ptrs.open();
        q.open();
        ptrs.edit();
        ptrs.setValue(QStringLiteral("NAME"), QStringLiteral("typed before the commit"));
        trans->commit();
        QVERIFY(!q.isActive());
        QCOMPARE(ptrs.state(), DbDataset::Edit);
        ptrs.post(); // into the next transaction
        trans->commit();
        DbStatement st(db.get());
        QCOMPARE(st.selectOne(QStringLiteral("SELECT NAME FROM PTRS")).value(0).toString(),
                 QStringLiteral("typed before the commit"));
    }

    void masterDetailFollowsTheMaster()
    {
        const int a = addPtr(QStringLiteral("a"));
        const int b = addPtr(QStringLiteral("b"));
        DbStatement st(db.get());
        st.exec(QStringLiteral("INSERT INTO EMAILS(ID_PTR, EMAIL) VALUES (?, 'x@a')"), {a});
        st.exec(QStringLiteral("INSERT INTO EMAILS(ID_PTR, EMAIL) VALUES (?, 'y@a')"), {a});
        DbTable ptrs(db.get(), QStringLiteral("PTRS"));
        ptrs.setOrderBy(QStringLiteral("NAME"));
        DbTable emails(db.get(), QStringLiteral("EMAILS"));
        // Each EMAILS row's ID_PTR is tied to the ID of the current PTRS row.
        emails.setMaster(&ptrs, QStringLiteral("ID"), QStringLiteral("ID_PTR"));
        ptrs.open();
        emails.open();
        // Ordered by NAME, "a" is first and has two addresses; after next() the master is "b",
        // with none.
        QCOMPARE(emails.recordCount(), 2);
        ptrs.next();
        QCOMPARE(ptrs.value(QStringLiteral("ID")).toInt(), b);
        QCOMPARE(emails.recordCount(), 0);
        emails.insert();
        emails.setValue(QStringLiteral("EMAIL"), QStringLiteral("z@b"));
        emails.post();
        // The insert took ID_PTR from the master's current row without it being set.
        QCOMPARE(emails.value(QStringLiteral("ID_PTR")).toInt(), b);

        DatasetModel model(&emails);
        model.setColumns({QStringLiteral("EMAIL")});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("z@b"));
        // An edit through the model lands in the dataset's current row.
        QVERIFY(model.setData(model.index(0, 0), QStringLiteral("w@b")));
        QCOMPARE(emails.value(QStringLiteral("EMAIL")).toString(), QStringLiteral("w@b"));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Moving the master back to "a" reloads the detail, so the model resets and shows a's two
        // rows.
        ptrs.first();
        QVERIFY(reset.count() >= 1);
        QCOMPARE(model.rowCount(), 2);
    }

    void scriptSplitting_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("plain") << "a; b;" << QStringList{"a", "b"};
        QTest::newRow("comments and quotes")
            << "-- c; d\nx 'y;z' /* ; */ \"q;\";" << QStringList{"x 'y;z'  \"q;\""};
        // SET TERM switches the terminator to ^ and back, producing no statement itself, so the
        // block keeps its inner semicolons.
        QTest::newRow("set term") << "SET TERM ^ ;\nbegin a; b; end^\nSET TERM ; ^\nc;"
                                  << QStringList{"begin a; b; end", "c"};
    }
    void scriptSplitting()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QCOMPARE(splitSqlScript(script), statements);
    }

    void serverConflictFailsAtOnce()
    {
        const QString prefix = qEnvironmentVariable("PTR_TEST_FB_SERVER");
        const QString password = qEnvironmentVariable("PTR_TEST_FB_PASSWORD");
        QVERIFY2(!prefix.isEmpty(), "the test command starts a Firebird server; run the tests through it");
        // The process ID in the name keeps runs at the same time from using one file.
        const QString name = prefix + QStringLiteral("/conflict-%1.fdb").arg(QCoreApplication::applicationPid());
        DbConnection::createDatabase(name, QStringLiteral("SYSDBA"), password);
        auto connect = [&](DbConnection &c) {
            c.setDatabaseName(name);
            c.setUserName(QStringLiteral("SYSDBA"));
            c.setPassword(password);
            c.open();
        };
        DbConnection one, two;
        connect(one);
        DbTransaction t1(&one), t2(&two);
        runSqlScript(&t1, testdb::schemaScript());
        DbStatement s1(&one);
        s1.exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW) VALUES ('p', 'p.example')"));
        t1.commit();
        connect(two);
        DbStatement s2(&two);
        // s1's uncommitted update holds the row, so s2's update of the same row must fail with a
        // conflict.
        s1.exec(QStringLiteral("UPDATE PTRS SET NAME = 'one'"));
        QElapsedTimer timer;
        timer.start();
        try {
            s2.exec(QStringLiteral("UPDATE PTRS SET NAME = 'two'"));
            QFAIL("the conflicting update went through");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("conflict")), qPrintable(e.message()));
        }
        QVERIFY(timer.elapsed() < 10000); // no wait for the other transaction's end, nor a lock time-out

        DbConnection wrong;
        wrong.setDatabaseName(name);
        wrong.setPassword(QStringLiteral("not-the-password"));
        // Opening with a wrong password must throw rather than attach.
        QVERIFY_THROWS_EXCEPTION(DbError, wrong.open());
        t1.rollback();
        t2.rollback();
        one.close();
        two.close();
    }
};

QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
