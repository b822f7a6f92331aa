// What only a window manager decides, on Xvfb with openbox (tests/support/desktop.sh): the grid
// windows' frames, the keys of the active main window, and the program's end from the desktop.
// Frames are read from outside with xwininfo; keys and clicks go through the X server with
// xdotool, as a member's do.

#include "tests/support/fakedialogs.h"
#include "tests/support/runfixture.h"
#include "tests/support/whenmodal.h"

#include "main/browser/browserprofile.h"
#include "main/links/fClick.h"
#include "main/lists/dRecMail.h"
#include "main/lists/dSelPTR.h"
#include "main/mail/dMemo.h"
#include "main/settings/dSettings.h"
#include "main/settings/programspage.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

/// Runs an X tool; its standard output.
QString xtool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

/// The window's rectangle on the screen as the X server has it: with the window manager's frame
/// (title bar included), or the client area alone. The frame is the outermost window holding
/// the client below the root.
QRect onScreen(const QWidget *w, bool frame)
{
    QString id = QString::number(w->winId());
    if (frame) {
        for (int depth = 0; depth < 10; ++depth) {
            const QString tree = xtool(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), id});
            const QString root = QRegularExpression(QStringLiteral("Root window id: (0x[0-9a-f]+)")).match(tree).captured(1);
            const QString parent =
                QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)")).match(tree).captured(1);
            if (parent.isEmpty() || parent == root)
                break;
            id = parent;
        }
    }
    const QString out = xtool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    auto field = [&out](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QString::fromLatin1(name)));
        return re.match(out).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

QString activeWindow() { return xtool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed(); }

/// Makes w the active window, as a member's click on it does.
bool activate(QWidget *w)
{
    const QString id = QString::number(w->winId());
    if (activeWindow() != id)
        xtool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    return QTest::qWaitFor([&] { return activeWindow() == id && w->isActiveWindow(); }, 30000);
}

/// A left click at the centre of w through the X server.
void click(QWidget *w)
{
    const QPoint p = w->mapToGlobal(w->rect().center());
    xtool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                      QStringLiteral("click"), QStringLiteral("1")});
}

/// The window manager is done with w: it is framed, and the X server has it where Qt has it.
bool settled(QWidget *w)
{
    const QRect client = onScreen(w, false);
    return onScreen(w, true).height() > client.height() && client == w->geometry();
}

/// The mail view shown now, if any.
TdlgMemo *shownMailView()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *view = qobject_cast<TdlgMemo *>(w); view && view->isVisible())
            return view;
    return nullptr;
}

/// Keys to the window that has the focus, as the member types them.
void key(const QString &keys) { xtool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}); }

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    QString dbPath() const { return m_folder->filePath(QStringLiteral("PTR.FDB")); }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(xtool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                     .contains(QStringLiteral("window id")),
                 "no window manager");
    }
    void init() { m_folder = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        FinishProgram();
        TDlgBrowser::DestroyAll();
        m_folder.reset();
    }

    // Each grid window's frame, title bar included, lies in its cell once the window manager has
    // framed it, and its "Close" button is whole on the screen.
    void gridFramesFitTheirCells_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::newRow("1x1") << 1 << 1;
        QTest::newRow("2x2") << 2 << 2;
        QTest::newRow("4x3") << 4 << 3;
        QTest::newRow("8x5") << 8 << 5;
    }
    void gridFramesFitTheirCells()
    {
        QFETCH(int, rows);
        QFETCH(int, cols);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QList<TDlgBrowser *> windows;
        for (int slot = 1; slot <= rows * cols; ++slot) {
            TDlgBrowser *w = TDlgBrowser::CreateInGrid(QString(), QStringLiteral("Cell %1").arg(slot), slot, slot,
                                                       nullptr, rows, cols);
            w->show();
            windows << w;
        }
        for (int slot = 1; slot <= rows * cols; ++slot) {
            TDlgBrowser *w = windows[slot - 1];
            const QRect cell = TDlgBrowser::GridCell(area, slot, rows, cols);
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QRect frame;
            QTRY_VERIFY2_WITH_TIMEOUT(cell.contains(frame = onScreen(w, true)) && frame.height() > w->height(),
                                      qPrintable(QStringLiteral("slot %1: frame %2,%3 %4x%5 in cell %6,%7 %8x%9")
                                                     .arg(slot)
                                                     .arg(frame.x())
                                                     .arg(frame.y())
                                                     .arg(frame.width())
                                                     .arg(frame.height())
                                                     .arg(cell.x())
                                                     .arg(cell.y())
                                                     .arg(cell.width())
                                                     .arg(cell.height())),
                                      30000);
            const QRect client = onScreen(w, false);
            const QRect button = w->Button1->geometry().translated(client.topLeft());
            QVERIFY2(cell.contains(button) && area.contains(button), qPrintable(QStringLiteral("slot %1").arg(slot)));
            QVERIFY(w->Button1->isVisible());
        }
    }

    // Enter runs "OK" while the main window is active in Links mode, wherever the way there left
    // the focus.
    void enterRunsOkInLinksMode_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("tool-button") << QStringLiteral("tool-button");
        QTest::newRow("from-the-to-go-grid") << QStringLiteral("grid");
        QTest::newRow("after-a-decision") << QStringLiteral("decision");
    }
    void enterRunsOkInLinksMode()
    {
        QFETCH(QString, way);
        const QList<int> links = runfixture::prepareFolder(*m_folder, 2, 2, 2, QStringLiteral("N"));
        QCOMPARE(links.size(), 2);
        FakeDialogs fake;
        QVERIFY(StartProgram(m_folder->path()));
        QVERIFY(QTest::qWaitForWindowExposed(MainForm));
        QVERIFY(activate(MainForm));
        if (way == QLatin1String("grid"))
            click(MainForm->DBGrid4); // the member was in the to-go grid, which Links mode hides
        click(MainForm->ToolBar2->widgetForAction(MainForm->Links));
        QTRY_COMPARE(int(MainForm->Status()), 1);
        QTRY_VERIFY(MainForm->GroupBox2->isVisible());
        // The link under review; 0 once none is left.
        const auto shownLink = [] {
            return dm->NewUrls->isActive() && !dm->NewUrls->isEmpty() ? dm->NewUrls->value(QStringLiteral("ID")).toInt() : 0;
        };
        QTRY_COMPARE(shownLink(), links[0]);
        QString expected = QStringLiteral("NN");
        if (way == QLatin1String("decision")) {
            click(MainForm->BitBtn2); // "No-no" with the mouse: the focus stays on that button
            expected = QStringLiteral("DW");
            QTRY_COMPARE(shownLink(), links[1]);
        }
        QVERIFY(activate(MainForm));
        key(QStringLiteral("Return"));
        // The decision is committed by the next one: the review moving on tells it is done.
        QTRY_COMPARE_WITH_TIMEOUT(shownLink(), way == QLatin1String("decision") ? 0 : links[1], 30000);
        MainForm->close();
        FinishProgram();
        QCOMPARE(runfixture::committedStates(dbPath(), links), way == QLatin1String("decision") ? expected
                                                                                                 : QStringLiteral("WN"));
        QCOMPARE(fake.boxes.size(), 0);
    }

    // "stop" brings the Idle window back at its own bounds on the way through every mode (Links,
    // a mail view, Clicks), wherever the window manager is in framing the window shown again, and
    // the close writes them. The window manager's timing decides, so the way is gone anew in
    // each row.
    void stopRestoresTheIdleBounds_data()
    {
        QTest::addColumn<int>("round");
        for (int round = 1; round <= 10; ++round)
            QTest::newRow(qPrintable(QStringLiteral("try-%1").arg(round))) << round;
    }
    void stopRestoresTheIdleBounds()
    {
        runfixture::prepareFolder(*m_folder, 1, 2, 2, QStringLiteral("N"));
        FakeDialogs fake;
        QVERIFY(StartProgram(m_folder->path()));
        QVERIFY(QTest::qWaitForWindowExposed(MainForm));
        QVERIFY(QTest::qWaitFor([] { return settled(MainForm); }, 30000));
        const QRect idle(MainForm->pos(), MainForm->size()); // the frame's position, the window's size
        const QRect area = MainForm->WorkArea();
        QVERIFY(idle.width() < area.width() / 2);

        QVERIFY(activate(MainForm));
        click(MainForm->ToolBar2->widgetForAction(MainForm->Links));
        QTRY_COMPARE(int(MainForm->Status()), 1);
        QVERIFY(QTest::qWaitFor([&] { return settled(MainForm) && MainForm->width() > area.width() / 2; }, 30000));
        QTRY_VERIFY(MainForm->Button2->isVisible() && MainForm->Button2->isEnabled());
        click(MainForm->Button2); // "Open mail"
        QPointer<TdlgMemo> view;
        QTRY_VERIFY((view = shownMailView()));
        const auto closeView = qScopeGuard([&view] { delete view.data(); });
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(activate(MainForm));
        click(MainForm->ToolBar2->widgetForAction(MainForm->Clicks));
        QTRY_VERIFY(fClicking->isVisible() && !MainForm->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(fClicking));
        click(fClicking->Button1); // "stop"
        QTRY_VERIFY(MainForm->isVisible() && MainForm->Status() == 0);
        const auto bounds = [] { return QRect(MainForm->pos(), MainForm->size()); };
        const bool back = QTest::qWaitFor([&] { return settled(MainForm) && bounds() == idle; }, 30000);
        QCOMPARE(bounds(), idle);
        QVERIFY(back);
        QVERIFY(area.contains(onScreen(MainForm, true)));

        QVERIFY(activate(MainForm));
        key(QStringLiteral("alt+F4"));
        QTRY_VERIFY(MainForm->Closed());
        IniFile ini(m_folder->filePath(settings::FileName));
        QCOMPARE(QRect(settings::WindowLeft.read(ini, -1), settings::WindowTop.read(ini, -1),
                       settings::WindowWidth.read(ini, 0), settings::WindowHeight.read(ini, 0)),
                 idle);
    }

    // A browser window opened from a mail view of the modal mail list ("PTR mail" of the main
    // window, "ViewMail" of the settings window) takes the member's clicks while the list is
    // open, and lives on, still taking them, after the list and the view are gone.
    void browserOverModalListTakesInput_data()
    {
        QTest::addColumn<bool>("fromSettings");
        QTest::newRow("ptr-mail") << false;
        QTest::newRow("settings-viewmail") << true;
    }
    void browserOverModalListTakesInput()
    {
        QFETCH(bool, fromSettings);
        runfixture::prepareFolder(*m_folder, 0, 2, 2);
        {
            Tdm m;
            m.IBDatabase1->setDatabaseName(dbPath());
            m.IBDatabase1->open();
            m.IBTransaction1->ensureActive();
            // A link nothing answers: the window shows an error page at once.
            const int ptr = testdb::addPtr(m, QStringLiteral("Alpha"),
                                           {{"RUNNER_WWW", "127.0.0.1:1"}, {"URL_ADDON", "/pay?id="}});
            testdb::addMail(m, ptr,
                            {{"BODY", "From: a@b\r\n-* end of header *-\r\nRead http://127.0.0.1:1/pay?id=7 now\r\n"},
                             {"SUBJECT", "paid"}});
            m.IBTransaction1->commit();
            m.IBDatabase1->close();
        }
        // Opens the view's selected link with the view's keys; the browser window it opened, once
        // the window manager has placed it.
        const auto openLink = [](TdlgMemo *view) -> TDlgBrowser * {
            const QList<TDlgBrowser *> before = TDlgBrowser::OpenWindows();
            if (!activate(view))
                return nullptr;
            key(QStringLiteral("ctrl+Return")); // "Click selected link"
            TDlgBrowser *opened = nullptr;
            const bool shown = QTest::qWaitFor(
                [&] {
                    for (TDlgBrowser *w : TDlgBrowser::OpenWindows())
                        if (!before.contains(w) && w->isVisible())
                            opened = w;
                    return opened && settled(opened);
                },
                30000);
            return shown ? opened : nullptr;
        };
        // Modal windows run loops of their own: the program runs with its message loop.
        FakeDialogs fake;
        bool listDone = false;
        bool lives = false;
        const runfixture::Run run = runfixture::runScripted(m_folder->path(), [&] {
            const auto end = qScopeGuard([] { MainForm->close(); });
            QPointer<TDlgBrowser> first;
            QPointer<TDlgBrowser> second;
            whenModal<TdlgReceivedMailPTR>([&](TdlgReceivedMailPTR *list) {
                const auto done = qScopeGuard([&] {
                    list->reject();
                    listDone = true;
                });
                QVERIFY(QTest::qWaitForWindowExposed(list));
                QVERIFY(activate(list));
                key(QStringLiteral("ctrl+Return")); // "View selected message"
                TdlgMemo *view = nullptr;
                QTRY_VERIFY((view = shownMailView()));
                QVERIFY(QTest::qWaitForWindowExposed(view));
                QVERIFY(QTest::qWaitFor([view] { return settled(view); }, 30000));
                first = openLink(view);
                QVERIFY(first);
                click(first->Button1); // "Close"
                QVERIFY2(QTest::qWaitFor([&] { return first.isNull(); }, 10000), "the browser window took no click");
                QVERIFY(list->isVisible());
                second = openLink(view);
                QVERIFY(second);
            });
            QPointer<TdlgSettings> settingsWindow;
            const auto closeSettings = qScopeGuard([&] { delete settingsWindow.data(); });
            if (fromSettings) {
                settingsWindow = TdlgSettings::CreateAtPage(TdlgSettings::Page::Programs);
                settingsWindow->show();
                QVERIFY(QTest::qWaitForWindowExposed(settingsWindow));
                QVERIFY(QTest::qWaitFor([&] { return settled(settingsWindow); }, 30000));
                QVERIFY(activate(settingsWindow));
                click(settingsWindow->Programs->ToolBar1->widgetForAction(settingsWindow->Programs->ViewMail));
            } else {
                whenModal<TdlgSelectPTR>([](TdlgSelectPTR *chooser) {
                    chooser->ComboBox1->setCurrentIndex(0); // the only program
                    chooser->accept();
                });
                MainForm->PTRMail->trigger();
            }
            QVERIFY(QTest::qWaitFor([&] { return listDone; }, 60000));
            if (QTest::currentTestFailed())
                return;
            // The list and its mail view are gone; the browser window lives on and takes input.
            QTRY_VERIFY(!shownMailView());
            QVERIFY(second);
            QVERIFY(second->isVisible());
            QVERIFY(QTest::qWaitFor([&] { return settled(second); }, 30000));
            click(second->Button1);
            lives = QTest::qWaitFor([&] { return second.isNull(); }, 10000);
        });
        if (QTest::currentTestFailed())
            return;
        QVERIFY(listDone);
        QVERIFY2(lives, "the browser window did not live on, or took no click");
        QVERIFY(run.scriptDone);
        QVERIFY(!run.watchdog);
        QCOMPARE(run.result, 0);
        QCOMPARE(fake.boxes.size(), 0);
    }

    // The main window's close box (through the window manager) with grid windows open after
    // "stop": the program ends at once, nothing asks, the links stay waiting.
    void closeBoxEndsTheProgramWithGridWindowsOpen()
    {
        const QList<int> links = runfixture::prepareFolder(*m_folder, 3, 2, 2);
        FakeDialogs fake;
        const runfixture::Run run = runfixture::runScripted(m_folder->path(), [&] {
            MainForm->Clicks->trigger();
            MainForm->TimerSecTimer();
            QTRY_COMPARE(runfixture::shownWindows().size(), 3);
            fClicking->Button1->click(); // "stop": the main window comes back, the grid stays
            QTRY_VERIFY(MainForm->isVisible());
            QVERIFY(QTest::qWaitForWindowExposed(MainForm));
            QVERIFY(activate(MainForm));
            key(QStringLiteral("alt+F4")); // openbox closes the active window
        });
        QVERIFY(run.scriptDone);
        QVERIFY(!run.watchdog);
        QCOMPARE(run.result, 0);
        QCOMPARE(fake.boxes.size(), 0);
        QVERIFY(TDlgBrowser::OpenWindows().isEmpty());
        QCOMPARE(runfixture::committedStates(dbPath(), links), QStringLiteral("WWW"));
    }
};

int main(int argc, char *argv[])
{
    browserprofile::prepareApplication(); // as the program does
    QApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop.moc"
