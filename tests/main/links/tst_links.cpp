// The link review of Links mode, auto-accept, the click-browser grid of Clicks mode, the to-go
// grid's blocking and the clicking window, on a real embedded database and the real browser.

#include "main/browser/browserprofile.h"
#include "main/links/clickmessages.h"
#include "main/browser/dBrowser.h"
#include "main/mail/dMemo.h"
#include "main/links/fClick.h"
#include "main/shell/mForm.h"
#include "main/links/mFormLinks.h"
#include "main/browser/mailhtmlview.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/pagecontrol.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/pageserver.h"
#include "tests/support/testmodule.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QWebEngineScript>

namespace {

// Every stored mail carries this header, ending in the marker line, in front of the body a test
// passes.
const QString Head = QStringLiteral("From: news@ptr.example\r\nSubject: paid\r\n-* end of header *-\r\n");

// Runs a script in the application world, apart from the page's own scripts, and spins the event
// loop until the callback fills value. After 30 seconds with no answer it returns <no answer>,
// which never equals an expected value, so a QTRY_ macro around it simply tries again.
QVariant evaluate(QWebEngineView &view, const QString &script)
{
    bool done = false;
    QVariant value;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        value = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return QStringLiteral("<no answer>");
    return value;
}

/// The browser windows still open (a closed one is freed a little later).
QList<TDlgBrowser *> gridWindows()
{
    QList<TDlgBrowser *> out;
    for (TDlgBrowser *w : TDlgBrowser::OpenWindows())
        if (w->isVisible())
            out << w;
    return out;
}

} // namespace

class TestLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Holds the database, its transaction and the lists the form works on, such as BlockedPTRs,
    // CheckedMails, BrowserSlots and OpenBrowsers. init builds a new one for each test.
    std::unique_ptr<Tdm> module;
    // Records every message box shown and answers each from the replies queued beforehand, so a
    // test queues its answers before the action that asks.
    std::unique_ptr<FakeDialogs> boxes;
    std::unique_ptr<TMainForm> form;
    // The small window shown in Clicks mode. Its Label1 shows the links walked in a tick and its
    // Button1 stops the mode.
    std::unique_ptr<TfClicking> badge;
    // One entry per OnSound call, holding the sound number and the yield flag; cleared in init.
    QList<std::pair<int, bool>> sounds;
    // Serves the grid windows' pages on a local port for the whole run; started in initTestCase.
    PageServer pages;

    // Makes sure a transaction is running first, since tests commit or roll back between queries.
    QVector<QVariant> one(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        return testdb::one(*module, sql, params);
    }
    // Every program gets DOTWWW set and the member path /member.php, which visitOpensTheMemberPage
    // expects in the address it opens. MULTI is Y only when asked.
    int addPtr(const QString &name, bool multi = false)
    {
        return testdb::addPtr(*module, name,
                              {{"MULTI", multi ? "Y" : "N"}, {"DOTWWW", "Y"}, {"MEMBER_URL_ADDON", "/member.php"}});
    }
    // The body is stored behind Head, so tests pass only the text that follows the header.
    void addMail(int id, int ptr, const QString &body, const QString &subject = QStringLiteral("Your paid mail"))
    {
        testdb::addMail(*module, ptr, {{"ID", id}, {"BODY", Head + body}, {"SUBJECT", subject}});
    }
    // New links start in state N, the state the review lists. WHAN orders a program's links in the
    // grid, newest first, so newestLinkOfAProgramFirst passes two different times.
    int addClick(int ptr, int mail, const QString &url, const QString &state = QStringLiteral("N"),
                 const QString &when = QStringLiteral("2026-01-01 10:00:00"))
    {
        return testdb::addClick(*module, ptr, mail, url, state, {{"WHAN", when}});
    }
    void exec(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        testdb::exec(*module, sql, params);
    }
    // Column A holds one letter per link, as the tests set and read it: N waits for review, W is
    // approved and waits for a visit, D is a decoy, and A is visited.
    QString stateOf(int click)
    {
        return one(QStringLiteral("SELECT A FROM CLICKS WHERE ID = ?"), {click}).value(0).toString();
    }
    // Joins the letters in the order given, so "WDAD" lists four links' states side by side.
    QString states(const QList<int> &clicks)
    {
        QString out;
        for (int c : clicks)
            out += stateOf(c);
        return out;
    }
    // Writes the bad-word list to Data/Cheat.txt in the program folder, creating Data first. The
    // file is closed when f goes out of scope.
    void writeCheatFile(const QByteArray &content)
    {
        QDir().mkpath(folder->filePath(QStringLiteral("Data")));
        QFile f(folder->filePath(QStringLiteral("Data/Cheat.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Calls the once-a-second handler directly, so a test steps the timer without waiting.
    void tick() { form->TimerSecTimer(); }
    // Action states change only through updateAll, so each check runs it first.
    bool enabled(QAction *a)
    {
        form->ActionList1Updater->updateAll();
        return a->isEnabled();
    }
    // Drops the alpha byte so the colour compares with plain 0xRRGGBB values such as 0xFFFBF0.
    QRgb panelColour() const { return form->Panel1->palette().color(QPalette::Window).rgb() & 0xFFFFFF; }
    /// The grid windows' posted messages are handled.
    void deliver() { QCoreApplication::sendPostedEvents(form.get()); }
    // One byte per grid cell: 0 is free, 1 is taken. Slot s of the tests counts from 1 and is byte
    // s - 1, so slot 400 of a 20 by 20 grid is byte 399.
    void setGrid(int x, int y)
    {
        module->wwwX = x;
        module->wwwY = y;
        module->BrowserSlots = QByteArray(x * y, '\0');
    }
    // The blocked programs, given as their ids in text.
    QStringList blocked() { return module->BlockedPTRs.items(); }
    TDlgBrowser *windowOf(const QString &url)
    {
        for (TDlgBrowser *w : gridWindows())
            if (w->url() == url)
                return w;
        return nullptr;
    }

private slots:
    // The pages stay served for every test, and each body names its own path.
    void initTestCase()
    {
        QVERIFY(pages.start());
        for (const char *path : {"/p1", "/p2", "/p3", "/p4", "/p5", "/old", "/new", "/a"})
            pages.setPage(QString::fromLatin1(path), QByteArrayLiteral("<html><body>page ") + path + "</body></html>");
    }
    void init()
    {
        // Each test gets a new program folder, passed to TMainForm as its path. The bad-word list
        // goes in its Data folder, and the HTML test checks its Tmp folder.
        folder = std::make_unique<QTemporaryDir>();
        module = std::make_unique<Tdm>();
        // A fresh database for each test, so ids and link states never carry over between tests.
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        module->IBTransaction1->ensureActive();
        boxes = std::make_unique<FakeDialogs>();
        form = std::make_unique<TMainForm>(folder->path());
        badge = std::make_unique<TfClicking>();
        sounds.clear();
        // Replaces the form's sound output so tests can read what would have played.
        form->OnSound = [this](int n, bool yield) { sounds.append({n, yield}); };
    }
    void cleanup()
    {
        // Browser and mail windows go first, then the members in the reverse of their order in
        // init.
        TDlgBrowser::DestroyAll();
        testwindows::deleteTopLevels<TdlgMemo>();
        badge.reset();
        form.reset();
        boxes.reset();
        module.reset();
        folder.reset();
    }

    // ---- The review ------------------------------------------------------------------------

    void noNewLinks()
    {
        // changeStatus(1) is Links mode, where the review runs. With no link in state N, the tick
        // keeps the review hidden, the link list closed and both decisions off.
        form->changeStatus(1);
        tick();
        QVERIFY(form->GroupBox2->isHidden());
        QCOMPARE(form->PanelText(1), QStringLiteral("0 to review"));
        QVERIFY(!module->NewUrls->isActive());
        QVERIFY(!enabled(form->NewLinkOK));
        QVERIFY(!enabled(form->NewLinkDecoy));
    }

    void textMailSplitAtItsLink()
    {
        // Two hundred lines before the link make Memo2, which holds the text before the link, long
        // enough to scroll. Memo3 starts at the link itself.
        const int ptr = addPtr(QStringLiteral("Alpha"));
        QString body;
        for (int i = 1; i <= 200; ++i)
            body += QStringLiteral("line %1\r\n").arg(i);
        body += QStringLiteral("right before\r\nhttp://alpha.example/c?1\r\nafter it");
        addMail(5, ptr, body);
        addClick(ptr, 5, QStringLiteral("http://alpha.example/c?1"));
        form->resize(600, 700);
        form->show();
        form->changeStatus(1);
        tick();
        QVERIFY(form->GroupBox2->isVisible());
        QCOMPARE(form->PanelText(1), QStringLiteral("1 to review"));
        QCOMPARE(form->DBText8->text(), QStringLiteral("Alpha"));
        QCOMPARE(form->DBText9->text(), QStringLiteral("Your paid mail"));
        QCOMPARE(form->PageControl1->currentPage(), form->TabSheet2);
        QCOMPARE(form->PageControl2->currentPage(), form->TabSheet4);
        QVERIFY(form->Memo3->toPlainText().startsWith(QStringLiteral("http://alpha.example/c?1")));
        QVERIFY(form->Memo2->toPlainText().endsWith(QStringLiteral("right before\n")));
        // Memo2 is scrolled to its last line, the text right before the link.
        QScrollBar *bar = form->Memo2->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        // Uses blockCount() - 2 because the text ends in a line break, leaving an empty last block
        // after "right before".
        const QTextBlock last = form->Memo2->document()->findBlockByNumber(form->Memo2->blockCount() - 2);
        QCOMPARE(last.text(), QStringLiteral("right before"));
        const QRect shown = form->Memo2->cursorRect(QTextCursor(last));
        QVERIFY(shown.top() >= 0 && shown.bottom() <= form->Memo2->viewport()->height());
        QCOMPARE(form->Memo3->verticalScrollBar()->value(), 0);
        QCOMPARE(form->Label1->text(), QStringLiteral("Cheat test OK"));
        QVERIFY(!form->PossibleDecoy);
        QVERIFY(enabled(form->NewLinkOK));
        QVERIFY(!enabled(form->NewLinkOKpossibleDecoy));
        QVERIFY(form->BitBtn1->isEnabled());
        QVERIFY(!form->Button1->isEnabled());
        // With no bad word, the panel stays cream on later ticks too, and no sound plays.
        QCOMPARE(panelColour(), 0xFFFBF0u);
        tick();
        QCOMPARE(panelColour(), 0xFFFBF0u);
        QVERIFY(sounds.isEmpty());
    }

    void flaggedLinkAlarms()
    {
        // The mail writes cheat-code in lower case with a hyphen, yet CHEATCODE is reported, so
        // the match sees past both the case and the hyphen.
        writeCheatFile("CHEATCODE\r\n");
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(5, ptr, QStringLiteral("enter the cheat-code here: http://alpha.example/c?1"));
        addMail(6, ptr, QStringLiteral("fine mail http://alpha.example/c?2"));
        const int flagged = addClick(ptr, 5, QStringLiteral("http://alpha.example/c?1"));
        const int clean = addClick(ptr, 6, QStringLiteral("http://alpha.example/c?2"));
        form->changeStatus(1);
        tick();
        QVERIFY(form->PossibleDecoy);
        QCOMPARE(form->Label1->text(), QStringLiteral("First bad word found:CHEATCODE"));
        QVERIFY(!enabled(form->NewLinkOK));
        QVERIFY(enabled(form->NewLinkOKpossibleDecoy));
        QVERIFY(enabled(form->NewLinkDecoy));
        QVERIFY(enabled(form->NewLinkOpenMail));
        // From the design colour to cream, then red and cream in turn.
        QCOMPARE(panelColour(), 0xFFFBF0u);
        tick();
        QCOMPARE(panelColour(), 0xFF0000u);
        tick();
        QCOMPARE(panelColour(), 0xFFFBF0u);
        // Three ticks give three sounds: each tick plays sound 1 while the flagged link is shown.
        QCOMPARE(sounds.size(), 3);
        for (const auto &s : std::as_const(sounds))
            QCOMPARE(s.first, 1);

        // "OK, false alarm" approves it and moves on to the clean link: the alarm ends.
        form->NewLinkOKpossibleDecoy->trigger();
        QCOMPARE(stateOf(flagged), QStringLiteral("W"));
        QCOMPARE(module->NewUrls->value(QStringLiteral("ID")).toInt(), clean);
        QVERIFY(!form->PossibleDecoy);
        QCOMPARE(form->Label1->text(), QStringLiteral("Cheat test OK"));
        sounds.clear();
        tick();
        QVERIFY(sounds.isEmpty());
        QCOMPARE(panelColour(), 0xFFFBF0u);
    }

    void decisionsMoveOnAndUndoTheHighestMail()
    {
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(5, ptr, QStringLiteral("a http://alpha.example/1 b http://alpha.example/2 c http://alpha.example/3"));
        addMail(7, ptr, QStringLiteral("d http://alpha.example/4"));
        // Mail 5 holds c1, c2 and c3, which is already visited; mail 7 holds c4. The review goes
        // c1, c2, then skips c3 to reach c4.
        const int c1 = addClick(ptr, 5, QStringLiteral("http://alpha.example/1"));
        const int c2 = addClick(ptr, 5, QStringLiteral("http://alpha.example/2"));
        const int c3 = addClick(ptr, 5, QStringLiteral("http://alpha.example/3"), QStringLiteral("A"));
        const int c4 = addClick(ptr, 7, QStringLiteral("http://alpha.example/4"));
        module->CommitAndRefresh();
        form->changeStatus(1);
        QVERIFY(!enabled(form->UndoMailCheck));
        tick();
        QCOMPARE(module->NewUrls->value(QStringLiteral("ID")).toInt(), c1);
        QVERIFY(form->Memo3->toPlainText().startsWith(QStringLiteral("http://alpha.example/1 b")));

        form->NewLinkOK->trigger();
        QCOMPARE(module->NewUrls->value(QStringLiteral("ID")).toInt(), c2);
        QVERIFY(form->Memo3->toPlainText().startsWith(QStringLiteral("http://alpha.example/2 c")));
        // A decision records its mail's id, padded to ten digits, in CheckedMails, and that turns
        // Undo on.
        QVERIFY(module->CheckedMails.contains(QStringLiteral("0000000005")));
        QVERIFY(enabled(form->UndoMailCheck));
        form->NewLinkDecoy->trigger();
        QCOMPARE(module->NewUrls->value(QStringLiteral("ID")).toInt(), c4);
        form->NewLinkDecoy->trigger();
        // OK gives W and No-no gives D, while c3 stays A.
        QCOMPARE(states({c1, c2, c3, c4}), QStringLiteral("WDAD"));
        QVERIFY(form->GroupBox2->isHidden());
        QVERIFY(!enabled(form->NewLinkDecoy));

        // Mail 7 was decided last and is the highest: it goes first, whatever the order.
        module->CheckedMails.add(QStringLiteral("0000000005"));
        // Mail 5 is now listed twice, yet the undo still starts at mail 7. It puts c4 back to N,
        // beeps once and reopens the review on c4.
        form->UndoMailCheck->trigger();
        QCOMPARE(states({c1, c2, c3, c4}), QStringLiteral("WDAN"));
        QCOMPARE(boxes->beeps, 1);
        QVERIFY(!form->GroupBox2->isHidden());
        QCOMPARE(module->NewUrls->value(QStringLiteral("ID")).toInt(), c4);
        form->UndoMailCheck->trigger();
        // The visited link stays visited.
        QCOMPARE(states({c1, c2, c3, c4}), QStringLiteral("NNAN"));
        // The second undo takes mail 5, resets c1 and c2, and removes both of its entries, leaving
        // CheckedMails empty.
        QCOMPARE(module->NewUrls->value(QStringLiteral("ID")).toInt(), c1);
        QCOMPARE(module->CheckedMails.count(), 0);
        QVERIFY(!enabled(form->UndoMailCheck));

        // Only in Links mode.
        form->NewLinkOK->trigger();
        QVERIFY(enabled(form->UndoMailCheck));
        // Leaving Links mode turns Undo off even while a mail is still recorded.
        form->changeStatus(0);
        QVERIFY(!enabled(form->UndoMailCheck));
    }

    /// Link after link, the shown link and the count are those of the list of every new link
    /// (ordered by mail, then link), while links are decided elsewhere, a mail is stored and one
    /// deleted meanwhile.
    void nextLinkAndCountAsTheWholeListGivesThem()
    {
        // Mails 3 and 8 belong to Alpha and 5 and 9 to Beta, so the list mixes programs by mail
        // id. The orphan link's mail 4 is never stored, so the join drops it.
        const int a = addPtr(QStringLiteral("Alpha")), b = addPtr(QStringLiteral("Beta"));
        addMail(3, a, QStringLiteral("x http://alpha.example/31"));
        addMail(5, b, QStringLiteral("y http://beta.example/51 http://beta.example/52 http://beta.example/53"));
        addMail(8, a, QStringLiteral("z http://alpha.example/81"));
        addMail(9, b, QStringLiteral("w http://beta.example/91"));
        addClick(a, 3, QStringLiteral("http://alpha.example/31"));
        addClick(b, 5, QStringLiteral("http://beta.example/51"));
        const int c52 = addClick(b, 5, QStringLiteral("http://beta.example/52"));
        addClick(a, 8, QStringLiteral("http://alpha.example/81"));
        addClick(b, 9, QStringLiteral("http://beta.example/91"));
        addClick(b, 5, QStringLiteral("http://beta.example/53")); // a higher id than mail 8's link
        addClick(a, 4, QStringLiteral("http://alpha.example/orphan")); // its mail is gone: never reviewed
        module->CommitAndRefresh();
        // The list the shown link must follow, read from the database anew each time. It holds new
        // links whose program and mail still exist, ordered by mail id, then link id.
        const auto wholeList = [this] {
            QList<int> ids;
            for (const QVector<QVariant> &r :
                 testdb::rows(*module, QStringLiteral("select c.ID from CLICKS c, PTRS p, received_mail m where "
                                                      "p.id=c.id_ptr and m.id=c.id_mail and c.A='N' order by c.id_mail, c.id")))
                ids << r[0].toInt();
            return ids;
        };
        // Zero when the review list is closed or empty.
        const auto shown = [this] {
            return module->NewUrls->isActive() && !module->NewUrls->isEmpty() ? module->NewUrls->value(QStringLiteral("ID")).toInt()
                                                                                : 0;
        };
        form->changeStatus(1);
        tick();
        int decisions = 0;
        // Each pass compares the shown link with the head of that list, then changes the database
        // behind the form's back before deciding.
        while (!wholeList().isEmpty()) {
            const QList<int> list = wholeList();
            QCOMPARE(shown(), list.first());
            tick();
            QCOMPARE(form->PanelText(1), QStringLiteral("%1 to review").arg(list.size()));
            QVERIFY(!form->GroupBox2->isHidden());
            switch (++decisions) {
            case 1:
                // the member decides a link of this mail in another way meanwhile: it is passed over
                exec(QStringLiteral("UPDATE CLICKS SET A = 'A' WHERE ID = ?"), {c52});
                break;
            case 2: {
                // an import stores a mail while the member reviews: it comes in its turn
                const int mail = one(QStringLiteral("SELECT MAX(ID) + 1 FROM RECEIVED_MAIL")).value(0).toInt();
                addMail(mail, a, QStringLiteral("new http://alpha.example/new"));
                addClick(a, mail, QStringLiteral("http://alpha.example/new"));
                break;
            }
            case 3:
                module->DeleteReceivedMail(8); // its link leaves the list
                break;
            default:
                break;
            }
            // Odd decisions press OK and even ones No-no; either must take the link out of state
            // N.
            const int before = shown();
            (decisions % 2 ? form->NewLinkOK : form->NewLinkDecoy)->trigger();
            QVERIFY(stateOf(before) != QStringLiteral("N"));
        }
        QCOMPARE(decisions, 5); // 31, 51, 53, 91 and the new mail's link
        QCOMPARE(shown(), 0);
        tick();
        QCOMPARE(form->PanelText(1), QStringLiteral("0 to review"));
        QVERIFY(form->GroupBox2->isHidden());
        QVERIFY(!module->NewUrls->isActive());
    }

    void aDecisionReadsOnlyTheNextLink()
    {
        // The review costs the same however many links wait: a decision does not read the list.
        const int ptr = addPtr(QStringLiteral("Alpha"));
        // Inserts 600 mails with five links each in one block: 3000 links in state N. The test
        // then expects each next link's id to be the previous one plus one.
        module->IBTransaction1->executeImmediate(QStringLiteral("EXECUTE BLOCK AS DECLARE m INTEGER = 1; DECLARE k INTEGER; BEGIN WHILE (m <= 600) DO BEGIN "
                            "INSERT INTO RECEIVED_MAIL(ID, ID_PTR, BODY, SUBJECT) VALUES (:m, %1, 'b http://alpha.example/' "
                            "|| :m, 's'); k = 0; WHILE (k < 5) DO BEGIN INSERT INTO CLICKS(ID_PTR, ID_MAIL, A, URL) "
                            "VALUES (%1, :m, 'N', 'http://alpha.example/' || :m || '/' || :k); k = k + 1; END m = m + 1; "
                            "END END")
                 .arg(ptr));
        module->CommitAndRefresh();
        form->changeStatus(1);
        tick();
        for (int i = 0; i < 7; ++i) { // across mails
            const int before = module->NewUrls->value(QStringLiteral("ID")).toInt();
            const qint64 read = testdb::rowsRead(*module);
            form->NewLinkOK->trigger();
            const qint64 cost = testdb::rowsRead(*module) - read;
            // testdb::rowsRead counts the rows the database has read so far. Fewer than 60 per
            // decision shows the cost does not grow with the 3000 waiting links.
            QVERIFY2(cost < 60, qPrintable(QString::number(cost)));
            QCOMPARE(module->NewUrls->value(QStringLiteral("ID")).toInt(), before + 1);
        }
        // Nor does the tick, while nothing else changed the links.
        const qint64 read = testdb::rowsRead(*module);
        tick();
        const qint64 cost = testdb::rowsRead(*module) - read;
        QVERIFY2(cost < 60, qPrintable(QString::number(cost)));
        // 3000 links less the seven decisions.
        QCOMPARE(form->PanelText(1), QStringLiteral("2993 to review"));
        exec(QStringLiteral("UPDATE CLICKS SET A = 'D' WHERE ID_MAIL = 600"));
        tick();
        // Deciding mail 600's five links elsewhere takes them off the count at the next tick.
        QCOMPARE(form->PanelText(1), QStringLiteral("2988 to review"));
        // A decision rolled back with its transaction is counted back in.
        form->NewLinkOK->trigger();
        tick();
        QCOMPARE(form->PanelText(1), QStringLiteral("2987 to review"));
        module->IBTransaction1->rollback();
        tick();
        // That decision was not committed yet, since a decision is committed by the next one. The
        // rollback returns the link to N and the count to 2988.
        QCOMPARE(form->PanelText(1), QStringLiteral("2988 to review"));
    }

    // Enter that the focused control leaves runs "OK", wherever the focus is: a text view, a
    // button just clicked ("No-no" takes Space, not Enter), or nowhere in the window.
    void enterRunsOk_data()
    {
        // An empty name means no widget holds the focus.
        QTest::addColumn<QString>("focus");
        QTest::newRow("text-view") << QStringLiteral("Memo3");
        QTest::newRow("no-no-button") << QStringLiteral("BitBtn2");
        QTest::newRow("window") << QString();
    }
    void enterRunsOk()
    {
        QFETCH(QString, focus);
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(5, ptr, QStringLiteral("a http://alpha.example/1"));
        const int c1 = addClick(ptr, 5, QStringLiteral("http://alpha.example/1"));
        form->show();
        form->changeStatus(1);
        tick();
        // Keys reach the focused widget only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QWidget *target = focus.isEmpty() ? form.get() : form->findChild<QWidget *>(focus);
        QVERIFY(target);
        if (focus.isEmpty()) {
            if (QWidget *w = QApplication::focusWidget())
                w->clearFocus();
        } else {
            target->setFocus();
        }
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(stateOf(c1), QStringLiteral("W"));
        // Not in another mode.
        const int c2 = addClick(ptr, 5, QStringLiteral("http://alpha.example/2"));
        form->changeStatus(0);
        // In idle mode, Enter leaves a new link as it is.
        QTest::keyClick(form.get(), Qt::Key_Return);
        QCOMPARE(stateOf(c2), QStringLiteral("N"));
    }

    void decisionsAreCommittedByTheNext()
    {
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(5, ptr, QStringLiteral("a http://alpha.example/1 b http://alpha.example/2"));
        const int c1 = addClick(ptr, 5, QStringLiteral("http://alpha.example/1"));
        addClick(ptr, 5, QStringLiteral("http://alpha.example/2"));
        form->changeStatus(1);
        tick();
        form->NewLinkOK->trigger(); // commits the links, then decides the first
        form->NewLinkOK->trigger(); // commits the first decision
        module->IBTransaction1->rollback();
        // The rollback can only undo what the second press decided; c1's W was already committed.
        QCOMPARE(stateOf(c1), QStringLiteral("W"));
    }

    void htmlMailInTheSafeViews()
    {
        // Three hundred paragraphs push the link far down the page. The mail has an onload handler
        // and two scripts, before and after the link, to show that none of them runs in either
        // view.
        const int ptr = addPtr(QStringLiteral("Alpha"));
        QString pad;
        for (int i = 0; i < 300; ++i)
            pad += QStringLiteral("<p>line %1</p>").arg(i);
        addMail(5, ptr,
                QStringLiteral("<html><body onload=\"document.title='onload ran'\">") + pad
                    + QStringLiteral("<p id='end'>before</p><script>document.body.setAttribute('data-script','ran');"
                                     "</script><a href=\"http://alpha.example/1\">go</a><p id='tail'>after</p>"
                                     "<script>document.body.setAttribute('data-script','ran');</script></body></html>"));
        addClick(ptr, 5, QStringLiteral("http://alpha.example/1"));
        form->resize(800, 900);
        form->show();
        form->changeStatus(1);
        tick();
        // HTML mail uses TabSheet1 and TabSheet3, while text mail uses TabSheet2 and TabSheet4.
        QCOMPARE(form->PageControl1->currentPage(), form->TabSheet1);
        QCOMPARE(form->PageControl2->currentPage(), form->TabSheet3);
        QVERIFY(form->Before && form->After);
        // Loading is asynchronous, so the checks retry for up to 30 seconds. The && guard yields
        // "null" instead of a script error while the element is missing.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(*form->Before, QStringLiteral("String(document.getElementById('end') && document.getElementById('end').textContent)")).toString(),
            QStringLiteral("before"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(*form->After, QStringLiteral("String(document.getElementById('tail') && document.getElementById('tail').textContent)")).toString(),
            QStringLiteral("after"), 30000);
        for (QWebEngineView *v : {static_cast<QWebEngineView *>(form->Before), static_cast<QWebEngineView *>(form->After)}) {
            // A script that ran would have set data-script to ran; an absent attribute reads as
            // "null".
            QCOMPARE(evaluate(*v, QStringLiteral("String(document.body.getAttribute('data-script'))")).toString(),
                     QStringLiteral("null"));
            QVERIFY(v->title() != QStringLiteral("onload ran"));
        }
        // Before is scrolled down by one screen height once loaded.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*form->Before, QStringLiteral("window.scrollY")).toDouble() > 0, 30000);
        // Nothing of the mail is written to the program folder.
        QVERIFY(!QDir(folder->filePath(QStringLiteral("Tmp"))).exists()
                || QDir(folder->filePath(QStringLiteral("Tmp"))).isEmpty());
    }

    void openMailShowsTheMailView()
    {
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(5, ptr, QStringLiteral("x http://alpha.example/1"));
        addClick(ptr, 5, QStringLiteral("http://alpha.example/1"));
        form->changeStatus(1);
        tick();
        // A double click on the program name opens the mail in a TdlgMemo window.
        QTest::mouseDClick(form->DBText8, Qt::LeftButton);
        QVERIFY(!testwindows::shownTopLevels<TdlgMemo>().isEmpty());
    }

    // ---- Auto-accept -------------------------------------------------------------------------

    void autoAccept_data()
    {
        // Each mail has two links, so flagged mails count double: two flagged mails hold four of
        // the ten links, leaving six to approve.
        QTest::addColumn<QByteArray>("cheatFile");
        QTest::addColumn<int>("flaggedMails"); // of five mails with two links each
        QTest::addColumn<QList<int>>("answers"); // Ok = 1, Cancel = 0
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("approved");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("played");
        QTest::addColumn<bool>("newUrlsOpen");
        // With links flagged, the run approves the clean ones and switches to Links mode, mode 1,
        // with the review list open for the rest. When all are clean it stays idle, mode 0. An
        // empty bad-word list asks a second question, and a missing file is treated the same.
        QTest::newRow("4 of 10 flagged") << QByteArray("CHEATCODE\n") << 2 << QList<int>{1} << 1 << 6 << 1 << true << true;
        QTest::newRow("all clean") << QByteArray("CHEATCODE\n") << 0 << QList<int>{1} << 1 << 10 << 0 << true << false;
        QTest::newRow("cancel") << QByteArray("CHEATCODE\n") << 2 << QList<int>{0} << 1 << 0 << 0 << false << false;
        QTest::newRow("empty list, confirmed") << QByteArray() << 2 << QList<int>{1, 1} << 2 << 10 << 0 << true << false;
        QTest::newRow("empty list, cancelled") << QByteArray() << 2 << QList<int>{1, 0} << 2 << 0 << 0 << false << false;
        QTest::newRow("no list file") << QByteArray("-") << 2 << QList<int>{1, 0} << 2 << 0 << 0 << false << false;
    }
    void autoAccept()
    {
        QFETCH(QByteArray, cheatFile);
        QFETCH(int, flaggedMails);
        QFETCH(QList<int>, answers);
        // "-" means no file is written at all.
        if (cheatFile != "-")
            writeCheatFile(cheatFile);
        const int ptr = addPtr(QStringLiteral("Alpha"));
        QList<int> clicks;
        for (int m = 1; m <= 5; ++m) {
            const QString word = m <= flaggedMails ? QStringLiteral("cheat code") : QStringLiteral("fine");
            addMail(m, ptr, QStringLiteral("%1 http://alpha.example/%2a http://alpha.example/%2b").arg(word).arg(m));
            clicks << addClick(ptr, m, QStringLiteral("http://alpha.example/%1a").arg(m))
                   << addClick(ptr, m, QStringLiteral("http://alpha.example/%1b").arg(m));
        }
        // Replies are queued in the order the boxes appear.
        for (int a : answers)
            boxes->answers << (a ? FakeDialogs::ok() : FakeDialogs::button(QMessageBox::Cancel));
        // The timer runs before the action so the test can check that the run leaves it running.
        form->TimerSec->start();
        QVERIFY(enabled(form->ReadOnlyPossibleCheatMails));
        form->ReadOnlyPossibleCheatMails->trigger();
        QTEST(int(boxes->boxes.size()), "questions");
        QVERIFY(boxes->boxes[0].text.startsWith(QStringLiteral("PTR-Kelvane will automatically approve")));
        QVERIFY(boxes->boxes[0].text.endsWith(QStringLiteral("\r\nProceed on your OWN RISK!")));
        if (boxes->boxes.size() > 1)
            QVERIFY(boxes->boxes[1].text.contains(QStringLiteral("Every new link will be approved")));
        int approved = 0;
        for (int c : clicks)
            approved += stateOf(c) == QStringLiteral("W");
        QTEST(approved, "approved");
        QTEST(module->NewUrls->isActive(), "newUrlsOpen");
        // A rollback only reaches uncommitted work, so an unchanged count afterwards shows the
        // approvals were committed.
        module->IBTransaction1->rollback(); // what was approved is committed
        approved = 0;
        for (int c : clicks)
            approved += stateOf(c) == QStringLiteral("W");
        QTEST(approved, "approved");
        QTEST(int(form->Status()), "mode");
        QFETCH(bool, played);
        if (played)
            QCOMPARE(sounds, (QList<std::pair<int, bool>>{{3, true}, {2, true}}));
        else
            QVERIFY(sounds.isEmpty());
        QVERIFY(form->TimerSec->isActive());
        if (played && form->Status() == 0)
            QCOMPARE(form->PanelText(0), QStringLiteral("doing nothing"));
        if (form->Status() == 1)
            QCOMPARE(form->PanelText(0), QStringLiteral("checking links ..."));
    }

    void autoAcceptGoesOnAfterAVisitMidRun()
    {
        // Five clean links wait for approval. A link already in W has its window reported closed
        // while the run handles its window messages.
        writeCheatFile("CHEATCODE\n");
        const int ptr = addPtr(QStringLiteral("Alpha"));
        QList<int> clicks;
        for (int m = 1; m <= 5; ++m) {
            addMail(m, ptr, QStringLiteral("fine http://alpha.example/%1").arg(m));
            clicks << addClick(ptr, m, QStringLiteral("http://alpha.example/%1").arg(m));
        }
        addMail(9, ptr, QStringLiteral("old http://alpha.example/9"));
        const int visited = addClick(ptr, 9, QStringLiteral("http://alpha.example/9"), QStringLiteral("W"));
        module->CommitAndRefresh();
        boxes->answers << FakeDialogs::ok();
        // Arrives at the first round of window messages of the run, and commits.
        QCoreApplication::postEvent(form.get(), new ClickMessageEvent(WM_CLICKCLOSED, visited));
        int seenInLongWork = 0;
        // Replaces the recorder set in init: stores 1 if sound 2 plays while LongWork is still in
        // force, and 2 otherwise.
        form->OnSound = [&](int n, bool) {
            if (n == 2)
                seenInLongWork = form->InLongWork() ? 1 : 2;
        };
        form->ReadOnlyPossibleCheatMails->trigger();
        // The close message was handled during the run, turning the visited link to A, and all
        // five links were still approved.
        QCOMPARE(stateOf(visited), QStringLiteral("A"));
        QCOMPARE(states(clicks), QStringLiteral("WWWWW"));
        QCOMPARE(seenInLongWork, 1);
    }

    void autoAcceptOnlyInIdleAndOutsideLongWork()
    {
        QVERIFY(enabled(form->ReadOnlyPossibleCheatMails));
        form->changeStatus(1);
        QVERIFY(!enabled(form->ReadOnlyPossibleCheatMails));
        form->changeStatus(0);
        {
            // LongWork holds for its scope, keeping auto-accept off until it ends.
            const TMainForm::LongWork work(form.get());
            QVERIFY(!enabled(form->ReadOnlyPossibleCheatMails));
        }
        QVERIFY(enabled(form->ReadOnlyPossibleCheatMails));
    }

    // ---- The grid ------------------------------------------------------------------------

    void gridOpensOneWindowPerProgram()
    {
        // A 2 by 2 grid has four cells for five programs with one W link each, so the fifth
        // program waits.
        setGrid(2, 2);
        QList<int> ptrs, clicks;
        for (int i = 1; i <= 5; ++i) {
            ptrs << addPtr(QStringLiteral("P%1").arg(i));
            addMail(i, ptrs.last(), QStringLiteral("x"));
            clicks << addClick(ptrs.last(), i, pages.url(QStringLiteral("/p%1").arg(i)), QStringLiteral("W"));
        }
        form->changeStatus(2);
        tick();
        QCOMPARE(gridWindows().size(), 4);
        QCOMPARE(module->OpenBrowsers, 4);
        // Every cell is taken and every shown program blocked, but not the fifth.
        QCOMPARE(module->BrowserSlots, QByteArray(4, '\1'));
        QCOMPARE(badge->Label1->text(), QStringLiteral("4"));
        QCOMPARE(badge->Label2->text(), QStringLiteral("4"));
        QCOMPARE(blocked().size(), 4);
        QVERIFY(!blocked().contains(QString::number(ptrs[4])));
        const QRect wa = QGuiApplication::primaryScreen()->availableGeometry();
        for (int s = 1; s <= 4; ++s) {
            TDlgBrowser *w = windowOf(pages.url(QStringLiteral("/p%1").arg(s)));
            QVERIFY(w);
            // The window in slot s must sit in GridCell's rectangle for that slot; the check
            // retries while the window is being placed.
            QTRY_COMPARE(w->frameGeometry(), TDlgBrowser::GridCell(wa, s, 2, 2));
        }
        // A full grid walks nothing.
        tick();
        QCOMPARE(gridWindows().size(), 4);
        QCOMPARE(badge->Label1->text(), QStringLiteral("0"));

        // "Close" on the window in slot 2: the link is visited, the program free, the cell too.
        TDlgBrowser *second = windowOf(pages.url(QStringLiteral("/p2")));
        // Button1 is the window's Close button. Its message reaches the form through the posted
        // queue, so deliver must run before the checks.
        second->Button1->click();
        deliver();
        QCOMPARE(stateOf(clicks[1]), QStringLiteral("A"));
        QVERIFY(!blocked().contains(QString::number(ptrs[1])));
        QCOMPARE(module->OpenBrowsers, 3);
        QCOMPARE(module->BrowserSlots, QByteArray("\1\0\1\1", 4));
        // The next tick opens the fifth program's link in the freed slot 2.
        tick();
        TDlgBrowser *fifth = windowOf(pages.url(QStringLiteral("/p5")));
        QVERIFY(fifth);
        QTRY_COMPARE(fifth->frameGeometry(), TDlgBrowser::GridCell(wa, 2, 2, 2));
        QCOMPARE(module->BrowserSlots, QByteArray(4, '\1'));
        QCOMPARE(badge->Label1->text(), QStringLiteral("4"));
        QVERIFY(module->IBTransaction1->isActive());
    }

    void newestLinkOfAProgramFirst()
    {
        // Two links of one program: only one window opens, for the newer WHAN. The older link is
        // walked too, but its program is already blocked.
        setGrid(2, 2);
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(1, ptr, QStringLiteral("x"));
        const int older = addClick(ptr, 1, pages.url(QStringLiteral("/old")), QStringLiteral("W"),
                                   QStringLiteral("2026-01-01 10:00:00"));
        const int newer = addClick(ptr, 1, pages.url(QStringLiteral("/new")), QStringLiteral("W"),
                                   QStringLiteral("2026-01-02 10:00:00"));
        form->changeStatus(2);
        tick();
        QCOMPARE(gridWindows().size(), 1);
        QCOMPARE(gridWindows()[0]->url(), pages.url(QStringLiteral("/new")));
        QCOMPARE(badge->Label1->text(), QStringLiteral("2")); // both walked
        gridWindows()[0]->Button1->click();
        deliver();
        QCOMPARE(stateOf(newer), QStringLiteral("A"));
        // Once the newer link is visited, the older one gets its turn.
        tick();
        QCOMPARE(gridWindows().size(), 1);
        QCOMPARE(gridWindows()[0]->url(), pages.url(QStringLiteral("/old")));
        QCOMPARE(stateOf(older), QStringLiteral("W"));
    }

    void openLinkIsNotOpenedAgain_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<bool>("unblockByHand");
        // Both rows leave the program free to open more windows: a multi program is never blocked,
        // and the other is unblocked by hand.
        QTest::newRow("multi program") << true << false;
        QTest::newRow("unblocked by hand") << false << true;
    }
    void openLinkIsNotOpenedAgain()
    {
        QFETCH(bool, multi);
        QFETCH(bool, unblockByHand);
        setGrid(2, 2);
        const int ptr = addPtr(QStringLiteral("Alpha"), multi);
        addMail(1, ptr, QStringLiteral("x"));
        addClick(ptr, 1, pages.url(QStringLiteral("/a")), QStringLiteral("W"));
        form->changeStatus(2);
        tick();
        QCOMPARE(gridWindows().size(), 1);
        QCOMPARE(blocked().isEmpty(), multi);
        if (unblockByHand)
            module->BlockedPTRs.clear();
        tick();
        // Two more ticks with the program free still open no second window for the link already
        // shown.
        tick();
        QCOMPARE(gridWindows().size(), 1);
        QCOMPARE(module->OpenBrowsers, 1);
        // Once its cell is free, it may open again (closed by its close box, still waiting).
        boxes->answers << FakeDialogs::ok();
        gridWindows()[0]->close();
        deliver();
        module->BlockedPTRs.clear();
        // Closed windows are freed a little later, so the count is awaited.
        QTRY_COMPARE_WITH_TIMEOUT(gridWindows().size(), 0, 10000);
        tick();
        QCOMPARE(gridWindows().size(), 1);
    }

    void closeBoxKeepsTheProgramBlocked()
    {
        // The close box frees the cell but leaves the link in W and the program blocked, so the
        // tick walks the link and opens nothing.
        setGrid(2, 2);
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(1, ptr, QStringLiteral("x"));
        const int click = addClick(ptr, 1, pages.url(QStringLiteral("/a")), QStringLiteral("W"));
        form->changeStatus(2);
        tick();
        QCOMPARE(gridWindows().size(), 1);
        boxes->answers << FakeDialogs::ok();
        gridWindows()[0]->close();
        deliver();
        QCOMPARE(boxes->boxes.last().text, QStringLiteral("PTR will stay blocked!"));
        QCOMPARE(module->OpenBrowsers, 0);
        QCOMPARE(module->BrowserSlots, QByteArray(4, '\0'));
        QCOMPARE(stateOf(click), QStringLiteral("W"));
        QCOMPARE(blocked(), QStringList{QString::number(ptr)});
        tick();
        QTRY_COMPARE_WITH_TIMEOUT(gridWindows().size(), 0, 10000);
        QCOMPARE(badge->Label1->text(), QStringLiteral("1"));
        QCOMPARE(badge->Label2->text(), QStringLiteral("1"));
    }

    void messagesInOrderAndOutOfRange()
    {
        // OpenBrowsers starts at 3 against two taken cells, so the checks can tell a count change
        // from a cell change.
        setGrid(2, 2);
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(1, ptr, QStringLiteral("x"));
        const int click = addClick(ptr, 1, QStringLiteral("http://alpha.example/1"), QStringLiteral("W"));
        module->CommitAndRefresh();
        module->BlockedPTRs.add(QString::number(ptr));
        module->BrowserSlots = QByteArray("\1\1\0\0", 4);
        module->OpenBrowsers = 3;
        // Click ids 0 and -5 and slots 0 and 401 are out of range; none of them changes the count,
        // the cells or the blocked list.
        for (const auto &[message, l] : std::initializer_list<std::pair<int, qint64>>{
                 {WM_CLICKCLOSED, 0}, {WM_CLICKCLOSED, -5}, {WM_CLICKCANCELLED, 0}, {WM_CLICKCANCELLED, 401}})
            QCoreApplication::postEvent(form.get(), new ClickMessageEvent(message, l));
        deliver();
        QCOMPARE(module->OpenBrowsers, 3);
        QCOMPARE(module->BrowserSlots, QByteArray("\1\1\0\0", 4));
        QCOMPARE(blocked().size(), 1);
        // A link that no longer exists unblocks nothing.
        QCoreApplication::postEvent(form.get(), new ClickMessageEvent(WM_CLICKCLOSED, click + 1000));
        deliver();
        QCOMPARE(blocked().size(), 1);
        // Handled in every mode, in posting order; a slot beyond the grid only lowers the count.
        QCoreApplication::postEvent(form.get(), new ClickMessageEvent(WM_CLICKCLOSED, click));
        QCoreApplication::postEvent(form.get(), new ClickMessageEvent(WM_CLICKCANCELLED, 2));
        QCoreApplication::postEvent(form.get(), new ClickMessageEvent(WM_CLICKCANCELLED, 400));
        deliver();
        // Closing turns the link to A and unblocks its program. Cancelling slot 2 frees its cell
        // and lowers the count to 2. Slot 400, past the four cells, lowers the count to 1 and
        // touches no cell.
        QCOMPARE(stateOf(click), QStringLiteral("A"));
        QVERIFY(blocked().isEmpty());
        QCOMPARE(module->BrowserSlots, QByteArray("\1\0\0\0", 4));
        QCOMPARE(module->OpenBrowsers, 1);
    }

    void slot400Of20By20()
    {
        // Only the last of 400 cells is free, so the link must land in slot 400, which is byte
        // 399.
        setGrid(20, 20);
        module->BrowserSlots = QByteArray(400, '\1');
        module->BrowserSlots[399] = '\0';
        module->OpenBrowsers = 399;
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(1, ptr, QStringLiteral("x"));
        addClick(ptr, 1, pages.url(QStringLiteral("/a")), QStringLiteral("W"));
        form->changeStatus(2);
        tick();
        QCOMPARE(gridWindows().size(), 1);
        QCOMPARE(module->BrowserSlots[399], '\1');
        QCOMPARE(module->OpenBrowsers, 400);
        const QRect wa = QGuiApplication::primaryScreen()->availableGeometry();
        // The window keeps its least size, which a cell of this small test screen is below.
        QTRY_COMPARE(gridWindows()[0]->frameGeometry().topLeft(), TDlgBrowser::GridCell(wa, 400, 20, 20).topLeft());
        gridWindows()[0]->Button1->click();
        deliver();
        QCOMPARE(module->BrowserSlots[399], '\0');
        QCOMPARE(module->OpenBrowsers, 399);
    }

    void stopKeepsTheWindows()
    {
        // Clicks mode hides the main window and shows a 40 by 40 badge centred where the window
        // was.
        setGrid(2, 2);
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(1, ptr, QStringLiteral("x"));
        const int click = addClick(ptr, 1, pages.url(QStringLiteral("/a")), QStringLiteral("W"));
        form->show();
        form->changeStatus(2);
        QVERIFY(form->isHidden());
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->size(), QSize(40, 40));
        QCOMPARE(badge->frameGeometry().center(), form->frameGeometry().center());
        tick();
        QCOMPARE(gridWindows().size(), 1);
        // Stopping returns to idle, mode 0, yet leaves the open window in place; its Close is
        // still handled afterwards.
        badge->Button1->click();
        QVERIFY(form->isVisible());
        QVERIFY(badge->isHidden());
        QCOMPARE(int(form->Status()), 0);
        QCOMPARE(gridWindows().size(), 1);
        gridWindows()[0]->Button1->click();
        deliver();
        QCOMPARE(stateOf(click), QStringLiteral("A"));
        QCOMPARE(module->OpenBrowsers, 0);
    }

    // ---- The to-go grid ------------------------------------------------------------------------

    /// The to-go grid and the idle tick against the counts the links give, after a decision, a
    /// visit closed with "Close" and a program deleted.
    void toGoGridAndTickAsTheLinksGiveThem()
    {
        const int a = addPtr(QStringLiteral("Alpha")), b = addPtr(QStringLiteral("Beta"));
        addMail(1, a, QStringLiteral("x"));
        addMail(2, b, QStringLiteral("y"));
        const int n = addClick(a, 1, QStringLiteral("http://alpha.example/1"));
        const int w = addClick(b, 2, QStringLiteral("http://beta.example/1"), QStringLiteral("W"));
        addClick(b, 2, QStringLiteral("http://beta.example/2"), QStringLiteral("W"));
        // Compares the grid's rows (name and count) with the W links counted per program and
        // ordered by name. It then ticks and checks the panel against the number of programs with
        // W links.
        const auto check = [this](const char *step) {
            QStringList grid, links;
            QAbstractItemModel *model = form->DBGrid4->model();
            for (int r = 0; r < model->rowCount(); ++r)
                grid << model->index(r, 0).data().toString() + QLatin1Char(' ') + model->index(r, 1).data().toString();
            for (const QVector<QVariant> &r :
                 testdb::rows(*module, QStringLiteral("select p.name,count(c.id) from clicks c, ptrs p where p.id=c.id_ptr "
                                                      "and c.a='W' group by c.id_ptr,p.name order by p.name")))
                links << r[0].toString() + QLatin1Char(' ') + r[1].toString();
            QVERIFY2(grid == links, qPrintable(QStringLiteral("%1: %2 / %3").arg(QLatin1String(step), grid.join(QLatin1Char(',')),
                                                                              links.join(QLatin1Char(',')))));
            tick();
            QCOMPARE(form->PanelText(1), QStringLiteral("To go PTRs: %1").arg(
                                             one(QStringLiteral("select count(distinct(id_ptr)) from clicks c where c.a='W'"))
                                                 .value(0)
                                                 .toInt()));
        };
        module->CommitAndRefresh();
        form->changeStatus(0);
        check("at the start");
        // Approving Alpha's link adds Alpha to the grid.
        module->SetClickState(n, QLatin1Char('W'), true);
        module->CommitAndRefresh();
        check("a decision");
        // ClickClosed marks Beta's link visited, taking it out of Beta's count.
        form->ClickClosed(w);
        module->CommitAndRefresh();
        check("a visit closed with Close");
        // Deleting Beta drops its links from the join, leaving Alpha alone.
        exec(QStringLiteral("DELETE FROM PTRS WHERE ID = ?"), {b});
        module->CommitAndRefresh();
        check("a program deleted");
        QCOMPARE(form->DBGrid4->model()->rowCount(), 1);
    }

    void toGoGridBlocking()
    {
        QList<int> ptrs;
        for (const char *name : {"Alpha", "Beta", "Gamma"}) {
            ptrs << addPtr(QString::fromLatin1(name));
            addMail(ptrs.size(), ptrs.last(), QStringLiteral("x"));
            addClick(ptrs.last(), ptrs.size(), QStringLiteral("http://x.example/%1").arg(ptrs.size()), QStringLiteral("W"));
        }
        // 999 is blocked although no grid row has it.
        const QString outsider = QStringLiteral("999");
        module->BlockedPTRs.add(outsider);
        module->BlockedPTRs.add(QString::number(ptrs[1]));
        form->changeStatus(0);
        QAbstractItemModel *model = form->DBGrid4->model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("PTR name"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("To go URLs"));
        QCOMPARE(model->index(0, 1).data().toInt(), 1);
        QVERIFY(enabled(form->VisitPTR));
        QVERIFY(enabled(form->ToggleWait));
        QVERIFY(enabled(form->ClearWait));

        // Each row's program flips: Alpha and Gamma become blocked and Beta is freed, while 999,
        // outside the grid, keeps its entry.
        form->ToggleBlockingStateForAll->trigger();
        QCOMPARE(blocked(), (QStringList{QString::number(ptrs[0]), QString::number(ptrs[2]), outsider}));

        // Row 2 is Gamma, since the rows follow the program names.
        form->DBGrid4->setCurrentIndex(model->index(2, 0));
        form->ToggleWait->trigger();
        QCOMPARE(blocked(), (QStringList{QString::number(ptrs[0]), outsider}));

        // ClearWait empties the whole list, 999 included, and then has nothing left to clear.
        form->ClearWait->trigger();
        QVERIFY(blocked().isEmpty());
        QVERIFY(!enabled(form->ClearWait));

        // With the grid's query closed, the actions on the current row turn off, but the toggle
        // for all stays on.
        module->ToGoUrls->close();
        QVERIFY(!enabled(form->VisitPTR));
        QVERIFY(!enabled(form->ToggleWait));
        QVERIFY(enabled(form->ToggleBlockingStateForAll));
    }

    void toGoGridDrawsBlockedGrey()
    {
        QList<int> ptrs;
        for (const char *name : {"Alpha", "Beta"}) {
            ptrs << addPtr(QString::fromLatin1(name));
            addMail(ptrs.size(), ptrs.last(), QStringLiteral("x"));
            addClick(ptrs.last(), ptrs.size(), QStringLiteral("http://x.example/%1").arg(ptrs.size()), QStringLiteral("W"));
        }
        module->BlockedPTRs.add(QString::number(ptrs[0]));
        form->resize(400, 500);
        form->show();
        form->changeStatus(0);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The darkest pixel of a row's name: grey has as much red as blue, navy none.
        auto ink = [this](int row) {
            const QRect cell = form->DBGrid4->visualRect(form->DBGrid4->model()->index(row, 0));
            const QImage image = form->DBGrid4->viewport()->grab(cell).toImage();
            QColor darkest(Qt::white);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < qGray(darkest.rgb()))
                        darkest = QColor(image.pixel(x, y));
            return darkest.blue() - darkest.red() > 40 ? QStringLiteral("navy") : QStringLiteral("grey");
        };
        QCOMPARE(ink(0), QStringLiteral("grey"));
        QCOMPARE(ink(1), QStringLiteral("navy"));
        // Blocking the second row with ToggleWait turns its text grey too.
        form->DBGrid4->setCurrentIndex(form->DBGrid4->model()->index(1, 0));
        form->ToggleWait->trigger();
        QCOMPARE(ink(1), QStringLiteral("grey"));
    }

    void toGoGridColours_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("bold");
        // Blocked rows are grey and free rows navy; selection makes either bold without changing
        // its colour.
        QTest::newRow("free") << false << false << QColor(0, 0, 128) << false;
        QTest::newRow("blocked") << true << false << QColor(128, 128, 128) << false;
        QTest::newRow("free, selected") << false << true << QColor(0, 0, 128) << true;
        QTest::newRow("blocked, selected") << true << true << QColor(128, 128, 128) << true;
    }
    void toGoGridColours()
    {
        QFETCH(bool, blocked);
        QFETCH(bool, selected);
        const togogrid::CellStyle s = togogrid::styleOf(blocked, selected);
        QTEST(s.text, "text");
        QTEST(s.bold, "bold");
    }

    void visitOpensTheMemberPage()
    {
        const int ptr = addPtr(QStringLiteral("Alpha"));
        addMail(1, ptr, QStringLiteral("x"));
        addClick(ptr, 1, QStringLiteral("http://x.example/1"), QStringLiteral("W"));
        form->changeStatus(0);
        form->DBGrid4->setCurrentIndex(form->DBGrid4->model()->index(0, 0));
        form->DBGrid4DblClick();
        QCOMPARE(gridWindows().size(), 1);
        QCOMPARE(gridWindows()[0]->url(), QStringLiteral("http://www.alpha.example/member.php"));
        QCOMPARE(gridWindows()[0]->windowTitle(), QStringLiteral("Alpha"));
    }
};

int main(int argc, char **argv)
{
    browserprofile::prepareApplication(); // as the program does
    QApplication app(argc, argv);
    // The browser profile keeps its data in a temporary folder that is removed at exit.
    QTemporaryDir storage;
    browserprofile::setStorageFolder(storage.path());
    int result = 0;
    {
        // The test object lives in its own scope, so it is gone before the profile is released.
        TestLinks t;
        result = QTest::qExec(&t, argc, argv);
    }
    browserprofile::release();
    return result;
}
#include "tst_links.moc"
