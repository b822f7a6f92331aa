// The reader in a process of its own, killed (SIGKILL) or ended by the signals of a session's end
// in the middle of a run, and then run to its end: no mail is lost, none is stored in half, none
// is stored twice. POP3 removes messages only at QUIT, so every run killed before it leaves
// committed mails on the server.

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
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

/// A line to the POP3 server through the test's own thread, passed on as it comes until it is
/// held: from then on the server's answers wait here, as on a stalled line, and the reader
/// waits for them.
class HoldingLine : public QObject
{
public:
    explicit HoldingLine(int serverPort)
    {
        QVERIFY(m_listener.listen(QHostAddress::LocalHost));
        connect(&m_listener, &QTcpServer::newConnection, this, [this, serverPort] {
            while (QTcpSocket *client = m_listener.nextPendingConnection()) {
                auto *server = new QTcpSocket(client);
                connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
                connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
                    if (m_held)
                        m_kept = true;
                    else
                        client->write(server->readAll());
                });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                server->connectToHost(QHostAddress::LocalHost, quint16(serverPort));
            }
        });
    }
    int port() const { return m_listener.serverPort(); }
    void hold() { m_held = true; }
    /// Whether an answer of the server waits here for the reader.
    bool keeps() const { return m_kept; }

private:
    QTcpServer m_listener;
    bool m_held = false;
    bool m_kept = false;
};

} // namespace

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

    QString prepareDatabase(int port = testmail::port("PTR_TEST_POP3_PORT"))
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
                {port, user, testmail::password()});
        d.IBTransaction1->commit();
        d.IBDatabase1->close(); // one process at a time on an embedded database
        return db;
    }

    void setMailPort(const QString &db, int port)
    {
        Tdm d;
        d.IBDatabase1->setDatabaseName(db);
        d.IBDatabase1->open();
        d.IBTransaction1->ensureActive();
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        st.exec(QStringLiteral("UPDATE MAILHOSTS SET PORT = ?"), {port});
        d.IBTransaction1->commit();
        d.IBDatabase1->close();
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

    // The end of a session (SIGTERM at log-out, SIGINT for Ctrl+C, SIGHUP when the terminal
    // goes) while the reader waits for a slow server ends the run at once, as the Cancel does,
    // with every mail kept; then the process closes its database and ends by itself. The
    // database engine's own handler must not swallow the signal, and the engine's close must not
    // hang on what the signal left behind (errno at EINTR from the interrupted wait).
    void terminateCancelsTheRun_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminateCancelsTheRun()
    {
        QFETCH(int, signal);
        constexpr int ptrMails = 200;
        testmail::fillMailbox(user, mailbox(ptrMails, 0));
        auto line = std::make_unique<HoldingLine>(testmail::port("PTR_TEST_POP3_PORT"));
        const QString db = prepareDatabase(line->port());

        QProcess *p = startReader(db);
        QVERIFY(p->waitForStarted());
        QByteArray out;
        // The line passes the server's answers on while the test's event loop runs.
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += p->readAllStandardOutput();
                return out.count("Alpha | k") >= 2 || p->state() != QProcess::Running;
            },
            120000));
        QVERIFY2(p->state() == QProcess::Running, p->readAllStandardError().constData());
        line->hold();
        QTRY_VERIFY_WITH_TIMEOUT(line->keeps(), 60000);
        QCOMPARE(::kill(pid_t(p->processId()), signal), 0);
        // The run ends by its Cancel: without the signal taken back, the engine shuts down under
        // the run instead, and the next database call fails (or the process hangs).
        QByteArray errors;
        const bool cancelled = QTest::qWaitFor(
            [&] {
                out += p->readAllStandardOutput();
                errors += p->readAllStandardError();
                return errors.contains("User cancelled!") || p->state() == QProcess::NotRunning;
            },
            60000);
        errors += p->readAllStandardError();
        QVERIFY2(cancelled && errors.contains("User cancelled!"), errors.constData());
        // What the run stored is committed and the database closed, which takes a moment; a
        // process still there long after is hanging in its close, holding the database.
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(30000)) {
            p->kill();
            p->waitForFinished(30000);
            QFAIL("The process did not end after its run was cancelled");
        }
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 143);
        out += p->readAllStandardOutput();
        QVERIFY(out.count("Alpha | k") < ptrMails);

        // The held session ends at the server, which frees the mailbox for the run to the end.
        line.reset();
        setMailPort(db, testmail::port("PTR_TEST_POP3_PORT"));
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
