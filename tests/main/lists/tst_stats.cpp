// The statistics window on real embedded databases: the rows and their figures, the drawing
// rules, the payout bar, the earnings, the order by a column, the visit of a program's sign-up
// page in the real browser window, and the shared PTRS table it leaves alone.

#include "main/browser/browserprofile.h"
#include "main/browser/dBrowser.h"
#include "main/lists/dStats.h"
#include "main/shell/mForm.h"
#include "platform/gui/actionupdate.h"
#include "tests/support/listfixture.h"
#include "tests/support/pageserver.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QThread>

#include <limits>

class TestStats : public QObject
{
    Q_OBJECT
    std::unique_ptr<ListFixture> f;
    // Fixed base time; mails and links are placed at whole hours or days from it.
    QDateTime base = QDateTime(QDate(2026, 1, 10), QTime(12, 0));

    // The window takes no program; its rows come from the database when it is built.
    std::unique_ptr<TdlgStats> open() { return std::make_unique<TdlgStats>(); }
    static int rowOf(TdlgStats *w, const QString &name)
    {
        for (int r = 0; r < w->Stats->rowCount(); ++r)
            if (w->Stats->row(r).name == name)
                return r;
        return -1;
    }
    static QString cell(TdlgStats *w, const QString &name, const QString &field)
    {
        // Columns are named by their field: the column number is the field's position in
        // StatsModel::Fields.
        return w->Stats->index(rowOf(w, name), int(StatsModel::Fields.indexOf(field))).data().toString();
    }
    static QStringList names(TdlgStats *w)
    {
        QStringList out;
        for (int r = 0; r < w->Stats->rowCount(); ++r)
            out << w->Stats->row(r).name;
        return out;
    }
    // Changing the current row is what moves the payout bar in panelsAndBar.
    void select(TdlgStats *w, const QString &name) { w->DBGrid1->setCurrentIndex(w->Stats->index(rowOf(w, name), 0)); }

    /// Moves the fixture to a fresh database on the test server.
    void moveToServer()
    {
        // The server prefix and password come from the environment. A failed QVERIFY2 returns only
        // from this helper, so callers must check currentTestFailed.
        const QString prefix = qEnvironmentVariable("PTR_TEST_FB_SERVER");
        const QString password = qEnvironmentVariable("PTR_TEST_FB_PASSWORD");
        QVERIFY2(!prefix.isEmpty(), "the test command starts a Firebird server; run the tests through it");
        // The process ID plus a running number keep every database name unique, across calls and
        // across test processes running at once.
        static int n = 0;
        const QString name = prefix + QStringLiteral("/stats-%1-%2.fdb").arg(QCoreApplication::applicationPid()).arg(++n);
        Tdm::CreateDatabase(name, QStringLiteral("SYSDBA"), password);
        // The fixture's module is destroyed first and then replaced by one attached to the new
        // database, with its shared transaction active.
        f->module.reset();
        f->module = std::make_unique<Tdm>();
        f->module->IBDatabase1->setDatabaseName(name);
        f->module->IBDatabase1->setUserName(QStringLiteral("SYSDBA"));
        f->module->IBDatabase1->setPassword(password);
        f->module->IBDatabase1->open();
        f->module->IBTransaction1->ensureActive();
    }
    /// Links over an ID range with a gap, decoys and IDs given past the generator's value, of
    /// programs with and without mails, and a program with mails but no links. Committed: other
    /// attachments see nothing else.
    void fillSpread()
    {
        // Quiet has mails but no links. Mailless has links but no mails.
        const int alpha = f->addPtr(QStringLiteral("Alpha"));
        const int beta = f->addPtr(QStringLiteral("Beta"));
        const int quiet = f->addPtr(QStringLiteral("Quiet"));
        const int mailless = f->addPtr(QStringLiteral("Mailless"));
        const int mail = f->addMail(alpha, base);
        f->addMail(alpha, base.addDays(3));
        f->addMail(beta, base.addDays(1));
        f->addMail(quiet, base.addDays(-2));
        f->addMail(quiet, base.addDays(5));
        const int ptrs[] = {alpha, beta, mailless};
        // Links go to Alpha, Beta and Mailless in turn (i % 3), and every fifth one is a decoy in
        // state D. Times are base plus (i*37 mod 101) hours, which scatters them out of ID order:
        // for example, i=3 gives 111 mod 101 = 10 hours.
        for (int i = 0; i < 60; ++i)
            f->addClick(ptrs[i % 3], ListFixture::link(QStringLiteral("x"), QString::number(i)),
                        i % 5 == 0 ? QStringLiteral("D") : QStringLiteral("N"), mail, base.addSecs(3600 * (i * 37 % 101)));
        DbStatement st(f->module->IBDatabase1, f->module->IBTransaction1);
        // Cuts a gap out of the middle of the generated ID range.
        st.exec(QStringLiteral("DELETE FROM CLICKS WHERE ID BETWEEN 14 AND 33"));
        // 5001 is an A link of Alpha. 5000 is an A link of Beta nine days before base. 5002 is a D
        // decoy of Beta nine days after base.
        for (int id : {5000, 5001, 5002})
            st.exec(QStringLiteral("INSERT INTO CLICKS(ID, ID_PTR, URL, A, ID_MAIL, WHAN) VALUES (?, ?, ?, ?, ?, ?)"),
                    {id, id == 5001 ? alpha : beta, ListFixture::link(QStringLiteral("y"), QString::number(id)),
                     id == 5002 ? QStringLiteral("D") : QStringLiteral("A"), mail, base.addDays(id == 5000 ? -9 : 9)});
        // The commit makes the rows visible to the separate attachments used when counting in
        // parts.
        f->module->IBTransaction1->commit();
    }
    /// The rows' figures, all digits.
    static QStringList figures(const QList<maillists::StatsRow> &rows)
    {
        // Seventeen significant digits show doubles in full, so even tiny differences between the
        // two ways of counting fail the comparison. Null clicks and null days show as "-".
        QStringList out;
        for (const maillists::StatsRow &r : rows)
            out << QStringLiteral("%1 clicks %2 mails %3 last %4 days %5")
                       .arg(r.name, r.clicks.isNull() ? QStringLiteral("-") : QString::number(r.clicks.toDouble(), 'g', 17),
                            QString::number(r.mails, 'g', 17), r.lasttime.toDateTime().toString(Qt::ISODateWithMs),
                            r.bonus.isNull() ? QStringLiteral("-") : QString::number(r.bonus.toDouble(), 'g', 17));
        return out;
    }
    // Passes the part span through and reports in *parallel whether the links were counted in
    // parts.
    QStringList statistics(qint64 parallelSpan, bool *parallel, maillists::StatsSummary *summary = nullptr)
    {
        return figures(maillists::statistics(*f->module, summary, parallelSpan, parallel));
    }
    // With this span the tests below see one grouped query; with a span of 1 they see counting in
    // parts.
    static constexpr qint64 NeverInParts = std::numeric_limits<qint64>::max();

private slots:
    void init() { f = std::make_unique<ListFixture>(); }
    void cleanup()
    {
        TDlgBrowser::DestroyAll();
        f.reset();
    }

    // Worked example for "6 links over 3 days": the non-decoy links run from hour 0 to hour 72,
    // which is 3 days, and 6/3 gives 2.00. The ten mails span 96 hours, giving 4.0 days active and
    // 10/4 = 2.50 mails. The last time follows the newest mail, not the links.
    void rows_data()
    {
        QTest::addColumn<QList<int>>("mailHours");  // received at base + hours
        QTest::addColumn<QStringList>("links");     // "<state> <hours>"
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("mails");
        QTest::addColumn<int>("lastHour");          // -1: no last time
        QTest::addColumn<QString>("daysActive");
        QList<int> tenOverFourDays;
        for (int i = 0; i < 10; ++i)
            tenOverFourDays << (i == 9 ? 96 : i * 10);
        QTest::newRow("one mail") << QList<int>{5} << QStringList{} << "" << "" << 5 << "";
        QTest::newRow("10 mails over 4 days") << tenOverFourDays << QStringList{} << "" << "2.50" << 96 << "4.0";
        QTest::newRow("6 links over 3 days")
            << tenOverFourDays << QStringList{"N 0", "W 10", "A 20", "N 30", "A 40", "W 72"} << "2.00" << "2.50" << 96
            << "4.0";
        QTest::newRow("one link") << QList<int>{} << QStringList{"N 3"} << "1.00" << "" << -1 << "";
        QTest::newRow("links at the same time") << QList<int>{1} << QStringList{"N 3", "A 3", "W 3"} << "3.00" << ""
                                                << 1 << "";
        QTest::newRow("links without mail") << QList<int>{} << QStringList{"N 0", "A 12", "W 24", "N 48"} << "2.00"
                                            << "" << -1 << "";
        // The decoys at -100 and 500 hours fall outside the span: three links over the 48 hours
        // from 0 to 48 give 1.50.
        QTest::newRow("decoys not counted")
            << QList<int>{} << QStringList{"D -100", "N 0", "W 24", "A 48", "D 500"} << "1.50" << "" << -1 << "";
    }
    void rows()
    {
        QFETCH(QList<int>, mailHours);
        QFETCH(QStringList, links);
        QFETCH(QString, clicks);
        QFETCH(QString, mails);
        QFETCH(int, lastHour);
        QFETCH(QString, daysActive);
        const int alpha = f->addPtr(QStringLiteral("Alpha"));
        const int other = f->addPtr(QStringLiteral("Other"));
        // Alpha's links point at Other's mail, so the link figures follow the link's program, not
        // the mail's program.
        const int otherMail = f->addMail(other, base.addDays(-30)); // another program's figures stay apart
        for (int h : mailHours)
            f->addMail(alpha, base.addSecs(3600 * h));
        for (const QString &l : links) {
            const QStringList p = l.split(QLatin1Char(' '));
            // The whole entry, such as "N 3", goes into the URL, so every link in a row is
            // distinct even at the same hour.
            f->addClick(alpha, ListFixture::link("Alpha", l), p[0], otherMail, base.addSecs(3600 * p[1].toInt()));
        }
        auto w = open();
        QCOMPARE(cell(w.get(), "Alpha", "clicks"), clicks);
        QCOMPARE(cell(w.get(), "Alpha", "mails"), mails);
        QCOMPARE(cell(w.get(), "Alpha", "lasttime"),
                 lastHour < 0 ? QString() : base.addSecs(3600 * lastHour).toString(QStringLiteral("dd.MM.yy hh:mm")));
        QCOMPARE(cell(w.get(), "Alpha", "bonus"), daysActive);
        // Other has a mail but no links, so its clicks cell stays empty.
        QCOMPARE(cell(w.get(), "Other", "clicks"), QString());
    }

    /// The links counted in parts on attachments of their own give the figures of the one
    /// grouped query in the shared transaction.
    void linksCountedInPartsMatch_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("embedded") << false;
        QTest::newRow("server") << true;
    }
    void linksCountedInPartsMatch()
    {
        QFETCH(bool, server);
        if (QThread::idealThreadCount() < 2)
            QSKIP("the links are counted in parts only with two threads at hand");
        if (server)
            moveToServer();
        // Stops here if moveToServer failed, because its QVERIFY2 returned only from the helper.
        if (QTest::currentTestFailed())
            return;
        fillSpread();
        bool parallel = true;
        maillists::StatsSummary oneQuery, inParts;
        const QStringList expected = statistics(NeverInParts, &parallel, &oneQuery);
        QVERIFY(!parallel);
        // All four programs appear. Quiet has no links, so it shows "-", while Mailless, which has
        // links, does not.
        QCOMPARE(expected.size(), 4);
        QVERIFY2(expected.filter(QStringLiteral("Quiet clicks - ")).size() == 1, qPrintable(expected.join('\n')));
        QVERIFY2(expected.filter(QStringLiteral("Mailless clicks - ")).isEmpty(), qPrintable(expected.join('\n')));
        // A span of 1 forces counting in parts, and the result must match the grouped query
        // exactly.
        QCOMPARE(statistics(1, &parallel, &inParts), expected);
        QVERIFY(parallel);
        QCOMPARE(inParts.count, oneQuery.count);
        QCOMPARE(inParts.active, oneQuery.active);
        // A second count in parts inside the same shared transaction must still match.
        QCOMPARE(statistics(1, &parallel), expected); // again in the same shared transaction
        QVERIFY(parallel);
    }

    /// Other attachments cannot see what the shared transaction wrote and did not commit: then
    /// the links are counted in that transaction, also after an earlier count in parts in it.
    void pendingWritesAreCounted_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("write");
        QTest::newRow("embedded insert") << false << "INSERT INTO CLICKS(ID_PTR, URL, A, ID_MAIL, WHAN) "
                                                     "SELECT ID_PTR, URL || '&new', 'N', ID_MAIL, WHAN FROM CLICKS WHERE ID = 2";
        QTest::newRow("embedded update") << false << "UPDATE CLICKS SET A = 'D' WHERE ID = 2";
        QTest::newRow("embedded delete") << false << "DELETE FROM CLICKS WHERE ID = 2";
        QTest::newRow("server insert") << true << "INSERT INTO CLICKS(ID_PTR, URL, A, ID_MAIL, WHAN) "
                                                  "SELECT ID_PTR, URL || '&new', 'N', ID_MAIL, WHAN FROM CLICKS WHERE ID = 2";
    }
    // After a first count in parts, an uncommitted write in the shared transaction must force the
    // next count back onto that transaction. The result must then differ from the earlier one and
    // equal the grouped query's result.
    void pendingWritesAreCounted()
    {
        QFETCH(bool, server);
        QFETCH(QString, write);
        if (QThread::idealThreadCount() < 2)
            QSKIP("the links are counted in parts only with two threads at hand");
        if (server)
            moveToServer();
        if (QTest::currentTestFailed())
            return;
        fillSpread();
        bool parallel = false;
        const QStringList before = statistics(1, &parallel);
        QVERIFY(parallel);
        DbStatement st(f->module->IBDatabase1, f->module->IBTransaction1);
        st.exec(write);
        // Each write touches exactly one row: ID 2 lies below the gap cut by fillSpread.
        QCOMPARE(st.rowsAffected(), 1);
        const QStringList after = statistics(1, &parallel);
        QVERIFY(!parallel);
        QVERIFY(after != before);
        QCOMPARE(after, statistics(NeverInParts, nullptr));
    }

    /// A part that cannot attach leaves the count to the shared transaction.
    void aRefusedAttachmentFallsBack()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("the links are counted in parts only with two threads at hand");
        fillSpread();
        const QStringList expected = statistics(NeverInParts, nullptr);
        // The name is restored right after the count, before any check can return early, so later
        // steps find the database.
        const QString path = f->module->IBDatabase1->databaseName();
        // The open attachment stays; a new one finds no database.
        f->module->IBDatabase1->setDatabaseName(f->folder->filePath(QStringLiteral("none.fdb")));
        bool parallel = true;
        const QStringList got = statistics(1, &parallel);
        f->module->IBDatabase1->setDatabaseName(path);
        QVERIFY(!parallel);
        QCOMPARE(got, expected);
    }

    void drawingRules_data()
    {
        QTest::addColumn<bool>("cash");
        QTest::addColumn<qint64>("ageMs"); // -1: no mail
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("payout");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("red");
        // One day in milliseconds. The two rows around 7 days show that the bold limit is strict:
        // exactly 7 days is not bold, 1 ms more is.
        const qint64 day = 86400000;
        QTest::newRow("fresh cash row") << true << day << 5.0 << 20.0 << false << false << false;
        QTest::newRow("last mail exactly 7 days old") << true << 7 * day << 5.0 << 20.0 << false << false << false;
        QTest::newRow("a moment later") << true << 7 * day + 1 << 5.0 << 20.0 << false << true << false;
        QTest::newRow("no mail") << true << qint64(-1) << 5.0 << 20.0 << false << true << false;
        QTest::newRow("no cash, two weeks") << false << 14 * day << 0.0 << 0.0 << true << true << false;
        QTest::newRow("10.0001 against 10") << true << day << 10.0001 << 10.0 << false << false << true;
        QTest::newRow("10 against 10") << true << day << 10.0 << 10.0 << false << false << false;
    }
    void drawingRules()
    {
        QFETCH(bool, cash);
        QFETCH(qint64, ageMs);
        QFETCH(double, balance);
        QFETCH(double, payout);
        // The same now sets the row's age and judges it, so the boundary holds to the millisecond.
        const QDateTime now = QDateTime::currentDateTime();
        maillists::StatsRow r;
        r.cash = cash;
        if (ageMs >= 0)
            r.lasttime = now.addMSecs(-ageMs);
        // toCurrency keeps 10.0001 apart from 10, so red shows only for a balance strictly above
        // the payout.
        r.balanceCash = maillists::toCurrency(balance);
        r.payout = maillists::toCurrency(payout);
        const maillists::CellLook look = maillists::cellLook(r, now);
        QTEST(look.italic, "italic");
        QTEST(look.bold, "bold");
        QTEST(look.red, "red");
    }

    void panelsAndBar()
    {
        // A and B have ACT set to Y, which matches the 2 expected in Label4 against 4 programs in
        // total.
        f->addPtr(QStringLiteral("A quarter"), QStringLiteral("CASH, ACT, DIRECT_EARNING, REDEMPTION"),
                  {QStringLiteral("Y"), QStringLiteral("Y"), 5.0, 20.0});
        f->addPtr(QStringLiteral("B no payout"), QStringLiteral("CASH, ACT, DIRECT_EARNING, REDEMPTION"),
                  {QStringLiteral("N"), QStringLiteral("Y"), 3.0, 0.0});
        f->addPtr(QStringLiteral("C above"), QStringLiteral("CASH, DIRECT_EARNING, DOWNLINE_EARNING, REDEMPTION"),
                  {QStringLiteral("Y"), 1030.0, 2.5, 20.0});
        f->addPtr(QStringLiteral("D negative"), QStringLiteral("CASH, DIRECT_EARNING, CASH_DEBITS"),
                  {QStringLiteral("Y"), 1.0, 3.0});
        auto w = open();
        QCOMPARE(w->windowTitle(), QStringLiteral("Statistics"));
        QCOMPARE(w->size(), QSize(629, 421));
        QCOMPARE(w->Label3->text(), QStringLiteral("4"));
        QCOMPARE(w->Label4->text(), QStringLiteral("2"));
        QCOMPARE(w->direct->text(), QStringLiteral("$1,036.00"));
        QCOMPARE(w->referral->text(), QStringLiteral("$2.50"));
        QCOMPARE(w->bonus->text(), QStringLiteral("$0.00")); // no value
        QCOMPARE(w->debits->text(), QStringLiteral("$3.00"));
        QCOMPARE(cell(w.get(), "D negative", "balance_cash"), QString()); // negative shows blank
        QCOMPARE(cell(w.get(), "A quarter", "balance_cash"), QStringLiteral("$5.0000"));
        // The current row starts on the last program by name, D negative, whose bar is full.
        QCOMPARE(w->DBGrid1->currentIndex().row(), 3); // the last program by name
        QCOMPARE(w->ProgressBar1->value(), 100);
        select(w.get(), "A quarter");
        // Bar position: A quarter's balance of 5 against a payout of 20 gives 25.
        QCOMPARE(w->ProgressBar1->value(), 25);
        select(w.get(), "B no payout");
        QCOMPARE(w->ProgressBar1->value(), 100);
        // Selecting A first moves the bar away from 100, so the 100 after C comes from the cap and
        // is not a leftover value.
        select(w.get(), "A quarter");
        select(w.get(), "C above");
        QCOMPARE(w->ProgressBar1->value(), 100); // full, not beyond
        QCOMPARE(maillists::payoutPosition(30, 20), 100);
        QCOMPARE(maillists::payoutPosition(-5, 20), 0);
        QCOMPARE(maillists::payoutPosition(2.5, 20), 12); // 12.5: halves to even
    }

    void ordersByAColumn()
    {
        // Aa's mails are 3 days apart and Bb's are 1 day apart. Cc has no mails, so ascending by
        // days active gives Cc, Bb, Aa.
        const int a = f->addPtr(QStringLiteral("Aa"));
        const int b = f->addPtr(QStringLiteral("Bb"));
        f->addPtr(QStringLiteral("Cc"));
        f->addMail(a, base);
        f->addMail(b, base.addDays(1));
        f->addMail(b, base.addDays(2));
        f->addMail(a, base.addDays(3));
        auto w = open();
        QCOMPARE(names(w.get()), (QStringList{"Aa", "Bb", "Cc"}));
        const int daysColumn = int(StatsModel::Fields.indexOf(QStringLiteral("bonus")));
        QCOMPARE(w->Stats->headerData(daysColumn, Qt::Horizontal).toString(), QStringLiteral("Days active"));
        // Emits the header's click signal directly, as a click on the section would.
        w->DBGrid1->horizontalHeader()->sectionClicked(daysColumn);
        QCOMPARE(names(w.get()), (QStringList{"Cc", "Bb", "Aa"}));
        QCOMPARE(w->Stats->row(w->DBGrid1->currentIndex().row()).name, QStringLiteral("Cc")); // stays on its row
        // A second click on the same column leaves the order unchanged rather than reversing it.
        w->DBGrid1->horizontalHeader()->sectionClicked(daysColumn);
        QCOMPARE(names(w.get()), (QStringList{"Cc", "Bb", "Aa"}));
        QCOMPARE(w->Stats->headerData(0, Qt::Horizontal).toString(), QStringLiteral("PTR program"));
        w->DBGrid1->horizontalHeader()->sectionClicked(0);
        QCOMPARE(names(w.get()), (QStringList{"Aa", "Bb", "Cc"}));
    }

    void doubleClickOpensTheSignUpPage()
    {
        // A local page server stands in for the program's site; WWW is pointed at its loopback
        // port.
        PageServer server;
        QVERIFY(server.start());
        server.setPage(QStringLiteral("/join/me.html"), "<html><body>Sign up</body></html>");
        const QUrl site(server.url(QString()));
        f->addPtr(QStringLiteral("Joinme"), QStringLiteral("REFERAL_LINK, DOTWWW"),
                  {QStringLiteral("/join/me.html"), QStringLiteral("N")});
        f->one(QStringLiteral("UPDATE PTRS SET WWW = ? WHERE NAME = 'Joinme'"),
               {QStringLiteral("127.0.0.1:%1").arg(site.port())});
        auto w = open();
        // The window must be exposed so that visualRect gives real coordinates for the clicks.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QModelIndex cell = w->Stats->index(rowOf(w.get(), "Joinme"), 0);
        const QPoint at = w->DBGrid1->visualRect(cell).center();
        // The single click selects the row before the double-click opens it.
        QTest::mouseClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w->DBGrid1->viewport(), Qt::LeftButton, {}, at);
        // The browser loads asynchronously, so the test waits up to a minute for the page request.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(QStringLiteral("/join/me.html")) > 0, 60000);
        const QList<TDlgBrowser *> browsers = TDlgBrowser::OpenWindows();
        QCOMPARE(browsers.size(), 1);
        QCOMPARE(browsers[0]->windowTitle(), QStringLiteral("Joinme"));
    }

    /// A run that fails still shows the window, then the error.
    void failedRunStillShowsTheWindow()
    {
        // Closing the database and pointing it at a missing file makes the window's read fail
        // inside StatisticsExecute.
        f->addPtr(QStringLiteral("Alpha"));
        TMainForm form(f->folder->path());
        const QString name = f->module->IBDatabase1->databaseName();
        f->module->IBDatabase1->close();
        f->module->IBDatabase1->setDatabaseName(f->folder->filePath(QStringLiteral("gone.fdb")));
        QString error;
        try {
            form.StatisticsExecute();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // The database is restored before the checks, so a failing check still leaves the fixture
        // usable.
        f->module->IBDatabase1->setDatabaseName(name);
        f->module->IBDatabase1->open();
        QVERIFY(!error.isEmpty());
        // dlgStats is the shared pointer to the open window. The QPointer turns null if the window
        // is deleted; otherwise the test deletes it, since it does not own it.
        QPointer<TdlgStats> w = dlgStats;
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Statistics"));
        delete w.data();
    }

    /// The window reads the programs with a query of its own: the shared PTRS stays as it was,
    /// so the commands that wait for it stay available, and its close closes nobody's table.
    void leavesTheSharedProgramsTableAlone()
    {
        f->addPtr(QStringLiteral("Alpha"));
        TMainForm form(f->folder->path());
        form.StatisticsExecute();
        QPointer<TdlgStats> w = dlgStats;
        QVERIFY(w);
        QVERIFY(w->isVisible());
        // Opening the window must not activate the shared PTRS, so the commands that depend on it
        // keep their state.
        QVERIFY(!f->module->PTRS->isActive());
        form.ActionList1Updater->updateAll();
        QVERIFY(form.Statistics->isEnabled());
        QVERIFY(form.PTRedit->isEnabled());
        f->module->PTRS->open(); // as a settings window opens it
        w->close();
        // The close deletes the window with a delay, so the test waits for the pointer to clear.
        // After that, dlgStats must be null and PTRS must still be open.
        QTRY_VERIFY(w.isNull());
        QCOMPARE(dlgStats, nullptr);
        QVERIFY(f->module->PTRS->isActive());
        // Closes PTRS again, leaving it as the test found it.
        f->module->PTRS->close();
    }
};

int main(int argc, char **argv)
{
    // As in the other test program, the profile's temporary folder outlives release().
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    QTemporaryDir storage;
    browserprofile::setStorageFolder(storage.path());
    TestStats t;
    const int result = QTest::qExec(&t, argc, argv);
    browserprofile::release();
    return result;
}
#include "tst_stats.moc"
