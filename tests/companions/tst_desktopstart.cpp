// The real companions on an X display (Xvfb) with and without a window manager: postcrawl's job
// starts when its strip is shown, whether or not anything gives the strip the focus, and the
// strip has no taskbar button; the member's first click into a companion shown without the
// focus reaches the page; clickrally's title is its caption alone.
#include <QTest>

#include "protocol/contract.h"
#include "tests/support/inboxsite.h"
#include "tests/support/pageserver.h"
#include "tests/support/postedrecorder.h"

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

using testposted::Posted;

class TestDesktopStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void stripStartsWithoutFocus_data();
    void stripStartsWithoutFocus();
    void firstClickReachesThePage_data();
    void firstClickReachesThePage();
    void clickrallyTitleIsItsCaptionAlone();

private:
    /// Runs `program` on our display and gives its standard output.
    QString x(const QString &program, const QStringList &args);
    void stopProcess(std::unique_ptr<QProcess> &p);
    /// The environment of a program shown on our display.
    QProcessEnvironment onDisplay() const;
    void startWindowManager();
    /// Screen rectangle of the companion's shown window of `size`; null while it has none.
    QRect companionWindow(const QSize &size);
    /// The colour the screen shows at `at`, as "#rrggbb".
    QString screenPixel(const QPoint &at) const;

    std::unique_ptr<QProcess> m_xvfb, m_wm, m_companion;
    QString m_display;
};

void TestDesktopStart::initTestCase()
{
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    // The server writes the number of the display it took to its standard output.
    m_xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp")});
    QVERIFY2(m_xvfb->waitForStarted(30000), "Xvfb missing (scripts/setup.sh installs it)");
    QTRY_VERIFY_WITH_TIMEOUT(m_xvfb->canReadLine(), 30000);
    m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb->readLine().trimmed());
}

void TestDesktopStart::stopProcess(std::unique_ptr<QProcess> &p)
{
    if (!p)
        return;
    // postcrawl refuses the first close request while it waits for the member and takes the
    // next one.
    for (int i = 0; i < 15 && p->state() != QProcess::NotRunning; ++i) {
        p->terminate();
        p->waitForFinished(2000);
    }
    if (p->state() != QProcess::NotRunning)
        p->kill();
    p->waitForFinished(30000);
    p.reset();
}

void TestDesktopStart::cleanup()
{
    stopProcess(m_companion);
    stopProcess(m_wm);
}

QProcessEnvironment TestDesktopStart::onDisplay() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString TestDesktopStart::x(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(onDisplay());
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestDesktopStart::startWindowManager()
{
    m_wm = std::make_unique<QProcess>();
    m_wm->setProcessEnvironment(onDisplay());
    m_wm->start(QStringLiteral("openbox"), {});
    QVERIFY2(m_wm->waitForStarted(30000), "openbox missing (scripts/setup.sh installs it)");
    QTRY_VERIFY_WITH_TIMEOUT(x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                 .contains(QStringLiteral("window id")),
                             30000);
}

QRect TestDesktopStart::companionWindow(const QSize &size)
{
    const QStringList ids = x(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                          QStringLiteral("--pid"), QString::number(m_companion->processId())})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString info = x(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        auto value = [&info](const char *name) {
            const QRegularExpressionMatch m =
                QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        const QRect frame(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                          value("Height"));
        if (frame.size() == size)
            return frame;
    }
    return {};
}

QString TestDesktopStart::screenPixel(const QPoint &at) const
{
    QString colour;
    xcb_connection_t *c = xcb_connect(qPrintable(m_display), nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
            nullptr);
        // 24 bits deep in 32-bit pixels: blue, green, red.
        if (image && xcb_get_image_data_length(image) >= 4) {
            const uint8_t *p = xcb_get_image_data(image);
            colour = QStringLiteral("#%1").arg((p[2] << 16) | (p[1] << 8) | p[0], 6, 16, QLatin1Char('0'));
        }
        std::free(image);
    }
    xcb_disconnect(c);
    return colour;
}

void TestDesktopStart::stripStartsWithoutFocus_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("no window manager") << false;
    QTest::newRow("openbox") << true;
}

void TestDesktopStart::stripStartsWithoutFocus()
{
    QFETCH(bool, windowManager);
    if (windowManager)
        startWindowManager();
    InboxSite site;
    site.holdInbox = true; // the job stays at its first page, so the strip can be looked at
    QVERIFY(site.start());
    testposted::Recorder posted;
    const qint64 endpoint = QCoreApplication::applicationPid();
    QVERIFY(posted.listen(endpoint, {ptr::WM_INBOXFINISHED}));

    m_companion = std::make_unique<QProcess>();
    m_companion->setProcessChannelMode(QProcess::ForwardedChannels);
    m_companion->setProcessEnvironment(onDisplay());
    m_companion->start(qEnvironmentVariable("PTR_BIN_DIR") + QStringLiteral("/postcrawl"),
                       {QStringLiteral("7"), site.url(QStringLiteral("/inbox")), site.linkPattern(),
                        QString::number(endpoint), QStringLiteral("1")});
    // Nothing activates the strip: the job starts because it was shown.
    QTRY_VERIFY_WITH_TIMEOUT(site.requests.contains(QStringLiteral("GET /inbox")), 60000);

    const QString caption = QUrl(site.url(QString())).authority();
    QStringList ids;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(ids = x(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$')})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
             .isEmpty(),
        30000);
    const QString state = x(QStringLiteral("xprop"), {QStringLiteral("-id"), ids.first(), QStringLiteral("_NET_WM_STATE")});
    QVERIFY2(state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));

    m_companion->terminate();
    QVERIFY(m_companion->waitForFinished(60000));
    QTRY_COMPARE_WITH_TIMEOUT(posted.posted, (QList<Posted>{{ptr::WM_INBOXFINISHED, ptr::InboxEndOther, 1}}), 30000);
}

void TestDesktopStart::firstClickReachesThePage_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("windowManager");
    QTest::addColumn<int>("pageLoads"); // of the page the run starts with
    QTest::addColumn<QSize>("windowSize"); // once the member can act
    QTest::addColumn<QPoint>("clickAt"); // in the window, on the page's button or link
    for (const bool wm : {false, true}) {
        const char *desktop = wm ? "openbox" : "no window manager";
        // The strips grow into the PROBLEM view on a login page, which they cannot read.
        QTest::addRow("postcrawl, %s", desktop) << "postcrawl" << wm << 1 << QSize(800, 600) << QPoint(200, 300);
        QTest::addRow("tallyscope, %s", desktop) << "tallyscope" << wm << 2 << QSize(800, 600) << QPoint(200, 300);
        QTest::addRow("clickrally, %s", desktop) << "clickrally" << wm << 1 << QSize(468, 131) << QPoint(150, 65);
    }
}

// A companion has started its run when it was shown, with the focus or (the strips on either
// desktop, clickrally without a window manager) without it. The member's first click into it,
// then its first activation, goes to the page and does not start the run again, which would
// load the first page anew and lose the click.
void TestDesktopStart::firstClickReachesThePage()
{
    QFETCH(QString, program);
    QFETCH(bool, windowManager);
    QFETCH(int, pageLoads);
    QFETCH(QSize, windowSize);
    QFETCH(QPoint, clickAt);
    if (windowManager)
        startWindowManager();

    // The page's button or link covers the page in a colour of its own, and the page it leads
    // to has another: the screen tells what the member sees where the click goes.
    const QByteArray target = "background:#008000;border:0;margin:0;width:2000px;height:2000px";
    PageServer server;
    QVERIFY(server.start());
    server.setPage(QStringLiteral("/member"),
                   "<html><body><form action=\"/welcome\"><p>Please log in</p>"
                   "<input type=\"hidden\" name=\"member\" value=\"1\">"
                   "<input type=\"submit\" value=\"Log in\" style=\"position:fixed;left:0;top:0;"
                       + target + "\"></form></body></html>");
    const QString landing = QStringLiteral("/welcome?member=1");
    server.setPage(QStringLiteral("/ptc"), "<html><body><a href=\"" + server.url(landing).toUtf8() + "\"><div style=\""
                                               + target + "\">Ad</div></a></body></html>");
    server.setPage(landing, "<html><body style=\"background:#000080\">Welcome</body></html>");
    const QString startPage =
        program == QLatin1String("clickrally") ? QStringLiteral("/ptc") : QStringLiteral("/member");

    QStringList args;
    if (program == QLatin1String("postcrawl"))
        args = {QStringLiteral("7"), server.url(startPage), QStringLiteral("x.example/read?id="), QStringLiteral("0"),
                QStringLiteral("1")};
    else if (program == QLatin1String("tallyscope"))
        args = {QStringLiteral("7"), QStringLiteral("N"), server.url(startPage), QStringLiteral("0"), QStringLiteral("1")};
    else
        args = {server.url(QString()), startPage, QUrl(server.url(landing)).authority() + QStringLiteral("/welcome?member=")};
    m_companion = std::make_unique<QProcess>();
    m_companion->setProcessChannelMode(QProcess::ForwardedChannels);
    m_companion->setProcessEnvironment(onDisplay());
    m_companion->start(qEnvironmentVariable("PTR_BIN_DIR") + QLatin1Char('/') + program, args);

    // The member clicks once the target is drawn where the click goes (the window is shown
    // again when the browser makes a new native window for it).
    QPoint click;
    const auto targetDrawn = [&] {
        const QRect window = companionWindow(windowSize);
        click = window.topLeft() + clickAt;
        return !window.isNull() && screenPixel(click) == QLatin1String("#008000");
    };
    QVERIFY2(QTest::qWaitFor(targetDrawn, 60000), "the page's button or link is not shown");
    QCOMPARE(server.requestCount(startPage), pageLoads);

    x(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(click.x()),
                                  QString::number(click.y()), QStringLiteral("click"), QStringLiteral("1")});
    // Not QTRY: a failing QTRY waits three times its bound, and the failing rows together
    // would outlast Qt Test's limit for a test function.
    QVERIFY2(QTest::qWaitFor([&] { return screenPixel(click) == QLatin1String("#000080"); }, 20000),
             qPrintable(QStringLiteral("the click's page is not shown: %1 at the click").arg(screenPixel(click))));
    // A run started again would load its first page anew once that page has loaded (and
    // the strips would show a strip meanwhile): the member's page stays.
    QTest::qWait(2000);
    QCOMPARE(screenPixel(click), QStringLiteral("#000080"));
    QCOMPARE(server.requestCount(startPage), pageLoads);
}

// The window's title is its caption alone: Qt adds nothing to it.
void TestDesktopStart::clickrallyTitleIsItsCaptionAlone()
{
    InboxSite site;
    site.holdInbox = true;
    QVERIFY(site.start());
    m_companion = std::make_unique<QProcess>();
    m_companion->setProcessChannelMode(QProcess::ForwardedChannels);
    m_companion->setProcessEnvironment(onDisplay());
    m_companion->start(qEnvironmentVariable("PTR_BIN_DIR") + QStringLiteral("/clickrally"),
                       {site.url(QString()), QStringLiteral("/inbox"), QStringLiteral("x.example/ad?id=")});
    QTRY_VERIFY_WITH_TIMEOUT(site.requests.contains(QStringLiteral("GET /inbox")), 60000);
    const QString caption = QUrl(site.url(QString())).authority() + QStringLiteral(" (0)");
    QString ids;
    QTRY_VERIFY_WITH_TIMEOUT(!(ids = x(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                  QStringLiteral("--pid"), QString::number(m_companion->processId())}))
                                  .trimmed()
                                  .isEmpty(),
                             30000);
    const QString name = x(QStringLiteral("xprop"), {QStringLiteral("-id"), ids.split(QLatin1Char('\n')).first(),
                                                      QStringLiteral("_NET_WM_NAME")});
    QCOMPARE(name.trimmed(), QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(caption));
}

QTEST_MAIN(TestDesktopStart)
#include "tst_desktopstart.moc"
