// The daily mail list on real embedded databases: the day shown and its steps, the date picker,
// the word search, and deletion of one mail or of the days before a date.

#include "main/lists/DAYMAY.h"
#include "main/browser/browserprofile.h"
#include "main/core/maillists.h"
#include "main/mail/dMemo.h"
#include "main/shell/mForm.h"
#include "platform/db/datasetmodel.h"
#include "platform/gui/actionupdate.h"
#include "tests/support/listfixture.h"
#include "tests/support/windows.h"

#include <QAbstractItemDelegate>
#include <QDateEdit>
#include <QLabel>
#include <QTableView>

// Tests of the daily mail list window; init gives each test its own ListFixture with two PTR
// programs, Alpha and Beta, and cleanup removes any memo or list windows still open before the
// fixture goes.
class TestDayMay : public QObject
{
    Q_OBJECT
    std::unique_ptr<ListFixture> f;
    // IDs returned by addPtr for the two programs, set again in init for each test and passed to
    // addMail as the sending program.
    int alpha = 0, beta = 0;
    // Read once when the test object is built, so every test compares against the same date.
    QDate today = QDate::currentDate();

    // Builds the list without showing it and runs the action updater once, so the enabled state of
    // actions matches the loaded day before the first checks; the callers own the window and hold
    // it in a unique_ptr.
    TdlgReceivedMails *openList()
    {
        auto *w = new TdlgReceivedMails;
        w->ActionList1Updater->updateAll();
        return w;
    }
    // Returns column c as the grid shows it, by passing each cell's data through the view's
    // delegate with the default locale; that is why the time column reads "12:34:56" rather than a
    // full date-time value.
    static QStringList column(TdlgReceivedMails *w, int c)
    {
        QStringList out;
        QAbstractItemModel *m = w->DBGrid2->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, c);
            out << static_cast<QStyledItemDelegate *>(w->DBGrid2->itemDelegateForIndex(i))
                             ->displayText(i.data(), QLocale());
        }
        return out;
    }
    // Same format as the window title and the DeleteBefore caption use, so the expected texts can
    // be built from a date.
    static QString shortDate(QDate d) { return QLocale().toString(d, QLocale::ShortFormat); }
    // Returns whether the window became active within qWaitForWindowActive's timeout; the key
    // tests need this so the next key click reaches the grid.
    static bool activate(QWidget *w)
    {
        w->activateWindow();
        return QTest::qWaitForWindowActive(w);
    }
    void pick(TdlgReceivedMails *w, QDate d) { w->DateTimePicker1->setDate(d); } // as the member picks

private slots:
    // A new fixture per test, so mails added by one test never show in another.
    void init()
    {
        f = std::make_unique<ListFixture>();
        alpha = f->addPtr(QStringLiteral("Alpha"));
        beta = f->addPtr(QStringLiteral("Beta"));
    }
    // Windows go first and the global list pointer must be null before the fixture is reset, so no
    // window is left open over the fixture's databases.
    void cleanup()
    {
        testwindows::deleteTopLevels<TdlgMemo, TdlgReceivedMails>();
        QCOMPARE(dlgReceivedMails, nullptr);
        f.reset();
    }

    /// The mails of a day, also at its first and last moment, and nothing of the days around it.
    void showsTheMailsOfOneDay()
    {
        // Three days back, so the day and both neighbours lie in the past; the mails at
        // 23:59:59.999 the day before and at 00:00 the day after sit just outside the day's
        // bounds.
        const QDate day = today.addDays(-3);
        f->addMail(alpha, QDateTime(day.addDays(-1), QTime(23, 59, 59, 999)), QStringLiteral("before"));
        f->addMail(alpha, QDateTime(day, QTime(0, 0)), QStringLiteral("first"));
        f->addMail(beta, QDateTime(day, QTime(12, 34, 56)), QStringLiteral("noon"));
        f->addMail(alpha, QDateTime(day, QTime(23, 59, 59, 999)), QStringLiteral("last"));
        f->addMail(beta, QDateTime(day.addDays(1), QTime(0, 0)), QStringLiteral("after"));
        std::unique_ptr<TdlgReceivedMails> w(openList());
        // Before any pick the list shows today, which has no mails, so the count is 0 and both
        // mail actions are disabled.
        QCOMPARE(w->windowTitle(), QStringLiteral("Mail received on ") + shortDate(today));
        QCOMPARE(w->Label2->text(), QStringLiteral("0"));
        QVERIFY(!w->Message->isEnabled() && !w->DeleteMail->isEnabled());

        pick(w.get(), day);
        QCOMPARE(w->CurrentDay(), day);
        QCOMPARE(w->windowTitle(), QStringLiteral("Mail received on ") + shortDate(day));
        QCOMPARE(w->Label2->text(), QStringLiteral("3"));
        // Rows run in time order: column 2 is the subject, 1 the program name, 0 the time of day.
        QCOMPARE(column(w.get(), 2), (QStringList{"first", "noon", "last"}));
        QCOMPARE(column(w.get(), 1), (QStringList{"Alpha", "Beta", "Alpha"}));
        QCOMPARE(column(w.get(), 0), (QStringList{"00:00:00", "12:34:56", "23:59:59"}));
        QCOMPARE(w->DBGrid2->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Time"));
        QCOMPARE(w->DBGrid2->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("PTR program"));
        QCOMPARE(w->DBGrid2->currentIndex().row(), 2); // the newest
        // The pick alone does not refresh enabled states; only the updater does, so it runs before
        // the check.
        w->ActionList1Updater->updateAll();
        QVERIFY(w->Message->isEnabled() && w->DeleteMail->isEnabled());
        QCOMPARE(w->size(), QSize(600, 473));
    }

    // Mails stored out of WHAN order (the clock set back, a time change): the list of a day and
    // "Deleta all mails before" go by WHAN, whatever order the IDs have. A mail is
    // "<day offset> <hh:mm> <subject>", stored in the order given.
    void everyMailOfADayWhateverTheIdOrder_data()
    {
        // In "summer time ends" the mails of day 0 are stored p, q, r, s, but by WHAN they read p
        // 01:50, r 02:10, q 02:30, s 02:40, which is what the list must show.
        QTest::addColumn<QStringList>("mails");
        QTest::addColumn<QStringList>("days"); // "<day offset>=<subjects in time order>"
        QTest::newRow("IDs out of order") << QStringList{"-2 10:00 a", "0 10:00 b", "-1 10:00 c", "0 11:00 d"}
                                          << QStringList{"-2=a", "-1=c", "0=b,d"};
        QTest::newRow("set back over midnight") << QStringList{"-1 22:00 w", "0 00:10 x", "-1 23:50 y", "0 00:20 z"}
                                                << QStringList{"-1=w,y", "0=x,z"};
        QTest::newRow("summer time ends")
            << QStringList{"-1 12:00 o", "0 01:50 p", "0 02:30 q", "0 02:10 r", "0 02:40 s", "1 09:00 t"}
            << QStringList{"-1=o", "0=p,r,q,s", "1=t"};
        QTest::newRow("time zone 5 h west") << QStringList{"0 22:00 p", "1 01:00 q", "0 20:30 r", "0 23:30 s", "1 02:00 t"}
                                            << QStringList{"0=r,p,s", "1=q,t"};
    }
    void everyMailOfADayWhateverTheIdOrder()
    {
        QFETCH(QStringList, mails);
        QFETCH(QStringList, days);
        // Five days back, so even the largest offset, +1, still lies before today.
        const QDate base = today.addDays(-5);
        for (const QString &m : mails) {
            const QStringList p = m.split(u' ');
            // The first token is the day offset from base, the second the time, and the third the
            // subject; no body is given.
            f->addMail(alpha, QDateTime(base.addDays(p[0].toInt()), QTime::fromString(p[1], QStringLiteral("hh:mm"))),
                       p[2]);
        }
        std::unique_ptr<TdlgReceivedMails> w(openList());
        for (const QString &d : days) {
            const QStringList p = d.split(u'=');
            pick(w.get(), base.addDays(p[0].toInt()));
            QCOMPARE(column(w.get(), 2), p[1].split(u','));
        }
        // Deleting before base removes exactly the mails with a negative offset, however their IDs
        // are ordered.
        pick(w.get(), base);
        w->ActionList1Updater->run(w->DeleteBefore);
        QStringList left;
        // Both lists are sorted before the compare, so only which mails survive counts, not their
        // order.
        for (const QVector<QVariant> &r : f->rows(QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL ORDER BY WHAN")))
            left << r.value(0).toString();
        QStringList kept;
        for (const QString &m : mails)
            if (m.split(u' ')[0].toInt() >= 0)
                kept << m.split(u' ')[2];
        std::sort(left.begin(), left.end());
        std::sort(kept.begin(), kept.end());
        QCOMPARE(left, kept);
    }

    /// After "Delete selected mail" the day is read again: a mail that arrived since shows.
    void deleteReadsTheDayAgain()
    {
        // The list starts with "second" as its current row, the newest of the day, so that is the
        // mail deleted.
        const QDate day = today.addDays(-1);
        f->addMail(alpha, QDateTime(day, QTime(8, 0)), QStringLiteral("first"));
        f->addMail(alpha, QDateTime(day, QTime(9, 0)), QStringLiteral("second"));
        std::unique_ptr<TdlgReceivedMails> w(openList());
        pick(w.get(), day);
        QCOMPARE(column(w.get(), 2), (QStringList{"first", "second"}));
        // Written straight to the database after the day was loaded; it can only show if the
        // deletion reads the day again.
        f->addMail(beta, QDateTime(day, QTime(10, 0)), QStringLiteral("since"));
        // One queued OK answers the delete confirmation.
        f->boxes->answers = {FakeDialogs::ok()};
        w->ActionList1Updater->run(w->DeleteMail);
        QCOMPARE(column(w.get(), 2), (QStringList{"first", "since"}));
    }

    // A forward step of a day, a week (7 days) or a month (30 days) is enabled only while it does
    // not pass today: 6 days back allows a day but not a week, 7 allows a week, and 30 allows a
    // month; a future date allows none, while every backward step stays enabled.
    void forwardSteps_data()
    {
        QTest::addColumn<int>("daysBack");
        QTest::addColumn<bool>("dayUp");
        QTest::addColumn<bool>("weekUp");
        QTest::addColumn<bool>("monthUp");
        QTest::newRow("today") << 0 << false << false << false;
        QTest::newRow("6 days back") << 6 << true << false << false;
        QTest::newRow("7 days back") << 7 << true << true << false;
        QTest::newRow("30 days back") << 30 << true << true << true;
        QTest::newRow("a future date") << -5 << false << false << false;
    }
    void forwardSteps()
    {
        QFETCH(int, daysBack);
        QFETCH(bool, dayUp);
        QFETCH(bool, weekUp);
        QFETCH(bool, monthUp);
        std::unique_ptr<TdlgReceivedMails> w(openList());
        pick(w.get(), today.addDays(-daysBack));
        QCOMPARE(w->Label2->text(), QStringLiteral("0"));
        // Enabled states are refreshed only by the updater, so it must run after the pick.
        w->ActionList1Updater->updateAll();
        QCOMPARE(w->DayUp->isEnabled(), dayUp);
        QCOMPARE(w->WeekUp->isEnabled(), weekUp);
        QCOMPARE(w->MonthUp->isEnabled(), monthUp);
        QVERIFY(w->DayDown->isEnabled() && w->WeekDown->isEnabled() && w->MonthDown->isEnabled());
    }

    void stepsAndKeys()
    {
        std::unique_ptr<TdlgReceivedMails> w(openList());
        pick(w.get(), QDate(2026, 3, 31));
        // From 31 March, 30 days back lands on 1 March.
        w->ActionList1Updater->run(w->MonthDown);
        QCOMPARE(w->CurrentDay(), QDate(2026, 3, 1)); // 30 days, not a calendar month
        QCOMPARE(w->DateTimePicker1->date(), QDate(2026, 3, 1));
        w->ActionList1Updater->updateAll(); // as at idle time: forward steps enabled again
        // 1 March plus a week gives 8 March; one day down then gives 7 March.
        w->ActionList1Updater->run(w->WeekUp);
        w->ActionList1Updater->run(w->DayDown);
        QCOMPARE(w->CurrentDay(), QDate(2026, 3, 7));

        // Shown and active, so the key clicks on the grid reach the window's shortcuts.
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // Ctrl+Down steps one day back: 7 March to 6 March.
        QTest::keyClick(w->DBGrid2, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(w->CurrentDay(), QDate(2026, 3, 6));
        QVERIFY(activate(w.get())); // after the progress window of the step
        // Ctrl+Alt+PageDown steps 30 days back: 6 March minus 6 is 28 February, and minus 24 more
        // is 4 February.
        QTest::keyClick(w->DBGrid2, Qt::Key_PageDown, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(w->CurrentDay(), QDate(2026, 2, 4));
        QVERIFY(activate(w.get()));
        QTest::keyClick(w->DBGrid2, Qt::Key_Escape);
        QCOMPARE(w->CurrentDay(), today);
        QCOMPARE(w->windowTitle(), QStringLiteral("Mail received on ") + shortDate(today));
        QVERIFY(w->isVisible()); // Esc is Today, not a close
    }

    void searchFindsWordsAndDeletes()
    {
        // The word sits in a subject 40 days back and inside a longer word in a body 2 days back;
        // today's mail lacks it, so today's count is 1.
        f->addMail(alpha, QDateTime(today.addDays(-40), QTime(9, 15, 0)), QStringLiteral("The BONANZA"));
        f->addMail(beta, QDateTime(today.addDays(-2), QTime(10, 0, 1)), QStringLiteral("plain"),
                   QStringLiteral("a superbonanzas offer"));
        f->addMail(beta, QDateTime(today, QTime(0, 0, 1)), QStringLiteral("other"), QStringLiteral("nothing here"));
        std::unique_ptr<TdlgReceivedMails> w(openList());
        QCOMPARE(w->Label2->text(), QStringLiteral("1"));

        // Cancel, then OK with an empty word: neither turns search mode on.
        f->boxes->answers = {FakeDialogs::button(QMessageBox::Cancel), FakeDialogs::okWith(QString())};
        w->ActionList1Updater->run(w->ContainsWord);
        w->ActionList1Updater->run(w->ContainsWord);
        QVERIFY(!w->searchMode());
        QCOMPARE(f->boxes->boxes[0].caption, QStringLiteral("Search for word"));
        QCOMPARE(f->boxes->boxes[0].text, QStringLiteral("Word"));

        f->boxes->answers = {FakeDialogs::okWith(QStringLiteral("bonanza"))};
        w->ActionList1Updater->run(w->ContainsWord);
        QVERIFY(w->searchMode());
        QCOMPARE(w->windowTitle(), QStringLiteral("Mails containing word: bonanza"));
        // "bonanza" matches "The BONANZA" regardless of case and "superbonanzas" within a body;
        // hits come oldest first and span days, while the picked day and its count stay as they
        // were.
        QCOMPARE(column(w.get(), 2), (QStringList{"The BONANZA", "plain"}));
        QCOMPARE(column(w.get(), 0), (QStringList{"09:15:00", "10:00:01"})); // times only
        QCOMPARE(w->DBGrid2->currentIndex().row(), 0);
        QCOMPARE(w->Label2->text(), QStringLiteral("1")); // the day's count stays
        QCOMPARE(w->DateTimePicker1->date(), today);

        // Moves the selection from the first hit to "plain", so the deletion acts on that row.
        w->DBGrid2->setCurrentIndex(w->DBGrid2->model()->index(1, 0));
        f->boxes->answers = {FakeDialogs::ok()};
        w->ActionList1Updater->run(w->DeleteMail);
        QCOMPARE(f->boxes->boxes.last().text, QStringLiteral("Delete selected mail!"));
        QCOMPARE(column(w.get(), 2), (QStringList{"The BONANZA"}));
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL WHERE SUBJECT = 'plain'")), 0);
        w->ActionList1Updater->updateAll();
        QVERIFY(w->Message->isEnabled());
        // After the deletion only "The BONANZA" from Alpha is left, so the memo it opens carries
        // that program's name as its title.
        w->ActionList1Updater->run(w->Message);
        // The last top-level memo is taken as the one just opened.
        const QList<TdlgMemo *> memos = testwindows::topLevels<TdlgMemo>();
        QVERIFY(!memos.isEmpty());
        TdlgMemo *memo = memos.last();
        QCOMPARE(memo->windowTitle(), QStringLiteral("Alpha"));

        // Today leaves search mode and loads today's mails again.
        w->ActionList1Updater->run(w->Today);
        QVERIFY(!w->searchMode());
        QCOMPARE(column(w.get(), 2), (QStringList{"other"}));
    }

    /// A word in more mails than the search reads by their IDs: the database's own search
    /// gives the same rows.
    void searchBeyondTheIdList()
    {
        // One more than MaxSearchIds, so the search cannot use the ID list and must fall back to
        // the database's own search.
        const int many = maillists::MaxSearchIds + 1;
        DbStatement insert(f->module->IBDatabase1, f->module->IBTransaction1);
        insert.setSql(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, SUBJECT, BODY, WHAN) VALUES (?, ?, ?, ?)"));
        const QDateTime from(today.addDays(-2), QTime(0, 0));
        for (int i = 0; i < many; ++i) {
            // WHAN values one second apart make "many 0" the oldest hit, which the first record
            // must be.
            insert.setParams({alpha, QStringLiteral("many %1").arg(i), QStringLiteral("a Needle here"), from.addSecs(i)});
            insert.execute();
        }
        f->addMail(beta, QDateTime(today, QTime(0, 0, 1)), QStringLiteral("other"), QStringLiteral("no match"));
        std::unique_ptr<TdlgReceivedMails> w(openList());
        // Upper case against "Needle" in the bodies; Beta's "no match" must not be counted.
        f->boxes->answers = {FakeDialogs::okWith(QStringLiteral("NEEDLE"))};
        w->ActionList1Updater->run(w->ContainsWord);
        QCOMPARE(w->Contains->recordCount(), many);
        QCOMPARE(w->Contains->value(QStringLiteral("SUBJECT")).toString(), QStringLiteral("many 0"));
    }

    /// The texts are compared a batch at a time on other threads: a word at either end of a
    /// batch, in the short last one, in the subject or the body, in any case, also of letters
    /// beyond ASCII, is found.
    void searchFindsWordsInEveryBatch()
    {
        const int batch = maillists::SearchBatch;
        // Three full batches plus a short last one of 5; the hits are the first and last of batch
        // one, the first of batch two, one inside batch three, and the very last mail.
        const int n = 3 * batch + 5;
        const QList<int> hits{0, batch - 1, batch, 2 * batch + 7, n - 1};
        DbStatement insert(f->module->IBDatabase1, f->module->IBTransaction1);
        insert.setSql(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, SUBJECT, BODY, WHAN) VALUES (?, ?, ?, ?)"));
        const QDateTime from(today.addDays(-3), QTime(0, 0));
        QStringList expected;
        for (int i = 0; i < n; ++i) {
            // Odd indices carry the word in the subject and even ones in the body, so both fields
            // are covered across the batches.
            const bool inSubject = hits.contains(i) && i % 2, inBody = hits.contains(i) && !(i % 2);
            // "NäDeL", "NÄDEL" and the search word "Nädel" differ in case, including the non-ASCII
            // letter, and all must match.
            const QString subject = QStringLiteral("mail %1").arg(i) + (inSubject ? QStringLiteral(" NäDeL") : QString());
            insert.setParams({alpha, subject, inBody ? QStringLiteral("a NÄDEL here") : QStringLiteral("hay"), from.addSecs(i)});
            insert.execute();
            // Subjects are collected in insertion order, which is also WHAN order, matching the
            // order of rows in the list.
            if (hits.contains(i))
                expected << subject;
        }
        std::unique_ptr<TdlgReceivedMails> w(openList());
        f->boxes->answers = {FakeDialogs::okWith(QStringLiteral("Nädel"))};
        w->ActionList1Updater->run(w->ContainsWord);
        QCOMPARE(column(w.get(), 2), expected);
    }

    /// Up to MaxSearchIds hits the mails are read by their IDs, beyond it by the database's own
    /// search; both give every hit.
    void searchLeavesManyHitsToTheDatabase_data()
    {
        QTest::addColumn<int>("hits");
        QTest::addColumn<bool>("databaseSearch");
        // Exactly MaxSearchIds hits still use the ID list; one more switches to ContainsSql.
        QTest::newRow("at the limit") << maillists::MaxSearchIds << false;
        QTest::newRow("one beyond") << maillists::MaxSearchIds + 1 << true;
    }
    void searchLeavesManyHitsToTheDatabase()
    {
        QFETCH(int, hits);
        QFETCH(bool, databaseSearch);
        DbStatement st(f->module->IBDatabase1, f->module->IBTransaction1);
        st.setSql(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, SUBJECT, BODY, WHAN) VALUES (?, ?, ?, ?)"));
        const QDateTime from(today.addDays(-2), QTime(0, 0));
        // The first 3 mails hold only "hay", so exactly hits mails contain the word.
        for (int i = 0; i < hits + 3; ++i) {
            st.setParams({alpha, QStringLiteral("mail %1").arg(i), i < 3 ? QStringLiteral("hay") : QStringLiteral("needle"),
                          from.addSecs(i)});
            st.execute();
        }
        QVariantList params;
        // containsQuery picks the SQL and fills params; for the database search it binds the word
        // twice, while the ID-list form takes no parameters.
        const QString sql = maillists::containsQuery(*f->module, QStringLiteral("needle"), &params);
        QCOMPARE(sql == maillists::ContainsSql, databaseSearch);
        const QVariantList twice{QStringLiteral("needle"), QStringLiteral("needle")};
        QCOMPARE(params, databaseSearch ? twice : QVariantList());
        // The insert statement is closed before it is reused to run the chosen query.
        st.close();
        st.setSql(sql);
        st.setParams(params);
        st.execute();
        int rows = 0;
        while (st.fetch())
            ++rows;
        // Either path must return every hit and nothing else.
        QCOMPARE(rows, hits);
    }

    void deleteBeforeKeepsThePickedDay()
    {
        // Mails 400 days old and at 23:59:59 yesterday fall before today; the two at 00:00:00 and
        // 00:00:05 today must survive, even the one at the day's first moment.
        f->addMail(alpha, QDateTime(today.addDays(-400), QTime(1, 0)), QStringLiteral("old"));
        f->addMail(alpha, QDateTime(today.addDays(-1), QTime(23, 59, 59)), QStringLiteral("yesterday"));
        f->addMail(beta, QDateTime(today, QTime(0, 0)), QStringLiteral("today 1"));
        f->addMail(beta, QDateTime(today, QTime(0, 0, 5)), QStringLiteral("today 2"));
        std::unique_ptr<TdlgReceivedMails> w(openList());
        QCOMPARE(w->DeleteBefore->text(), QStringLiteral("Deleta all mails before ") + shortDate(today));
        w->ActionList1Updater->run(w->DeleteBefore);
        QVERIFY(f->boxes->boxes.isEmpty()); // no question
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL")), 2);
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL WHERE SUBJECT STARTING WITH 'today'")), 2);
        // Both the day's count and its rows are reread after the deletion.
        QCOMPARE(w->Label2->text(), QStringLiteral("2"));
        QCOMPARE(column(w.get(), 2), (QStringList{"today 1", "today 2"}));
    }

    void theMainWindowOpensOneAtATime()
    {
        // Opened on the fixture's folder, so the main window reads the same databases as the
        // fixture.
        TMainForm form(f->folder->path());
        form.ActionList1Updater->updateAll();
        QVERIFY(form.ReceivedMails->isEnabled());
        form.ReceivedMails->trigger();
        // Triggering the action sets the global dlgReceivedMails and shows the list as a child of
        // the main window.
        QVERIFY(dlgReceivedMails);
        QVERIFY(dlgReceivedMails->isVisible());
        QCOMPARE(dlgReceivedMails->parentWidget(), &form);
        form.ActionList1Updater->updateAll();
        // While a list is open the action is disabled, so a second one cannot be opened.
        QVERIFY(!form.ReceivedMails->isEnabled());
        QPointer<TdlgReceivedMails> w = dlgReceivedMails;
        w->close();
        // Closing clears the global at once, while the window itself is deleted later; QTRY_VERIFY
        // waits for that.
        QCOMPARE(dlgReceivedMails, nullptr);
        QTRY_VERIFY(w.isNull()); // frees itself
        form.ActionList1Updater->updateAll();
        QVERIFY(form.ReceivedMails->isEnabled());
    }
};

int main(int argc, char **argv)
{
    // Runs before the QApplication is constructed.
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    // The temporary folder lives for the whole run and is removed when main returns, after
    // browserprofile::release.
    QTemporaryDir storage;
    browserprofile::setStorageFolder(storage.path());
    TestDayMay t;
    const int result = QTest::qExec(&t, argc, argv);
    browserprofile::release();
    return result;
}
#include "tst_daymay.moc"
