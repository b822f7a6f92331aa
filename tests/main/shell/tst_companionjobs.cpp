// The menu commands that run companions, end to end: the main window in process on a real
// database, the real companions copied into its program folder and started as processes, their
// pages served from 127.0.0.1; what they report back is imported into the database.

#include "main/shell/mForm.h"
#include "protocol/contract.h"
#include "protocol/earnings.h"
#include "protocol/inbox.h"
#include "protocol/postedmessages.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/inboxsite.h"
#include "tests/support/pageserver.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmodule.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

/// The real launcher; remembers what it started so that the test can end what is left.
struct KeepingLauncher : jobs::ProcessLauncher
{
    // One launch as KeepingLauncher saw it; the program holds the file name only, so tests compare
    // it with names such as ptr::kTallyscopeExe regardless of the folder it was started from.
    struct Start
    {
        QString program;
        QStringList arguments;
        qint64 pid;
    };
    QList<Start> starts;
    qint64 start(const QString &program, const QStringList &arguments, const QString &folder,
                 QString *error) override
    {
        // Each call is recorded, whatever the base launcher returned, so a failed start still
        // shows up in starts with its non-positive pid.
        const qint64 pid = jobs::ProcessLauncher::start(program, arguments, folder, error);
        starts.append({QFileInfo(program).fileName(), arguments, pid});
        return pid;
    }
    // Kills with SIGKILL every recorded process that is still running; cleanup calls it before the
    // window is destroyed, so companions a test left behind, such as clickrally, do not outlive
    // the test.
    void endAll()
    {
        // Entries with a pid of zero or less are skipped, so failed starts are never passed to
        // kill.
        for (const Start &s : std::as_const(starts))
            if (s.pid > 0 && running(s.pid))
                ::kill(pid_t(s.pid), SIGKILL);
    }
};

// One message the window's FinishListener received; the wParam is dropped by the connection in
// makeForm.
struct Finish
{
    int message;
    qint64 lParam;
    qint64 peer;
};

// The figures are written in the page's own ways: groups, a blank inside a figure, a minus
// sign, marks around points.
const QByteArray kMemberPage = "<html><body><table>\n"
                               "<tr><td>Bonus</td><td>$9.00</td></tr>\n"
                               "<tr><td>Direct</td><td>$1 ,234.56</td></tr>\n"
                               "<tr><td>Downline</td><td>$0.50</td></tr>\n"
                               "<tr><td>Credits</td><td>$12.00</td></tr>\n"
                               "<tr><td>Debits</td><td>$-3.25</td></tr>\n"
                               "<tr><td>PDirect</td><td>250 points</td></tr>\n"
                               "<tr><td>PDownline</td><td>1000 points</td></tr>\n"
                               "<tr><td>PCredits</td><td>7</td></tr>\n"
                               "<tr><td>PDebits</td><td>1,500</td></tr>\n"
                               "</table></body></html>";

// The patterns a member taught tallyscope for that page.
const QByteArray kCashPatterns = "3 4 3 1\r\n"
                                 "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>down\r\n"
                                 "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>cre\r\n"
                                 "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>deb\r\n"
                                 "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>pdi\r\n";
// Appended after kCashPatterns only in the "cash and points" row; the cash-only row's pattern file
// ends at the cash lines and the caption.
const QByteArray kPointPatterns = "[+\\-]?\\d+points</td></tr><tr><td>pdow\r\n"
                                  "[+\\-]?\\d+points</td></tr><tr><td>pcre\r\n"
                                  ">[+\\-]?\\d{1,3}(\\,\\d{3})*</td></tr><tr><td>pdeb\r\n"
                                  ">[+\\-]?\\d{1,3}(\\,\\d{3})*</td></tr></tbody>\r\n";

// Selected in this order and compared element by element with a figures list, so the order must
// match the lists in readAllImportsWhatTallyscopeRead_data.
const char *const kFigureColumns = "DIRECT_EARNING, DOWNLINE_EARNING, CASH_CREDITS, CASH_DEBITS, DIRECT_POINTS, "
                                   "DOWNLINE_POINTS, POINT_CREDITS, POINT_DEBITS";

} // namespace

// Each test gets a new temporary folder and database from init; makeForm then copies companions
// into that folder and builds the window on it; cleanup tears everything down in the reverse
// order.
class TestCompanionJobs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Also published through the global dm while a test runs; cleanup clears dm before this is
    // destroyed.
    std::unique_ptr<Tdm> module;
    std::unique_ptr<FakeDialogs> boxes;
    std::unique_ptr<TMainForm> form;
    // Held by value and handed to the window by address; init resets it by assignment, which
    // empties starts.
    KeepingLauncher launcher;
    // Filled by the connection made in makeForm; settle removes its own marker entries, so what
    // remains are the window's real finish messages.
    QList<Finish> finishes;

    // Makes sure the module's transaction is active before reading, since addPtr commits through
    // CommitAndRefresh and a read may follow such a commit.
    QVector<QVariant> one(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        return testdb::one(*module, sql, params);
    }
    // QVector::value(0) yields an invalid QVariant on an empty result, which converts to 0; the
    // table name is concatenated into the SQL, so callers pass literals.
    int rowCount(const QString &table) { return one(QStringLiteral("SELECT COUNT(*) FROM ") + table).value(0).toInt(); }
    /// A program; columns not given keep the defaults of a site that does nothing.
    int addPtr(const QString &name, const QVariantMap &columns)
    {
        // Every flag defaults to "N", so a program added with no columns takes part in no command;
        // the URL defaults give each command a path to build from.
        QVariantMap c{{"NAME", name},          {"WWW", name.toLower() + ".test"}, {"DOTWWW", "N"},
                      {"ACT", "N"},            {"INBOX", "N"},                    {"PTCS", "N"},
                      {"POINTS", "N"},         {"MEMBER_URL_ADDON", "/earn.php"}, {"INBOX_URL", "/inbox.php"},
                      {"INBOX_PATTERN", "/m?id="}, {"PTC_URL", "/ptc.php"},       {"PTC_PATTERN", "/v?"}};
        // insert replaces a default with the same key and adds any other, e.g. {"WWW", host}
        // replaces "alpha.test", while {"DIRECT_POINTS", 99} becomes a new column value.
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            c.insert(it.key(), it.value());
        const int id = testdb::addPtr(*module, name, c);
        // Committed and refreshed, so the row is stored before makeForm builds the window on the
        // same module.
        module->CommitAndRefresh();
        return id;
    }
    /// The window with the real launcher; the named companions lie in its program folder.
    void makeForm(const QStringList &companions)
    {
        // PTR_BIN_DIR must name the folder holding the built companions; a missing file fails the
        // copy and so the test.
        for (const QString &exe : companions)
            QVERIFY(QFile::copy(qEnvironmentVariable("PTR_BIN_DIR") + QLatin1Char('/') + exe, folder->filePath(exe)));
        // The inbox folder exists from the start; the inbox tests later list its files and expect
        // it empty once the import has taken them.
        QDir().mkpath(folder->filePath(ptr::kInboxFolder));
        form = std::make_unique<TMainForm>(folder->path());
        // Set before any command is triggered, so every companion start passes through the
        // KeepingLauncher and is recorded.
        form->SetLauncher(&launcher);
        form->TimerSec->start(); // as the program's start does
        // settle depends on this listener: its marker is only seen if the listener receives posted
        // messages.
        QVERIFY(form->FinishListener->isListening());
        // Every message received is kept, markers included.
        connect(form->FinishListener, &ptr::PostedMessageListener::messageReceivedFrom, this,
                [this](int message, qint64, qint64 lParam, qint64 peer) { finishes.append({message, lParam, peer}); });
    }
    /// Waits until every message posted to the window before now has been read: a marker beyond
    /// the slots (which the window ignores) comes after them.
    bool settle(int message)
    {
        // Finish messages carry small values in lParam, such as 1 for the single slot used here,
        // so 999 cannot be mistaken for a real finish.
        constexpr qint64 marker = 999;
        // Posted to this process's own pid, so the marker queues behind any message posted before
        // it.
        if (!ptr::postMessage(QCoreApplication::applicationPid(), message, 0, marker))
            return false;
        const auto seen = [&] {
            for (const Finish &f : std::as_const(finishes))
                if (f.message == message && f.lParam == marker)
                    return true;
            return false;
        };
        // A marker not seen within 20 seconds makes settle return false, which the callers'
        // QVERIFY reports.
        if (!QTest::qWaitFor(seen, 20000))
            return false;
        // Only the marker is removed; e.g. after one companion finished, finishes holds exactly
        // that one message, which the tests compare with a count of 1.
        finishes.erase(std::remove_if(finishes.begin(), finishes.end(),
                                      [&](const Finish &f) { return f.lParam == marker; }),
                       finishes.end());
        return true;
    }

private slots:
    // Runs before every test, so no test sees another's rows, files or launches.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        module = std::make_unique<Tdm>();
        // Set before anything that reads the global dm, including the window built later.
        dm = module.get();
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        module->IBTransaction1->ensureActive();
        boxes = std::make_unique<FakeDialogs>();
        // Assigning a new launcher drops the previous test's starts.
        launcher = KeepingLauncher();
        finishes.clear();
    }
    // Companions are killed first, then the window, and dm is cleared before the module it points
    // at is destroyed.
    void cleanup()
    {
        launcher.endAll();
        form.reset();
        boxes.reset();
        dm = nullptr;
        module.reset();
        // Dropping the QTemporaryDir removes the folder with the copied companions, patterns and
        // reports.
        folder.reset();
    }

    void readAllImportsWhatTallyscopeRead_data()
    {
        QTest::addColumn<bool>("points");
        QTest::addColumn<QByteArray>("patterns");
        QTest::addColumn<QList<double>>("figures");
        // The pattern file's last line, naming the server's address.
        const QByteArray caption = "-- 127.0.0.1 --\r\n";
        // Worked from kMemberPage: Direct "$1 ,234.56" gives 1234.56, Downline 0.5, Credits 12,
        // Debits "$-3.25" is stored as 3.25, then 250, 1000, 7 and "1,500" as 1500 points; the
        // Bonus row takes no column.
        QTest::newRow("cash and points") << true << kCashPatterns + kPointPatterns + caption
                                         << QList<double>{1234.56, 0.5, 12, 3.25, 250, 1000, 7, 1500};
        // The points a program without them had before are set back to none.
        QTest::newRow("cash only") << false << kCashPatterns + caption
                                   << QList<double>{1234.56, 0.5, 12, 3.25, 0, 0, 0, 0};
    }
    // Runs tallyscope against a local page and checks the report it writes and the figures
    // imported from it.
    void readAllImportsWhatTallyscopeRead()
    {
        QFETCH(bool, points);
        QFETCH(QByteArray, patterns);
        QFETCH(QList<double>, figures);
        PageServer server;
        QVERIFY(server.start());
        // The path is the one given as MEMBER_URL_ADDON, so the companion's URL leads to this
        // page.
        server.setPage(QStringLiteral("/member/earn.php"), kMemberPage);
        const QString host = QUrl(server.url(QStringLiteral("/"))).authority();
        // DIRECT_POINTS and POINT_DEBITS start at 99, so the cash-only row shows that the import
        // sets points back to 0.
        const int id = addPtr(QStringLiteral("Alpha"), {{"WWW", host}, {"ACT", "Y"}, {"POINTS", points ? "Y" : "N"},
                                                       {"MEMBER_URL_ADDON", "/member/earn.php"},
                                                       {"DIRECT_POINTS", 99}, {"POINT_DEBITS", 99}});
        // Beta stays inactive and keeps DIRECT_EARNING 5, checked after the import to show that
        // only Alpha was touched.
        const int idle = addPtr(QStringLiteral("Beta"), {{"DIRECT_EARNING", 5}});
        makeForm({ptr::kTallyscopeExe});
        // The pattern file is named by the program's id inside the earnings folder.
        testfiles::writeFile(folder->filePath(QStringLiteral("%1/%2.txt").arg(ptr::kEarningsFolder).arg(id)), patterns);

        // The report is looked at before the import takes it.
        auto work = std::make_unique<TMainForm::LongWork>(form.get());
        form->ReadEarningsURL->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(launcher.starts.size(), 1, 20000);
        QCOMPARE(launcher.starts[0].program, ptr::kTallyscopeExe);
        // Only the first three arguments are checked: the id, the points flag, and the server's
        // URL joined with MEMBER_URL_ADDON.
        QCOMPARE(launcher.starts[0].arguments.mid(0, 3),
                 (QStringList{QString::number(id), points ? "Y" : "N", server.url(QStringLiteral("/member/earn.php"))}));
        const qint64 pid = launcher.starts[0].pid;
        QVERIFY(pid > 0);
        // Waits up to 90 seconds for tallyscope to exit on its own.
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.running(pid), 90000);
        // The '1' leaving EarningsSlots marks the window's handling of that slot as over.
        QTRY_VERIFY_WITH_TIMEOUT(!dm->EarningsSlots.contains(QLatin1Char('1')), 20000);
        // Once at the window's activation, once more by the reading procedure.
        QCOMPARE(server.requestCount(QStringLiteral("/member/earn.php")), 2);
        QVERIFY(settle(ptr::WM_EARNINGSFINISHED));
        QCOMPARE(finishes.size(), 1);
        QCOMPARE(finishes[0].message, ptr::WM_EARNINGSFINISHED);
        QCOMPARE(finishes[0].lParam, 1);
        const QString report = folder->filePath(ptr::kEarningsFolder + QLatin1Char('/') + ptr::earningsReportName(id));
        const QByteArray written = testfiles::readBytes(report);
        ptr::EarningsFigures expected{};
        // Figures are compared in ten-thousandths; e.g. 1234.56 becomes 12345600 and 3.25 becomes
        // 32500, and qRound64 keeps a product such as 12345599.9999 from losing a unit.
        for (int k = 0; k < 8; ++k)
            expected[k] = qRound64(figures[k] * 10000);
        QTemporaryDir other;
        // A reference report written by the same function into another folder, so the comparison
        // is byte for byte without restating the format here.
        QVERIFY(ptr::writeEarningsReport(other.path(), id, expected, points, nullptr));
        QCOMPARE(written, testfiles::readBytes(other.filePath(ptr::earningsReportName(id))));
        // A program without points reports the fixed lines, not figures.
        QCOMPARE(written.contains("\r\n0 Points direct earnings\r\n0 Points downline earnings\r\n0 Points credits\r\n"
                                  "0 Points debits\r\n"),
                 !points);

        // Releasing the LongWork lets the import run; the report file disappearing shows it has
        // taken the report.
        work.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(report), 20000);
        const QVector<QVariant> row =
            one(QStringLiteral("SELECT %1 FROM PTRS WHERE ID = ?").arg(QLatin1String(kFigureColumns)), {id});
        QList<double> stored;
        for (const QVariant &v : row)
            stored << v.toDouble();
        // The double lists are compared with ==, so each stored value must equal the listed figure
        // exactly.
        QCOMPARE(stored, figures);
        QCOMPARE(one(QStringLiteral("SELECT DIRECT_EARNING FROM PTRS WHERE ID = ?"), {idle}).value(0).toDouble(), 5.0);
        QVERIFY2(testwindows::logText(form->Memo1).contains(QStringLiteral("Downloaded earnings-table")),
                 qPrintable(testwindows::logText(form->Memo1)));
        // The pattern file stays for the next reading.
        QVERIFY(QFile::exists(folder->filePath(QStringLiteral("%1/%2.txt").arg(ptr::kEarningsFolder).arg(id))));
    }

    // Runs postcrawl against a local inbox site and checks the mails and click links imported from
    // what it saved.
    void downloadAllImportsTheInboxPostcrawlSaved()
    {
        InboxSite site;
        QVERIFY(site.start());
        // A cookie no earlier run of the shared browser profile holds.
        site.cookie = "sid=e2e" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        const QString host = QUrl(site.url(QStringLiteral("/"))).authority();
        // Links are absolute and start with host plus URL_ADDON, so they count as paid links of
        // Alpha.
        const QByteArray click = "http://" + host.toUtf8() + "/click?";
        // Three messages with one, two and no links; the second subject holds a ':'.
        site.addMessage(1, QStringLiteral("Paid mail one"), "<p>Read <a href=\"" + click + "a=1\">this</a></p>");
        site.addMessage(2, QStringLiteral("Paid: two"),
                        "<p><a href=\"" + click + "a=2\">one</a> and <a href=\"" + click + "a=3\">two</a></p>");
        site.addMessage(3, QStringLiteral("Paid three"), "<p>Nothing to click here</p>");
        const int id = addPtr(QStringLiteral("Alpha"),
                              {{"WWW", host}, {"INBOX", "Y"}, {"INBOX_URL", "/inbox"}, {"RUNNER_WWW", host},
                               {"INBOX_PATTERN", "/read?id="}, {"URL_ADDON", "/click?"}});
        // Beta's inbox is off, so postcrawl is started for Alpha alone, checked as exactly one
        // start.
        addPtr(QStringLiteral("Beta"), {{"INBOX", "N"}});
        makeForm({ptr::kPostcrawlExe});

        form->ReadInboxPTR->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(launcher.starts.size(), 1, 20000);
        QCOMPARE(launcher.starts[0].program, ptr::kPostcrawlExe);
        QCOMPARE(launcher.starts[0].arguments.mid(0, 3),
                 (QStringList{QString::number(id), site.url(QStringLiteral("/inbox")), site.linkPattern()}));
        const qint64 pid = launcher.starts[0].pid;
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.running(pid), 90000);
        // One RECEIVED_MAIL row per message on the site.
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(QStringLiteral("RECEIVED_MAIL")), 3, 20000);
        QVERIFY(!dm->InboxSlots.contains(QLatin1Char('1')));
        QVERIFY(settle(ptr::WM_INBOXFINISHED));
        QCOMPARE(finishes.size(), 1);
        QCOMPARE(finishes[0].lParam, 1);
        // Every message was saved, so the site's copies were deleted.
        QCOMPARE(site.deletes.size(), 1);
        QVERIFY(site.messageIds().isEmpty());

        QMap<QString, QStringList> links; // subject: its links
        DbStatement st(module->IBDatabase1, module->IBTransaction1);
        // The LEFT JOIN gives a mail without clicks one row with a NULL URL; ordering by subject
        // and URL puts "a=2" before "a=3" in the expected lists.
        st.setSql(QStringLiteral("SELECT M.SUBJECT, M.ID_PTR, M.BODY, C.URL, C.ID_PTR FROM RECEIVED_MAIL M "
                                 "LEFT JOIN CLICKS C ON C.ID_MAIL = M.ID ORDER BY M.SUBJECT, C.URL"));
        st.execute();
        while (st.fetch()) {
            const QString subject = st.value(0).toString();
            QCOMPARE(st.value(1).toInt(), id);
            QVERIFY2(st.value(2).toString().startsWith(QStringLiteral("Download from web site inbox\r\n")),
                     qPrintable(st.value(2).toString()));
            // Creates the entry even when no link follows, so "Paid three" appears with an empty
            // list.
            links[subject];
            if (!st.value(3).isNull()) {
                QCOMPARE(st.value(4).toInt(), id);
                links[subject] << st.value(3).toString();
            }
        }
        st.close();
        const QString c = QString::fromUtf8(click);
        // The subject comes from the file's name, which holds no ':'.
        QCOMPARE(links, (QMap<QString, QStringList>{{"Paid mail one", {c + "a=1"}},
                                                     {"Paid- two", {c + "a=2", c + "a=3"}},
                                                     {"Paid three", {}}}));
        // The import took every saved file out of the inbox folder.
        QVERIFY(QDir(folder->filePath(ptr::kInboxFolder)).entryList(QDir::Files).isEmpty());
        // The log names the program and the subject as stored, with '-' in place of ':'.
        QVERIFY2(testwindows::logText(form->Memo1).contains(QStringLiteral("Alpha | Paid- two")),
                 qPrintable(testwindows::logText(form->Memo1)));
    }

    // "Download ALL" twice against a web inbox as sites are, each run imported: every message becomes
    // one mail, no new message is lost, and the member is told whenever messages stay on the site.
    void everyWebInboxMessageIsOneMail_data()
    {
        using Answer = InboxSite::DeleteAnswer;
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("checkBoxes");
        QTest::addColumn<bool>("byPosition");
        QTest::addColumn<bool>("boldUnread");
        QTest::addColumn<bool>("viewCounter");
        // New messages with the subject and bytes of message k (of 1 to 3), by k.
        QTest::addColumn<QList<int>>("copiesDuringDelete");
        QTest::addColumn<QList<int>>("copiesBetweenRuns");
        QTest::addColumn<QList<bool>>("told"); // after the first run, after the second
        QTest::addColumn<int>("left");         // messages on the site at the end
        // Answers are stored as int, since the data columns are typed by QTest::addColumn, and
        // turned back into the enum when the site is set up.
        const int asks = int(Answer::Asks), deletes = int(Answer::Deletes), fails = int(Answer::Fails);
        QTest::newRow("a view counter in the page")
            << asks << true << false << false << true << QList<int>{} << QList<int>{} << QList<bool>{true, true} << 3;
        QTest::newRow("bold while unread")
            << fails << true << false << true << false << QList<int>{} << QList<int>{} << QList<bool>{true, true} << 3;
        QTest::newRow("a question instead of a delete")
            << asks << true << false << false << false << QList<int>{} << QList<int>{} << QList<bool>{true, true} << 3;
        QTest::newRow("a form without check boxes")
            << deletes << false << false << false << false << QList<int>{} << QList<int>{} << QList<bool>{true, true}
            << 3;
        QTest::newRow("by position, deleted, then new ones at the same places")
            << deletes << true << true << false << false << QList<int>{} << QList<int>{1, 2}
            << QList<bool>{false, false} << 0;
        QTest::newRow("by position, a new one at a freed place during the delete")
            << deletes << true << true << false << false << QList<int>{1} << QList<int>{} << QList<bool>{true, false}
            << 0;
        QTest::newRow("deleted, then a copy of one under a new link")
            << deletes << true << false << false << false << QList<int>{} << QList<int>{1}
            << QList<bool>{false, false} << 0;
        // Worked case: nothing is deleted, so messages 1 to 3 stay; a copy of message 1 arrives as
        // id 11, so both runs report kept messages, four bodies are stored, and four messages are
        // left.
        QTest::newRow("a question, then a copy of a kept one under a new link")
            << asks << true << false << false << false << QList<int>{} << QList<int>{1} << QList<bool>{true, true}
            << 4;
    }
    // Runs "Download ALL" twice against an inbox site shaped by the row and checks the stored
    // bodies and what is left on the site.
    void everyWebInboxMessageIsOneMail()
    {
        QFETCH(int, answer);
        QFETCH(bool, checkBoxes);
        QFETCH(bool, byPosition);
        QFETCH(bool, boldUnread);
        QFETCH(bool, viewCounter);
        QFETCH(QList<int>, copiesDuringDelete);
        QFETCH(QList<int>, copiesBetweenRuns);
        QFETCH(QList<bool>, told);
        QFETCH(int, left);
        InboxSite site;
        QVERIFY(site.start());
        site.cookie = "sid=e2e" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        site.deleteAnswer = InboxSite::DeleteAnswer(answer);
        site.checkBoxes = checkBoxes;
        site.numberByPosition = byPosition;
        site.boldUnread = boldUnread;
        site.viewCounter = viewCounter;
        const QString host = QUrl(site.url(QStringLiteral("/"))).authority();
        // One subject for all, as many sites send them; each message with a paid link of its own.
        const auto page = [&host](int k) {
            return "<html><body><p>Paid mail " + QByteArray::number(k) + "</p><a href=\"http://" + host.toUtf8()
                + "/click?a=" + QByteArray::number(k) + "\">click</a></body></html>";
        };
        QStringList expected;
        for (int k = 1; k <= 3; ++k) {
            site.addMessage(k, QStringLiteral("Paid mail"), page(k));
            expected << QString::fromUtf8(page(k));
        }
        // Messages arriving during the delete get ids 21 to 23 and those added between the runs
        // ids 11 to 13, by k, so none clashes with ids 1 to 3.
        for (const int k : copiesDuringDelete) {
            site.arrivingAtDelete.insert(20 + k, {QStringLiteral("Paid mail"), page(k)});
            expected << QString::fromUtf8(page(k));
        }
        const int id = addPtr(QStringLiteral("Alpha"),
                              {{"WWW", host}, {"INBOX", "Y"}, {"INBOX_URL", "/inbox"}, {"RUNNER_WWW", host},
                               {"INBOX_PATTERN", "/read?id="}, {"URL_ADDON", "/click?"}});
        makeForm({ptr::kPostcrawlExe});

        QStringList toldLines;
        // QTRY and QVERIFY inside this lambda return from the lambda only, which is why each call
        // is followed by a check of QTest::currentTestFailed.
        const auto run = [&] {
            const qsizetype started = launcher.starts.size();
            form->ReadInboxPTR->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(launcher.starts.size(), started + 1, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!launcher.running(launcher.starts.last().pid), 90000);
            // Its finish message was handled, and with it the import.
            QVERIFY(settle(ptr::WM_INBOXFINISHED));
            // An empty inbox folder shows that the import has taken every saved file.
            QTRY_VERIFY_WITH_TIMEOUT(QDir(folder->filePath(ptr::kInboxFolder)).entryList(QDir::Files).isEmpty(), 20000);
            // The log is read whole each time, so after the second run the count covers both runs,
            // hence the sum compared below.
            toldLines =
                testwindows::logText(form->Memo1).split(QLatin1Char('\n')).filter(QStringLiteral("Alpha - KEPT"));
        };
        run();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(toldLines.size(), told[0] ? 1 : 0);
        for (const int k : copiesBetweenRuns) {
            site.addMessage(10 + k, QStringLiteral("Paid mail"), page(k));
            expected << QString::fromUtf8(page(k));
        }
        run();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(toldLines.size(), (told[0] ? 1 : 0) + (told[1] ? 1 : 0));
        for (const QString &line : std::as_const(toldLines))
            QVERIFY2(line.contains(QStringLiteral("delete them there by hand")), qPrintable(line));

        // Each message once, as the site served it (less what changes with every view).
        static const QRegularExpression views(QStringLiteral("<!-- views: \\d+ --><script>var views = \\d+;</script>"));
        // Every stored body starts with this header and ends with CRLF; both are stripped before
        // comparing.
        const QString header = QStringLiteral("Download from web site inbox\r\n-* end of header *-\r\n");
        QStringList stored;
        const QStringList bodies =
            testdb::column(*module, QStringLiteral("SELECT BODY FROM RECEIVED_MAIL WHERE ID_PTR = ?"), {id});
        for (const QString &body : bodies) {
            QVERIFY2(body.startsWith(header) && body.endsWith(QStringLiteral("\r\n")), qPrintable(body));
            // chopped(2) drops the final CRLF, and removing the view counter leaves the page as
            // addMessage was given it.
            stored << body.mid(header.size()).chopped(2).remove(views);
        }
        // Both lists are sorted because the SELECT has no ORDER BY.
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
        QCOMPARE(site.messageIds().size(), left);
    }

    // DoPTC starts one clickrally per program with PTCS set, each on its own server.
    void doRegularStartsOneClickrallyPerProgram()
    {
        PageServer a, b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        const QString hostA = QUrl(a.url(QStringLiteral("/"))).authority();
        const QString hostB = QUrl(b.url(QStringLiteral("/"))).authority();
        // Each server's page links to /v?1 on its own host, which starts with that host's WWW
        // followed by the default PTC_PATTERN "/v?".
        for (PageServer *s : {&a, &b}) {
            const QByteArray ad = "http://" + QUrl(s->url(QStringLiteral("/"))).authority().toUtf8() + "/v?1";
            s->setPage(QStringLiteral("/ptc.php"), "<html><body><a href=\"" + ad + "\">Ad</a></body></html>");
        }
        addPtr(QStringLiteral("Alpha"), {{"WWW", hostA}, {"PTCS", "Y"}});
        addPtr(QStringLiteral("Beta"), {{"WWW", hostB}, {"PTCS", "Y"}});
        // Not a paid-to-click program: its page on the first server is never asked for.
        addPtr(QStringLiteral("Gamma"), {{"WWW", hostA + QStringLiteral("/gamma")}, {"PTCS", "N"}});
        makeForm({ptr::kClickrallyExe});

        form->DoPTC->trigger();
        // Compared at once, without waiting, so both starts happen while the trigger runs.
        QCOMPARE(launcher.starts.size(), 2);
        for (const KeepingLauncher::Start &s : std::as_const(launcher.starts)) {
            QCOMPARE(s.program, ptr::kClickrallyExe);
            QVERIFY(s.pid > 0);
        }
        QCOMPARE(launcher.starts[0].arguments,
                 (QStringList{"http://" + hostA, "/ptc.php", hostA + "/v?"}));
        // Up to 90 seconds for each companion to fetch its program's page once.
        QTRY_COMPARE_WITH_TIMEOUT(a.requestCount(QStringLiteral("/ptc.php")), 1, 90000);
        QTRY_COMPARE_WITH_TIMEOUT(b.requestCount(QStringLiteral("/ptc.php")), 1, 90000);
        // Both companions are still running after fetching; cleanup kills them through endAll.
        QVERIFY(launcher.running(launcher.starts[0].pid));
        QVERIFY(launcher.running(launcher.starts[1].pid));
        // Gamma's WWW points into the first server, so a start for it would show up as a request
        // here.
        QCOMPARE(a.requestCount(QStringLiteral("/gamma/ptc.php")), 0);
        QVERIFY2(!testwindows::logText(form->Memo1).contains(QStringLiteral("not started")),
                 qPrintable(testwindows::logText(form->Memo1)));
    }
};

int main(int argc, char **argv)
{
    // A QApplication is needed because the window and its dialogs are widgets; qExec then runs
    // init and cleanup around each test slot.
    QApplication app(argc, argv);
    TestCompanionJobs t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_companionjobs.moc"
