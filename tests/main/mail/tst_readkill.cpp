// The reader in a process of its own, killed (SIGKILL) in the middle of a run and then run to its
// end: no mail is lost, none is stored in half, none is stored twice. POP3 removes messages only
// at QUIT, so every run killed before it leaves committed mails on the server.

#include "main/core/data.h"
#include "main/mailcontrol/internetmail.h"
#include "tests/main/mailcontrol/testmailbox.h"
#include "tests/support/testmodule.h"

#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

class TestReadKill : public QObject
{
    Q_OBJECT

    const QString user = QStringLiteral("killed");

    /// What a mailbox holds: PTR mails "k1".."kN", each with the link ".../pay?id=kI", and other
    /// senders' mails "o1".."oM" among them.
    static QList<QByteArray> mailbox(int ptrMails, int others)
    {
        QList<QByteArray> out;
        for (int i = 1; i <= ptrMails; ++i) {
            const QByteArray s = "k" + QByteArray::number(i);
            out << "From: news@alpha.test\nSubject: " + s + "\n\nGo http://www.runner.test/pay?id=" + s + "\n";
            if (others > 0 && i % (ptrMails / others) == 0)
                out << "From: someone@else.test\nSubject: o" + QByteArray::number(i) + "\n\nHello\n";
        }
        return out;
    }

    QString prepareDatabase()
    {
        const QString db = testdb::freshDatabase();
        Tdm d;
        d.IBDatabase1->setDatabaseName(db);
        d.IBDatabase1->open();
        d.IBTransaction1->ensureActive();
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        // Every link stored, so that a mail stored twice shows in its links too.
        st.exec(QStringLiteral("INSERT INTO PTRS (NAME, WWW, RUNNER_WWW, URL_ADDON, \"UNIQUE\") VALUES "
                               "('Alpha', 'alpha.test', 'runner.test', '/pay?', 'N')"));
        st.exec(QStringLiteral("INSERT INTO EMAILS (ID_PTR, EMAIL) SELECT ID, 'news@alpha.test' FROM PTRS"));
        st.exec(QStringLiteral("INSERT INTO MAILHOSTS (NAME, HOST, PORT, USERNAME, PSW, A, SECURE) VALUES "
                               "('Box', '127.0.0.1', ?, ?, ?, 'Y', 'N')"),
                {testmail::port("PTR_TEST_POP3_PORT"), user, testmail::password()});
        d.IBTransaction1->commit();
        d.IBDatabase1->close(); // one process at a time on an embedded database
        return db;
    }

    QProcess *startReader(const QString &db, const QString &killAt = QString())
    {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("READHELPER_KILL_AT"), killAt);
        testdb::ownLockTable(p, env); // it is killed
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(READHELPER), {db});
        return p;
    }

    /// A run to the end; the server may still hold a killed session's lock for a moment.
    QStringList runToEnd(const QString &db)
    {
        QByteArray errors;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (attempt)
                QTest::qWait(500);
            QProcess *p = startReader(db);
            if (!p->waitForFinished(120000))
                break;
            if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0)
            {
                // The helper pads its lines; the text is what counts.
                QStringList lines;
                for (const QString &line : QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    lines << line.trimmed();
                return lines;
            }
            errors = p->readAllStandardError();
        }
        [&] { QFAIL(errors.constData()); }();
        return {};
    }

    QStringList serverSubjects() { return testmail::serverSubjects(user); }

    struct Tally
    {
        int lost = 0;       ///< PTR mails neither stored nor on the server
        int halfStored = 0; ///< mails without their link, links without their mail
        int duplicates = 0; ///< mails and links stored more than once
        int ptrLeft = 0;    ///< PTR mails still on the server
        int othersLeft = 0;
    };
    Tally tally(const QString &db, int ptrMails)
    {
        Tally t;
        Tdm d;
        d.IBDatabase1->setDatabaseName(db);
        d.IBDatabase1->open();
        d.IBTransaction1->ensureActive();
        auto count = [&](const char *sql) {
            DbStatement st(d.IBDatabase1, d.IBTransaction1);
            return st.selectOne(QString::fromLatin1(sql)).value(0).toInt();
        };
        t.duplicates = count("SELECT COUNT(*) - COUNT(DISTINCT SUBJECT) FROM RECEIVED_MAIL")
                       + count("SELECT COUNT(*) - COUNT(DISTINCT URL) FROM CLICKS");
        t.halfStored = count("SELECT COUNT(*) FROM RECEIVED_MAIL M WHERE NOT EXISTS (SELECT 1 FROM CLICKS C WHERE "
                             "C.ID_MAIL = M.ID AND C.URL = 'http://www.runner.test/pay?id=' || M.SUBJECT)")
                       + count("SELECT COUNT(*) FROM CLICKS C WHERE NOT EXISTS (SELECT 1 FROM RECEIVED_MAIL M WHERE "
                               "M.ID = C.ID_MAIL)");
        QSet<QString> stored;
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        st.setSql(QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL"));
        st.execute();
        while (st.fetch())
            stored << st.value(0).toString();
        d.IBDatabase1->close();
        const QStringList left = serverSubjects();
        for (int i = 1; i <= ptrMails; ++i) {
            const QString s = QStringLiteral("k%1").arg(i);
            if (!stored.contains(s) && !left.contains(s))
                ++t.lost;
        }
        for (const QString &s : left)
            ++(s.startsWith(QLatin1Char('k')) ? t.ptrLeft : t.othersLeft);
        return t;
    }

private slots:
    void killPoint_data()
    {
        QTest::addColumn<QString>("killAt");
        QTest::addColumn<int>("storedBefore"); // mails the run to the end finds stored already
        QTest::newRow("before-commit") << "read:5" << 4;
        QTest::newRow("between-commit-and-removal") << "remove:5" << 5;
        QTest::newRow("after-removal") << "removed:5" << 5;
        QTest::newRow("mid-quit") << "quit" << 0;
    }
    void killPoint()
    {
        QFETCH(QString, killAt);
        QFETCH(int, storedBefore);
        constexpr int ptrMails = 12, others = 3;
        testmail::fillMailbox(user, mailbox(ptrMails, others));
        const QString db = prepareDatabase();

        QProcess *killed = startReader(db, killAt);
        QVERIFY(killed->waitForFinished(120000));
        QVERIFY2(killed->exitStatus() == QProcess::CrashExit, killed->readAllStandardError().constData());

        const QStringList lines = runToEnd(db);
        QCOMPARE(lines.filter(QStringLiteral("stored before")).size(), storedBefore);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Alpha \\| k\\d+$"))).size(),
                 killAt == QLatin1String("quit") ? 0 : ptrMails - storedBefore);
        const Tally t = tally(db, ptrMails);
        QCOMPARE(t.lost, 0);
        QCOMPARE(t.halfStored, 0);
        QCOMPARE(t.duplicates, 0);
        QCOMPARE(t.ptrLeft, 0);
        QCOMPARE(t.othersLeft, others);
    }

    // The end of a session (SIGTERM) ends a run at once, as the Cancel does, with every mail kept:
    // the database engine's own handler must not swallow it.
    void terminateCancelsTheRun()
    {
        constexpr int ptrMails = 200;
        testmail::fillMailbox(user, mailbox(ptrMails, 0));
        const QString db = prepareDatabase();

        QProcess *p = startReader(db);
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                p->waitForReadyRead(100);
                out += p->readAllStandardOutput();
                return out.count("Alpha | k") >= 2 || p->state() != QProcess::Running;
            },
            120000));
        QCOMPARE(p->state(), QProcess::Running);
        p->terminate();
        // The run ends by its Cancel: without the signal taken back, the engine shuts down under
        // the run instead, and the next database call fails (or the process hangs).
        QByteArray errors;
        const bool cancelled = QTest::qWaitFor(
            [&] {
                p->waitForReadyRead(100);
                out += p->readAllStandardOutput();
                errors += p->readAllStandardError();
                return errors.contains("User cancelled!") || p->state() == QProcess::NotRunning;
            },
            60000);
        errors += p->readAllStandardError();
        QVERIFY2(cancelled && errors.contains("User cancelled!"), errors.constData());
        // What the run stored is committed before the database closes; the close itself can take
        // the engine a long while after a cancelled run, which is not what this test is about.
        if (!p->waitForFinished(30000) && p->state() != QProcess::NotRunning) {
            p->kill();
            QVERIFY(p->waitForFinished(30000));
        } else {
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 143);
        }
        out += p->readAllStandardOutput();
        QVERIFY(out.count("Alpha | k") < ptrMails);

        runToEnd(db);
        const Tally t = tally(db, ptrMails);
        QCOMPARE(t.lost, 0);
        QCOMPARE(t.halfStored, 0);
        QCOMPARE(t.duplicates, 0);
        QCOMPARE(t.ptrLeft, 0);
    }

    void randomKills()
    {
        // Kills anywhere from the start of the process on: in the log-in, the listings, a
        // download, a store, a commit, a removal. READKILL_SEED repeats a series.
        constexpr int ptrMails = 100, others = 20, kills = 50;
        const quint32 seed = qEnvironmentVariableIsSet("READKILL_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("READKILL_SEED"))
                                 : QRandomGenerator::global()->generate();
        qInfo("READKILL_SEED=%u", seed);
        QRandomGenerator random(seed);
        testmail::fillMailbox(user, mailbox(ptrMails, others));
        const QString db = prepareDatabase();

        int landed = 0;
        for (int n = 0; n < kills; ++n) {
            QProcess *p = startReader(db);
            QVERIFY(p->waitForStarted());
            QThread::usleep(random.bounded(600000));
            if (p->state() == QProcess::Running) {
                p->kill();
                ++landed;
            }
            QVERIFY(p->waitForFinished(120000));
            delete p;
        }
        runToEnd(db);
        const Tally t = tally(db, ptrMails);
        qInfo("%d kills, %d in a running reader: %d lost, %d half-stored, %d duplicates", kills, landed, t.lost,
              t.halfStored, t.duplicates);
        QCOMPARE(t.lost, 0);
        QCOMPARE(t.halfStored, 0);
        QCOMPARE(t.duplicates, 0);
        QCOMPARE(t.ptrLeft, 0);
        QCOMPARE(t.othersLeft, others);
    }
};

QTEST_GUILESS_MAIN(TestReadKill)
#include "tst_readkill.moc"
