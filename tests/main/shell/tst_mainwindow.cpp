// The main window on real embedded databases: bounds in the three modes, the tick, the activity
// log's drawing, the wheel hook, the close (also when the database is gone) and long work.

#include "main/widgets/imagelist.h"
#include "main/shell/mForm.h"
#include "platform/gui/pagecontrol.h"
#include "platform/gui/actionupdate.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/readability.h"
#include "tests/support/testmodule.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

namespace {

// Counts the calls of the later units' steps; an import can be made to fail.
class CountingForm : public TMainForm
{
public:
    using TMainForm::TMainForm;
    // Raised once for each call of ReadFileMsgExecute. The tests read it after makeForm and then
    // compare later values against that base, so the import done during construction is not
    // counted as part of the step under test.
    int inboxImports = 0;
    int earningsImports = 0;
    bool failImport = false;
    // The count goes up before the throw, so a failing import is still counted.
    // closeCompletesWhenDatabaseIsGone sets failImport to check that a throwing import does not
    // stop the close.
    void ReadFileMsgExecute() override
    {
        ++inboxImports;
        if (failImport)
            throw std::runtime_error("import failed");
    }
    // It counts the same way as inboxImports. idleLinksIdle expects both counters to move
    // together, because each Idle step runs both imports.
    void ReadFileEarningsExecute() override { ++earningsImports; }
};

// Returns the settings file by value. The tests call it only after the form has closed, so they
// read what the close wrote to disk.
IniFile readIni(const QString &path) { return IniFile(path); }

using B = mainform::Bounds;

} // namespace

namespace mainform {
// QTest finds this overload by argument-dependent lookup and uses it to print a Bounds when a
// QCOMPARE fails. qstrdup gives a new[] copy, which QTest frees. The fields print in the same
// order as the braces elsewhere in this file: top, width, height, left.
char *toString(const Bounds &b)
{
    return qstrdup(QByteArray("top ") + QByteArray::number(b.top) + " width " + QByteArray::number(b.width)
                   + " height " + QByteArray::number(b.height) + " left " + QByteArray::number(b.left));
}
} // namespace mainform

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;
    // Rebuilt by init for every test function, so counters such as OutboxCount and the open
    // database never carry over from one test to the next.
    std::unique_ptr<Tdm> module;
    // init makes any message box fail the test. Tests that expect a box must clear onShow first.
    std::unique_ptr<FakeDialogs> boxes;
    QString dbPath;

    // The settings file lives in the per-test temporary folder, which is also the folder the form
    // is built on.
    QString conf() const { return folder->filePath(settings::FileName); }
    void writeConf(const QString &text) { testfiles::writeFile(conf(), text.toUtf8()); }
    // changeStatus(0) puts the new form through one Idle step, which runs both imports and
    // restores the Idle bounds. This is why tests take the import counters as their base only
    // after this call.
    std::unique_ptr<CountingForm> makeForm()
    {
        auto f = std::make_unique<CountingForm>(folder->path());
        f->changeStatus(0);
        return f;
    }
    // Runs SQL against the open module. The form reads the same database, so rows inserted here
    // are what its tick and close will see.
    void exec(const QString &sql, const QVariantList &params = {}) { testdb::exec(*module, sql, params); }
    // Builds the Bounds in the field order top, width, height, left. x() and y() are the frame's
    // outer position, while width and height are the client size.
    static mainform::Bounds bounds(const QWidget &w) { return {w.y(), w.width(), w.height(), w.x()}; }

private slots:
    // Runs before each test function. It gives each test a new folder, a new database and a new
    // module, opens that database, and installs a fail-on-any-box dialog hook.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        dbPath = testdb::freshDatabase();
        module = std::make_unique<Tdm>();
        module->IBDatabase1->setDatabaseName(dbPath);
        module->IBDatabase1->open();
        boxes = std::make_unique<FakeDialogs>();
        boxes->onShow = [](const FakeDialogs::Box &box) { QFAIL(qPrintable(box.text)); };
    }
    // Tears down in the reverse order of init. The folder goes last, after the module that used
    // files inside it.
    void cleanup()
    {
        boxes.reset();
        module.reset();
        folder.reset();
    }

    // Without a file, the window is centred at 300x350 using integer division. With a work area of
    // 1024x738, top is (738-350)/2 = 194 and left is (1024-300)/2 = 362. For a height of 347,
    // (347-350)/2 = -3/2 truncates to -1, and a width of 299 gives 0. The some-keys row shows that
    // the section and key names match whatever their case, and that a non-numeric height keeps the
    // default of 350.
    void defaultBounds_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("left");
        const QRect wa(0, 0, 1024, 738);
        QTest::newRow("no-file") << QString() << wa << 194 << 300 << 350 << 362;
        QTest::newRow("height-349") << QString() << QRect(0, 0, 1024, 349) << 0 << 300 << 350 << 362;
        QTest::newRow("height-347-truncates-toward-zero") << QString() << QRect(0, 0, 299, 347) << -1 << 300 << 350 << 0;
        QTest::newRow("all-keys") << "[Main]\ntop=10\nleft=20\nwidth=400\nheight=500\n" << wa << 10 << 400 << 500 << 20;
        QTest::newRow("some-keys") << "[main]\nLEFT=5\nheight=abc\n" << wa << 194 << 300 << 350 << 5;
    }
    // An empty conf leaves ini null, so LoadIdleBounds receives nullptr and has to fall back to
    // the centred defaults.
    void defaultBounds()
    {
        QFETCH(QString, conf);
        QFETCH(QRect, workArea);
        std::unique_ptr<IniFile> ini;
        if (!conf.isEmpty()) {
            writeConf(conf);
            ini = std::make_unique<IniFile>(this->conf());
        }
        QFETCH(int, top);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, left);
        QCOMPARE(mainform::LoadIdleBounds(ini.get(), workArea), (mainform::Bounds{top, width, height, left}));
    }

    // The minimum size is 200x300 (see fitBounds). The size is shrunk before the position is
    // clamped. For example, a left of 5000 with width 320 on a 1280-wide area gives 1280-320 =
    // 960. A top of 990 with height 400 gives 1000-400 = 600. With a 4/24/4/4 frame, the width
    // becomes 1280-4-4 = 1272 and a bottom-most top becomes 1000-(400+24+4) = 572.
    void fitBounds_data()
    {
        QTest::addColumn<mainform::Bounds>("saved");
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<mainform::Bounds>("fitted"); // top, width, height, left
        const QRect wa(0, 0, 1280, 1000);
        const QMargins none;
        QTest::newRow("inside-unchanged") << B{40, 320, 400, 30} << wa << none << B{40, 320, 400, 30};
        QTest::newRow("huge-width") << B{40, 999999, 400, 30} << wa << none << B{40, 1280, 400, 0};
        QTest::newRow("huge-height") << B{40, 320, 999999, 30} << wa << none << B{0, 320, 1000, 30};
        QTest::newRow("left-beyond-the-right-edge") << B{40, 320, 400, 5000} << wa << none << B{40, 320, 400, 960};
        QTest::newRow("above-and-left-of-the-area") << B{-500, 320, 400, -70} << wa << none << B{0, 320, 400, 0};
        QTest::newRow("below-the-bottom") << B{990, 320, 400, 30} << wa << none << B{600, 320, 400, 30};
        QTest::newRow("below-the-minimum-size") << B{40, -5, 10, 30} << wa << none << B{40, 200, 300, 30};
        QTest::newRow("frame-inside-too") << B{0, 1280, 400, 2000} << wa << QMargins(4, 24, 4, 4)
                                          << B{0, 1272, 400, 0};
        QTest::newRow("frame-at-the-bottom") << B{900, 320, 400, 30} << wa << QMargins(4, 24, 4, 4)
                                             << B{572, 320, 400, 30};
        // A second screen right of the first, with a panel on its top.
        QTest::newRow("second-screen") << B{100, 1600, 900, 3000} << QRect(1280, 40, 1024, 728) << none
                                       << B{40, 1024, 728, 1280};
        // INT_MIN and INT_MAX must not overflow while sizes are added to positions; they end up as
        // the whole area.
        QTest::newRow("extreme-values") << B{INT_MIN, INT_MAX, INT_MAX, INT_MAX} << wa << none
                                        << B{0, 1280, 1000, 0};
        // When the area is smaller than the minimum, the minimum wins: 200x300 at the area's
        // origin, even though the window then overhangs the area.
        QTest::newRow("area-below-the-minimum") << B{10, 300, 400, 10} << QRect(0, 0, 150, 250) << none
                                                << B{0, 200, 300, 0};
    }
    // The last argument is the minimum client size used by every row: width 200, height 300.
    void fitBounds()
    {
        QFETCH(mainform::Bounds, saved);
        QFETCH(QRect, workArea);
        QFETCH(QMargins, frame);
        QFETCH(mainform::Bounds, fitted);
        QCOMPARE(mainform::FitBounds(saved, workArea, frame, QSize(200, 300)), fitted);
    }

    // Bounds from a larger screen or a hand-edited file: the window opens whole on the screen.
    void savedBoundsFitTheScreen_data()
    {
        // Each row is only the body of [Main]; the test adds the header. The last row fills all
        // four keys with the int limits.
        QTest::addColumn<QString>("main");
        QTest::newRow("width-999999") << "top=10\nleft=10\nwidth=999999\nheight=400\n";
        QTest::newRow("left-5000") << "top=10\nleft=5000\nwidth=320\nheight=400\n";
        QTest::newRow("off-above-and-left") << "top=-3000\nleft=-3000\nwidth=320\nheight=400\n";
        QTest::newRow("larger-than-the-screen") << "top=0\nleft=0\nwidth=4000\nheight=3000\n";
        QTest::newRow("extreme") << "top=2147483647\nleft=-2147483648\nwidth=2147483647\nheight=-2147483648\n";
    }
    // The fit is checked twice. After construction only the client rectangle can be tested. After
    // the window is exposed, the real frame is known, so the frame geometry must also fit. Both
    // times, IdleBounds must equal the actual bounds.
    void savedBoundsFitTheScreen()
    {
        QFETCH(QString, main);
        writeConf(QStringLiteral("[Main]\n") + main);
        auto f = makeForm();
        const QRect area = f->screen()->availableGeometry();
        QVERIFY2(area.contains(QRect(f->pos(), f->size())), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                                        .arg(f->x()).arg(f->y())
                                                                        .arg(f->width()).arg(f->height())
                                                                        .arg(area.width()).arg(area.height())));
        QCOMPARE(f->IdleBounds, bounds(*f));
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QVERIFY(area.contains(f->frameGeometry())); // and with the frame, once it is known
        QCOMPARE(f->IdleBounds, bounds(*f));
    }

    // The fonts named are often missing here: the status panels hold their texts in the font used.
    void panelsHoldTheirTexts_data()
    {
        // Panel 0 gets each mode text and the closing text. Panel 2 gets a clock made of one
        // repeated digit for each digit, such as 00:00:00 up to 99:99:99, so the widest digit of a
        // proportional font is covered.
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("text");
        for (int mode = 0; mode < 3; ++mode)
            QTest::addRow("mode-%d", mode) << 0 << mainform::ModeText(mode);
        QTest::newRow("closing") << 0 << mainform::ClosingText;
        for (char d = '0'; d <= '9'; ++d)
            QTest::addRow("clock-%c", d) << 2 << QStringLiteral("%1%1:%1%1:%1%1").arg(QLatin1Char(d));
    }
    // A shown form is needed because label sizes and fonts are only final after layout. The family
    // actually used is reported on failure, since the requested family may be missing.
    void panelsHoldTheirTexts()
    {
        QFETCH(int, panel);
        QFETCH(QString, text);
        auto f = makeForm();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QLabel *p = f->Panel(panel);
        const int before = p->width();
        f->SetPanelText(panel, text);
        const QString font = QFontInfo(p->font()).family();
        QVERIFY2(p->contentsRect().width() >= p->fontMetrics().horizontalAdvance(text), qPrintable(font));
        QVERIFY2(p->width() >= p->sizeHint().width(), qPrintable(font)); // with the label's own indent
        // Panel widths are fixed beforehand. Setting a text must not resize its panel.
        QCOMPARE(p->width(), before); // a panel does not jump with its text
    }

    // The theme object is kept for the whole test. The form is built while it is in effect.
    void darkThemeKeepsTextsReadable()
    {
        const readability::DarkTheme dark;
        auto f = makeForm();
        const QStringList unreadable = readability::unreadablePairs(f.get());
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
        // The log's lines carry colours of their own: they stand out from the log's background.
        const QColor base = f->Memo1->palette().color(QPalette::Base);
        // The four objects stand for a header, a sender line, a mail with links, and a flagged
        // mail. logLineStyle shows these give grey, grey, navy and red text. Each must reach a
        // contrast ratio of at least 3.0 against the log's base colour.
        for (const TInteger &o : {TInteger(0, 0, false), TInteger(-1, 0, false), TInteger(5, 1, false),
                                  TInteger(5, 1, true)}) {
            const QColor text = mainform::StyleOfLogLine(o, false).text;
            QVERIFY2(readability::contrast(text, base) >= 3.0, qPrintable(text.name() + QStringLiteral(" on ") + base.name()));
        }
    }

    // Any positive distance maps to Up; zero or any negative distance maps to Down. The 240 row
    // shows that the size of the distance does not matter, only its sign.
    void wheelKey_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("key");
        QTest::newRow("120") << 120 << int(Qt::Key_Up);
        QTest::newRow("-120") << -120 << int(Qt::Key_Down);
        QTest::newRow("240-is-one-step") << 240 << int(Qt::Key_Up);
        QTest::newRow("0") << 0 << int(Qt::Key_Down);
    }
    // The pure mapping is checked first, then the real event path. The list starts at row 5, so
    // one Up message lands on row 4 and one Down message on row 6. Any multi-line scroll would
    // fail.
    void wheelKey()
    {
        QFETCH(int, distance);
        QFETCH(int, key);
        QCOMPARE(int(mainform::WheelKey(distance)), key);

        // Through the installed hook: each wheel message moves the focused list by exactly one line.
        QListWidget list;
        for (int i = 0; i < 10; ++i)
            list.addItem(QString::number(i));
        list.setCurrentRow(5);
        list.show();
        list.setFocus();
        // Falls back to hasFocus for platforms that never report the window as active.
        QVERIFY(QTest::qWaitForWindowActive(&list, 30000) || list.hasFocus());
        // Installed on the whole application, so it sees the wheel event before the list does. It
        // is removed before the comparison so later tests are not affected.
        TAppMessage hook;
        qApp->installEventFilter(&hook);
        QWheelEvent we(QPointF(5, 5), list.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, distance), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &we);
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&hook);
        QCOMPARE(list.currentRow(), key == Qt::Key_Up ? 4 : 6);
    }

    // Bold applies to a positive value with count 0 (57/0, 10053/0) and drops once count is above
    // 0. Red follows the flag; other positive values are navy. Value 0 gives bold grey at indent
    // 2. Value -1 gives italic grey at indent 2, whatever the count. Positive values are indented
    // 8.
    void logLineStyle_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("indent");
        QTest::addColumn<QColor>("colour");
        const QColor grey(128, 128, 128), navy(0, 0, 128), red(255, 0, 0);
        QTest::newRow("flagged-mail-no-link") << 57 << 0 << true << false << true << false << 8 << red;
        QTest::newRow("mail-with-links") << 57 << 3 << false << false << false << false << 8 << navy;
        QTest::newRow("sender") << -1 << -1 << false << false << false << true << 2 << grey;
        QTest::newRow("error-code-minus-1-count-0") << -1 << 0 << false << false << false << true << 2 << grey;
        QTest::newRow("header") << 0 << 0 << false << false << true << false << 2 << grey;
        QTest::newRow("error-code") << 10053 << 0 << false << false << true << false << 8 << navy;
        QTest::newRow("selected-keeps-colour") << 57 << 2 << true << true << false << false << 8 << red;
    }
    void logLineStyle()
    {
        QFETCH(int, value);
        QFETCH(int, count);
        QFETCH(bool, flag);
        QFETCH(bool, selected);
        // Selection is the only input that changes the background. It leaves colour, weight and
        // indent as they are.
        const mainform::LogLineStyle s = mainform::StyleOfLogLine(TInteger(value, count, flag), selected);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(int, indent);
        QFETCH(QColor, colour);
        QCOMPARE(s.bold, bold);
        QCOMPARE(s.italic, italic);
        QCOMPARE(s.indent, indent);
        QCOMPARE(s.text, colour);
        QCOMPARE(s.limeBackground, selected);
    }

    // 294 - 95 - 50 - 20 = 129: the window width minus both side panels minus a fixed 20.
    void panelWidth() { QCOMPARE(mainform::DetailsPanelWidth(294, 95, 50), 129); }

    // A window made without a settings file: centred defaults, slots, cells, Outbox counted.
    void createWithoutSettings()
    {
        // Only the three .pmsg files count; notes.txt is ignored, which gives an OutboxCount of 3.
        // The empty files are created by opening them for writing.
        QDir(folder->path()).mkpath(QStringLiteral("Outbox"));
        for (const char *name : {"1.pmsg", "2.pmsg", "17.pmsg", "notes.txt"})
            QFile(folder->filePath(QStringLiteral("Outbox/") + QLatin1String(name))).open(QIODevice::WriteOnly);
        auto f = makeForm();
        const QRect wa = f->WorkArea();
        // Centred with integer division, as in defaultBounds, on the form's own work area.
        const mainform::Bounds expected{(wa.height() - 350) / 2, 300, 350, (wa.width() - 300) / 2};
        QCOMPARE(f->IdleBounds, expected);
        QCOMPARE(bounds(*f), expected);
        QCOMPARE(module->OutboxCount, 3);
        QCOMPARE(module->InboxSlots, QStringLiteral("00000"));
        QCOMPARE(module->EarningsSlots, QStringLiteral("00000"));
        QCOMPARE(module->BrowserSlots.size(), 40);
        QCOMPARE(module->BlockedPTRs.count(), 0);
        QCOMPARE(module->DeleteUponExit, false);
        QCOMPARE(f->PanelText(0), QStringLiteral("doing nothing"));
        // Set before the window is first shown, as at start-up: the details still have room.
        QCOMPARE(f->Panel(1)->width(), 300 - f->Panel(0)->width() - f->Panel(2)->width() - 20);

        // A missing Outbox is made at creation.
        QTemporaryDir other;
        CountingForm g(other.path());
        QVERIFY(QDir(other.filePath(QStringLiteral("Outbox"))).exists());
        QCOMPARE(module->OutboxCount, 0);
    }

    // At the default width every tool bar button shows: image buttons of 26 x 28 from the shared
    // image list; the review panel's pages show no headers.
    void toolBarFitsAndReviewPagesHaveNoHeaders()
    {
        // Shown so the tool bar lays out its buttons; their sizes and visibility are only real
        // after that.
        auto f = makeForm();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QCOMPARE(f->width(), mainform::DefaultWidth);
        // Each action's icon must match the given entry of the shared image list. The comparison
        // is done on 16-pixel images, because QIcon objects cannot be compared directly.
        const std::pair<QAction *, int> images[] = {{f->Idle, 12},    {f->Links, 13},         {f->Clicks, 14},
                                                    {f->ReadEmail, 15}, {f->ReceivedMails, 6}, {f->SendMail, 16}};
        for (const auto &[action, image] : images)
            QVERIFY2(action->icon().pixmap(16).toImage() == ImageList1::icon(image).pixmap(16).toImage(),
                     qPrintable(action->objectName()));
        QVERIFY(f->ToolButton1->icon().pixmap(16).toImage() == ImageList1::icon(11).pixmap(16).toImage());
        int buttons = 0;
        // Actions that have no QToolButton, such as separators, are skipped. The six real buttons
        // must be visible, be exactly ToolButtonSize, and end inside the bar's width.
        for (QAction *a : f->ToolBar2->actions()) {
            auto *b = qobject_cast<QToolButton *>(f->ToolBar2->widgetForAction(a));
            if (!b)
                continue;
            ++buttons;
            QVERIFY2(b->isVisible(), qPrintable(b->text()));
            QCOMPARE(b->size(), mainform::ToolButtonSize);
            QVERIFY2(b->geometry().right() < f->ToolBar2->width(), qPrintable(b->text()));
        }
        QCOMPARE(buttons, 6);
        // Both page controls hold two pages, and neither shows any tab header.
        for (PageControl *pc : {f->PageControl1, f->PageControl2}) {
            QCOMPARE(pc->count(), 2);
            for (int i = 0; i < pc->count(); ++i)
                QVERIFY(!pc->isTabHeaderVisible(i));
        }
    }

    // Walks the modes Idle, Links, Idle, Idle, Clicks, checking the geometry, the pages, the
    // ToGoUrls timer, the action states and the imports at each step.
    void idleLinksIdle()
    {
        writeConf(QStringLiteral("[Main]\ntop=40\nleft=30\nwidth=320\nheight=400\n"));
        auto f = makeForm();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get(), 30000));
        const mainform::Bounds idle = bounds(*f);
        QCOMPARE(idle, (mainform::Bounds{40, 320, 400, 30}));
        QVERIFY(module->ToGoUrls->isActive());
        // Action enabled states are only recomputed on updateAll, so it is called before each
        // check of them.
        f->ActionList1Updater->updateAll();
        QVERIFY(!f->Idle->isEnabled() && f->Links->isEnabled() && f->Clicks->isEnabled());

        const int imports = f->inboxImports;
        f->Links->trigger();
        QCOMPARE(f->Status(), quint8(1));
        const QRect wa = f->WorkArea();
        // Links mode spreads the frame over the whole work area, placed at 0,0.
        QCOMPARE(f->frameGeometry(), QRect(0, 0, wa.width(), wa.height()));
        QCOMPARE(f->PageControl3->currentWidget(), f->TabSheet5);
        QVERIFY(f->DBGrid4->isHidden());
        QVERIFY(!module->ToGoUrls->isActive());
        QCOMPARE(f->PanelText(0), QStringLiteral("checking links ..."));
        // In Links mode the details panel takes its width from the current, wider window.
        QCOMPARE(f->Panel(1)->width(), f->width() - f->Panel(0)->width() - f->Panel(2)->width() - 20);
        f->ActionList1Updater->updateAll();
        QVERIFY(f->Idle->isEnabled() && !f->Links->isEnabled());

        // A geometry change made in Links mode is discarded: the return to Idle restores the
        // stored Idle bounds.
        f->setGeometry(100, 100, 500, 500); // moved in Links mode: not kept
        f->changeStatus(0);
        QCOMPARE(bounds(*f), idle);
        QCOMPARE(f->PageControl3->currentWidget(), f->TabSheet6);
        // not the Links width: the clock stays in view
        QCOMPARE(f->Panel(1)->width(), 320 - f->Panel(0)->width() - f->Panel(2)->width() - 20);
        QVERIFY(!f->DBGrid4->isHidden());
        QVERIFY(module->ToGoUrls->isActive());
        // Returning to Idle runs the import once.
        QCOMPARE(f->inboxImports, imports + 1);

        // Idle again while Idle: bounds as they are, both imports again.
        f->move(50, 60);
        // When already in Idle, changeStatus(0) does not restore the stored bounds; the position
        // moved by hand stays. Both imports still run, which brings both counters to base plus 2.
        const mainform::Bounds moved = bounds(*f);
        f->changeStatus(0);
        QCOMPARE(bounds(*f), moved);
        QCOMPARE(f->inboxImports, imports + 2);
        // It is compared with the inbox base because both counters stood at the same value after
        // makeForm.
        QCOMPARE(f->earningsImports, imports + 2);

        // Clicks mode hides the window entirely.
        f->changeStatus(2);
        QVERIFY(f->isHidden());
        QCOMPARE(f->PanelText(0), QStringLiteral("clicking ..."));
    }

    void idleTick()
    {
        // The tick is called directly, without starting the timer, so each call does exactly one
        // tick.
        auto f = makeForm();
        f->TimerSecTimer();
        QCOMPARE(f->PanelText(1), QStringLiteral("To go PTRs: 0"));
        QVERIFY(QRegularExpression(QStringLiteral("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$"))
                    .match(f->PanelText(2))
                    .hasMatch());
        // There are three PTRs. a has two 'W' clicks, b has one, and c has only an 'N' click. The
        // expected count of 2 means each PTR counts once and 'N' rows are not counted.
        for (const char *name : {"a", "b", "c"})
            exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW) VALUES (?, ?)"), {QString::fromLatin1(name), QString::fromLatin1(name)});
        exec(QStringLiteral("INSERT INTO CLICKS(ID_PTR, ID_MAIL, A) SELECT ID, 0, 'W' FROM PTRS WHERE NAME <> 'c'"));
        exec(QStringLiteral("INSERT INTO CLICKS(ID_PTR, ID_MAIL, A) SELECT ID, 0, 'W' FROM PTRS WHERE NAME = 'a'"));
        exec(QStringLiteral("INSERT INTO CLICKS(ID_PTR, ID_MAIL, A) SELECT ID, 0, 'N' FROM PTRS WHERE NAME = 'c'"));
        // A foreign text is placed in the panel first, so the result proves the tick overwrote it.
        f->SetPanelText(1, QStringLiteral("another text"));
        f->TimerSecTimer();
        QCOMPARE(f->PanelText(1), QStringLiteral("To go PTRs: 2"));

        // Without the database the tick goes on: the error in the details, the clock still written.
        module->IBDatabase1->close();
        module->IBDatabase1->setDatabaseName(folder->filePath(QStringLiteral("gone.fdb")));
        // Panel 2 is cleared first, so a non-empty panel proves the tick still wrote the clock
        // after the database error.
        f->SetPanelText(2, QString());
        f->TimerSecTimer();
        QVERIFY(!f->PanelText(1).startsWith(QStringLiteral("To go")));
        QVERIFY(!f->PanelText(2).isEmpty());
    }

    // Closed in Links mode: the Idle bounds and exactly these keys are written.
    void closeWritesSettings()
    {
        // The file includes a comment line and an unsorted Blocked list, to check that comments
        // are kept and the list is rewritten.
        writeConf(QStringLiteral("[Main]\ntop=40\nleft=30\nwidth=320\nheight=400\n[Using]\n; my own note\n"
                                 "Blocked=7,3\n"));
        auto f = makeForm();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get(), 30000));
        // Both the running timer and Links mode must be undone by the close.
        f->TimerSec->start();
        f->changeStatus(1);
        QVERIFY(f->close());
        QVERIFY(!f->TimerSec->isActive());
        QVERIFY(!module->IBDatabase1->isOpen());
        QVERIFY(!module->SettingsFile);
        // With DeleteUponExit off, the close never shows "Closing (wait!)".
        QCOMPARE(f->PanelText(0), QStringLiteral("doing nothing")); // DeleteUponExit is off

        const IniFile ini = readIni(conf());
        // Existing sections keep their place, and new sections follow in a fixed order. Each
        // section holds exactly the listed keys, with nothing else added.
        QCOMPARE(ini.sections(), (QStringList{"Main", "Using", "General", "Mail", "Database"}));
        QCOMPARE(ini.keys("Main"), (QStringList{"top", "left", "width", "height"}));
        QCOMPARE(ini.keys("Using"), QStringList{"Blocked"});
        QCOMPARE(ini.keys("General"),
                 (QStringList{"DeleteUponExit", "MaxInboxes", "MaxEarnings", "wwwX", "wwwY"}));
        QCOMPARE(ini.keys("Mail"), QStringList{"TimeoutSec"});
        QCOMPARE(ini.keys("Database"), QStringList{"Filename"});
        // The values are the Idle bounds of 40/30/320/400, not the full-screen Links geometry the
        // window had when it closed.
        QCOMPARE(ini.readInteger("Main", "top", 0), 40);
        QCOMPARE(ini.readInteger("Main", "left", 0), 30);
        QCOMPARE(ini.readInteger("Main", "width", 0), 320);
        QCOMPARE(ini.readInteger("Main", "height", 0), 400);
        QCOMPARE(ini.readString("Using", "Blocked", QString()), QStringLiteral("3,7"));
        QCOMPARE(ini.readString("Database", "Filename", QString()), dbPath);
        // The comment line stays right under [Using], and Blocked is rewritten in ascending order
        // as 3,7.
        QVERIFY(testfiles::readText(conf()).contains(QStringLiteral("[Using]\n; my own note\nBlocked=3,7\n")));
    }

    // What the member writes into the file while the program runs stays after its exit, and the
    // file is the member's alone.
    void keyAddedMeanwhileSurvivesTheExit()
    {
        // The form reads TimeoutSec=7 here. The file is then changed behind its back.
        writeConf(QStringLiteral("[General]\nwwwX=3\n[Mail]\nTimeoutSec=7\n"));
        auto f = makeForm();
        QCOMPARE(module->TimeoutSec, 7);
        // Simulates an outside edit: a changed value plus a new key.
        const QByteArray edited = testfiles::readBytes(conf()).replace("TimeoutSec=7\n", "TimeoutSec=8\nCAFile=/home/me/ca.pem\n");
        testfiles::writeFile(conf(), edited);
        module->wwwX = 4;
        QVERIFY(f->close());
        const IniFile ini = readIni(conf());
        QCOMPARE(ini.readString("Mail", "CAFile", QString()), QStringLiteral("/home/me/ca.pem"));
        // The close writes only what the program changed. Values edited in the file meanwhile, and
        // keys added meanwhile, are kept.
        QCOMPARE(ini.readInteger("Mail", "TimeoutSec", 0), 8); // the program did not change it
        QCOMPARE(ini.readInteger("General", "wwwX", 0), 4);    // the program did
        // Of Qt's permission flags, the mask keeps the Owner, Group and Other bits and drops the
        // User bits, which depend on who runs the test. The result must be owner read and write
        // only.
        QCOMPARE(QFile::permissions(conf()) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The database gone, mails to delete and a failing import: the close still writes everything.
    void closeCompletesWhenDatabaseIsGone()
    {
        // DeleteUponExit makes the close try to delete mail, which cannot succeed once the
        // database file is gone.
        writeConf(QStringLiteral("[General]\nDeleteUponExit=1\n"));
        auto f = makeForm();
        QVERIFY(module->DeleteUponExit);
        module->IBDatabase1->close();
        // The database file is removed after closing the connection, so any reopen during the
        // close fails.
        QVERIFY(QFile::remove(dbPath));
        f->failImport = true;
        f->TimerSec->start();
        QVERIFY(f->close());
        QVERIFY(!f->TimerSec->isActive());
        // With DeleteUponExit on, the close shows its closing text, and the text stays after the
        // failures.
        QCOMPARE(f->PanelText(0), QStringLiteral("Closing (wait!)"));
        const IniFile ini = readIni(conf());
        QCOMPARE(ini.keys("Main"), (QStringList{"top", "left", "width", "height"}));
        // The setting survives even though the deletion it asks for failed.
        QVERIFY(ini.readBool("General", "DeleteUponExit", false));
        // The "x" default would show if the key were missing. Getting an empty string proves
        // Blocked was written with an empty value.
        QCOMPARE(ini.readString("Using", "Blocked", "x"), QString());
    }

    void deleteUponExitDeletesFinishedMail()
    {
        writeConf(QStringLiteral("[General]\nDeleteUponExit=1\n"));
        auto f = makeForm();
        // KEEPMAILS 'N' marks this PTR's mail as deletable.
        exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW, KEEPMAILS) VALUES ('p', 'x', 'N')"));
        exec(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, BODY) SELECT ID, 'done' FROM PTRS"));
        exec(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, BODY) SELECT ID, 'waits' FROM PTRS"));
        // Only the "waits" mail has a click row pointing at it.
        exec(QStringLiteral("INSERT INTO CLICKS(ID_PTR, ID_MAIL, A) SELECT ID_PTR, ID, 'W' FROM RECEIVED_MAIL "
                            "WHERE BODY = 'waits'"));
        QVERIFY(f->close());
        // The close closes the database, so it is reopened here to inspect the result.
        module->IBDatabase1->open();
        // LIST joins the remaining bodies. Only "waits" is left, so finished mail was deleted and
        // mail with a pending click was kept.
        QCOMPARE(testdb::one(*module, QStringLiteral("SELECT LIST(BODY) FROM RECEIVED_MAIL")).value(0).toString(),
                 QStringLiteral("waits"));
    }

    // Long work lets messages run: a close and the imports wait for its end; no second mail read.
    void longWorkDefersCloseAndImports()
    {
        // Shown so that a later hidden window proves the deferred close really ran.
        auto f = makeForm();
        f->show();
        const int imports = f->inboxImports;
        {
            // While this object lives, work is long: actions are disabled, and Idle steps and the
            // close are put off.
            TMainForm::LongWork work(f.get());
            f->ActionList1Updater->updateAll();
            QVERIFY(!f->ReadEmail->isEnabled());
            // Two Idle requests during long work; afterwards they lead to one deferred import.
            f->changeStatus(0);
            f->changeStatus(0);
            // The close is refused while long work runs. Events are then processed to check that
            // nothing closes the window meanwhile.
            QVERIFY(!f->close());
            QCoreApplication::processEvents();
            QVERIFY(f->isVisible());
            QCOMPARE(f->inboxImports, imports);
            // The settings file is still held, because the close has not run yet.
            QVERIFY(module->SettingsFile);
        }
        // The deferred close runs once the work object is gone, through the event loop, so the
        // test waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(!f->isVisible(), 30000);
        // Two imports: the deferred Idle step, plus the one the close runs itself.
        QCOMPARE(f->inboxImports, imports + 2); // deferred once, then once more inside the close
        QVERIFY(QFile::exists(conf()));
        f->ActionList1Updater->updateAll();
        QVERIFY(f->ReadEmail->isEnabled());
    }

    // The header line stays unselected. The flagged mail is selected, so its row must be lime and
    // the other row must not be.
    void logDrawsSelectedLineOnLime()
    {
        auto f = makeForm();
        f->Memo1->AddObject(QStringLiteral("header"), new TInteger(0, 0, false));
        f->Memo1->AddObject(QStringLiteral("mail"), new TInteger(57, 0, true));
        f->Memo1->SelectLast();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get(), 30000));
        const QImage img = f->Memo1->viewport()->grab().toImage();
        // Pixels are sampled just inside the right edge of each row, where the short texts do not
        // reach, so the sample shows the background.
        const QRect r0 = f->Memo1->visualItemRect(f->Memo1->item(0));
        const QRect r1 = f->Memo1->visualItemRect(f->Memo1->item(1));
        QCOMPARE(r1.height(), 12);
        QCOMPARE(img.pixelColor(r1.right() - 1, r1.center().y()), QColor(0, 255, 0));
        QVERIFY(img.pixelColor(r0.right() - 1, r0.center().y()) != QColor(0, 255, 0));
    }

    // A step deferred while long work runs throws. The exception must end up as one critical box
    // carrying the exception's text.
    void errorOfDeferredStepShowsErrorBox()
    {
        auto f = makeForm();
        // Boxes are expected here, so the fail-on-any-box hook is removed.
        boxes->onShow = nullptr;
        // A box shown past the dialogs provider would block the test: close it and let the count tell.
        QTimer stray;
        // Every 50 ms, closes any real modal widget that shows up outside FakeDialogs, so the test
        // cannot hang on it.
        connect(&stray, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        stray.start(50);
        {
            TMainForm::LongWork work(f.get());
            // Deferred, because long work is running. It runs once the work object goes out of
            // scope.
            f->RunAfterLongWork([] { throw std::runtime_error("import failed"); });
        }
        // The error is raised from the event loop after the scope ends, so the test waits for the
        // recorded box.
        QTRY_COMPARE_WITH_TIMEOUT(boxes->boxes.size(), 1, 30000);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes->boxes[0].text, QStringLiteral("import failed"));
    }

    // A burst of lines is taken in at once and shown within the interval: every object at once,
    // every text and the last selection soon after, nothing lost or out of order.
    void logBurstIsShownWhole()
    {
        // This list has no main window. It is shown so that updating its visible rows is
        // exercised.
        TLogList list;
        list.resize(200, 60);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list, 30000));
        for (int i = 0; i < 50; ++i) {
            // AddObject returns the new index at once, and Count and Objects see each line
            // immediately. The widget's own rows can lag behind, which is why the checks after the
            // loop wait.
            QCOMPARE(list.AddObject(QStringLiteral("line %1").arg(i), new TInteger(i, 0, false)), i);
            list.SelectLast();
            QCOMPARE(list.Count(), i + 1);
            QCOMPARE(list.Objects(i)->Value, i);
        }
        // count() and currentRow() are QListWidget's own values, so they only reach 50 and 49 once
        // the held lines have been shown.
        QTRY_COMPARE_WITH_TIMEOUT(list.count(), 50, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(list.currentRow(), 49, 30000);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(list.item(i)->text(), QStringLiteral("line %1").arg(i));
        // a held burst shows at once when asked, as at the end of a mail run
        list.AddObject(QStringLiteral("a"), new TInteger(0, 0, false));
        list.AddObject(QStringLiteral("b"), new TInteger(0, 0, false));
        list.SelectLast();
        // ShowHeld flushes both held lines and the selection at once, and leaves updates turned
        // on.
        list.ShowHeld();
        QCOMPARE(list.count(), 52);
        QCOMPARE(list.currentRow(), 51);
        QVERIFY(list.updatesEnabled());
    }

    // A subject or link text with bidirectional controls cannot reorder its log line.
    void logLinesShowBidiControlsAsBlanks()
    {
        // The line holds right-to-left override, left-to-right isolate, pop isolate, right-to-left
        // mark and Arabic letter mark.
        TLogList list;
        const QString line = QString::fromUtf16(u"11:00 - Bonus \u202Egpj.exe\u2066x\u2069\u200F\u061C from PTR");
        list.AddObject(line, new TInteger(0, 0, false));
        list.ShowHeld();
        QCOMPARE(list.count(), 1);
        // Each control character becomes one space. After "x", the three controls plus the line's
        // own space give four spaces before "from".
        QCOMPARE(list.item(0)->text(), QStringLiteral("11:00 - Bonus  gpj.exe x    from PTR"));
    }

    void logListDrawsItsOwnLinesWithoutMainWindow()
    {
        // No form from an earlier test is still alive, so the list must draw without the main
        // window.
        QVERIFY(!MainForm);
        TLogList list;
        list.resize(200, 60);
        // A row of wide W letters gives the flagged line many text pixels to find.
        list.AddObject(QStringLiteral("WWWWWWWW"), new TInteger(57, 0, true));
        list.AddObject(QStringLiteral("selected"), new TInteger(0, 0, false));
        list.SelectLast();
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list, 30000));
        const QImage img = list.viewport()->grab().toImage();
        const QRect flagged = list.visualItemRect(list.item(0));
        const QRect selected = list.visualItemRect(list.item(1));
        QCOMPARE(img.pixelColor(selected.right() - 1, selected.center().y()), QColor(0, 255, 0));
        // The whole flagged row is scanned for one reddish pixel. The loose thresholds allow for
        // anti-aliased edges.
        bool red = false;
        for (int x = flagged.left(); x <= flagged.right() && !red; ++x)
            for (int y = flagged.top(); y <= flagged.bottom() && !red; ++y) {
                const QColor c = img.pixelColor(x, y);
                red = c.red() > 128 && c.green() < 64 && c.blue() < 64;
            }
        QVERIFY2(red, "the flagged line's text is red");
    }
};

// Creates the QApplication that the widgets need and runs each private slot, with init before it
// and cleanup after it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
