// The main window's companion commands on a real database: queueing by the menu commands, the
// tick starting jobs through a recording launcher, finish messages over the real socket and the
// imports they start; and a run with the real companions as processes.

#include "main/lists/dSelPTR.h"
#include "main/shell/mForm.h"
#include "platform/gui/actionupdate.h"
#include "protocol/contract.h"
#include "protocol/earnings.h"
#include "protocol/inbox.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/pageserver.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmodule.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

namespace {

struct RecordingLauncher : jobs::Launcher
{
    struct Call
    {
        QString program;
        QStringList arguments;
    };
    QList<Call> calls;
    QSet<qint64> ended;
    qint64 nextPid = 5000;
    qint64 everyPid = 0; ///< when set, every start gives this process id
    qint64 start(const QString &program, const QStringList &arguments, const QString &, QString *) override
    {
        calls.append({QFileInfo(program).fileName(), arguments});
        return everyPid ? everyPid : ++nextPid;
    }
    bool running(qint64 pid) const override { return !ended.contains(pid); }
};

/// Picks the program by name in the next chooser (empty: Cancel).
void pickPtr(const QString &name)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, name] {
        auto *d = qobject_cast<TdlgSelectPTR *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        timer->deleteLater();
        timer->stop();
        if (name.isEmpty()) {
            d->reject();
            return;
        }
        d->ComboBox1->setCurrentIndex(d->ComboBox1->findText(name));
        d->accept();
    });
    timer->start(10);
}

} // namespace

class TestMFormJobs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Tdm> module;
    std::unique_ptr<FakeDialogs> boxes;
    std::unique_ptr<TMainForm> form;
    RecordingLauncher launcher;

    QVector<QVariant> one(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        return testdb::one(*module, sql, params);
    }
    int addPtr(const QString &name, const QString &flags, const QString &www = QString())
    {
        // flags: ACT, INBOX, PTCS
        const int id =
            testdb::addPtr(*module, name,
                           {{"WWW", www.isEmpty() ? name.toLower() + QStringLiteral(".test") : www},
                            {"DOTWWW", "N"},
                            {"ACT", flags.mid(0, 1)},
                            {"INBOX", flags.mid(1, 1)},
                            {"PTCS", flags.mid(2, 1)},
                            {"POINTS", "Y"},
                            {"INBOX_URL", "/inbox.php"},
                            {"INBOX_PATTERN", "/m?id="},
                            {"RUNNER_WWW", QStringLiteral("run.") + name.toLower() + QStringLiteral(".test")},
                            {"MEMBER_URL_ADDON", "/earn.php"},
                            {"PTC_URL", "/ptc.php"},
                            {"PTC_PATTERN", "/v?"}});
        module->CommitAndRefresh();
        return id;
    }
    void makeForm(const QByteArray &conf = QByteArray())
    {
        if (!conf.isEmpty())
            testfiles::writeFile(folder->filePath(QStringLiteral("ptrkelvane.conf")), conf);
        form = std::make_unique<TMainForm>(folder->path());
        form->SetLauncher(&launcher);
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        module = std::make_unique<Tdm>();
        dm = module.get();
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        module->IBTransaction1->ensureActive();
        boxes = std::make_unique<FakeDialogs>();
        launcher = RecordingLauncher();
    }
    void cleanup()
    {
        form.reset();
        boxes.reset();
        dm = nullptr;
        module.reset();
        folder.reset();
    }

    void downloadAllQueuesInboxProgramsInNameOrder()
    {
        addPtr(QStringLiteral("Gamma"), QStringLiteral("YYN"));
        addPtr(QStringLiteral("Alpha"), QStringLiteral("YYN"));
        addPtr(QStringLiteral("Beta"), QStringLiteral("YNN"));
        makeForm();
        // What the status bar shows while the walk lets window messages run.
        QStringList shown;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const QString s = form->PanelText(0) + QLatin1Char('|') + form->PanelText(1);
            if (shown.isEmpty() || shown.last() != s)
                shown << s;
        });
        watch.start(0);
        form->ReadInboxPTR->trigger();
        watch.stop();
        QCOMPARE(dm->InboxQueue.size(), 2);
        QVERIFY(dm->InboxQueue[0].endsWith(QStringLiteral(" http://alpha.test/inbox.php run.alpha.test/m?id=")));
        QVERIFY(dm->InboxQueue[1].contains(QStringLiteral("gamma")));
        QCOMPARE(shown.mid(0, 3), (QStringList{"down (1 of 3)|Alpha", "down (2 of 3)|Beta", "down (3 of 3)|Gamma"}));
        QCOMPARE(form->PanelText(0), QStringLiteral("doing nothing"));
        QCOMPARE(form->PanelText(1), QString());

        form->TimerSecTimer();
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program, QStringLiteral("postcrawl"));
        QCOMPARE(launcher.calls[0].arguments.mid(3),
                 (QStringList{QString::number(QCoreApplication::applicationPid()), "1"}));
    }

    void readAllRestartsTheTickWhateverHappens()
    {
        addPtr(QStringLiteral("Alpha"), QStringLiteral("YNN"));
        addPtr(QStringLiteral("Beta"), QStringLiteral("NNN"));
        makeForm();
        form->TimerSec->stop();
        form->ReadEarningsURL->trigger();
        QCOMPARE(dm->EarningsQueue.size(), 1);
        QVERIFY(form->TimerSec->isActive());
        form->TimerSec->stop();
        module->IBDatabase1->close();
        module->IBDatabase1->setDatabaseName(folder->filePath(QStringLiteral("gone.fdb")));
        form->ReadEarningsURL->trigger();
        QCOMPARE(boxes->boxes.size(), 1); // the error is shown
        QVERIFY(form->TimerSec->isActive());
    }

    void selectedCommandsIgnoreTheFlags()
    {
        addPtr(QStringLiteral("Alpha"), QStringLiteral("NNN"));
        makeForm();
        pickPtr(QStringLiteral("Alpha"));
        form->DownloadPostcrawl->trigger();
        QCOMPARE(dm->InboxQueue.size(), 1);
        pickPtr(QStringLiteral("Alpha"));
        form->DoPTC1->trigger();
        QCOMPARE(launcher.calls.size(), 1);
        QCOMPARE(launcher.calls[0].program, QStringLiteral("clickrally"));
        QCOMPARE(launcher.calls[0].arguments,
                 (QStringList{"http://alpha.test", "/ptc.php", "alpha.test/v?"}));
    }

    void readSelectedCancelledStillImports()
    {
        const int id = addPtr(QStringLiteral("Alpha"), QStringLiteral("YNN"));
        makeForm();
        QVERIFY(ptr::writeEarningsReport(folder->filePath(ptr::kEarningsFolder), id, {10000, 0, 0, 0, 0, 0, 0, 0},
                                         true, nullptr));
        pickPtr(QString());
        form->ReadEarningsPTR->trigger();
        QVERIFY(dm->EarningsQueue.isEmpty());
        QCOMPARE(one(QStringLiteral("SELECT DIRECT_EARNING FROM PTRS WHERE ID = ?"), {id}).value(0).toDouble(), 1.0);
    }

    // A finish message over the real socket frees its slot; the import waits for the last one of
    // its kind, and for long work.
    void finishMessagesFreeSlotsAndImport()
    {
        const int id = addPtr(QStringLiteral("Alpha"), QStringLiteral("YYN"));
        QDir().mkpath(folder->filePath(ptr::kInboxFolder));
        makeForm("[General]\r\nMaxInboxes=2\r\n");
        QVERIFY(form->FinishListener->isListening());
        // The messages below come from this process: it stands for both companions.
        launcher.everyPid = QCoreApplication::applicationPid();
        dm->InboxQueue << "1 a b" << "2 a b";
        form->TimerSecTimer();
        form->TimerSecTimer();
        QCOMPARE(dm->InboxSlots, QStringLiteral("11"));
        QVERIFY(!ptr::writeInboxMessage(folder->filePath(ptr::kInboxFolder), id, 1, QStringLiteral("Hello"), "hi", nullptr)
                     .isEmpty());
        const qint64 me = QCoreApplication::applicationPid();
        QVERIFY(ptr::postMessage(me, ptr::WM_INBOXFINISHED, 0, 3)); // beyond the slots
        QVERIFY(ptr::postMessage(me, ptr::WM_INBOXFINISHED, 0, 2));
        QTRY_COMPARE(dm->InboxSlots, QStringLiteral("10"));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 0);
        {
            TMainForm::LongWork work(form.get());
            QVERIFY(ptr::postMessage(me, ptr::WM_INBOXFINISHED, 0, 1));
            QTRY_COMPARE(dm->InboxSlots, QStringLiteral("00"));
            QCoreApplication::processEvents(); // whatever the finish message set going
            QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 0);
        }
        QTRY_COMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 1);
        QVERIFY(testwindows::logText(form->Memo1).contains(QStringLiteral("Alpha | Hello")));
    }

    // How a run left the site's inbox reaches the log with the program's name when it means work
    // for the member, and lets the program's inbox digests go when the site holds nothing.
    void inboxEndReachesTheLog_data()
    {
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("digestsLeft");
        QTest::newRow("KEPT") << int(ptr::InboxEndKept) << "Alpha - KEPT: a web inbox message could not be saved" << 1;
        QTest::newRow("NO FORM") << int(ptr::InboxEndNoForm) << "Alpha - NO FORM: " << 1;
        QTest::newRow("not deleted") << int(ptr::InboxEndNotDeleted) << "Alpha - KEPT: the site did not delete the "
                                     << 1;
        // What is listed at an address the site freed may be new: the digests go, as after emptying.
        QTest::newRow("partly deleted") << int(ptr::InboxEndPartlyDeleted)
                                        << "Alpha - KEPT: the site did not delete every " << 0;
        QTest::newRow("emptied") << int(ptr::InboxEndEmptied) << QString() << 0;
        QTest::newRow("other") << int(ptr::InboxEndOther) << QString() << 1;
    }
    void inboxEndReachesTheLog()
    {
        QFETCH(int, end);
        QFETCH(QString, line);
        QFETCH(int, digestsLeft);
        const int id = addPtr(QStringLiteral("Alpha"), QStringLiteral("YYN"));
        module->IBTransaction1->ensureActive();
        testdb::exec(*module, QStringLiteral("INSERT INTO INBOX_DIGESTS (ID_PTR, DIGEST) VALUES (?, 'd')"), {id});
        module->CommitAndRefresh();
        makeForm("[General]\r\nMaxInboxes=1\r\n");
        launcher.everyPid = QCoreApplication::applicationPid();
        dm->InboxQueue << QString::number(id) + QStringLiteral(" a b");
        form->TimerSecTimer();
        QCOMPARE(dm->InboxSlots, QStringLiteral("1"));
        QVERIFY(ptr::postMessage(QCoreApplication::applicationPid(), ptr::WM_INBOXFINISHED, end, 1));
        QTRY_COMPARE(dm->InboxSlots, QStringLiteral("0"));
        QCoreApplication::processEvents();
        const QStringList told =
            testwindows::logText(form->Memo1).split(QLatin1Char('\n')).filter(QStringLiteral("Alpha - "));
        if (line.isEmpty()) {
            QVERIFY2(told.isEmpty(), qPrintable(told.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains(line) && told.first().contains(QStringLiteral("delete them there by hand")),
                     qPrintable(told.first()));
        }
        QTRY_COMPARE(one(QStringLiteral("SELECT COUNT(*) FROM INBOX_DIGESTS")).value(0).toInt(), digestsLeft);
    }

    // A site that deleted may give a new message an old one's address: a run of the program that
    // ends later without deleting, before the digests could go, does not save them.
    void laterRunDoesNotKeepDigestsOfADelete()
    {
        const int id = addPtr(QStringLiteral("Alpha"), QStringLiteral("YYN"));
        module->IBTransaction1->ensureActive();
        testdb::exec(*module, QStringLiteral("INSERT INTO INBOX_DIGESTS (ID_PTR, DIGEST) VALUES (?, 'd')"), {id});
        module->CommitAndRefresh();
        makeForm("[General]\r\nMaxInboxes=2\r\n");
        launcher.everyPid = QCoreApplication::applicationPid();
        dm->InboxQueue << QString::number(id) + QStringLiteral(" a b") << QString::number(id) + QStringLiteral(" a b");
        form->TimerSecTimer();
        form->TimerSecTimer();
        QCOMPARE(dm->InboxSlots, QStringLiteral("11"));
        const qint64 me = QCoreApplication::applicationPid();
        QVERIFY(ptr::postMessage(me, ptr::WM_INBOXFINISHED, ptr::InboxEndEmptied, 1));
        QTRY_COMPARE(dm->InboxSlots, QStringLiteral("01"));
        QVERIFY(ptr::postMessage(me, ptr::WM_INBOXFINISHED, ptr::InboxEndNotDeleted, 2));
        QTRY_COMPARE(dm->InboxSlots, QStringLiteral("00"));
        QTRY_COMPARE(one(QStringLiteral("SELECT COUNT(*) FROM INBOX_DIGESTS")).value(0).toInt(), 0);
    }

    void failedListenIsLogged()
    {
        ptr::PostedMessageListener other; // another window of this process holds the endpoint
        QVERIFY(other.listen(QCoreApplication::applicationPid()));
        makeForm();
        QVERIFY(!form->FinishListener->isListening());
        QVERIFY2(testwindows::logText(form->Memo1).contains(QStringLiteral("finish messages cannot be received")),
                 qPrintable(testwindows::logText(form->Memo1)));
    }

    // The real companions as processes, started by the window's own launcher from its folder.
    void realCompanionsRunInTheirSlots()
    {
        PageServer server;
        QVERIFY(server.start());
        server.setPage(QStringLiteral("/earn.php"), "<html><body>Cash: $1.00</body></html>");
        server.setPage(QStringLiteral("/inbox.php"), "<html><body>Your inbox</body></html>");
        const QString host = QUrl(server.url(QStringLiteral("/"))).authority();
        for (const QString &exe : {ptr::kPostcrawlExe, ptr::kTallyscopeExe})
            QVERIFY(QFile::copy(qEnvironmentVariable("PTR_BIN_DIR") + QLatin1Char('/') + exe, folder->filePath(exe)));
        const int a = addPtr(QStringLiteral("Alpha"), QStringLiteral("YYN"), host);
        addPtr(QStringLiteral("Beta"), QStringLiteral("YNN"), QStringLiteral("127.0.0.1:1"));
        addPtr(QStringLiteral("Gamma"), QStringLiteral("YNN"), QStringLiteral("127.0.0.2:1"));
        QDir().mkpath(folder->filePath(ptr::kInboxFolder));
        makeForm("[General]\r\nMaxEarnings=2\r\nMaxInboxes=1\r\n");
        form->SetLauncher(nullptr); // the real one
        QList<qint64> started;
        auto stop = qScopeGuard([&started] {
            for (const qint64 pid : std::as_const(started))
                if (jobs::ProcessLauncher().running(pid))
                    ::kill(pid_t(pid), SIGKILL);
        });
        jobs::Scheduler *s = form->Jobs();

        form->ReadEarningsURL->trigger(); // starts the tick again
        QTRY_COMPARE_WITH_TIMEOUT(dm->EarningsSlots, QStringLiteral("11"), 20000);
        QCOMPARE(dm->EarningsQueue.size(), 1);
        const qint64 first = s->SlotProcess(jobs::Kind::Earnings, 1);
        started << first << s->SlotProcess(jobs::Kind::Earnings, 2);
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(QStringLiteral("/earn.php")) > 0, 60000);
        QVERIFY(ptr::writeEarningsReport(folder->filePath(ptr::kEarningsFolder), a, {25000, 0, 0, 0, 0, 0, 0, 0}, true,
                                         nullptr));
        // Its close posts 1026: the third job takes the freed slot.
        ::kill(pid_t(first), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(s->SlotProcess(jobs::Kind::Earnings, 1) != first
                                     && s->SlotProcess(jobs::Kind::Earnings, 1) != 0,
                                 60000);
        QVERIFY(dm->EarningsQueue.isEmpty());
        started << s->SlotProcess(jobs::Kind::Earnings, 1);
        QCOMPARE(dm->EarningsSlots, QStringLiteral("11"));
        QVERIFY(QFile::exists(folder->filePath(QStringLiteral("Earnings/%1.earn").arg(a)))); // one still runs
        ::kill(pid_t(started[1]), SIGTERM);
        ::kill(pid_t(started[2]), SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(dm->EarningsSlots, QStringLiteral("00"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder->filePath(QStringLiteral("Earnings/%1.earn").arg(a))), 20000);
        QCOMPARE(one(QStringLiteral("SELECT DIRECT_EARNING FROM PTRS WHERE ID = ?"), {a}).value(0).toDouble(), 2.5);

        // A killed postcrawl posts nothing: its slot frees once it has been gone a while.
        form->ReadInboxPTR->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(dm->InboxSlots, QStringLiteral("1"), 20000);
        const qint64 crawler = s->SlotProcess(jobs::Kind::Inbox, 1);
        started << crawler;
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(QStringLiteral("/inbox.php")) > 0, 60000);
        QVERIFY(!ptr::writeInboxMessage(folder->filePath(ptr::kInboxFolder), a, 1, QStringLiteral("Bonus"),
                                        "<a href=\"http://run.alpha.test/c?1\">x</a>", nullptr)
                     .isEmpty());
        ::kill(pid_t(crawler), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(dm->InboxSlots, QStringLiteral("0"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(one(QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL WHERE ID_PTR = ?"), {a})
                                      .value(0)
                                      .toString(),
                                  QStringLiteral("Bonus"), 20000);
        QVERIFY(testwindows::logText(form->Memo1).contains(QStringLiteral("ended without reporting back")));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestMFormJobs t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mformjobs.moc"
