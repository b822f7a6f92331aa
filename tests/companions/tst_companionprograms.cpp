// The three companion programs as they start: refused command lines end with their usage
// text and post nothing; accepted runs load their page and post their finish message
// exactly once when closed.
#include <QtTest>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <csignal>

#include "clickrally/ptcmain.h"
#include "tests/support/pageserver.h"
#include "tests/support/postedrecorder.h"
#include "postcrawl/inboxmain.h"
#include "protocol/contract.h"
#include "tallyscope/earningmain.h"

using namespace ptr;
using testposted::Posted;

class TestCompanionPrograms : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void refusedArgumentsShowUsageAndPostNothing_data();
    void refusedArgumentsShowUsageAndPostNothing();
    void acceptedRunPostsOnceWhenClosed_data();
    void acceptedRunPostsOnceWhenClosed();

private:
    PageServer m_server;
    testposted::Recorder m_posted;
};

void TestCompanionPrograms::initTestCase()
{
    QVERIFY(m_server.start());
    m_server.setPage("/earn.php", "<html><body>Cash: $1.00</body></html>");
    m_server.setPage("/inbox.php", "<html><body>Your inbox</body></html>");
    m_server.setPage("/ptc.php", "<html><body>No ads today</body></html>");
    QVERIFY(m_posted.listen(QCoreApplication::applicationPid(), {WM_INBOXFINISHED, WM_EARNINGSFINISHED}));
}

void TestCompanionPrograms::init()
{
    m_posted.posted.clear();
    m_server.requests.clear();
}

void TestCompanionPrograms::refusedArgumentsShowUsageAndPostNothing_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("usage");
    const QString ep = QString::number(QCoreApplication::applicationPid());
    const QString url = "http://127.0.0.1:1/page";
    QTest::newRow("postcrawl too few") << "postcrawl" << QStringList{"7", url, "p.com/m", ep}
                                       << kPostcrawlUsage;
    QTest::newRow("postcrawl too many") << "postcrawl" << QStringList{"7", url, "p.com/m", ep, "1", "1"}
                                        << kPostcrawlUsage;
    QTest::newRow("postcrawl id 0") << "postcrawl" << QStringList{"0", url, "p.com/m", ep, "1"}
                                    << kPostcrawlUsage;
    QTest::newRow("postcrawl blank in a value")
        << "postcrawl" << QStringList{"7", "http://a b/inbox", "p.com/m", ep, "1"} << kPostcrawlUsage;
    QTest::newRow("tallyscope too few") << "tallyscope" << QStringList{"7", "Y", url, ep}
                                        << kTallyscopeUsage;
    QTest::newRow("tallyscope too many") << "tallyscope" << QStringList{"7", "Y", url, ep, "1", "x"}
                                         << kTallyscopeUsage;
    QTest::newRow("tallyscope points lower case") << "tallyscope" << QStringList{"7", "y", url, ep, "1"}
                                                  << kTallyscopeUsage;
    QTest::newRow("tallyscope slot not a number") << "tallyscope" << QStringList{"7", "N", url, ep, "one"}
                                                  << kTallyscopeUsage;
    QTest::newRow("clickrally two") << "clickrally" << QStringList{"http://www.c.com", "/ptc.php"}
                                    << kClickrallyUsage;
    QTest::newRow("clickrally four") << "clickrally" << QStringList{"http://www.c.com", "/ptc.php", "c.com/v", "x"}
                                     << kClickrallyUsage;
}

void TestCompanionPrograms::refusedArgumentsShowUsageAndPostNothing()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, usage);

    // The program's own start runs here in-process; its message box is answered by a timer.
    QStringList shownTexts;
    QStringList shownTitles;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownTexts.append(box->text());
            shownTitles.append(box->windowTitle());
            box->accept();
        }
    });
    answer.start();
    int result = 0;
    if (program == "postcrawl")
        result = runPostcrawl(args);
    else if (program == "tallyscope")
        result = runTallyscope(args);
    else
        result = runClickrally(args);
    answer.stop();

    QVERIFY(result != 0);
    QCOMPARE(shownTexts, QStringList{usage});
    if (program == "clickrally")
        QCOMPARE(shownTitles.value(0), QStringLiteral("KESTO PTC"));
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->metaObject()->className()));
    QVERIFY(m_posted.settle()); // a post of the run went out before it returned
    QCOMPARE(m_posted.posted, QList<Posted>{});
    QVERIFY(m_server.requests.isEmpty());
}

void TestCompanionPrograms::acceptedRunPostsOnceWhenClosed_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("pageLoads");    // loads before the run is closed
    QTest::addColumn<int>("closeRequests"); // postcrawl refuses a close while its stop flag is clear
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("slot");
    const QString ep = QString::number(QCoreApplication::applicationPid());
    const QString earn = m_server.url("/earn.php");
    const QString inbox = m_server.url("/inbox.php");
    QTest::newRow("tallyscope posts 1026")
        << "tallyscope" << QStringList{"7", "Y", earn, ep, "2"} << "/earn.php" << 2 << 1
        << WM_EARNINGSFINISHED << 2;
    QTest::newRow("postcrawl posts 1025")
        << "postcrawl" << QStringList{"7", inbox, "p.com/read.php?id=", ep, "3"} << "/inbox.php"
        << 1 << 2 << WM_INBOXFINISHED << 3;
    QTest::newRow("tallyscope slot 0 handle 0")
        << "tallyscope" << QStringList{"7", "N", earn, "0", "0"} << "/earn.php" << 2 << 1 << 0 << 0;
    QTest::newRow("postcrawl slot 0 handle 0")
        << "postcrawl" << QStringList{"7", inbox, "p.com/m", "0", "0"} << "/inbox.php" << 1 << 2 << 0 << 0;
    QTest::newRow("clickrally loads its first page")
        << "clickrally" << QStringList{m_server.url(""), "/ptc.php,/ptc2.php", "c.com/view"}
        << "/ptc.php" << 1 << 1 << 0 << 0;
}

void TestCompanionPrograms::acceptedRunPostsOnceWhenClosed()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, page);
    QFETCH(int, pageLoads);
    QFETCH(int, closeRequests);
    QFETCH(int, message);
    QFETCH(int, slot);

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(qEnvironmentVariable("PTR_BIN_DIR") + "/" + program, args);
    QVERIFY(process.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(page), pageLoads, 60000);

    for (int i = 1; i < closeRequests; ++i) {
        ::kill(pid_t(process.processId()), SIGTERM);
        // Nothing shows a refused close from outside: the process gets a while to end wrongly.
        QVERIFY(!process.waitForFinished(1000));
    }
    ::kill(pid_t(process.processId()), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // The process posted before it ended.
    QVERIFY(m_posted.settle());
    const QList<Posted> once{{message, 0, slot}};
    QCOMPARE(m_posted.posted, message == 0 ? QList<Posted>{} : once);
}

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestCompanionPrograms test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_companionprograms.moc"
