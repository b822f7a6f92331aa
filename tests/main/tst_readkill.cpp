// A reader process killed in the middle of a run over 200 PTR mails, then run again: every mail is
// in the database at least once, and none is lost from both the server and the database.

#include "main/core/data.h"
#include "tests/main/mailcontrol/testmailbox.h"
#include "tests/support/testdb.h"

#include <QProcess>
#include <QSet>

class TestReadKill : public QObject
{
    Q_OBJECT

    static constexpr int Mails = 200;
    const QString user = QStringLiteral("killed");

    QProcess *startReader(const QString &db)
    {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QStringLiteral(READHELPER), {db});
        return p;
    }

private slots:
    void killedRunLosesNoMail()
    {
        QList<QByteArray> messages;
        QSet<QString> all;
        for (int i = 1; i <= Mails; ++i) {
            const QByteArray s = "k" + QByteArray::number(i);
            messages << "From: news@alpha.test\nSubject: " + s + "\n\nGo http://www.runner.test/pay?id=" + s + "\n";
            all << QString::fromLatin1(s);
        }
        testmail::fillMailbox(user, messages);

        const QString db = testdb::freshDatabase();
        {
            Tdm d;
            d.IBDatabase1->setDatabaseName(db);
            d.IBDatabase1->open();
            d.IBTransaction1->ensureActive();
            testdb::exec(d, QStringLiteral("INSERT INTO PTRS (NAME, WWW, RUNNER_WWW, URL_ADDON) VALUES "
                                           "('Alpha', 'alpha.test', 'runner.test', '/pay?')"));
            testdb::exec(d, QStringLiteral("INSERT INTO EMAILS (ID_PTR, EMAIL) SELECT ID, 'news@alpha.test' FROM PTRS"));
            testdb::exec(d, QStringLiteral("INSERT INTO MAILHOSTS (NAME, HOST, PORT, USERNAME, PSW, A, SECURE) VALUES "
                                           "('Box', '127.0.0.1', ?, ?, ?, 'Y', 'N')"),
                         {testmail::port("PTR_TEST_POP3_PORT"), user, testmail::password()});
            d.IBTransaction1->commit();
            d.IBDatabase1->close(); // one process at a time on an embedded database
        }

        // First run: killed once a good part of the mails is through.
        QProcess *first = startReader(db);
        QVERIFY(first->waitForStarted());
        int logged = 0;
        while (logged < Mails / 3 && first->state() == QProcess::Running) {
            if (!first->canReadLine() && !first->waitForReadyRead(60000))
                break;
            while (first->canReadLine())
                if (first->readLine().startsWith("Alpha | "))
                    ++logged;
        }
        QVERIFY2(first->state() == QProcess::Running, first->readAllStandardError().constData());
        first->kill(); // SIGKILL
        QVERIFY(first->waitForFinished());
        QVERIFY(logged < Mails);

        // Second run, to its end; the server may still hold the killed session's lock a moment.
        int rc = -1;
        QByteArray errors;
        for (int attempt = 0; attempt < 10 && rc != 0; ++attempt) {
            if (attempt)
                QTest::qWait(500);
            QProcess *second = startReader(db);
            QVERIFY(second->waitForFinished(300000));
            rc = second->exitCode();
            errors = second->readAllStandardError();
        }
        QVERIFY2(rc == 0, errors.constData());

        Tdm d;
        d.IBDatabase1->setDatabaseName(db);
        d.IBDatabase1->open();
        const QStringList stored = testdb::column(d, QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL"));
        const QSet<QString> storedSet(stored.begin(), stored.end());
        QCOMPARE(storedSet, all);
        // Each stored mail came with its link.
        QCOMPARE(testdb::column(d, QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL M WHERE NOT EXISTS "
                                          "(SELECT 1 FROM CLICKS C WHERE C.ID_MAIL = M.ID)")),
                 QStringList{"0"});
        d.IBDatabase1->close();
    }
};

QTEST_GUILESS_MAIN(TestReadKill)
#include "tst_readkill.moc"
