#include "main/core/data.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// ptrkelvane as a whole process in a program folder of its own, headless, with a lock folder of
// its own. Only what shows from outside is checked: exit codes, the lock file and the settings file.
class TestStartProcess : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QList<QProcess *> m_running;

    QString conf() const { return m_folder->filePath(settings::FileName); }
    QString lockFile() const { return m_runtime->filePath(QStringLiteral("Orlenta PTR-Kelvane.lock")); }

    QProcess *start()
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
        testdb::ownLockTable(p, env); // it is killed
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(m_folder->path());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(m_folder->filePath(QStringLiteral("ptrkelvane")), {});
        m_running << p;
        return p;
    }
    /// The pid the lock file names, 0 when there is none.
    qint64 lockHolder() const { return testfiles::readText(lockFile()).section(QLatin1Char('\n'), 0, 0).toLongLong(); }
    /// Running past the connection check: the database location is in the settings file.
    bool pastConnectionCheck() const { return testfiles::readText(conf()).contains(QStringLiteral("Filename=")); }

    /// The main thread has been asleep, without using the processor, for a while: the start-up is
    /// over and the program waits in its message loop. Nothing outside shows the window itself.
    /// False when the process ends or does not quieten within the time-out.
    static bool settled(qint64 pid, int timeoutMs = 120000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        QString last;
        for (int quiet = 0; quiet < 4;) {
            if (deadline.hasExpired())
                return false;
            const QString stat = testfiles::readText(QStringLiteral("/proc/%1/stat").arg(pid));
            const QStringList f = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
            if (f.size() < 13)
                return false;
            const QString now = f[0] + QLatin1Char(' ') + f[11] + QLatin1Char(' ') + f[12]; // state, utime, stime
            quiet = (f[0] == QLatin1String("S") && now == last) ? quiet + 1 : 0;
            last = now;
            QTest::qWait(250);
        }
        return true;
    }

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_runtime = std::make_unique<QTemporaryDir>();
        const QString exe = qEnvironmentVariable("PTR_BIN_DIR") + QStringLiteral("/ptrkelvane");
        QVERIFY2(QFile::copy(exe, m_folder->filePath(QStringLiteral("ptrkelvane"))), qPrintable(exe));
        QFile::setPermissions(m_folder->filePath(QStringLiteral("ptrkelvane")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QFile::copy(testdb::templateFile(QStringLiteral("t.fdb"), QString()),
                            m_folder->filePath(QStringLiteral("PTR.FDB"))));
    }
    void cleanup()
    {
        for (QProcess *p : std::as_const(m_running)) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(30000);
            }
            delete p;
        }
        m_running.clear();
    }

    void secondInstanceEndsAtOnceAndTheFirstClosesCleanly()
    {
        QProcess *first = start();
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pastConnectionCheck() && lockHolder() == first->processId(), 30000);

        QProcess *second = start();
        QVERIFY(second->waitForFinished(60000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(lockHolder(), first->processId());

        // The end of the session closes the main window as its close box does.
        QVERIFY(settled(first->processId()));
        ::kill(pid_t(first->processId()), SIGTERM);
        QVERIFY(first->waitForFinished(30000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        const IniFile ini(conf());
        QCOMPARE(settings::DatabaseFile.read(ini), m_folder->filePath(QStringLiteral("PTR.FDB")));
        QCOMPARE(ini.readInteger(settings::Main, QStringLiteral("width"), 0), 300);
        QCOMPARE(ini.readInteger(settings::Main, QStringLiteral("height"), 0), 350);
        QVERIFY(!QFile::exists(lockFile()));
    }

    // The close signals end the program while a box of the start-up waits for the member; the
    // database library, which took them at its first attach, must not swallow them.
    void closeSignalEndsAWaitingStartUpBox_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("database");
        QTest::newRow("SIGTERM-no-file") << int(SIGTERM) << QStringLiteral("none");
        QTest::newRow("SIGTERM-refused-file") << int(SIGTERM) << QStringLiteral("refused");
        QTest::newRow("SIGTERM-upgraded") << int(SIGTERM) << QStringLiteral("older");
        QTest::newRow("SIGINT-upgraded") << int(SIGINT) << QStringLiteral("older");
        QTest::newRow("SIGHUP-upgraded") << int(SIGHUP) << QStringLiteral("older");
    }
    void closeSignalEndsAWaitingStartUpBox()
    {
        QFETCH(int, signal);
        QFETCH(QString, database);
        // No database: a box asks for its place; a file that is none: a box asks to retry; an
        // older database: upgraded after a good attach, a box says to start again.
        const QString db = m_folder->filePath(QStringLiteral("PTR.FDB"));
        QFile::remove(db);
        if (database == QLatin1String("refused"))
            testfiles::writeFile(db, QByteArray(32768, 'x'));
        else if (database == QLatin1String("older"))
            QVERIFY(QFile::copy(testdb::olderTemplate(), db));
        QProcess *p = start();
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pastConnectionCheck() && lockHolder() == p->processId(), 30000);
        QVERIFY(settled(p->processId()));
        ::kill(pid_t(p->processId()), signal);
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!QFile::exists(lockFile()));
    }

    void lockOfAKilledInstanceIsTakenOver()
    {
        QProcess *first = start();
        QVERIFY(first->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockHolder() == first->processId(), 30000);
        first->kill();
        QVERIFY(first->waitForFinished(30000));
        QVERIFY(QFile::exists(lockFile()));

        QProcess *next = start();
        QVERIFY(next->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockHolder() == next->processId(), 30000);
        QCOMPARE(next->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestStartProcess)
#include "tst_startprocess.moc"
