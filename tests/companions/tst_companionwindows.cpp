// The companion windows in-process, with the real embedded browser and pages served on
// 127.0.0.1: page wait and page text, the "x" label, "Terminate?", activation, the
// PROBLEM view and the finish messages.
//
// A procedure waits for pages inside nested event loops, so while it runs the test only
// acts through timers and the page server's request signal.
#include <QTest>

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>

#include "clickrally/ptcmain.h"
#include "common/companionapp.h"
#include "common/stripgeometry.h"
#include "tests/support/pageserver.h"
#include "tests/support/postedrecorder.h"
#include "tests/support/readability.h"
#include "postcrawl/inboxmain.h"
#include "tallyscope/earningmain.h"

using namespace ptr;
using testposted::Posted;

class TestCompanionWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageTextIsTheLatestPage_data();
    void pageTextIsTheLatestPage();
    void tallyscopeXEndsWaitAndRetryWaitsAgain();
    void terminateAsksFirst_data();
    void terminateAsksFirst();
    void activationInsideRunningProcedureIsDropped();
    void postcrawlStoppedWhileDownloadingQuitsAfterTwoTicks();
    void postcrawlCaptionGrowsAndShrinksTheProblemView();
    void stripWindowsReadUnderADarkTheme();
    void clickrallyListsPagesAndLoadsTheFirst_data();
    void clickrallyListsPagesAndLoadsTheFirst();

private:
    TallyscopeArgs tallyscopeArgs(const QString &path, int slot = 1) const
    {
        return {7, false, m_server.url(path), m_endpoint, slot};
    }
    PostcrawlArgs postcrawlArgs(const QString &path, int slot = 1) const
    {
        return {7, m_server.url(path), "p.com/read.php?id=", m_endpoint, slot};
    }
    /** Runs `action` `delayMs` after the next request of `path`, once. */
    void onNextRequest(const QString &path, int delayMs, std::function<void()> action);
    static QRect stripOfSlot(int slot);

    PageServer m_server;
    testposted::Recorder m_posted;
    qint64 m_endpoint = 0;
    QTimer m_watchdog;
};

void TestCompanionWindows::initTestCase()
{
    QVERIFY(m_server.start());
    m_server.setSlowPage("/slow");
    // Pages of their own for the tests that count requests: a stopped page's view may ask for
    // it once more, late, and that must not count in the next test.
    for (const char *path : {"/slow-ok", "/slow-cancel"})
        m_server.setSlowPage(QString::fromLatin1(path));
    m_server.setPage("/hello.html", "<html><head></head><body><p>Hello  World</p></body></html>");
    m_server.setPage("/gone.html",
                     "<html><body><script>document.documentElement.remove()</script></body></html>");
    m_server.setPage("/inbox.php", "<html><body>Your inbox</body></html>");
    m_server.setPage("/ptc1.php", "<html><body>first</body></html>");
    m_server.setPage("/ptc2.php", "<html><body>second</body></html>");
    m_endpoint = QCoreApplication::applicationPid();
    QVERIFY(m_posted.listen(m_endpoint, {WM_INBOXFINISHED, WM_EARNINGSFINISHED}));

    // A fault that keeps a page wait going would hang the test inside it, where no check
    // can run: the watchdog closes the windows (twice, as postcrawl refuses the first),
    // which ends every wait, so the test fails instead.
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(120000);
    connect(&m_watchdog, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            w->close();
            w->close();
        }
    });
}

void TestCompanionWindows::init()
{
    m_posted.posted.clear();
    m_server.requests.clear();
    m_watchdog.start();
}

void TestCompanionWindows::cleanup()
{
    m_watchdog.stop();
}

void TestCompanionWindows::onNextRequest(const QString &path, int delayMs,
                                         std::function<void()> action)
{
    auto *connection = new QMetaObject::Connection;
    *connection = connect(&m_server, &PageServer::requested, this,
                          [=, this](const QString &requested) {
                              if (requested != path)
                                  return;
                              disconnect(*connection);
                              delete connection;
                              QTimer::singleShot(delayMs, this, action);
                          });
}

QRect TestCompanionWindows::stripOfSlot(int slot)
{
    return stripGeometry(QGuiApplication::primaryScreen()->availableGeometry().height(), slot);
}

void TestCompanionWindows::pageTextIsTheLatestPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("html page") << "/hello.html"
                               << "<html><head></head><body><p>Hello  World</p></body></html>";
    QTest::newRow("no html element") << "/gone.html" << "";
}

void TestCompanionWindows::pageTextIsTheLatestPage()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    CompanionBrowser browser;
    browser.show();
    // The blank page asked for just before must not pass for the page.
    browser.navigate("about:blank");
    browser.navigate(m_server.url(path));
    QCOMPARE(browser.readyState(), CompanionBrowser::Loading);
    QTRY_COMPARE_WITH_TIMEOUT(browser.readyState(), CompanionBrowser::Complete, 30000);
    QCOMPARE(m_server.requestCount(path), 1);
    QCOMPARE(browser.GetSource(), expected);
}

void TestCompanionWindows::tallyscopeXEndsWaitAndRetryWaitsAgain()
{
    auto *form = new TEarningsForm(tallyscopeArgs("/slow"));
    QStringList stateWhenClicked;
    auto clickX = [&] {
        stateWhenClicked.append(form->Label2->text());
        QTest::mouseClick(form->xLabel, Qt::LeftButton);
    };

    // The page never completes: only "x" ends the wait, and the run goes on to the
    // PROBLEM view above the strip.
    onNextRequest("/slow", 300, clickX);
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 30000);
    QCOMPARE(stateWhenClicked, QStringList{"downloading ..."});
    QCOMPARE(form->geometry(), problemGeometry(stripOfSlot(1)));

    // A retry from the PROBLEM view waits for its page again: the strip still shows
    // "downloading ..." long after the page was asked for.
    onNextRequest("/slow", 600, clickX);
    QTest::mouseClick(form->Label1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 30000);
    QCOMPARE(stateWhenClicked, (QStringList{"downloading ...", "downloading ..."}));

    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, QList<Posted>{});
    // "x" in the PROBLEM view closes the window, which tells the main program once.
    QTest::mouseClick(form->xLabel, Qt::LeftButton);
    QVERIFY(!form->isVisible());
    form->close();
    QVERIFY(m_posted.settle());
    const QList<Posted> once{{WM_EARNINGSFINISHED, 0, 1}};
    QCOMPARE(m_posted.posted, once);
    delete form;
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, once);
}

void TestCompanionWindows::terminateAsksFirst_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("OK ends the run") << true;
    QTest::newRow("Cancel keeps it") << false;
}

void TestCompanionWindows::terminateAsksFirst()
{
    QFETCH(bool, confirm);
    const QString slow = confirm ? QStringLiteral("/slow-ok") : QStringLiteral("/slow-cancel");
    auto *form = new TEarningsForm(tallyscopeArgs(slow, 2));
    QString question;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            question = box->text();
            box->button(confirm ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        }
    });
    answer.start();
    onNextRequest(slow, 300, [&] {
        // As from a mouse: the first press and release are a click of their own.
        QTest::mouseClick(form->xLabel, Qt::LeftButton);
        QTest::mouseDClick(form->xLabel, Qt::LeftButton);
    });
    form->show();
    form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!form->procedureRunning() && !question.isEmpty(), 30000);
    QCOMPARE(question, QStringLiteral("Terminate?"));

    QVERIFY(m_posted.settle());
    if (confirm) {
        QVERIFY(!form->isVisible());
        QCOMPARE(m_posted.posted, (QList<Posted>{{WM_EARNINGSFINISHED, 0, 2}}));
    } else {
        // The click that came with the double click stopped the wait; nothing else changed
        // and the run was not started again.
        QVERIFY(form->isVisible());
        QCOMPARE(form->Label2->text(), QStringLiteral("PROBLEM"));
        QCOMPARE(m_posted.posted, QList<Posted>{});
        // One start only (the view of the stopped page may ask for it once more).
        QVERIFY(m_server.requestCount(slow) <= 2);
    }
    delete form;
}

void TestCompanionWindows::activationInsideRunningProcedureIsDropped()
{
    auto *form = new TEarningsForm(tallyscopeArgs("/slow"));
    QWidget other;
    other.resize(50, 50);
    int activations = 0;
    int requestsWhenStopped = -1;
    struct Counter : QObject {
        int *n;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::WindowActivate)
                ++*n;
            return false;
        }
    } counter;
    counter.n = &activations;
    form->installEventFilter(&counter);

    // The member goes to another window and back; returns once the window has its activation.
    auto reactivate = [&] {
        const int before = activations;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return other.isActiveWindow(); }, 30000));
        form->activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return activations > before; }, 30000));
    };
    onNextRequest("/slow", 200, [&] {
        reactivate();
        // Nothing shows a dropped start: a wrongly started run gets a while to ask for its page.
        QTimer::singleShot(800, this, [&] {
            requestsWhenStopped = m_server.requestCount("/slow");
            QTest::mouseClick(form->xLabel, Qt::LeftButton);
        });
    });
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 30000);
    QCOMPARE(activations, 2);
    QCOMPARE(requestsWhenStopped, 1);

    // Once the run has ended, an activation starts it again from the beginning. The state
    // label still reads "PROBLEM" during its first load, so "x" now closes the window.
    onNextRequest("/slow", 300, [&] { QTest::mouseClick(form->xLabel, Qt::LeftButton); });
    reactivate();
    // The restart asks for its page, and "x" on that request closes the window.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->procedureRunning(), 30000);
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, (QList<Posted>{{WM_EARNINGSFINISHED, 0, 1}}));
    delete form;
}

void TestCompanionWindows::postcrawlStoppedWhileDownloadingQuitsAfterTwoTicks()
{
    auto *form = new TInboxForm(postcrawlArgs("/slow", 2));
    QVERIFY(!form->xLabel->isVisible());
    QElapsedTimer sinceStop;
    onNextRequest("/slow", 300, [&] {
        sinceStop.start();
        QTest::mouseClick(form->xLabel, Qt::LeftButton);
    });
    form->show();
    QVERIFY(form->xLabel->isVisible());
    QCOMPARE(form->geometry(), stripOfSlot(2));
    QCOMPARE(form->windowOpacity(), 200.0 / 255.0);
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("QUITED"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    QCOMPARE(form->Label2->text(), QStringLiteral("QUITED.."));
    QVERIFY(sinceStop.elapsed() >= 1900);

    // The finish message goes when the window is destroyed, once.
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, QList<Posted>{});
    delete form;
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, (QList<Posted>{{WM_INBOXFINISHED, 0, 2}}));
}

void TestCompanionWindows::postcrawlCaptionGrowsAndShrinksTheProblemView()
{
    auto *form = new TInboxForm(postcrawlArgs("/inbox.php"));
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/inbox.php"), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!form->procedureRunning(), 30000);
    const QRect strip = stripOfSlot(1);

    // A page without message links and without "message" is a login page: the member is
    // shown the browser.
    QCOMPARE(form->Label2->text(), QStringLiteral("PROBLEM"));
    QCOMPARE(form->geometry(), problemGeometry(strip));

    // Back to the strip, and the inbox is read again from the beginning (it grows again, as
    // the page is still the same).
    QRect geometryWhileReading;
    QString stateWhileReading;
    onNextRequest("/inbox.php", 0, [&] {
        geometryWhileReading = form->geometry();
        stateWhileReading = form->Label2->text();
    });
    QTest::mouseClick(form->Label1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/inbox.php"), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!geometryWhileReading.isNull(), 30000);
    QCOMPARE(geometryWhileReading, strip);
    QCOMPARE(stateWhileReading, QStringLiteral("downloading ..."));
    QTRY_VERIFY_WITH_TIMEOUT(!form->procedureRunning(), 30000);
    QCOMPARE(form->geometry(), problemGeometry(strip));
    delete form;
}

// The strips and the teaching view set their colours with text colours of their own.
void TestCompanionWindows::stripWindowsReadUnderADarkTheme()
{
    readability::DarkTheme dark;
    TInboxForm inbox(postcrawlArgs("/slow"));
    TEarningsForm earnings(tallyscopeArgs("/slow"));
    for (QWidget *form : {static_cast<QWidget *>(&inbox), static_cast<QWidget *>(&earnings)}) {
        const QStringList bad = readability::unreadablePairs(form);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
    }
    const auto *points = earnings.findChild<QWidget *>(QStringLiteral("gbPoints"));
    QVERIFY(points);
    QCOMPARE(points->palette().color(QPalette::Window), QColor(160, 160, 164));
}

void TestCompanionWindows::clickrallyListsPagesAndLoadsTheFirst_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("listShown");
    QTest::newRow("one page") << QStringList{"/ptc1.php"} << false;
    QTest::newRow("two pages") << QStringList{"/ptc1.php", "/ptc2.php"} << true;
}

void TestCompanionWindows::clickrallyListsPagesAndLoadsTheFirst()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, listShown);
    const QString prefix = m_server.url("");
    auto *window = new TMainPTC(ClickrallyArgs{prefix, paths, "c.com/view"});
    QString title;
    bool shownList = false;
    QStringList items;
    // The first search keeps reading a page without paid links until the window closes.
    onNextRequest("/ptc1.php", 300, [&] {
        title = window->windowTitle();
        shownList = window->ComboBox1->isVisible();
        for (int i = 0; i < window->ComboBox1->count(); ++i)
            items.append(window->ComboBox1->itemText(i));
        window->close();
    });
    window->show();
    window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->closing && !title.isEmpty(), 30000);
    QCOMPARE(window->size(), QSize(468, 131));
    QCOMPARE(title, QUrl(prefix).authority() + " (0)");
    QCOMPARE(shownList, listShown);
    QCOMPARE(items, listShown ? paths : QStringList());
    QCOMPARE(m_server.requestCount("/ptc1.php"), 1);
    QCOMPARE(m_server.requestCount("/ptc2.php"), 0);
    QTest::qWait(100);
    delete window;
}

int main(int argc, char *argv[])
{
    ptr::prepareCompanionApplication(); // as the programs do
    QApplication app(argc, argv);
    TestCompanionWindows test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_companionwindows.moc"
