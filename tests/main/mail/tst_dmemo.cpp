/*
 * Qt Test cases for the mail view window TdlgMemo, run against a fresh database and a temporary
 * program folder. Each init builds that folder with Outbox and Data, opens a new database on an
 * active shared transaction, adds one PTRS row and installs fake dialogs that record message boxes
 * instead of showing them. A test stores a mail whose text joins header and body around the
 * marker, opens the view with CreateForMail, and checks its pages, link list, cheat check,
 * anti-cheat patterns, deletion, link opening and reply files. Cleanup deletes every top-level
 * window before the dialogs, the module and the folder go away.
 */
#include "main/browser/browserprofile.h"
#include "main/browser/dBrowser.h"
#include "main/mail/dMemo.h"
#include "tests/support/fakedialogs.h"
#include "main/core/replysender.h"
#include "platform/gui/pagecontrol.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmodule.h"
#include "tests/support/windows.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>

namespace {

// Stored mail text keeps the header and the body apart with this line, so the view can split them.
const QString Marker = QStringLiteral("-* end of header *-");

// Example: stored("From: a", "b\r\n") gives "From: a\r\n-* end of header *-\r\nb\r\n".
QString stored(const QString &header, const QString &body)
{
    return header + QStringLiteral("\r\n") + Marker + QStringLiteral("\r\n") + body;
}

// QList::value(0) yields nullptr when no browser is shown, so QTRY_VERIFY can poll this until one
// appears.
TDlgBrowser *shownBrowser()
{
    return testwindows::shownTopLevels<TDlgBrowser>().value(0);
}

} // namespace

class TestMailViewWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // The database module that the view works on; it is reset only after the windows that use it
    // are deleted.
    std::unique_ptr<Tdm> module;
    // Each message box the code under test raises is recorded in boxes->boxes; tests count these
    // and read their text.
    std::unique_ptr<FakeDialogs> boxes;
    // ID of the PTRS row made in init; every mail and click a test adds hangs on it, and its NAME
    // "Alpha" becomes the view's and the browser's title.
    int ptrId = 0;

    QVector<QVariant> one(const QString &sql, const QVariantList &params = {})
    {
        return testdb::one(*module, sql, params);
    }
    void exec(const QString &sql, const QVariantList &params = {}) { testdb::exec(*module, sql, params); }
    int addMail(const QString &text) { return testdb::addMail(*module, ptrId, {{"BODY", text}, {"SUBJECT", "s"}}); }
    void addClick(const QString &url, const QString &state) { testdb::addClick(*module, ptrId, 0, url, state); }
    // Flattens the link model into "url state" strings in model order, so a whole list can be
    // compared at once.
    static QStringList rows(const TdlgMemo &v)
    {
        QStringList out;
        for (const MailLinksModel::Row &r : v.URLS->rows())
            out << r.url + QLatin1Char(' ') + r.state;
        return out;
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QDir(folder->path()).mkpath(QStringLiteral("Outbox"));
        QDir(folder->path()).mkpath(QStringLiteral("Data"));
        // Set before any view exists, so the view finds Outbox and Data/Cheat.txt inside the
        // temporary folder.
        TdlgMemo::setProgramFolder(folder->path());
        module = std::make_unique<Tdm>();
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        // Test inserts and the view share this transaction; later tests roll it back to show the
        // view committed nothing.
        module->IBTransaction1->ensureActive();
        ptrId = one(QStringLiteral("INSERT INTO PTRS(NAME, WWW, RUNNER_WWW, URL_ADDON) VALUES ('Alpha', 'ex.com', "
                                   "'Ex.com', '/r.php?') RETURNING ID"))
                    .value(0)
                    .toInt();
        boxes = std::make_unique<FakeDialogs>();
    }
    // A window destroyed by another's destructor leaves a null QPointer, and deleting null does
    // nothing, so no window is deleted twice.
    void cleanup()
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                windows << w;
        qDeleteAll(windows);
        boxes.reset();
        module.reset();
        folder.reset();
    }

    // Four clicks give the states A, D, N and W; the body holds six links, one of them never
    // clicked.
    void opensOnTextBodyWithLinksAndReplyFields()
    {
        addClick(QStringLiteral("http://ex.com/r.php?a"), QStringLiteral("A"));
        addClick(QStringLiteral("http://ex.com/r.php?d"), QStringLiteral("D"));
        addClick(QStringLiteral("http://ex.com/r.php?n"), QStringLiteral("N"));
        addClick(QStringLiteral("http://www.ex.com/r.php?w"), QStringLiteral("W"));
        const QString body = QStringLiteral("Hello<br>\r\nhttp://www.ex.com/r.php?w http://ex.com/r.php?n=\r\n"
                                            "http://ex.com/r.php?d\r\nhttp://ex.com/r.php?a http://ex.com/r.php?new\r\n"
                                            "http://ex.com/r.php?d\r\n");
        const int id = addMail(stored(QStringLiteral("From: Ann <ann@ex.com>\r\nSubject: Paid mail"), body));

        QPointer<TdlgMemo> v = TdlgMemo::CreateForMail(id);
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));

        QCOMPARE(v->windowTitle(), QStringLiteral("Alpha"));
        QCOMPARE(v->PageControl1->currentPage(), v->TabSheet1);
        QStringList tabs;
        for (int i = 0; i < v->PageControl1->count(); ++i)
            tabs << v->PageControl1->tabBar()->tabText(i);
        QCOMPARE(tabs, (QStringList{"Message body", "Header", "Links", "Cheat status", "Reply"}));
        // "<br>" alone is not HTML: the text view, whose page has no header.
        QCOMPARE(v->PageControl2->currentPage(), v->TabSheet6);
        QVERIFY(!v->PageControl2->tabBar()->isVisible());
        // The text view shows the body unchanged apart from CRLF becoming LF.
        QCOMPARE(v->Memo1->toPlainText(), QString(body).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        QCOMPARE(v->Memo2->toPlainText(), QStringLiteral("From: Ann <ann@ex.com>\nSubject: Paid mail\n"));

        // Rows come sorted by URL: "n=" at a line end is listed as "n", the link to d keeps both
        // of its copies, and "new", which has no click, gets the state "-".
        QCOMPARE(rows(*v), (QStringList{"http://ex.com/r.php?a A", "http://ex.com/r.php?d D", "http://ex.com/r.php?d D",
                                        "http://ex.com/r.php?n N", "http://ex.com/r.php?new -",
                                        "http://www.ex.com/r.php?w W"}));
        // Each state maps to a colour: A black, D navy and struck out, N blue, W red; the
        // unclicked row has no foreground at all.
        auto colour = [&](int row) { return v->URLS->index(row, 0).data(Qt::ForegroundRole).value<QColor>(); };
        QCOMPARE(colour(0), QColor(0, 0, 0));
        QCOMPARE(colour(1), QColor(0, 0, 0x80));
        QVERIFY(v->URLS->index(1, 0).data(Qt::FontRole).value<QFont>().strikeOut());
        QCOMPARE(colour(3), QColor(0, 0, 0xFF));
        QVERIFY(!v->URLS->index(4, 0).data(Qt::ForegroundRole).isValid());
        QCOMPARE(colour(5), QColor(0xFF, 0, 0));
        // The selected row is drawn lime, the others keep the URL column's white.
        v->PageControl1->setCurrentPage(v->TabSheet4);
        // The viewport is grabbed with row 2 selected and sampled 3 pixels inside the right edge
        // of the URL cell, at mid-height.
        v->DBGrid1->selectRow(2);
        const QImage grid = v->DBGrid1->viewport()->grab().toImage();
        auto background = [&](int row) {
            const QRect r = v->DBGrid1->visualRect(v->URLS->index(row, 0));
            return grid.pixelColor(r.right() - 3, r.center().y());
        };
        QCOMPARE(background(2), QColor(0, 0xFF, 0));
        QCOMPARE(background(1), QColor(Qt::white));

        // To copies the From header, and the subject gains "Re: "; with no Data/Cheat.txt the
        // cheat check reports no hit.
        QCOMPARE(v->EdTo->text(), QStringLiteral("Ann <ann@ex.com>"));
        QCOMPARE(v->EdSubject->text(), QStringLiteral("Re: Paid mail"));
        QCOMPARE(v->Label1->text(), QStringLiteral("Cheat test OK"));
    }

    void htmlBodyGoesToTheHtmlView()
    {
        // "<p>" makes this body HTML, so the HTML page is chosen and the text view stays empty;
        // the view is never shown and unique_ptr deletes it.
        const int id = addMail(stored(QStringLiteral("From: a"), QStringLiteral("<p>x</p>\r\n")));
        std::unique_ptr<TdlgMemo> v(TdlgMemo::CreateForMail(id));
        QCOMPARE(v->PageControl2->currentPage(), v->TabSheet5);
        QVERIFY(v->Memo1->toPlainText().isEmpty());
    }

    void cheatStatusMarksTheStretch()
    {
        // Cheat.txt lists one word per line. The body spells FREE with "-", a line break and a
        // space between its letters, and the view still finds it.
        testfiles::writeFile(folder->filePath(QStringLiteral("Data/Cheat.txt")), "BONUS\r\nFREE\r\n");
        const int id = addMail(stored(QStringLiteral("From: a"), QStringLiteral("Get x f-r\r\ne e y now\r\n")));
        QPointer<TdlgMemo> v = TdlgMemo::CreateForMail(id);
        v->show();
        QCOMPARE(v->Label1->text(), QStringLiteral("FREE"));
        QCOMPARE(v->GroupBox1->palette().color(QPalette::Window), QColor(0xFF, 0, 0));
        // Memo3 holds an upper-cased copy of the whole stored text; the hit is selected across the
        // break, which QTextCursor reports as U+2029.
        QCOMPARE(v->Memo3->textCursor().selectedText(), QStringLiteral("F-R\u2029E E"));
        QVERIFY(v->Memo3->toPlainText().startsWith(QStringLiteral("FROM: A\n-* END OF HEADER *-\nGET X")));

        // The member edits the copy and checks again.
        v->Memo3->setPlainText(QStringLiteral("nothing here"));
        // Button2 checks the edited copy again; with no hit the label, the red box colour and the
        // selection all reset.
        v->Button2->click();
        QCOMPARE(v->Label1->text(), QStringLiteral("Cheat test OK"));
        QCOMPARE(v->GroupBox1->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
        QVERIFY(!v->Memo3->textCursor().hasSelection());
    }

    // An existing pattern "FreeBie" exists, and the shared ANTICHEAT dataset stays in Insert with
    // unposted text while the view adds rows.
    void addToDisregard()
    {
        exec(QStringLiteral("INSERT INTO ANTICHEAT(TXT) VALUES ('FreeBie')"));
        // A settings window's unposted edit of the shared dataset must survive the view's work.
        module->ANTICHEAT->open();
        module->ANTICHEAT->insert();
        module->ANTICHEAT->setValue(QStringLiteral("TXT"), QStringLiteral("typing"));

        const int id = addMail(stored(QStringLiteral("From: a"), QStringLiteral("a freebie and more words\r\n")));
        QPointer<TdlgMemo> v = TdlgMemo::CreateForMail(id);
        v->show();
        auto select = [&](const QString &text) {
            QTextCursor c = v->Memo3->textCursor();
            const int at = int(v->Memo3->toPlainText().indexOf(text));
            QVERIFY(at >= 0);
            c.setPosition(at);
            c.setPosition(at + int(text.size()), QTextCursor::KeepAnchor);
            v->Memo3->setTextCursor(c);
        };
        // The disregard text is already cut out of the copy: "FREEBIE" is gone, so use another case of it
        // as the member would retype it.
        v->Memo3->setPlainText(QStringLiteral("X FREEBIE Y MORE WORDS"));
        select(QStringLiteral("FREEBIE"));
        // "FreeBie" is already stored, so this adds no row and shows no box, as the final table of
        // two rows confirms.
        v->AddAntiCheat->trigger();
        QCOMPARE(boxes->boxes.size(), 0);

        // With a one-letter selection both the action and Button1 are off; selecting "MORE WORDS"
        // turns Button1 on.
        select(QStringLiteral("M"));
        v->AddAntiCheatUpdate();
        QVERIFY(!v->AddAntiCheat->isEnabled());
        QVERIFY(!v->Button1->isEnabled());
        select(QStringLiteral("MORE WORDS"));
        v->AddAntiCheatUpdate();
        QVERIFY(v->Button1->isEnabled());
        v->Button1->click();
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text, QStringLiteral("MORE WORDS\nAdded as anti-cheat pattern!"));
        QCOMPARE(testdb::column(*module, QStringLiteral("SELECT TXT FROM ANTICHEAT")),
                 (QStringList{"FreeBie", "MORE WORDS"}));

        // check again uses the new row; the shared dataset kept its edit throughout.
        v->Memo3->setPlainText(QStringLiteral("more words"));
        v->Button2->click();
        // The new pattern is cut from the copy regardless of case, which leaves Memo3 empty.
        QVERIFY(v->Memo3->toPlainText().isEmpty());
        QCOMPARE(module->ANTICHEAT->state(), DbDataset::Insert);
        QCOMPARE(module->ANTICHEAT->value(QStringLiteral("TXT")).toString(), QStringLiteral("typing"));
        // Nothing was committed: a rollback takes the row away.
        module->ANTICHEAT->cancel();
        // The rollback also removes the row this test inserted, so an empty table proves the view
        // committed neither.
        module->IBTransaction1->rollback();
        QCOMPARE(testdb::column(*module, QStringLiteral("SELECT TXT FROM ANTICHEAT")), QStringList{});
    }

    void deleteCompleteMail()
    {
        const int id = addMail(stored(QStringLiteral("From: a"), QStringLiteral("b\r\n")));
        // The mail is committed first, so the row that comes back after the view's uncommitted
        // delete proves the delete happened only on the shared transaction.
        module->IBTransaction1->commit();
        QPointer<TdlgMemo> v = TdlgMemo::CreateForMail(id);
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        // Ctrl+Delete in the link grid deletes the whole mail and closes the view without asking;
        // QTRY_VERIFY waits for the deferred deletion.
        QTest::keyClick(v->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QTRY_VERIFY(v.isNull());
        QCOMPARE(boxes->boxes.size(), 0);
        QVERIFY(testdb::rows(*module, QStringLiteral("SELECT ID FROM RECEIVED_MAIL WHERE ID=?"), {id}).isEmpty());
        // On the shared transaction, not committed.
        module->IBTransaction1->rollback();
        QCOMPARE(testdb::rows(*module, QStringLiteral("SELECT ID FROM RECEIVED_MAIL WHERE ID=?"), {id}).size(), 1);
    }

    void clickSelectedLink()
    {
        // Sorted by URL, "?1" is row 0 and "?2" is row 1, the opposite of their order in the body.
        const int id = addMail(stored(QStringLiteral("From: a"), QStringLiteral("http://ex.com/r.php?2 http://ex.com/r.php?1\r\n")));
        QPointer<TdlgMemo> v = TdlgMemo::CreateForMail(id);
        v->show();
        v->PageControl1->setCurrentPage(v->TabSheet4);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        v->DBGrid1->selectRow(1);
        v->DBGrid1->setFocus();
        QTest::keyClick(v->DBGrid1, Qt::Key_Return, Qt::ControlModifier);
        TDlgBrowser *b = nullptr;
        QTRY_VERIFY((b = shownBrowser()));
        QCOMPARE(b->windowTitle(), QStringLiteral("Alpha"));
        QCOMPARE(b->url(), QStringLiteral("http://ex.com/r.php?2"));
        // Opening the link leaves the row's state at "-".
        QCOMPARE(rows(*v).at(1), QStringLiteral("http://ex.com/r.php?2 -"));

        // A double click on a row opens that row's link the same way.
        TDlgBrowser::DestroyAll();
        const QRect first = v->DBGrid1->visualRect(v->URLS->index(0, 0));
        QTest::mouseClick(v->DBGrid1->viewport(), Qt::LeftButton, {}, first.center());
        QTest::mouseDClick(v->DBGrid1->viewport(), Qt::LeftButton, {}, first.center());
        QTRY_VERIFY((b = shownBrowser()));
        QCOMPARE(b->url(), QStringLiteral("http://ex.com/r.php?1"));
    }

    void sendWritesTheReplyFile()
    {
        // With 1.pmsg present and OutboxCount at 1, the reply must land in 2.pmsg and the count
        // must become 2.
        testfiles::writeFile(folder->filePath(QStringLiteral("Outbox/1.pmsg")), "old");
        const int id = addMail(stored(QStringLiteral("From: ann@ex.com\r\nSubject: Hi"), QStringLiteral("b\r\n")));
        QPointer<TdlgMemo> v = TdlgMemo::CreateForMail(id);
        // At 400 pixels wide the 60-word line wraps, and the file stores the lines as shown, not
        // as typed.
        v->resize(400, 300);
        v->show();
        v->PageControl1->setCurrentPage(v->TabSheet7);
        QVERIFY(QTest::qWaitForWindowExposed(v));
        const QString longLine = QStringLiteral("word ").repeated(60).trimmed();
        v->Memo4->setPlainText(QStringLiteral("Thanks, Grüße\n\n") + longLine);
        module->OutboxCount = 1;
        // Escape while typing keeps the view and its text.
        QTest::keyClick(v->Memo4, Qt::Key_Escape);
        QVERIFY(v && v->isVisible());

        const QStringList shown = v->shownReplyLines();
        QVERIFY(shown.size() > 3); // the long line wraps in a 400-pixel box
        v->Button3->click();
        QCOMPARE(boxes->boxes.size(), 0);
        const QString file = folder->filePath(QStringLiteral("Outbox/2.pmsg"));
        const QByteArray bytes = testfiles::readBytes(file);
        // File layout: recipient, subject, then each shown line in UTF-8, every line ending in
        // CRLF.
        QByteArray expected = "ann@ex.com\r\nRe: Hi\r\n";
        for (const QString &l : shown)
            expected += l.toUtf8() + "\r\n";
        QCOMPARE(bytes, expected);
        // The wrapped pieces keep their spaces: joined with nothing after the greeting and the
        // blank line, they rebuild the long line.
        QCOMPARE(shown.mid(2).join(QString()), longLine);
        QCOMPARE(module->OutboxCount, 2);
        QVERIFY(v->Memo4->toPlainText().isEmpty());
        QCOMPARE(v->EdTo->text(), QStringLiteral("ann@ex.com"));

        // The sender reads it back as written.
        const replysender::Reply r = replysender::ReadReplyFile(file);
        QCOMPARE(r.Recipient, QStringLiteral("ann@ex.com"));
        QCOMPARE(r.Subject, QStringLiteral("Re: Hi"));
        QVERIFY(r.Body.startsWith(QStringLiteral("Thanks, Grüße\r\n\r\nword word")));
    }

    void sendWithoutOutboxSaysSoAndKeepsTheText()
    {
        // With Outbox missing, sending must show a box naming it, keep the text and counter, and
        // not create the folder.
        QVERIFY(QDir(folder->filePath(QStringLiteral("Outbox"))).removeRecursively());
        const int id = addMail(stored(QStringLiteral("From: ann@ex.com"), QStringLiteral("b\r\n")));
        std::unique_ptr<TdlgMemo> v(TdlgMemo::CreateForMail(id));
        v->Memo4->setPlainText(QStringLiteral("my answer"));
        module->OutboxCount = 0;
        v->Button3Click();
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY(boxes->boxes[0].text.contains(QStringLiteral("Outbox")));
        QCOMPARE(module->OutboxCount, 0);
        QCOMPARE(v->Memo4->toPlainText(), QStringLiteral("my answer"));
        QVERIFY(!QFileInfo::exists(folder->filePath(QStringLiteral("Outbox"))));
    }

    void bareViewLoadsNoMail()
    {
        // A view built without a mail loads nothing, so there are no links and no title; it is
        // deleted by hand because it is never shown or closed.
        auto *v = new TdlgMemo;
        v->Memo1->setPlainText(QStringLiteral("<b>list</b>"));
        QCOMPARE(v->PageControl1->currentPage(), v->TabSheet1);
        QCOMPARE(v->URLS->rowCount(), 0);
        QVERIFY(v->windowTitle().isEmpty());
        QVERIFY(v->testAttribute(Qt::WA_DeleteOnClose));
        delete v;
    }
};

int main(int argc, char *argv[])
{
    // The profile is prepared before QApplication exists and is released while the application and
    // the storage folder are still alive, since both are destroyed only when main returns.
    browserprofile::prepareApplication(); // as the program does: the view embeds the browser
    QApplication app(argc, argv);
    QTemporaryDir storage;
    // Browser data goes to a temporary folder that is removed when main ends.
    browserprofile::setStorageFolder(storage.path());
    TestMailViewWindow test;
    const int result = QTest::qExec(&test, argc, argv);
    browserprofile::release();
    return result;
}
#include "tst_dmemo.moc"
