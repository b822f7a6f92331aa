// The browser window in the real embedded browser: grid placement, what each way of closing
// asks and posts, the ads menu over Data/Ads.txt, new-window requests and the shared profile.
#include <QTest>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "tests/support/fakedialogs.h"
#include "main/browser/browserprofile.h"
#include "main/links/clickmessages.h"
#include "main/browser/dBrowser.h"
#include "main/shell/startup.h"
#include "tests/support/pageserver.h"
#include "tests/support/testfiles.h"

namespace {
using Posted = QPair<int, qint64>;

/// Stands in for the main window: records the click messages in the order they arrive.
class Receiver : public QObject
{
public:
    // Event type for the marker that settle posts to itself; the offset of 999 above QEvent::User
    // only has to differ from the click message types handled in event.
    static constexpr QEvent::Type Marker = QEvent::Type(QEvent::User + 999);
    // Each click message as a (message type, lParam) pair, in arrival order; tests compare it with
    // the rows' expected lists, such as {WM_CLICKCLOSED, 41}.
    QList<Posted> got;
    // Counts the markers handled so far, so settle can be called more than once in a test.
    int markers = 0;

    /// Waits until every event posted before this call has arrived.
    bool settle()
    {
        // The target is one more than the current count, so a marker left from an earlier settle
        // call cannot satisfy this wait.
        const int want = markers + 1;
        // Qt delivers posted events of equal priority in the order they were posted, so once this
        // marker is handled, every click message posted before it has reached event.
        QCoreApplication::postEvent(this, new QEvent(Marker));
        // Gives false if the marker is not handled within 30 seconds, which the tests turn into a
        // failed QVERIFY.
        return QTest::qWaitFor([&] { return markers >= want; }, 30000);
    }

protected:
    // Only the two click message types and the marker are handled here; returning true marks them
    // handled, and every other event goes on to QObject::event.
    bool event(QEvent *e) override
    {
        if (e->type() == WM_CLICKCLOSED || e->type() == WM_CLICKCANCELLED) {
            // The type check above is what makes this static_cast valid: only those two event
            // types are treated as ClickMessageEvent.
            const auto *m = static_cast<ClickMessageEvent *>(e);
            got.append({m->message(), m->lParam()});
            return true;
        }
        if (e->type() == Marker) {
            ++markers;
            return true;
        }
        return QObject::event(e);
    }
};

// Lists a menu's entries as text, with each separator as "-", so that a whole menu can be checked
// with one QCOMPARE; the texts stay as the menu holds them, so a stored "Shop & Co" is listed as
// "Shop && Co".
QStringList captions(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Finds the action with the given caption, or gives nullptr when there is none. The search runs
// from the end so that it reaches a copy entry after the separator before any earlier entry with
// the same text.
QAction *entry(const QMenu *menu, const QString &caption)
{
    const QList<QAction *> actions = menu->actions();
    for (int i = actions.size() - 1; i >= 0; --i) { // the copy entries come last
        if (actions[i]->text() == caption)
            return actions[i];
    }
    return nullptr;
}

// Turns each recorded dialog into "kind|caption|text|value" so that a sequence of dialogs compares
// as one list; empty fields leave bars side by side, as in "message||Ad Greeting updated!|".
QStringList shown(const FakeDialogs &d)
{
    QStringList out;
    for (const FakeDialogs::Box &b : d.boxes)
        out << b.kind + QLatin1Char('|') + b.caption + QLatin1Char('|') + b.text + QLatin1Char('|') + b.value;
    return out;
}
} // namespace

// QTest::qExec runs these private slots in the order they are declared. It calls initTestCase
// once, then calls init before each test and cleanup after it, and runs each test once for every
// row its _data slot adds.
class TestBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gridCell_data();
    void gridCell();
    void windowsTakeTheirPlaces();
    void closing_data();
    void closing();
    void adsRoundTripThroughTheFile();
    void newAdStoresNothing_data();
    void newAdStoresNothing();
    void adNameThatBreaksTheFileIsRefused_data();
    void adNameThatBreaksTheFileIsRefused();
    void adsFileThatCannotBeWritten();
    void pageNewWindowOpensWindowWithAds();
    void windowsShareOnePersistentProfile();
    void programEndClosesWindowsQuietly(); // last: it frees the profile

private:
    // The ads file lies in the current test's program folder. Because init makes only the Data
    // folder, each test starts with no ads file.
    QString adsFile() const { return m_program->filePath(QStringLiteral("Data/Ads.txt")); }

    // One browser storage folder serves the whole run, because every window uses the same profile;
    // the profile test checks that its storage path lies under this folder.
    QTemporaryDir m_storage;
    std::unique_ptr<QTemporaryDir> m_program; // a fresh program folder for each test
    // Serves the pages registered in initTestCase, which the windows load by URL.
    PageServer m_server;
};

void TestBrowser::initTestCase()
{
    QVERIFY(m_storage.isValid());
    QVERIFY(m_server.start());
    m_server.setPage("/blank.html", "<html><body>blank</body></html>");
    // The link is a 300 x 200 block at the page's top-left corner with no margin, so the click at
    // (100, 100) in the new-window test lands on it.
    m_server.setPage("/opener.html",
                     "<html><body style=\"margin:0\"><a href=\"/blank.html\" target=\"_blank\" "
                     "style=\"display:block;width:300px;height:200px\">new window</a></body></html>");
    // Sets a login cookie for the whole site and then changes the title to "set", which gives the
    // test something to wait for before another window reads the cookie.
    m_server.setPage("/setcookie.html",
                     "<html><body><script>document.cookie='login=member; max-age=3600; path=/';"
                     "document.title='set';</script></body></html>");
    // Copies document.cookie into the title so the test can read the cookie back as the second
    // window sees it.
    m_server.setPage("/readcookie.html", "<html><body><script>document.title='cookie:'+document.cookie;"
                                         "</script></body></html>");
    // Set once, before any test makes a window that uses the profile.
    browserprofile::setStorageFolder(m_storage.path());
}

void TestBrowser::init()
{
    // Replacing the pointer deletes the previous test's folder along with any Ads.txt in it.
    m_program = std::make_unique<QTemporaryDir>();
    QVERIFY(m_program->isValid());
    QVERIFY(QDir(m_program->path()).mkpath(QStringLiteral("Data")));
    // Data/Ads.txt and everything else the windows store are looked up under this folder.
    TDlgBrowser::SetProgramFolder(m_program->path());
}

void TestBrowser::cleanup()
{
    // Closes every window a test left open, so each test starts with an empty
    // TDlgBrowser::OpenWindows().
    TDlgBrowser::DestroyAll();
}

void TestBrowser::gridCell_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QRect>("cell");
    const QRect screen(0, 0, 1000, 800);
    // Cells are 1000 / 5 = 200 wide and 800 / 8 = 100 high. Slot 7 is index 6, which gives row 6 /
    // 5 = 1 and column 6 % 5 = 1, so the cell starts at (200, 100).
    QTest::newRow("5 cols x 8 rows, slot 7: row 2, column 2") << screen << 8 << 5 << 7 << QRect(200, 100, 200, 100);
    QTest::newRow("slot 1 at the corner") << screen << 8 << 5 << 1 << QRect(0, 0, 200, 100);
    // Slot 40 is index 39: row 7 and column 4 put it at (800, 700), the bottom-right cell.
    QTest::newRow("last slot") << screen << 8 << 5 << 40 << QRect(800, 700, 200, 100);
    QTest::newRow("end of the first row") << screen << 8 << 5 << 5 << QRect(800, 0, 200, 100);
    QTest::newRow("one cell") << screen << 1 << 1 << 1 << screen;
    // Measured from the work area: a top panel would hide the first row.
    const QRect belowPanel(0, 32, 1280, 992);
    // Cells are 1280 / 5 = 256 by 992 / 8 = 124, and they start at the work area's top (y = 32),
    // not at the screen's.
    QTest::newRow("top panel, slot 1") << belowPanel << 8 << 5 << 1 << QRect(0, 32, 256, 124);
    QTest::newRow("top panel, slot 7") << belowPanel << 8 << 5 << 7 << QRect(256, 156, 256, 124);
    // 1003 / 3 = 334 and 767 / 2 = 383, with the remainders of 1 dropped. Slot 5 is index 4, which
    // gives row 1 and column 1, so x = 64 + 334 and y = 383.
    QTest::newRow("left panel, remainders dropped") << QRect(64, 0, 1003, 767) << 2 << 3 << 5
                                                    << QRect(64 + 334, 383, 334, 383);
}

void TestBrowser::gridCell()
{
    QFETCH(QRect, workArea);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, slot);
    QFETCH(QRect, cell);
    // GridCell takes the slot before rows and columns, while CreateInGrid takes rows and columns
    // last.
    QCOMPARE(TDlgBrowser::GridCell(workArea, slot, rows, cols), cell);
}

void TestBrowser::windowsTakeTheirPlaces()
{
    Receiver main;
    // Titled "Some PTR", with 41 and 7 as the values the closing tests see posted, in slot 7 of an
    // 8-row, 5-column grid.
    TDlgBrowser *grid = TDlgBrowser::CreateInGrid(QString(), QStringLiteral("Some PTR"), 41, 7, &main, 8, 5);
    grid->show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A retrying compare, because the window system places the frame after show returns. The
    // expected cell comes from the primary screen's available area, so panels are left out.
    QTRY_COMPARE(grid->frameGeometry(), TDlgBrowser::GridCell(area, 7, 8, 5));
    QCOMPARE(grid->windowTitle(), QStringLiteral("Some PTR"));
    // A grid window hides Button2, which opens the ads menu, and shows Button1, which closes it.
    QVERIFY(!grid->Button2->isVisibleTo(grid));
    QVERIFY(grid->Button1->isVisibleTo(grid));

    TDlgBrowser *ads = TDlgBrowser::CreateWithAds(QString(), QStringLiteral("Member page"));
    ads->show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // An ads window is 640 x 480, centred on the whole screen geometry rather than on the
    // available area.
    QTRY_COMPARE(ads->frameGeometry().size(), QSize(640, 480));
    QCOMPARE(ads->frameGeometry().center(), screen.center());
    QVERIFY(ads->Button2->isVisibleTo(ads));
    QTest::mouseClick(ads->Button2, Qt::LeftButton);
    QTRY_VERIFY(ads->PopupMenu1->isVisible());
    // The menu opens at half the screen's width and height, taken from the screen's size alone.
    QCOMPARE(ads->PopupMenu1->pos(), QPoint(screen.width() / 2, screen.height() / 2));
    ads->PopupMenu1->hide();
}

void TestBrowser::closing_data()
{
    QTest::addColumn<bool>("inGrid");
    QTest::addColumn<QString>("how"); // "Close", "close box" or "program end"
    // When the dialog is not expected, this answer goes unused; the "ads, close box" row queues
    // Cancel, and the window still closes without asking.
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QList<Posted>>("posted");
    QTest::addColumn<bool>("staysOpen");
    const QList<Posted> none;
    const auto ok = QMessageBox::Ok;
    const auto cancel = QMessageBox::Cancel;
    // Button1 asks nothing and posts two messages in this order: WM_CLICKCLOSED with 41, then
    // WM_CLICKCANCELLED with 7.
    QTest::newRow("grid, Close") << true << "Close" << ok << false
                                 << QList<Posted>{{WM_CLICKCLOSED, 41}, {WM_CLICKCANCELLED, 7}} << false;
    // The close box asks first; OK posts only WM_CLICKCANCELLED with 7 and lets the window close.
    QTest::newRow("grid, close box, OK") << true << "close box" << ok << true
                                         << QList<Posted>{{WM_CLICKCANCELLED, 7}} << false;
    // Cancel keeps the window open and posts nothing.
    QTest::newRow("grid, close box, Cancel") << true << "close box" << cancel << true << none << true;
    // DestroyAll closes a grid window without a question and without a message.
    QTest::newRow("grid, program end") << true << "program end" << ok << false << none << false;
    QTest::newRow("ads, Close") << false << "Close" << ok << false << none << false;
    QTest::newRow("ads, close box") << false << "close box" << cancel << false << none << false;
    QTest::newRow("ads, program end") << false << "program end" << ok << false << none << false;
}

void TestBrowser::closing()
{
    QFETCH(bool, inGrid);
    QFETCH(QString, how);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, asked);
    QFETCH(QList<Posted>, posted);
    QFETCH(bool, staysOpen);

    FakeDialogs dialogs;
    // The fake dialog gives this button to the first box it is asked to show.
    dialogs.answers = {FakeDialogs::button(answer)};
    Receiver main;
    // The QPointer turns null when the window is deleted, which lets the test see a closed window
    // go away without touching freed memory.
    QPointer<TDlgBrowser> w = inGrid
        ? TDlgBrowser::CreateInGrid(QString(), QStringLiteral("Some PTR"), 41, 7, &main, 8, 5)
        : TDlgBrowser::CreateWithAds(QString(), QStringLiteral("Member page"));
    w->show();

    if (how == QLatin1String("Close"))
        QTest::mouseClick(w->Button1, Qt::LeftButton);
    else if (how == QLatin1String("close box"))
        w->close();
    else
        TDlgBrowser::DestroyAll();
    // Posted, not sent: nothing has arrived while the window handled its close.
    QCOMPARE(main.got, QList<Posted>());

    // Lets the posted messages arrive before they are compared with the expected list.
    QVERIFY(main.settle());
    QCOMPARE(main.got, posted);
    // When the question is asked, it is the only box shown, with an empty value field.
    QCOMPARE(shown(dialogs), asked ? QStringList{QStringLiteral("question|Confirm|PTR will stay blocked!|")}
                                   : QStringList());
    if (asked)
        QCOMPARE(dialogs.boxes.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    if (staysOpen) {
        QVERIFY(w && w->isVisible());
        QCOMPARE(TDlgBrowser::OpenWindows(), QList<TDlgBrowser *>{w.data()});
    } else {
        // The window is deleted later than its close, so this check retries until the pointer
        // turns null.
        QTRY_VERIFY(w.isNull());
        QVERIFY(TDlgBrowser::OpenWindows().isEmpty());
    }
}

void TestBrowser::adsRoundTripThroughTheFile()
{
    // The ad texts are stored as key=value lines under [Ads], and the menus list them in the
    // file's order.
    testfiles::writeFile(adsFile(), "[Ads]\nGreeting=Hello there\nShop & Co=Buy; now\n");
    FakeDialogs dialogs;
    QClipboard *clipboard = QGuiApplication::clipboard();

    TDlgBrowser *a = TDlgBrowser::CreateWithAds(QString(), QStringLiteral("A"));
    const QStringList menuA{QStringLiteral("Edit add"), QStringLiteral("New add"), QStringLiteral("-"),
                            QStringLiteral("Greeting"), QStringLiteral("Shop && Co")};
    QCOMPARE(captions(a->PopupMenu1), menuA);
    QCOMPARE(captions(a->Editadd1), (QStringList{QStringLiteral("Greeting"), QStringLiteral("Shop && Co")}));

    // Copy: the stored text, as plain text.
    entry(a->PopupMenu1, QStringLiteral("Shop && Co"))->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("Buy; now"));

    // New: line breaks leave the name and become "; " in the text (the clipboard's, by default).
    clipboard->setText(QStringLiteral("line one\r\nline two"));
    // The name's CR and LF are removed, which gives "TwoLines & Co". The plain ok() accepts the
    // text box's default value, the clipboard's text. There, CR and LF each become "; ", so "line
    // one\r\nline two" is stored as "line one; ; line two".
    dialogs.answers = {FakeDialogs::okWith(QStringLiteral("Two\r\nLines & Co")), FakeDialogs::ok()};
    a->New1->trigger();
    QCOMPARE(shown(dialogs), (QStringList{QStringLiteral("input|New ad|Name|"),
                                          QStringLiteral("input|Add content|Add text|line one\r\nline two")}));
    QCOMPARE(testfiles::readText(adsFile()),
             QStringLiteral("[Ads]\nGreeting=Hello there\nShop & Co=Buy; now\nTwoLines & Co=line one; ; line two\n"));
    // Window a was built before the new ad was written, so its menu still lacks it.
    QCOMPARE(captions(a->PopupMenu1), menuA); // open menus stay as they are

    // A new window reads the file again and lists it.
    TDlgBrowser *b = TDlgBrowser::CreateWithAds(QString(), QStringLiteral("B"));
    QCOMPARE(captions(b->PopupMenu1), menuA + QStringList{QStringLiteral("TwoLines && Co")});
    entry(b->PopupMenu1, QStringLiteral("TwoLines && Co"))->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("line one; ; line two"));

    // Edit from the older window.
    dialogs.boxes.clear();
    dialogs.answers = {FakeDialogs::okWith(QStringLiteral("Hi"))};
    entry(a->Editadd1, QStringLiteral("Greeting"))->trigger();
    QCOMPARE(shown(dialogs), (QStringList{QStringLiteral("input|New add text:|Greeting|Hello there"),
                                          QStringLiteral("message||Ad Greeting updated!|")}));
    QVERIFY(testfiles::readText(adsFile()).contains(QStringLiteral("\nGreeting=Hi\n")));
    // Window b built its menu earlier, yet copying gives the edited text. The copy entry therefore
    // reads the text when it is triggered, from data that the edit in window a changed.
    entry(b->PopupMenu1, QStringLiteral("Greeting"))->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("Hi"));

    // Cancel writes nothing.
    const QByteArray before = testfiles::readBytes(adsFile());
    dialogs.boxes.clear();
    dialogs.answers = {FakeDialogs::button(QMessageBox::Cancel)};
    entry(a->Editadd1, QStringLiteral("Shop && Co"))->trigger();
    // Only the edit box was shown: Cancel ends the edit before any message or write.
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(testfiles::readBytes(adsFile()), before);

    // An empty text deletes it; the open windows still list it, and copying it does nothing.
    dialogs.boxes.clear();
    dialogs.answers = {FakeDialogs::okWith(QString())};
    // An OK with empty text removes the key from the file and shows the "deleted" message.
    entry(b->Editadd1, QStringLiteral("Greeting"))->trigger();
    QCOMPARE(shown(dialogs).last(), QStringLiteral("message||Ad Greeting deleted!|"));
    QCOMPARE(testfiles::readText(adsFile()),
             QStringLiteral("[Ads]\nShop & Co=Buy; now\nTwoLines & Co=line one; ; line two\n"));
    QCOMPARE(captions(a->PopupMenu1), menuA);
    clipboard->setText(QStringLiteral("untouched"));
    // The entry is still listed in window a, but its text is gone, so the clipboard keeps what it
    // held.
    entry(a->PopupMenu1, QStringLiteral("Greeting"))->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("untouched"));

    // A change made to the file meanwhile reaches every window once a new one has loaded it.
    testfiles::writeFile(adsFile(), "[Ads]\nShop & Co=Changed by hand\n");
    // Loading the file for window c replaces the ad texts that window a's copy entries read as
    // well.
    TDlgBrowser *c = TDlgBrowser::CreateWithAds(QString(), QStringLiteral("C"));
    QCOMPARE(captions(c->PopupMenu1).mid(3), QStringList{QStringLiteral("Shop && Co")});
    entry(a->PopupMenu1, QStringLiteral("Shop && Co"))->trigger();
    QCOMPARE(clipboard->text(), QStringLiteral("Changed by hand"));
}

void TestBrowser::newAdStoresNothing_data()
{
    QTest::addColumn<QList<FakeDialogs::Answer>>("answers");
    QTest::addColumn<int>("boxes");
    const auto cancel = FakeDialogs::button(QMessageBox::Cancel);
    const auto name = FakeDialogs::okWith(QStringLiteral("Name"));
    // Name cancelled: one box.
    QTest::newRow("name cancelled") << QList<FakeDialogs::Answer>{cancel} << 1;
    QTest::newRow("empty name") << QList<FakeDialogs::Answer>{FakeDialogs::okWith(QString())} << 1;
    // Removing the CR and LF leaves an empty name, which is handled like the empty-name row: one
    // box and no text prompt.
    QTest::newRow("name of line breaks only") << QList<FakeDialogs::Answer>{FakeDialogs::okWith("\r\n")} << 1;
    // The name is accepted, and then the text box is cancelled: two boxes.
    QTest::newRow("text cancelled") << QList<FakeDialogs::Answer>{name, cancel} << 2;
    QTest::newRow("empty text") << QList<FakeDialogs::Answer>{name, FakeDialogs::okWith(QString())} << 2;
}

void TestBrowser::newAdStoresNothing()
{
    QFETCH(QList<FakeDialogs::Answer>, answers);
    QFETCH(int, boxes);
    testfiles::writeFile(adsFile(), "[Ads]\nKept=yes\n");
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard text"));
    FakeDialogs dialogs;
    dialogs.answers = answers;
    TDlgBrowser *w = TDlgBrowser::CreateWithAds(QString(), QStringLiteral("A"));
    w->New1->trigger();
    QCOMPARE(dialogs.boxes.size(), boxes);
    // The file stays the same after every row, whether the name or the text was refused.
    QCOMPARE(testfiles::readText(adsFile()), QStringLiteral("[Ads]\nKept=yes\n"));
}

void TestBrowser::adNameThatBreaksTheFileIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("'=' inside") << QStringLiteral("a=b");
    QTest::newRow("leading '['") << QStringLiteral("[Other]");
    QTest::newRow("leading ';'") << QStringLiteral(";note");
    // The check for a leading "[" skips blanks first, so "  [x" is refused.
    QTest::newRow("'[' after blanks") << QStringLiteral("  [x");
    // Removing the line break would put "=" straight after "a"; the name is refused, either way,
    // for its "=".
    QTest::newRow("'=' after a line break") << QStringLiteral("a\r\n=b");
}

void TestBrowser::adNameThatBreaksTheFileIsRefused()
{
    QFETCH(QString, name);
    FakeDialogs dialogs;
    // Answers for the text box and a closing box are queued, so the test fails if the name is not
    // refused before the text is asked for.
    dialogs.answers = {FakeDialogs::okWith(name), FakeDialogs::okWith(QStringLiteral("text")), FakeDialogs::ok()};
    TDlgBrowser *w = TDlgBrowser::CreateWithAds(QString(), QStringLiteral("A"));
    w->New1->trigger();
    // Refused before the text is asked for.
    QCOMPARE(shown(dialogs), (QStringList{QStringLiteral("input|New ad|Name|"),
                                          QStringLiteral("message||An ad name must not contain \"=\" or begin "
                                                         "with \"[\" or \";\".|")}));
    QCOMPARE(dialogs.boxes.last().icon, QMessageBox::Warning);
    // The Data folder exists, but nothing was written to it.
    QVERIFY(!QFile::exists(adsFile()));
}

void TestBrowser::adsFileThatCannotBeWritten()
{
    // Without the Data folder, the write of Ads.txt fails.
    QVERIFY(QDir(m_program->filePath(QStringLiteral("Data"))).removeRecursively());
    FakeDialogs dialogs;
    dialogs.answers = {FakeDialogs::okWith(QStringLiteral("Name")), FakeDialogs::okWith(QStringLiteral("text"))};
    TDlgBrowser *w = TDlgBrowser::CreateWithAds(QString(), QStringLiteral("A"));
    w->New1->trigger();
    // Name, text, and then one error box, with the Critical icon and a non-empty message.
    QCOMPARE(dialogs.boxes.size(), 3);
    QCOMPARE(dialogs.boxes.last().icon, QMessageBox::Critical);
    QVERIFY(!dialogs.boxes.last().text.isEmpty());
    // Kept in memory: the copy entry of a window that lists it would find it.
    QVERIFY(!QFile::exists(adsFile()));
}

void TestBrowser::pageNewWindowOpensWindowWithAds()
{
    Receiver main;
    // A one-cell grid, so the window fills the work area and the link at (100, 100) is in view.
    TDlgBrowser *grid =
        TDlgBrowser::CreateInGrid(m_server.url(QStringLiteral("/opener.html")), QStringLiteral("Some PTR"), 41, 1,
                                  &main, 1, 1);
    grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(grid));
    // The spy is attached after construction. The first load can take up to a minute on a cold
    // engine, so the wait allows 60 seconds.
    QSignalSpy loaded(grid->WebBrowser1, &QWebEngineView::loadFinished);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
    // The view's focus proxy is the engine's render widget. It exists only after loading, and
    // mouse clicks must go to it rather than to the view.
    QTRY_VERIFY(grid->WebBrowser1->focusProxy());
    // A click reaches the link only once the page is laid out, which a busy machine delays.
    QTRY_VERIFY_WITH_TIMEOUT(!grid->WebBrowser1->page()->contentsSize().isEmpty(), 30000);
    QTest::mouseClick(grid->WebBrowser1->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));

    // The link's target="_blank" makes the engine ask for a new window, and the count reaching 2
    // shows one was opened.
    QTRY_COMPARE_WITH_TIMEOUT(TDlgBrowser::OpenWindows().size(), 2, 30000);
    TDlgBrowser *opened = TDlgBrowser::OpenWindows().last();
    // The new window has the ads button visible, as a window made by CreateWithAds has.
    QVERIFY(opened->Button2->isVisibleTo(opened));
    QTRY_COMPARE_WITH_TIMEOUT(opened->url(), m_server.url(QStringLiteral("/blank.html")), 30000);
    // An ads window: it closes without asking or posting.
    QPointer<TDlgBrowser> guard(opened);
    // Closed by its close box with no answer queued: an ads window neither asks nor posts.
    opened->close();
    QTRY_VERIFY(guard.isNull());
    QVERIFY(main.settle());
    QCOMPARE(main.got, QList<Posted>());
}

void TestBrowser::windowsShareOnePersistentProfile()
{
    QWebEngineProfile *profile = browserprofile::profile();
    // Not off the record: the profile keeps its data in the storage folder set in initTestCase.
    QVERIFY(!profile->isOffTheRecord());
    // Its cookies are kept in the store all four programs share (tst_sharedlogins), not by it.
    QCOMPARE(profile->persistentCookiesPolicy(), QWebEngineProfile::NoPersistentCookies);
    QVERIFY(profile->persistentStoragePath().startsWith(m_storage.path()));

    // A login cookie one window gets, another window sends.
    TDlgBrowser *first = TDlgBrowser::CreateWithAds(m_server.url(QStringLiteral("/setcookie.html")), "A");
    QTRY_COMPARE_WITH_TIMEOUT(first->WebBrowser1->title(), QStringLiteral("set"), 60000);
    Receiver main;
    TDlgBrowser *second =
        TDlgBrowser::CreateInGrid(m_server.url(QStringLiteral("/readcookie.html")), "B", 1, 1, &main, 1, 1);
    // The grid window uses the very same profile object, so the cookie set in the ads window
    // reaches it within this run.
    QCOMPARE(second->WebBrowser1->page()->profile(), profile);
    QTRY_COMPARE_WITH_TIMEOUT(second->WebBrowser1->title(), QStringLiteral("cookie:login=member"), 60000);
}

void TestBrowser::programEndClosesWindowsQuietly()
{
    FakeDialogs dialogs;
    Receiver main;
    // One window of each kind, both shown, so FinishProgram must close both kinds.
    QPointer<TDlgBrowser> grid = TDlgBrowser::CreateInGrid(QString(), "Some PTR", 41, 7, &main, 8, 5);
    QPointer<TDlgBrowser> ads = TDlgBrowser::CreateWithAds(QString(), "Member page");
    grid->show();
    ads->show();
    // A guarded pointer to the profile, so the test can check that FinishProgram deletes it.
    QPointer<QWebEngineProfile> profile = browserprofile::profile();

    FinishProgram();
    // Checked without waiting: both windows are gone as soon as FinishProgram returns.
    QVERIFY(grid.isNull() && ads.isNull());
    QVERIFY(profile.isNull());
    QVERIFY(main.settle());
    QCOMPARE(main.got, QList<Posted>());
    // No dialog was queued, and none was asked for: the program's end closes even a grid window
    // without the question.
    QCOMPARE(dialogs.boxes.size(), 0);
}

int main(int argc, char *argv[])
{
    // Called before the QApplication exists, as the comment says the program does.
    browserprofile::prepareApplication(); // as the program does
    QApplication app(argc, argv);
    TestBrowser test;
    // Runs every test slot in declaration order, which is why the test that frees the profile
    // comes last.
    const int result = QTest::qExec(&test, argc, argv);
    // Called after every test has run and before the QApplication is destroyed.
    browserprofile::release();
    return result;
}
#include "tst_browser.moc"
