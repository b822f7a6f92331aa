// The PTR editor, the PTR chooser, the row binder and the main window's PTR commands on real
// embedded databases: what the windows show, what they write, and how the shared PTRS table ends.

#include "main/browser/browserprofile.h"
#include "main/browser/dBrowser.h"
#include "main/mail/dMemo.h"
#include "main/settings/dPtr.h"
#include "main/lists/dSelPTR.h"
#include "main/widgets/dbbinder.h"
#include "main/widgets/imagelist.h"
#include "main/shell/mForm.h"
#include "main/shell/splash.h"
#include "main/core/ptrcommands.h"
#include "platform/gui/actionupdate.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/testmodule.h"
#include "tests/support/whenmodal.h"
#include "tests/support/windows.h"

#include <QPointer>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

/// Picks the program by name in the next chooser (empty: Cancel).
void pickPtr(const QString &name)
{
    // The handler is registered before the command that opens the chooser, as every caller here
    // does, and it acts on that modal chooser: BitBtn2 dismisses it with nothing chosen, BitBtn1
    // confirms the current item.
    whenModal<TdlgSelectPTR>([name](TdlgSelectPTR *d) {
        if (name.isEmpty()) {
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
            return;
        }
        // A name missing from the list makes findText return -1, which leaves the combo with no
        // selection, the state the chooser starts in with OK disabled.
        d->ComboBox1->setCurrentIndex(d->ComboBox1->findText(name));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    });
}

/// Replaces an edit's text as typing does.
void typeInto(QLineEdit *e, const QString &text)
{
    // Focus and select-all make the keys replace the whole text through the widget's own key
    // handling, so the binder's edit start and the lower-case filters see the change. An empty
    // text is sent as one Delete key on the selection, because keyClicks with an empty string
    // sends no key at all.
    e->setFocus();
    e->selectAll();
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Delete);
    else
        QTest::keyClicks(e, text);
}

/// Takes the addresses the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Every address handed to the handler, in call order.
    QList<QUrl> urls;
    // Q_INVOKABLE lets QDesktopServices call this by the method name "open" given in
    // setUrlHandler.
    Q_INVOKABLE void open(const QUrl &u) { urls << u; }
};

// Reads MailID from any TdlgMemo through a member pointer formed inside this derived type, so
// access is checked as for MemoPeek. No MemoPeek object is ever created; the memo's own field is
// read.
struct MemoPeek : TdlgMemo
{
    // For example, the memo opened by a double click on a mail line gives back the ID of the mail
    // stored in that line.
    static int idOf(TdlgMemo *m) { return m->*(&MemoPeek::MailID); }
};

} // namespace

// Each slot runs between init and cleanup, so every test gets its own temporary folder, freshly
// created database, fake message boxes and main window, and shares nothing with the others.
class TestPtrWindows : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Holds the database, the shared transaction IBTransaction1 and the datasets (PTRS, Emails,
    // dsPTR, idPTR) that the windows under test use.
    std::unique_ptr<Tdm> module;
    // Records each box a window shows in boxes (kind, caption, text, value, icon) and answers them
    // in turn from answers; a test clears boxes before a step whose count it checks.
    std::unique_ptr<FakeDialogs> boxes;
    // Built on the temporary folder's path; the Help test shows the form looks for its help page
    // there.
    std::unique_ptr<TMainForm> form;

    // The transaction is made active first so a query straight after rollback() has one to run in;
    // the result is the row's values, e.g. value(0) is the ID from a RETURNING clause.
    QVector<QVariant> one(const QString &sql, const QVariantList &params = {})
    {
        module->IBTransaction1->ensureActive();
        return testdb::one(*module, sql, params);
    }
    QStringList column(const QString &sql, const QVariantList &params = {})
    {
        return testdb::column(*module, sql, params);
    }
    // The insert is not committed, so rollback() drops it unless a command under test commits the
    // transaction first.
    int addEmail(int ptr, const QString &email)
    {
        return one(QStringLiteral("INSERT INTO EMAILS(ID_PTR, EMAIL) VALUES (?, ?) RETURNING ID"), {ptr, email})
            .value(0)
            .toInt();
    }
    QStringList emails(int ptr)
    {
        return column(QStringLiteral("SELECT EMAIL FROM EMAILS WHERE ID_PTR = ? ORDER BY EMAIL"), {ptr});
    }
    /// What a rollback of the shared transaction keeps: what was committed.
    void rollback() { module->IBTransaction1->rollback(); }
    /// The program's row in edit state, as a caller puts it before it shows the editor.
    void editRow(int id)
    {
        // Open before locate, as locate searches the open dataset. A failed QVERIFY returns from
        // editRow only, so the calling test goes on and fails later.
        module->PTRS->open();
        QVERIFY(module->PTRS->locate(QStringLiteral("ID"), id));
        module->PTRS->edit();
    }
    // Column 0 of every model row, i.e. the addresses the grid shows, in its order.
    QStringList grid(QTableView *v)
    {
        QStringList out;
        for (int r = 0; r < v->model()->rowCount(); ++r)
            out << v->model()->index(r, 0).data().toString();
        return out;
    }

private slots:
    // A fresh database per test, with its transaction active before the main window is built on
    // it.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        module = std::make_unique<Tdm>();
        module->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        module->IBDatabase1->open();
        module->IBTransaction1->ensureActive();
        boxes = std::make_unique<FakeDialogs>();
        form = std::make_unique<TMainForm>(folder->path());
    }
    void cleanup()
    {
        // Memo and browser windows that tests leave open are closed first; then everything is
        // released in reverse order of init.
        testwindows::deleteTopLevels<TdlgMemo>();
        TDlgBrowser::DestroyAll();
        form.reset();
        boxes.reset();
        module.reset();
        folder.reset();
    }

    // ---- The binder ------------------------------------------------------------------------

    void binderShowsWritesAndFollowsTheRow()
    {
        // No WWW is given, so the site label's expected "alpha.example" is what testdb::addPtr
        // stores for the name by default.
        testdb::addPtr(*module, QStringLiteral("Alpha"), QStringLiteral("ACT, DESCRIPTION, REDEMPTION"),
                       {QStringLiteral("Y"), QStringLiteral("first"), 2.5});
        testdb::addPtr(*module, QStringLiteral("Beta"), QStringLiteral("ACT"), {QStringLiteral("N")});
        QWidget w;
        auto *name = new QLineEdit(&w);
        auto *payout = new QLineEdit(&w);
        auto *pattern = new QLineEdit(&w);
        auto *memo = new QPlainTextEdit(&w);
        auto *site = new QLabel(&w);
        auto *act = new QCheckBox(&w);
        auto *unique = new QCheckBox(&w);
        // Each bound widget shows the field of the dataset's current row and follows that row as
        // it moves.
        DbRowBinder b(module->dsPTR);
        b.bindEdit(name, QStringLiteral("NAME"));
        b.bindEdit(payout, QStringLiteral("REDEMPTION"));
        b.bindLowerCaseEdit(pattern, QStringLiteral("URL_ADDON"));
        b.bindMemo(memo, QStringLiteral("DESCRIPTION"));
        b.bindLabel(site, QStringLiteral("WWW"));
        b.bindCheck(act, QStringLiteral("ACT"));
        b.bindCheck(unique, QStringLiteral("UNIQUE"));
        // With PTRS closed there is no row, so the bound edits show empty text.
        QCOMPARE(name->text(), QString()); // closed
        module->PTRS->open();
        // Opening moves to the first row, Alpha, which is ID 1 in the query further down.
        QCOMPARE(name->text(), QStringLiteral("Alpha"));
        QCOMPARE(payout->text(), QStringLiteral("2.5"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("first"));
        QCOMPARE(site->text(), QStringLiteral("alpha.example"));
        QVERIFY(act->isChecked());
        QVERIFY(!unique->isChecked()); // NULL

        // keyClicks adds after the existing text, giving "Alpha-X", and this first key alone moves
        // PTRS into Edit.
        QTest::keyClicks(name, QStringLiteral("-X"));
        QCOMPARE(module->PTRS->state(), DbDataset::Edit); // typing starts the edit
        typeInto(payout, QStringLiteral("7"));
        // The lower-case edit lowers typed text and pasted text alike, non-ASCII letters included:
        // "/Pay?ID=" plus the pasted "&Ref=ÄB" becomes "/pay?id=&ref=äb".
        QTest::keyClicks(pattern, QStringLiteral("/Pay?ID="));
        QApplication::clipboard()->setText(QStringLiteral("&Ref=ÄB"));
        pattern->setFocus();
        QTest::keySequence(pattern, QKeySequence::Paste);
        QCOMPARE(pattern->text(), u"/pay?id=&ref=äb"_qs);
        // An emptied memo is stored as NULL, not as an empty string, as the QVariant() in the
        // expected row shows.
        memo->setPlainText(QString());
        act->click();
        // UNIQUE was NULL and never clicked, yet it is stored as "N": writeFlags writes both bound
        // check boxes' states, and ACT, toggled from "Y", becomes "N".
        b.writeFlags();
        module->PTRS->post();
        QCOMPARE(one(QStringLiteral("SELECT NAME, REDEMPTION, URL_ADDON, DESCRIPTION, ACT, \"UNIQUE\" FROM PTRS "
                                    "WHERE ID = 1")),
                 (QVector<QVariant>{QStringLiteral("Alpha-X"), 7.0, u"/pay?id=&ref=äb"_qs, QVariant(),
                                    QStringLiteral("N"), QStringLiteral("N")}));

        // Moving to Beta refreshes every widget; Beta's NULL URL_ADDON shows as empty text.
        module->PTRS->next();
        QCOMPARE(name->text(), QStringLiteral("Beta"));
        QVERIFY(!act->isChecked());
        QCOMPARE(pattern->text(), QString());
        // A cancelled edit shows the row as stored again.
        QTest::keyClicks(name, QStringLiteral("Z"));
        // Cancelling drops the typed "Z" and the edit shows the stored "Beta" again.
        module->PTRS->cancel();
        QCOMPARE(name->text(), QStringLiteral("Beta"));
    }

    // ---- The editor ------------------------------------------------------------------------

    void editorOkNeedsFourTexts_data()
    {
        // OK needs a name, a payout, a site and a base that are not empty; a name of blanks counts
        // as text, so "blank-name" still enables OK.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("payout");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("all") << "Alpha" << "10" << "alpha.example" << "run.alpha.example" << true;
        QTest::newRow("blank-name") << "   " << "10" << "alpha.example" << "run.alpha.example" << true;
        QTest::newRow("no-name") << "" << "10" << "alpha.example" << "run.alpha.example" << false;
        QTest::newRow("no-payout") << "Alpha" << "" << "alpha.example" << "run.alpha.example" << false;
        QTest::newRow("no-site") << "Alpha" << "10" << "" << "run.alpha.example" << false;
        QTest::newRow("no-base") << "Alpha" << "10" << "alpha.example" << "" << false;
    }
    void editorOkNeedsFourTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, payout);
        QFETCH(QString, site);
        QFETCH(QString, base);
        QFETCH(bool, enabled);
        module->PTRS->open();
        // A new, unposted row with the new-program defaults, the kind of row the editor is given
        // for an add.
        module->PTRS->append();
        module->SetNewPtrDefaults();
        TdlgPtr editor(form.get());
        editor.show();
        typeInto(editor.DBEdit1, name);
        typeInto(editor.DBEdit4, payout);
        typeInto(editor.DBEdit8, site);
        typeInto(editor.DBEdit2, base);
        // Called directly so the buttons are recomputed now, not at the next update pass; OK and
        // BitBtn1 must agree.
        editor.OKUpdate();
        QCOMPARE(editor.OK->isEnabled(), enabled);
        QCOMPARE(editor.BitBtn1->isEnabled(), enabled);
        editor.reject();
        // The test cancels the appended row itself so the next data row starts from no pending
        // insert.
        module->PTRS->cancel();
    }

    void editorControls()
    {
        // REFERAL_LINK is the field DBEdit3 shows, checked below as "/join".
        const int id =
            testdb::addPtr(*module, QStringLiteral("Alpha"), QStringLiteral("REFERAL_LINK"), {QStringLiteral("/join")});
        editRow(id);
        TdlgPtr editor(form.get());
        editor.show();
        // The size and visibility checks below need the window mapped; the wait gives up after 30
        // seconds.
        QVERIFY(QTest::qWaitForWindowExposed(&editor, 30000));
        QCOMPARE(editor.windowTitle(), QStringLiteral("PTR program"));
        QCOMPARE(editor.size(), QSize(566, 453));
        // Showing the editor opens the Emails dataset for the address grid; reject closes it
        // again.
        QVERIFY(module->Emails->isActive());
        // The sign-up path: hidden at first, toggled by double clicks on "Earnings:".
        QVERIFY(editor.DBEdit3->isHidden());
        QCOMPARE(editor.DBEdit3->text(), QStringLiteral("/join"));
        QTest::mouseDClick(editor.DBEdit12, Qt::LeftButton);
        QVERIFY(editor.DBEdit3->isVisible());
        QTest::mouseDClick(editor.DBEdit12, Qt::LeftButton);
        QVERIFY(editor.DBEdit3->isHidden());
        // Tab passes over the optional paths and the patterns after the base.
        for (QLineEdit *e : {editor.DBEdit12, editor.DBEdit9, editor.DBEdit14, editor.DBEdit3, editor.DBEdit10,
                             editor.DBEdit11, editor.DBEdit13})
            QVERIFY2(!(e->focusPolicy() & Qt::TabFocus), qPrintable(e->objectName()));
        // Only the four texts OK needs are tab stops, and three of them are bold; the payout edit
        // is not.
        for (QLineEdit *e : {editor.DBEdit1, editor.DBEdit4, editor.DBEdit8, editor.DBEdit2})
            QVERIFY2(e->focusPolicy() & Qt::TabFocus, qPrintable(e->objectName()));
        for (QLineEdit *e : {editor.DBEdit1, editor.DBEdit8, editor.DBEdit2})
            QVERIFY(e->font().bold());
        // The four patterns take small letters only; the paths keep the case typed.
        for (QLineEdit *e : {editor.DBEdit2, editor.DBEdit10, editor.DBEdit11, editor.DBEdit13}) {
            // Each of the four pattern edits lowers what is typed: "Run.Test/X?A=" becomes
            // "run.test/x?a=".
            typeInto(e, QStringLiteral("Run.Test/X?A="));
            QCOMPARE(e->text(), QStringLiteral("run.test/x?a="));
        }
        // The member path is bound to MEMBER_URL_ADDON and keeps "/Member" as typed; PTC_PATTERN
        // is one of the four pattern fields, which all got the same text.
        typeInto(editor.DBEdit12, QStringLiteral("/Member"));
        QCOMPARE(module->PTRS->value(QStringLiteral("MEMBER_URL_ADDON")).toString(), QStringLiteral("/Member"));
        QCOMPARE(module->PTRS->value(QStringLiteral("PTC_PATTERN")).toString(), QStringLiteral("run.test/x?a="));
        // The image list's add, edit and delete icons on the address buttons.
        QCOMPARE(editor.ToolButton3->icon().pixmap(16).toImage(), ImageList1::icon(2).pixmap(16).toImage());
        editor.reject();
        QVERIFY(!module->Emails->isActive());
        // Cancel and close so the test ends with PTRS closed and no pending edit.
        module->PTRS->cancel();
        module->PTRS->close();
    }

    void addressCommands()
    {
        const int alpha = testdb::addPtr(*module, QStringLiteral("Alpha"));
        const int beta = testdb::addPtr(*module, QStringLiteral("Beta"));
        addEmail(alpha, QStringLiteral("news@alpha.test"));
        addEmail(beta, QStringLiteral("news@beta.test"));
        // Committed, so the rollback at the end returns to exactly these two addresses.
        module->CommitAndRefresh();
        editRow(alpha);
        TdlgPtr editor(form.get());
        editor.show();
        // The grid lists only the edited program's addresses, not Beta's.
        QCOMPARE(grid(editor.DBGrid1), QStringList{"news@alpha.test"});

        // One click on the add button: the clipboard text the input box must offer as its default,
        // the fake box's answer, Alpha's addresses afterwards, and a text expected in a second
        // box, if any.
        struct Step
        {
            const char *what;
            QString clipboard;
            FakeDialogs::Answer answer;
            QStringList after;
            QString box; // a message shown, empty: none
        };
        // ok() accepts the box's default, which here is the clipboard text.
        const FakeDialogs::Answer keep = FakeDialogs::ok();
        const QList<Step> adds = {
            {"from the clipboard, capitals and blanks", QStringLiteral("  Promo@Alpha.TEST "), keep,
             {"news@alpha.test", "promo@alpha.test"}, {}},
            {"the same with other capitals", {}, FakeDialogs::okWith(QStringLiteral("PROMO@alpha.test")),
             {"news@alpha.test", "promo@alpha.test"}, {}},
            {"another program's", {}, FakeDialogs::okWith(QStringLiteral("News@Beta.test")),
             {"news@alpha.test", "promo@alpha.test"}, QStringLiteral("EMAILS")},
            {"cancelled", QStringLiteral("daily@alpha.test"), FakeDialogs::button(QMessageBox::Cancel),
             {"news@alpha.test", "promo@alpha.test"}, {}},
        };
        for (const Step &s : adds) {
            QApplication::clipboard()->setText(s.clipboard);
            boxes->boxes.clear();
            // The second ok() answers the refusal message in the step that shows one.
            boxes->answers = {s.answer, FakeDialogs::ok()};
            QTest::mouseClick(editor.ToolButton1, Qt::LeftButton);
            QCOMPARE(boxes->boxes.value(0).kind, QStringLiteral("input"));
            QCOMPARE(boxes->boxes.value(0).caption, QStringLiteral("New address"));
            QCOMPARE(boxes->boxes.value(0).text, QStringLiteral("e-mail:"));
            QCOMPARE(boxes->boxes.value(0).value, s.clipboard);
            QVERIFY2(emails(alpha) == s.after, s.what);
            QVERIFY2(grid(editor.DBGrid1) == s.after, s.what);
            // A step with no expected message must show only the input box; otherwise exactly two
            // boxes, the second containing the expected text.
            QVERIFY2(s.box.isEmpty() ? boxes->boxes.size() == 1
                                     : boxes->boxes.size() == 2 && boxes->boxes[1].text.contains(s.box),
                     s.what);
        }
        // A refused add leaves the other program's address where it was.
        QCOMPARE(emails(beta), QStringList{"news@beta.test"});

        // Edit: the selected row; a change of case only, or to an address it has, changes nothing.
        editor.DBGrid1->setCurrentIndex(editor.DBGrid1->model()->index(0, 0));
        // Editing offers the selected address; both a case-only change and a change to an address
        // Alpha already has leave the list as it was, with no message.
        for (const QString &answer : {QStringLiteral("NEWS@Alpha.test"), QStringLiteral("promo@alpha.test")}) {
            boxes->boxes.clear();
            boxes->answers = {FakeDialogs::okWith(answer)};
            QTest::mouseClick(editor.ToolButton2, Qt::LeftButton);
            QCOMPARE(boxes->boxes.value(0).value, QStringLiteral("news@alpha.test"));
            QCOMPARE(boxes->boxes.size(), 1);
            QCOMPARE(emails(alpha), (QStringList{"news@alpha.test", "promo@alpha.test"}));
        }
        editor.DBGrid1->setCurrentIndex(editor.DBGrid1->model()->index(0, 0));
        boxes->answers = {FakeDialogs::okWith(QStringLiteral(" Daily@Alpha.test"))};
        QTest::mouseClick(editor.ToolButton2, Qt::LeftButton);
        QCOMPARE(emails(alpha), (QStringList{"daily@alpha.test", "promo@alpha.test"}));

        // Delete asks with the address; Cancel keeps it.
        editor.DBGrid1->setCurrentIndex(editor.DBGrid1->model()->index(1, 0));
        boxes->boxes.clear();
        boxes->answers = {FakeDialogs::button(QMessageBox::Cancel)};
        QTest::mouseClick(editor.ToolButton3, Qt::LeftButton);
        QCOMPARE(boxes->boxes.value(0).text, QStringLiteral("Delete address promo@alpha.test"));
        QCOMPARE(emails(alpha).size(), 2);
        // Row 1 is selected again before the delete, this time confirmed with OK.
        editor.DBGrid1->setCurrentIndex(editor.DBGrid1->model()->index(1, 0));
        boxes->answers = {FakeDialogs::ok()};
        QTest::mouseClick(editor.ToolButton3, Qt::LeftButton);
        QCOMPARE(emails(alpha), QStringList{"daily@alpha.test"});

        // Cancel on the editor cancels the row only; the addresses wait for the next commit.
        editor.reject();
        module->PTRS->cancel();
        module->PTRS->close();
        rollback();
        QCOMPARE(emails(alpha), QStringList{"news@alpha.test"});
    }

    // An empty answer is stored like any other address, once: not when the program has it.
    void emptyAddressIsStoredOnce()
    {
        const int alpha = testdb::addPtr(*module, QStringLiteral("Alpha"));
        addEmail(alpha, QStringLiteral("news@alpha.test"));
        editRow(alpha);
        TdlgPtr editor(form.get());
        editor.show();
        // An empty clipboard makes the box's default empty.
        QApplication::clipboard()->clear();
        for (const FakeDialogs::Answer &answer : {FakeDialogs::ok(), FakeDialogs::okWith(QStringLiteral("  "))}) {
            boxes->boxes.clear();
            boxes->answers = {answer, FakeDialogs::ok()};
            QTest::mouseClick(editor.ToolButton1, Qt::LeftButton);
            QCOMPARE(boxes->boxes.size(), 1); // the input box, nothing after it
            QCOMPARE(emails(alpha), (QStringList{"", "news@alpha.test"}));
            QCOMPARE(grid(editor.DBGrid1).size(), 2);
            QVERIFY(grid(editor.DBGrid1).contains(QString()));
        }
        editor.reject();
        module->PTRS->cancel();
    }

    void emptyListAddressCommands()
    {
        const int alpha = testdb::addPtr(*module, QStringLiteral("Alpha"));
        editRow(alpha);
        TdlgPtr editor(form.get());
        // The editor is never shown; the clicks still run the commands. With no address selected,
        // edit offers an empty default and stores nothing, and delete asks "Delete address " with
        // an empty name and deletes nothing even on OK.
        boxes->answers = {FakeDialogs::okWith(QStringLiteral("x@alpha.test")), FakeDialogs::ok()};
        QTest::mouseClick(editor.ToolButton2, Qt::LeftButton);
        QTest::mouseClick(editor.ToolButton3, Qt::LeftButton);
        QCOMPARE(boxes->boxes.value(0).value, QString());
        QCOMPARE(boxes->boxes.value(1).text, QStringLiteral("Delete address "));
        QCOMPARE(emails(alpha), QStringList{});
        editor.reject();
        module->PTRS->cancel();
    }

    // ---- The editor's commands on the main window -------------------------------------------

    void addRefusedThenFixedOrCancelled_data()
    {
        // Whether the refused name is corrected to "Gamma" after the error, or the editor is
        // cancelled.
        QTest::addColumn<bool>("fix");
        QTest::newRow("fixed") << true;
        QTest::newRow("cancelled") << false;
    }
    void addRefusedThenFixedOrCancelled()
    {
        QFETCH(bool, fix);
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        module->CommitAndRefresh();
        bool stayedOpen = false;
        bool groupHidden = false;
        // Runs inside PTRaddExecute's modal editor. GroupBox3 is hidden for an add; for an edit it
        // is visible. The duplicate name is refused on OK, a box is shown, and the editor stays
        // open with the row still in Insert.
        whenModal<TdlgPtr>([&, fix](TdlgPtr *d) {
            groupHidden = d->GroupBox3->isHidden();
            typeInto(d->DBEdit1, QStringLiteral("Alpha")); // another program's name
            typeInto(d->DBEdit4, QStringLiteral("10"));
            typeInto(d->DBEdit8, QStringLiteral("gamma.example"));
            typeInto(d->DBEdit2, QStringLiteral("run.gamma.example"));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            stayedOpen = d->isVisible() && module->PTRS->state() == DbDataset::Insert;
            if (fix) {
                typeInto(d->DBEdit1, QStringLiteral("Gamma"));
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
            } else {
                QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
            }
        });
        // Returns when the editor closes; either way only the one critical box, naming the
        // constraint PTRS_NAME_UNIQUE, was shown and PTRS ends closed.
        form->PTRaddExecute();
        QVERIFY(groupHidden);
        QVERIFY(stayedOpen);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes->boxes[0].text.contains(QLatin1String("PTRS_NAME_UNIQUE")), qPrintable(boxes->boxes[0].text));
        QVERIFY(!module->PTRS->isActive());
        // Gamma surviving the rollback shows the command committed it; without the correction only
        // the committed Alpha is left.
        rollback(); // what stays was committed
        const QStringList expected = fix ? QStringList{"Alpha", "Gamma"} : QStringList{"Alpha"};
        QCOMPARE(column(QStringLiteral("SELECT NAME FROM PTRS ORDER BY NAME")), expected);
        if (fix) {
            // The new program's defaults came along.
            QCOMPARE(one(QStringLiteral("SELECT ACT, KEEPMAILS, \"UNIQUE\", WWW FROM PTRS WHERE NAME = 'Gamma'")),
                     (QVector<QVariant>{"Y", "Y", "Y", "gamma.example"}));
        }
    }

    // Adds an address after the last commit, as pending work of another command.
    void addCommitsAfterCancel()
    {
        const int alpha = testdb::addPtr(*module, QStringLiteral("Alpha"));
        module->CommitAndRefresh();
        addEmail(alpha, QStringLiteral("waiting@alpha.test")); // uncommitted work of another command
        // Cancelling the add still commits the shared transaction: the pending address survives
        // the rollback, and no new program is stored.
        whenModal<TdlgPtr>([](TdlgPtr *d) { QTest::mouseClick(d->BitBtn2, Qt::LeftButton); });
        form->PTRaddExecute();
        QVERIFY(!module->PTRS->isActive());
        rollback();
        QCOMPARE(emails(alpha), QStringList{"waiting@alpha.test"});
        QCOMPARE(column(QStringLiteral("SELECT NAME FROM PTRS")), QStringList{"Alpha"});
    }

    void editCommitsAndSavesAnEmptyFlagAsN()
    {
        // A row from before the flag existed: UNIQUE is NULL, shown unchecked.
        const int alpha =
            testdb::addPtr(*module, QStringLiteral("Alpha"), QStringLiteral("REDEMPTION, RUNNER_WWW, ACT"),
                           {10.0, QStringLiteral("run.alpha.example"), QStringLiteral("Y")});
        testdb::addPtr(*module, QStringLiteral("Beta"));
        module->CommitAndRefresh();
        QStringList entries;
        bool whileOpen = true;
        // The handlers take the chooser and then the editor, in the order PTRedit shows them; the
        // list is read in full before Alpha is chosen.
        whenModal<TdlgSelectPTR>([&entries](TdlgSelectPTR *d) {
            for (int i = 0; i < d->ComboBox1->count(); ++i)
                entries << d->ComboBox1->itemText(i);
            d->ComboBox1->setCurrentIndex(d->ComboBox1->findText(QStringLiteral("Alpha")));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        // Inside the editor, PTRS is open, so updateAll disables every action bound to it, PTRedit
        // and PTRadd among them.
        whenModal<TdlgPtr>([this, &whileOpen](TdlgPtr *d) {
            QVERIFY(!d->DBCheckBox9->isChecked());
            QVERIFY(d->GroupBox3->isVisibleTo(d));
            // While the editor works on PTRS, the commands bound to it wait.
            form->ActionList1Updater->updateAll();
            for (QAction *a : {form->Set1, form->Set5, form->Statistics, form->PTRedit, form->PTRadd})
                whileOpen = whileOpen && !a->isEnabled();
            typeInto(d->DBEdit1, QStringLiteral("Alpha 2"));
            QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        });
        form->ActionList1Updater->run(form->PTRedit);
        QCOMPARE(entries, (QStringList{"Alpha", "Beta"}));
        QVERIFY(whileOpen);
        // After OK, PTRS is closed and the update pass enables PTRedit again.
        QVERIFY(!module->PTRS->isActive());
        form->ActionList1Updater->updateAll();
        QVERIFY(form->PTRedit->isEnabled());
        // The renamed row survives the rollback, so it was committed; UNIQUE, NULL before, is
        // saved as "N" and ACT keeps "Y".
        rollback();
        QCOMPARE(one(QStringLiteral("SELECT NAME, \"UNIQUE\", ACT FROM PTRS WHERE ID = ?"), {alpha}),
                 (QVector<QVariant>{"Alpha 2", "N", "Y"}));
    }

    void editCancelledInChooserOrEditor()
    {
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        // Cancel in the chooser: the editor never opens and PTRS is left closed.
        pickPtr(QString());
        form->PTReditExecute();
        QVERIFY(!module->PTRS->isActive());
        pickPtr(QStringLiteral("Alpha"));
        whenModal<TdlgPtr>([](TdlgPtr *d) {
            typeInto(d->DBEdit1, QStringLiteral("Changed"));
            QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        });
        // Cancel in the editor: the typed name is not stored, not even in the open transaction
        // that the query below reads.
        form->PTReditExecute();
        QVERIFY(!module->PTRS->isActive());
        QCOMPARE(column(QStringLiteral("SELECT NAME FROM PTRS")), QStringList{"Alpha"});
    }

    void statisticsUpdateFollowsThePtrsTable()
    {
        // Every one of these actions is enabled exactly while PTRS is closed; PTRMail is not among
        // them and stays enabled.
        const QList<QAction *> bound = {form->Set1, form->Set2, form->Set3, form->Set4, form->Set5,
                                        form->Statistics, form->PTRedit, form->PTRadd};
        form->ActionList1Updater->updateAll();
        for (QAction *a : bound)
            QVERIFY(a->isEnabled());
        module->PTRS->open(); // a settings window
        form->ActionList1Updater->updateAll();
        for (QAction *a : bound)
            QVERIFY(!a->isEnabled());
        QVERIFY(form->PTRMail->isEnabled());
        // CommitAndRefresh closes PTRS, so the next update pass enables the actions again.
        module->CommitAndRefresh(); // a commit closes it
        form->ActionList1Updater->updateAll();
        for (QAction *a : bound)
            QVERIFY(a->isEnabled());
    }

    // ---- The chooser -----------------------------------------------------------------------

    void chooserListsInNameOrderAndLeavesAnEditAlone()
    {
        // Inserted in the order beta, Zeta, alpha to show the chooser sorts rather than keeping
        // insertion order.
        const int b = testdb::addPtr(*module, QStringLiteral("beta"));
        const int z = testdb::addPtr(*module, QStringLiteral("Zeta"));
        const int a = testdb::addPtr(*module, QStringLiteral("alpha"));
        // A settings window's unposted edit of the shared table.
        editRow(b);
        module->PTRS->setValue(QStringLiteral("NAME"), QStringLiteral("beta typed"));
        // Building the list neither posts, cancels nor moves the shared PTRS row: it stays in Edit
        // with the typed name.
        TdlgSelectPTR chooser(form.get());
        QCOMPARE(chooser.windowTitle(), QStringLiteral("Select PTR program"));
        QVERIFY(!chooser.ComboBox1->isEditable());
        QCOMPARE(module->PTRS->state(), DbDataset::Edit);
        QCOMPARE(module->PTRS->value(QStringLiteral("NAME")).toString(), QStringLiteral("beta typed"));
        QStringList names;
        QList<int> ids;
        for (int i = 0; i < chooser.ComboBox1->count(); ++i) {
            names << chooser.ComboBox1->itemText(i);
            // Each item's object carries the program ID in Value, with Count 0 and Flag false.
            ids << chooser.Objects(i)->Value;
            QCOMPARE(chooser.Objects(i)->Count, 0);
            QCOMPARE(chooser.Objects(i)->Flag, false);
        }
        // Capitals sort before small letters ("Zeta" before "alpha"), so the order compares
        // letters by case, not as a case-blind sort.
        QCOMPARE(names, (QStringList{"Zeta", "alpha", "beta"}));
        QCOMPARE(ids, (QList<int>{z, a, b}));
        // No item is selected at first and OK stays disabled until one is; Selected() then gives
        // the chosen item's object.
        QCOMPARE(chooser.ComboBox1->currentIndex(), -1);
        QVERIFY(!chooser.OK->isEnabled());
        chooser.ComboBox1->setCurrentIndex(1);
        QVERIFY(chooser.OK->isEnabled());
        QCOMPARE(chooser.Selected()->Value, a);
        // The pending edit posts as usual after the chooser, storing the typed name.
        module->PTRS->post();
        QCOMPARE(column(QStringLiteral("SELECT NAME FROM PTRS WHERE ID = ?"), {b}), QStringList{"beta typed"});
    }

    void chooserOfNoPrograms()
    {
        // With no programs the list is empty and both OK and BitBtn1 stay disabled.
        TdlgSelectPTR chooser(form.get());
        QCOMPARE(chooser.ComboBox1->count(), 0);
        QVERIFY(!chooser.OK->isEnabled());
        QVERIFY(!chooser.BitBtn1->isEnabled());
    }

    // ---- Address linking from the log -------------------------------------------------------

    void connectAddressFollowsTheLineKind()
    {
        const int alpha = testdb::addPtr(*module, QStringLiteral("Alpha"));
        const int mail = testdb::addMail(*module, alpha);
        module->CommitAndRefresh();
        TLogList *log = form->Memo1;
        form->ActionList1Updater->updateAll();
        // With an empty log the action is disabled and has no text.
        QVERIFY(!form->ConnectAddress->isEnabled());
        QCOMPARE(form->ConnectAddress->text(), QString());
        // Four lines: a status line of the default kind, a mail line carrying the mail ID, a
        // sender line carrying -1, and an error line carrying the same number as the mail line.
        log->AddObject(QStringLiteral("12:00:00 - Box messages:3"), new TInteger(0, 0, false));
        log->AddObject(QStringLiteral("Alpha | hello"), new TInteger(mail, 0, false), LogKind::Mail);
        log->AddObject(QStringLiteral(" Stranger@Else.TEST "), new TInteger(-1, -1, false), LogKind::Sender);
        // The control's error code is no mail ID: the same value as the mail line above.
        log->AddObject(QStringLiteral("Connection refused"), new TInteger(mail, 0, false), LogKind::Error);

        const QString none;
        const QString show = QStringLiteral("Show selected mail");
        const QString link = QStringLiteral("Connect from address to PTR program");
        // Per row, in order: the status line gives none, the mail line "Show selected mail", the
        // sender line the connect text, and the error line none; the action follows the line kind,
        // not the stored number.
        const QList<QPair<bool, QString>> states = {{false, none}, {true, show}, {true, link}, {false, none}};
        for (int row = 0; row < log->count(); ++row) {
            log->setCurrentRow(row);
            form->ActionList1Updater->updateAll();
            QCOMPARE(form->ConnectAddress->isEnabled(), states[row].first);
            QCOMPARE(form->ConnectAddress->text(), states[row].second);
        }

        // A double click on the error line opens nothing; on the mail line, that mail.
        log->setCurrentRow(3);
        form->Memo1DblClick();
        QVERIFY(testwindows::topLevels<TdlgMemo>().isEmpty());
        log->setCurrentRow(1);
        form->Memo1DblClick();
        QCOMPARE(testwindows::topLevels<TdlgMemo>().size(), 1);
        QVERIFY(testwindows::topLevels<TdlgMemo>()[0]->isVisible());
        QCOMPARE(MemoPeek::idOf(testwindows::topLevels<TdlgMemo>()[0]), mail);

        // The sender line: cancelled, nothing; chosen, stored by the one rule and committed.
        log->setCurrentRow(2);
        pickPtr(QString());
        form->Memo1DblClick();
        QCOMPARE(emails(alpha), QStringList{});
        pickPtr(QStringLiteral("Alpha"));
        form->Memo1DblClick();
        rollback();
        QCOMPARE(emails(alpha), QStringList{"stranger@else.test"});
        QCOMPARE(log->item(2)->text(), QStringLiteral(" Stranger@Else.TEST "));
        // Linked again: the database refuses the second copy, its message is shown.
        pickPtr(QStringLiteral("Alpha"));
        // The same address again: the database refuses the second copy and its message, naming
        // EMAILS, is the one box shown.
        form->ActionList1Updater->run(form->ConnectAddress);
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY2(boxes->boxes[0].text.contains(QLatin1String("EMAILS")), qPrintable(boxes->boxes[0].text));
    }

    void connectingAnEmptySenderIsRefused()
    {
        testdb::addPtr(*module, QStringLiteral("Alpha"));
        // A sender of blanks only is refused before any chooser is made, unlike the editor's add,
        // which stores an empty address.
        form->Memo1->AddObject(QStringLiteral("   "), new TInteger(-1, -1, false), LogKind::Sender);
        form->Memo1->SelectLast();
        form->ActionList1Updater->run(form->ConnectAddress);
        QVERIFY(!dlgSelectPTR); // no chooser was made
        QCOMPARE(boxes->boxes.value(0).text, QString(mailtext::EmptySenderText));
        QCOMPARE(column(QStringLiteral("SELECT COUNT(*) FROM EMAILS")), QStringList{"0"});
    }

    // ---- Visit, service commands, Help and About -------------------------------------------

    void visitOpensTheBrowserWindow()
    {
        // A host on this machine that refuses at once: no name lookup, whatever the window loads.
        const int id = testdb::addPtr(*module, QStringLiteral("Alpha"),
                                      QStringLiteral("DOTWWW, REFERAL_LINK, MEMBER_URL_ADDON, CASH_CREDITS"),
                                      {QStringLiteral("N"), QStringLiteral("/join"), QStringLiteral("/member"), 0.01});
        // RETURNING gives the statement a row for one() to return.
        one(QStringLiteral("UPDATE PTRS SET WWW = '127.0.0.1:9' WHERE ID = ? RETURNING ID"), {id});
        module->CommitAndRefresh();
        // Cancelled in the chooser: no browser window is made.
        pickPtr(QString());
        form->VistiPTRExecute();
        QVERIFY(testwindows::topLevels<TDlgBrowser>().isEmpty());
        pickPtr(QStringLiteral("Alpha"));
        // Chosen: one visible browser titled with the program's name, and idPTR is closed
        // afterwards.
        form->VistiPTRExecute();
        QCOMPARE(testwindows::topLevels<TDlgBrowser>().size(), 1);
        TDlgBrowser *b = testwindows::topLevels<TDlgBrowser>()[0];
        QCOMPARE(b->windowTitle(), QStringLiteral("Alpha"));
        QVERIFY(b->isVisible());
        QVERIFY(!module->idPTR->isActive());
    }

    void updateActive_data()
    {
        // ACT of Clicked and Quiet, in name order, after the question is answered.
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QStringList>("act");
        // Cancel leaves "N", "Y"; OK sets the program with a recorded click to "Y" and the one
        // without to "N".
        QTest::newRow("cancel") << QMessageBox::Cancel << QStringList{"N", "Y"};
        QTest::newRow("ok") << QMessageBox::Ok << QStringList{"Y", "N"};
    }
    void updateActive()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QStringList, act);
        const int clicked =
            testdb::addPtr(*module, QStringLiteral("Clicked"), QStringLiteral("ACT"), {QStringLiteral("N")});
        testdb::addPtr(*module, QStringLiteral("Quiet"), QStringLiteral("ACT"), {QStringLiteral("Y")});
        const int mail = testdb::addMail(*module, clicked);
        testdb::addClick(*module, clicked, mail, QStringLiteral("http://a"), QStringLiteral("D"));
        module->CommitAndRefresh();
        boxes->answers = {FakeDialogs::button(answer)};
        form->ActionList1Updater->run(form->UpdateActive);
        QCOMPARE(boxes->boxes.value(0).kind, QStringLiteral("question"));
        QCOMPARE(boxes->boxes.value(0).text, QString(ptrcommands::UpdateActiveQuestion));
        QCOMPARE(column(QStringLiteral("SELECT ACT FROM PTRS ORDER BY NAME")), act);
        // The wait cursor is removed once the command ends.
        QVERIFY(!QApplication::overrideCursor());
        // The rollback restores "N", "Y", so the command leaves its change uncommitted.
        rollback(); // not committed by the command
        QCOMPARE(column(QStringLiteral("SELECT ACT FROM PTRS ORDER BY NAME")), (QStringList{"N", "Y"}));
    }

    void deleteUnwantedMails()
    {
        // Keeper keeps its mails ("Y") and Dropper does not ("N"); each gets one mail.
        const int keep =
            testdb::addPtr(*module, QStringLiteral("Keeper"), QStringLiteral("KEEPMAILS"), {QStringLiteral("Y")});
        const int drop =
            testdb::addPtr(*module, QStringLiteral("Dropper"), QStringLiteral("KEEPMAILS"), {QStringLiteral("N")});
        for (int p : {keep, drop})
            testdb::addMail(*module, p);
        form->Deleteunwantedmails1->trigger();
        QCOMPARE(form->PanelText(0), QStringLiteral("SQL (wait!)"));
        QCOMPARE(form->PanelText(1), QStringLiteral("Deleting mails ..."));
        // Only Keeper's mail remains; the status panels keep the texts shown during the delete,
        // and no box is shown.
        QCOMPARE(column(QStringLiteral("SELECT ID_PTR FROM RECEIVED_MAIL")), QStringList{QString::number(keep)});
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(boxes->boxes.isEmpty());
    }

    void helpOpensThePageOfTheProgramFolder()
    {
        UrlRecorder recorder;
        // file: URLs now go to the recorder's open method instead of the desktop; the scope guard
        // removes the handler even when a check returns early.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        // With no page in the form's folder nothing is opened and one box names the missing file.
        form->Help1->trigger();
        QCOMPARE(recorder.urls.size(), 0);
        QCOMPARE(boxes->boxes.size(), 1); // no page: said so
        QVERIFY(boxes->boxes[0].text.contains(TMainForm::HelpFileName));
        // PTR_BIN_DIR must name the folder the build puts the page in.
        const QString page = qEnvironmentVariable("PTR_BIN_DIR") + QLatin1Char('/') + TMainForm::HelpFileName;
        QVERIFY2(QFile::exists(page), "the build puts the page beside the program");
        QVERIFY(QFile::copy(page, folder->filePath(TMainForm::HelpFileName)));
        form->Help1->trigger();
        // Once copied into the folder given to the form, the page is opened as a local file URL.
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(folder->filePath(TMainForm::HelpFileName))});
    }

    void aboutShowsTheSplashWithItsButton()
    {
        bool button = false;
        // About shows the splash modally; its button must be visible, and clicking it closes the
        // splash so trigger() returns.
        whenModal<Tsplashform>([&button](Tsplashform *s) {
            button = s->Button1->isVisible();
            QTest::mouseClick(s->Button1, Qt::LeftButton);
        });
        form->About1->trigger();
        QVERIFY(button);
    }

    void imageListAndActionImages()
    {
        // Every index from 0 to Count - 1 gives a non-null 16-pixel image; index Count gives a
        // null icon instead of failing.
        for (int i = 0; i < ImageList1::Count; ++i)
            QVERIFY2(!ImageList1::icon(i).pixmap(16).isNull(), qPrintable(QString::number(i)));
        QVERIFY(ImageList1::icon(ImageList1::Count).isNull());
        // Each action's image-list index, compared as 16-pixel images.
        const QList<QPair<QAction *, int>> images = {
            {form->Set1, 11}, {form->Set2, 8}, {form->Set3, 7}, {form->Set4, 10}, {form->Set5, 9},
            {form->Statistics, 5}, {form->ReceivedMails, 6}, {form->PTRedit, 1}, {form->PTRadd, 0},
            {form->PTRMail, 3}, {form->VistiPTR, 4}};
        for (const auto &[action, index] : images)
            QVERIFY2(action->icon().pixmap(16).toImage() == ImageList1::icon(index).pixmap(16).toImage(),
                     qPrintable(action->objectName()));
    }
};

// The browser window that "Visit PTR on the web" opens may embed a web view: it needs the shared
// contexts set before the application exists.
int main(int argc, char **argv)
{
    // Must run before QApplication is constructed, as the browser window's web view needs it set
    // beforehand.
    browserprofile::prepareApplication(); // as the program does
    QApplication app(argc, argv);
    QTemporaryDir storage;
    // Browser storage goes to a temporary folder, removed when storage goes out of scope.
    browserprofile::setStorageFolder(storage.path());
    TestPtrWindows t;
    const int result = QTest::qExec(&t, argc, argv);
    // Released while storage and app still exist, because locals are destroyed in reverse order
    // only after the return.
    browserprofile::release();
    return result;
}
#include "tst_ptrwindows.moc"
