// The mail list of one PTR program on real embedded databases: position, deletion, the recheck of
// its links, and the program it acts on while an import works on another one.

#include "main/browser/browserprofile.h"
#include "main/mail/dMemo.h"
#include "main/lists/dRecMail.h"
#include "main/lists/dSelPTR.h"
#include "main/shell/mForm.h"
#include "platform/db/datasetmodel.h"
#include "platform/gui/actionupdate.h"
#include "tests/support/listfixture.h"
#include "tests/support/windows.h"

#include <QLineEdit>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using Link = std::pair<QString, int>; // URL, 0-based index of its mail
Q_DECLARE_METATYPE(QList<Link>)

class TestRecMail : public QObject
{
    Q_OBJECT
    std::unique_ptr<ListFixture> f;
    // Fixed base time for every test; the mails are spaced from it by whole minutes or hours, so
    // their order by time of receipt is known in advance.
    QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(8, 0));

    // Opens the received-mail list of one program through its factory. The unique_ptr owns the
    // window, so the window is deleted when each test ends.
    std::unique_ptr<TdlgReceivedMailPTR> open(int ptr)
    {
        return std::unique_ptr<TdlgReceivedMailPTR>(TdlgReceivedMailPTR::CreateForPTR(ptr));
    }
    // Reads back every link stored for a program and turns each mail ID into its position in the
    // given list. A link whose mail is not in that list gets -1 from indexOf rather than being
    // dropped.
    QList<Link> links(int ptr, const QList<int> &mails)
    {
        QList<Link> out;
        // Sorting by URL gives a fixed order, so comparisons do not depend on the order of
        // insertion.
        for (const auto &r : f->rows(QStringLiteral("SELECT URL, ID_MAIL FROM CLICKS WHERE ID_PTR = ? ORDER BY URL"), {ptr}))
            out << Link{r[0].toString(), int(mails.indexOf(r[1].toInt()))};
        return out;
    }

private slots:
    // init runs before every test function and every data row, so each one starts on fresh
    // databases.
    void init() { f = std::make_unique<ListFixture>(); }
    void cleanup()
    {
        // Memo views opened from a list are top-level windows that the test does not own. They are
        // deleted before the fixture and its databases go away.
        testwindows::deleteTopLevels<TdlgMemo>();
        f.reset();
    }

    // Each row gives the program's UNIQUE setting, one text per mail, the links stored beforehand,
    // the text expected in the second panel, and the links the recheck should add.
    void recheck_data()
    {
        QTest::addColumn<QString>("unique");
        QTest::addColumn<QStringList>("mailTexts");
        QTest::addColumn<QStringList>("stored");  // "<own|other> <code> <state>"
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("inserted"); // "<code> <mail index>"
        // Both URLs are already stored for Alpha, so the recheck finds nothing missing.
        QTest::newRow("all links present")
            << "Y" << QStringList{"a " + ListFixture::link("Alpha", "1"), ListFixture::link("Alpha", "2")}
            << QStringList{"own 1 N", "own 2 N"} << "No links found" << QStringList{};
        // Stored links in any of the four states count as present. The mail texts also show that
        // links are found after a space and after a CRLF line break.
        QTest::newRow("a link in state N, W, D or A is not inserted again")
            << "Y"
            << QStringList{ListFixture::link("Alpha", "n") + " " + ListFixture::link("Alpha", "w"),
                           ListFixture::link("Alpha", "d") + "\r\n" + ListFixture::link("Alpha", "a")}
            << QStringList{"own n N", "own w W", "own d D", "own a A"} << "No links found" << QStringList{};
        // The mails are one minute apart, so index 0 is the older one. The link is added once,
        // with that mail.
        QTest::newRow("one new link in two mails is inserted once, with the first mail")
            << "Y" << QStringList{"x " + ListFixture::link("Alpha", "7"), ListFixture::link("Alpha", "7") + " y"}
            << QStringList{} << "Missing found: 1" << QStringList{"7 0"};
        // A link stored only under Other does not count as present for Alpha.
        QTest::newRow("a link only another program has is inserted")
            << "Y" << QStringList{ListFixture::link("Alpha", "5")} << QStringList{"other 5 N"} << "Missing found: 1"
            << QStringList{"5 0"};
        // Link 1 is stored in state A, so only link 2 is missing; it occurs only in the second
        // mail, hence index 1.
        QTest::newRow("UNIQUE N still gets its missing links")
            << "N" << QStringList{ListFixture::link("Alpha", "1"), ListFixture::link("Alpha", "2")}
            << QStringList{"own 1 A"} << "Missing found: 1" << QStringList{"2 1"};
        QTest::newRow("no mails") << "Y" << QStringList{} << QStringList{} << "No links found" << QStringList{};
    }
    void recheck()
    {
        QFETCH(QString, unique);
        QFETCH(QStringList, mailTexts);
        QFETCH(QStringList, stored);
        QFETCH(QString, result);
        QFETCH(QStringList, inserted);
        // UNIQUE is an SQL keyword, so the column name is quoted. The row's value is stored in
        // that column of the new program.
        const int alpha = f->addPtr(QStringLiteral("Alpha"), QStringLiteral("\"UNIQUE\""), {unique});
        const int other = f->addPtr(QStringLiteral("Other"));
        QList<int> mails;
        for (int i = 0; i < mailTexts.size(); ++i)
            mails << f->addMail(alpha, t0.addSecs(60 * i), QStringLiteral("m%1").arg(i), mailTexts[i]);
        // Other needs a mail of its own, so its stored links have a mail to point at.
        const int otherMail = f->addMail(other, t0);
        QSet<QString> before;
        for (const QString &s : stored) {
            const QStringList p = s.split(QLatin1Char(' '));
            const bool own = p[0] == QLatin1String("own");
            // Own links are attached to Alpha's first mail. mails.value(0) yields 0 when the list
            // is empty, but no row stores links without mails.
            f->addClick(own ? alpha : other, ListFixture::link("Alpha", p[1]), p[2], own ? mails.value(0) : otherMail);
            // Only Alpha's stored links are remembered, so the check below sees just what the
            // recheck added.
            if (own)
                before << ListFixture::link("Alpha", p[1]);
        }
        auto w = open(alpha);
        // Runs the Recheck action through the action-list updater, the same path a menu command
        // takes.
        w->ActionList1Updater->run(w->Recheck);
        QCOMPARE(w->Panels[1]->text(), result);
        QList<Link> expected;
        for (const QString &s : inserted) {
            const QStringList p = s.split(QLatin1Char(' '));
            expected << Link{ListFixture::link("Alpha", p[0]), p[1].toInt()};
        }
        // links() sorts by URL, but no row expects more than one added link, so order never
        // matters here.
        QList<Link> added;
        for (const Link &l : links(alpha, mails))
            if (!before.contains(l.first))
                added << l;
        QCOMPARE(added, expected);
        // Every link the recheck adds must be stored in state N.
        for (const Link &l : added) // stored as new links
            QCOMPARE(f->one(QStringLiteral("SELECT A FROM CLICKS WHERE ID_PTR = ? AND URL = ?"), {alpha, l.first})
                         .value(0).toString(), QStringLiteral("N"));
    }

    void positionAndDeletion()
    {
        // Beta gets one mail so that both deletions can be shown to stay inside Alpha.
        const int alpha = f->addPtr(QStringLiteral("Alpha"));
        const int beta = f->addPtr(QStringLiteral("Beta"));
        QList<int> mails;
        // Seventeen mails one hour apart. The grid lists them oldest first, so the newest is on
        // row 16.
        for (int i = 0; i < 17; ++i)
            mails << f->addMail(alpha, t0.addSecs(3600 * i), QStringLiteral("s%1").arg(i));
        f->addMail(beta, t0);
        auto w = open(alpha);
        QCOMPARE(w->windowTitle(), QStringLiteral("Received mail from Alpha"));
        QCOMPARE(w->size(), QSize(514, 452));
        QCOMPARE(w->Panels[0]->text(), QStringLiteral("17 of 17"));
        QCOMPARE(w->PTRMails->value(QStringLiteral("ID")).toInt(), mails.last()); // newest selected
        QCOMPARE(w->DBGrid2->currentIndex().row(), 16);
        // Row 2 is the third mail, shown as "3 of 17" because the panel counts from 1.
        w->DBGrid2->setCurrentIndex(w->dsReceivedMail->index(2, 0));
        QCOMPARE(w->Panels[0]->text(), QStringLiteral("3 of 17"));

        // The fake message boxes answer in queue order. Cancel must leave all 17 mails in place.
        f->boxes->answers = {FakeDialogs::button(QMessageBox::Cancel)};
        w->ActionList1Updater->run(w->Del);
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL WHERE ID_PTR = ?"), {alpha}), 17);
        f->boxes->answers = {FakeDialogs::ok()};
        w->ActionList1Updater->run(w->Del);
        QCOMPARE(f->boxes->boxes.last().text, QStringLiteral("Delete mail "));
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL WHERE ID = ?"), {mails[2]}), 0);
        // After the delete, the list moves to its first row rather than to a neighbour of the
        // deleted mail.
        QCOMPARE(w->Panels[0]->text(), QStringLiteral("1 of 16"));
        QCOMPARE(w->DBGrid2->currentIndex().row(), 0);

        f->boxes->answers = {FakeDialogs::button(QMessageBox::Cancel)};
        // Cancelling the delete-all confirmation changes neither the list nor its position.
        w->ActionList1Updater->run(w->DelAll);
        QCOMPARE(f->boxes->boxes.last().text, QStringLiteral("Delete all messages for Alpha"));
        QCOMPARE(w->Panels[0]->text(), QStringLiteral("1 of 16"));
        f->boxes->answers = {FakeDialogs::ok()};
        w->ActionList1Updater->run(w->DelAll);
        QCOMPARE(w->Panels[0]->text(), QStringLiteral("0 of 0"));
        // updateAll recomputes the enabled states. With the list empty, Del, DelAll and Message
        // are off, while Recheck stays on.
        w->ActionList1Updater->updateAll();
        QVERIFY(!w->Del->isEnabled() && !w->DelAll->isEnabled() && !w->Message->isEnabled());
        QVERIFY(w->Recheck->isEnabled());
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL")), 1); // Beta's stays
    }

    /// An import started by the tick reopens the shared program query on another program and
    /// commits while the list is open; the list's commands stay on its own program.
    void staysOnItsProgramThroughAnImport()
    {
        // Alpha has three mails, each with its own link and none of them stored, so the recheck
        // has three to find. Beta's single mail carries a link of its own.
        const int alpha = f->addPtr(QStringLiteral("Alpha"));
        const int beta = f->addPtr(QStringLiteral("Beta"));
        QList<int> mails;
        for (int i = 0; i < 3; ++i)
            mails << f->addMail(alpha, t0.addSecs(60 * i), QStringLiteral("a%1").arg(i),
                                ListFixture::link("Alpha", QString::number(i)));
        f->addMail(beta, t0, QStringLiteral("b"), ListFixture::link("Beta", QStringLiteral("9")));
        auto w = open(alpha);
        // Per the doc comment, this points the shared program query at Beta and commits while
        // Alpha's list is open.
        f->importOn(beta);
        // And one more import after each mail of the recheck.
        int commits = 0;
        // A zero-interval timer fires whenever the event loop runs during the recheck. It is
        // parented to the window, so it dies with the window. The lambda captures commits by
        // reference.
        auto *tick = new QTimer(w.get());
        connect(tick, &QTimer::timeout, this, [&] {
            ++commits;
            f->importOn(beta);
        });
        tick->start(0);
        w->ActionList1Updater->run(w->Recheck);
        tick->stop();
        // At least one import must have happened during the recheck, or the interleaving was never
        // exercised.
        QVERIFY(commits > 0);
        QCOMPARE(w->Panels[1]->text(), QStringLiteral("Missing found: 3"));
        QCOMPARE(links(alpha, mails).size(), 3);
        // No link went to Beta, even though the shared query pointed at Beta while the links were
        // written.
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM CLICKS WHERE ID_PTR = ?"), {beta}), 0);

        // The commit closed the list; a recheck reads it again, with the shared program query
        // still on the other program.
        f->importOn(beta);
        // All three links are stored by now, so the second recheck reports none missing.
        w->ActionList1Updater->run(w->Recheck);
        QCOMPARE(w->Panels[1]->text(), QStringLiteral("No links found"));
        // Refreshes the enabled states after the commit, so DelAll can be run.
        w->ActionList1Updater->updateAll();
        f->boxes->answers = {FakeDialogs::ok()};
        w->ActionList1Updater->run(w->DelAll);
        // The confirmation and the delete both act on Alpha, not on the program the shared query
        // shows.
        QCOMPARE(f->boxes->boxes.last().text, QStringLiteral("Delete all messages for Alpha"));
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL WHERE ID_PTR = ?"), {alpha}), 0);
        QCOMPARE(f->count(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL WHERE ID_PTR = ?"), {beta}), 1);
    }

    // Drives the main form's PTRMail command: a modal picker chooses the program, then the list
    // opens modally.
    void messageAndTheMainWindowsCommand()
    {
        const int alpha = f->addPtr(QStringLiteral("Alpha"));
        const int mail = f->addMail(alpha, t0, QStringLiteral("hello"));
        TMainForm form(f->folder->path());
        // Once the picker is shown, this handler selects Alpha in the combo box and confirms with
        // BitBtn1.
        whenModal<TdlgSelectPTR>([](TdlgSelectPTR *d) {
            d->ComboBox1->setCurrentIndex(d->ComboBox1->findText(QStringLiteral("Alpha")));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        QString caption, panel, typed, subject;
        bool viewShown = false;
        // The values are copied into locals because the checks can only run after the modal list
        // has closed.
        whenModal<TdlgReceivedMailPTR>([&](TdlgReceivedMailPTR *d) {
            caption = d->windowTitle();
            panel = d->Panels[0]->text();
            // A double-click opens the selected mail in a memo view.
            d->DBGrid2DblClick();
            // The view opened from the modal list takes keys while the list is open.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *m = qobject_cast<TdlgMemo *>(w); m && m->isVisible()) {
                    viewShown = true;
                    subject = m->EdSubject->text();
                    m->EdSubject->setFocus();
                    // The key goes to the memo's window handle. It must reach the focused subject
                    // field even though the list is still modal, so typed must equal subject plus
                    // x.
                    QTest::keyClick(m->windowHandle(), Qt::Key_X);
                    typed = m->EdSubject->text();
                }
            // reject ends the list's modal loop, so trigger() can return.
            d->reject();
        });
        form.PTRMail->trigger();
        QCOMPARE(caption, QStringLiteral("Received mail from Alpha"));
        QCOMPARE(panel, QStringLiteral("1 of 1"));
        QVERIFY(viewShown);
        QCOMPARE(typed, subject + u'x');
        // The mail's ID is never compared; Q_UNUSED silences the unused-variable warning.
        Q_UNUSED(mail);
    }
};

int main(int argc, char **argv)
{
    // The profile is prepared before QApplication exists, and it stores into a temporary folder.
    // release() runs before storage goes out of scope and the folder is removed.
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    QTemporaryDir storage;
    browserprofile::setStorageFolder(storage.path());
    TestRecMail t;
    const int result = QTest::qExec(&t, argc, argv);
    browserprofile::release();
    return result;
}
#include "tst_recmail.moc"
