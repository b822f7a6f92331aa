// clickrally in-process with the real embedded browser and paid-to-click pages on 127.0.0.1:
// one unvisited paid link per "Next", shown alone and opening in the runner's own browser.
#include <QTest>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "clickrally/ptcmain.h"
#include "common/companionapp.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/pageserver.h"

using namespace ptr;

class TestPtcRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nextShowsEachUnvisitedLinkOnce();
    void secondPageKeepsTheVisitedList();
    void pageWithoutNewLinksIsShownWhileTheSearchWaits();
    void linkAddedLaterByThePageIsFound();
    void clearAsksFirst_data();
    void clearAsksFirst();

private:
    QString ad(int id) const { return m_server.url(QStringLiteral("/ad?id=%1").arg(id)); }
    QString pattern() const { return QUrl(m_server.url("")).authority() + "/ad?id="; }
    /** A runner on `paths`, shown; returns once its first search has shown a link. */
    TMainPTC *startRunner(const QStringList &paths);
    /** The shown page's text. */
    static QString shown(TMainPTC *window);
    /** The computed display of the shown document's root: "none" while the page is held. */
    static QString rootDisplay(TMainPTC *window)
    {
        return window->WebBrowser1->evaluate("getComputedStyle(document.documentElement).display").toString();
    }
    /** Closes `window` once `path` has been requested `times` times in all. */
    void closeAfterRequests(TMainPTC *window, const QString &path, int times);

    PageServer m_server;
    QTimer m_watchdog;
};

void TestPtcRunner::initTestCase()
{
    QVERIFY(m_server.start());
    const QByteArray p = pattern().toUtf8();
    // The first line carries two links and a script text holding the pattern; the same
    // address comes back later in other letter case.
    m_server.setPage("/ptc1.php",
                     "<html><body><script>var u='" + p + "';</script>\n"
                     "<p><a href=\"http://" + p + "1\" target=\"_blank\">Ad one</a> | <a href=\"http://" + p
                         + "2=\" TARGET=_new>Ad two</a></p>\n"
                         "<p><a href=\"#\" onclick=\"javascript:showAd(3)\">Ad three</a></p>\n"
                         "<p><a href=\"HTTP://" + p.toUpper() + "1\">Ad one again</a></p>\n"
                         "</body></html>");
    m_server.setPage("/ptc2.php", "<html><body><a href=\"http://" + p + "1\">Ad one</a><br>"
                                  "<a href=\"http://" + p + "5\">Ad five</a></body></html>");
    m_server.setPage("/ad?id=1", "<html><body>Thank you</body></html>");
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(120000);
    connect(&m_watchdog, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
    });
}

void TestPtcRunner::init()
{
    m_server.requests.clear();
    m_watchdog.start();
}

void TestPtcRunner::cleanup()
{
    m_watchdog.stop();
}

TMainPTC *TestPtcRunner::startRunner(const QStringList &paths)
{
    auto *window = new TMainPTC(ClickrallyArgs{m_server.url(""), paths, pattern()});
    window->show();
    window->activateWindow();
    (void)QTest::qWaitFor([window] { return !window->foundLink.isEmpty() || window->closing; }, 60000);
    return window;
}

QString TestPtcRunner::shown(TMainPTC *window)
{
    QString text;
    // The page from memory arrives after the search has ended.
    (void)QTest::qWaitFor([&] {
        text = window->WebBrowser1->GetSource();
        return text.contains("<a");
    }, 30000);
    return text;
}

void TestPtcRunner::closeAfterRequests(TMainPTC *window, const QString &path, int times)
{
    connect(&m_server, &PageServer::requested, window, [=, this](const QString &requested) {
        if (requested == path && m_server.requestCount(path) == times)
            QTimer::singleShot(500, window, [window] { window->close(); });
    });
}

void TestPtcRunner::nextShowsEachUnvisitedLinkOnce()
{
    TMainPTC *window = startRunner({"/ptc1.php"});
    const QString host = QUrl(m_server.url("")).authority();
    QCOMPARE(window->windowTitle(), host + " (0)");
    QCOMPARE(window->visited, QStringList{ad(1)});
    QString page = shown(window);
    QVERIFY2(page.contains("href=\"" + ad(1) + "\">Ad one</a>"), qPrintable(page));
    QVERIFY2(!page.contains("target", Qt::CaseInsensitive), qPrintable(page));
    QCOMPARE(rootDisplay(window), QStringLiteral("block"));

    // The shown link opens in the runner's own browser.
    window->WebBrowser1->evaluate("document.getElementsByTagName('a')[0].click()");
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount("/ad?id=1"), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->url().toString(), ad(1), 30000);

    // The second link of the same line, without its trailing "=".
    window->Button2Click();
    QCOMPARE(window->windowTitle(), host + " (1)");
    QCOMPARE(window->visited, (QStringList{ad(1), ad(2)}));
    page = shown(window);
    QVERIFY2(page.contains(">Ad two</a>") && !page.contains("target", Qt::CaseInsensitive),
             qPrintable(page));

    window->Button2Click();
    QCOMPARE(window->visited, (QStringList{ad(1), ad(2), "showAd(3)"}));
    QVERIFY(shown(window).contains(">Ad three</a>"));

    // Only visited links are left (one in capitals): the search keeps reading the page
    // until the window closes.
    closeAfterRequests(window, "/ptc1.php", 4);
    window->Button2Click();
    QVERIFY(window->closing);
    QCOMPARE(window->visited.size(), 3);
    QVERIFY(window->foundLink.isEmpty());
    QCOMPARE(window->windowTitle(), host + " (3)");
    QTest::qWait(100);
    delete window;
}

void TestPtcRunner::secondPageKeepsTheVisitedList()
{
    TMainPTC *window = startRunner({"/ptc2.php", "/ptc1.php"});
    QCOMPARE(window->visited, QStringList{ad(1)});
    window->ComboBox1->setCurrentIndex(1);
    window->ComboBox1Change(1);
    QCOMPARE(window->visited, (QStringList{ad(1), ad(2)}));
    QCOMPARE(m_server.requestCount("/ptc1.php"), 1);
    window->ComboBox1Change(0);
    QCOMPARE(window->visited, (QStringList{ad(1), ad(2), ad(5)}));
    delete window;
}

void TestPtcRunner::pageWithoutNewLinksIsShownWhileTheSearchWaits()
{
    m_server.setPage("/none.php", "<html><body><p>No ads today</p></body></html>");
    auto *window = new TMainPTC(ClickrallyArgs{m_server.url(""), {"/none.php"}, pattern()});
    QString display;
    QTimer poll;
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, window, [&] {
        if (window->closing || window->WebBrowser1->url().path() != "/none.php")
            return;
        display = rootDisplay(window);
        if (display == "block")
            window->close();
    });
    poll.start();
    window->show();
    window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->closing, 60000);
    poll.stop();
    QCOMPARE(display, QStringLiteral("block"));
    QVERIFY(window->foundLink.isEmpty());
    delete window;
}

void TestPtcRunner::linkAddedLaterByThePageIsFound()
{
    // The page's own script adds the paid link well after the page has loaded, while the
    // search reads the page that has not changed so far.
    const QByteArray host = QUrl(m_server.url("")).authority().toUtf8();
    m_server.setPage("/later.php", "<html><body><div id=\"ads\">none yet</div><script>setTimeout(function(){"
                                   "document.getElementById('ads').innerHTML='<a href=\"http://" + host
                                       + "/ad' + '?id=7\">Ad seven</a>';}, 1500);</script></body></html>");
    TMainPTC *window = startRunner({"/later.php"});
    QCOMPARE(window->visited, QStringList{ad(7)});
    QVERIFY(shown(window).contains(">Ad seven</a>"));
    QCOMPARE(m_server.requestCount("/later.php"), 1);
    delete window;
}

void TestPtcRunner::clearAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("visitedAfter");
    QTest::newRow("Cancel keeps") << int(QMessageBox::Cancel) << QStringList{"x", "y"};
    QTest::newRow("OK forgets") << int(QMessageBox::Ok) << QStringList{};
}

void TestPtcRunner::clearAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(QStringList, visitedAfter);
    FakeDialogs dialogs;
    dialogs.answers = {FakeDialogs::button(QMessageBox::StandardButton(answer))};
    TMainPTC window(ClickrallyArgs{m_server.url(""), {"/ptc1.php"}, pattern()});
    window.visited = {"x", "y"};
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes.first().text, QStringLiteral("Clearing the history?"));
    QCOMPARE(dialogs.boxes.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(window.visited, visitedAfter);
}

int main(int argc, char *argv[])
{
    ptr::prepareCompanionApplication(); // as the programs do
    QApplication app(argc, argv);
    TestPtcRunner test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ptcrunner.moc"
