// The real companions on an X display (Xvfb) with and without a window manager: postcrawl's job
// starts when its strip is shown, whether or not anything gives the strip the focus, and the
// strip has no taskbar button; clickrally's title is its caption alone.
#include <QTest>

#include "protocol/contract.h"
#include "tests/support/inboxsite.h"
#include "tests/support/postedrecorder.h"

#include <QProcess>
#include <memory>

using testposted::Posted;

class TestDesktopStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void stripStartsWithoutFocus_data();
    void stripStartsWithoutFocus();
    void clickrallyTitleIsItsCaptionAlone();

private:
    /// Runs `program` on our display and gives its standard output.
    QString x(const QString &program, const QStringList &args);
    void stopProcess(std::unique_ptr<QProcess> &p);
    /// The environment of a program shown on our display.
    QProcessEnvironment onDisplay() const;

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
    p->terminate();
    if (!p->waitForFinished(30000))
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

void TestDesktopStart::stripStartsWithoutFocus_data()
{
    QTest::addColumn<bool>("windowManager");
    QTest::newRow("no window manager") << false;
    QTest::newRow("openbox") << true;
}

void TestDesktopStart::stripStartsWithoutFocus()
{
    QFETCH(bool, windowManager);
    if (windowManager) {
        m_wm = std::make_unique<QProcess>();
        m_wm->setProcessEnvironment(onDisplay());
        m_wm->start(QStringLiteral("openbox"), {});
        QVERIFY2(m_wm->waitForStarted(30000), "openbox missing (scripts/setup.sh installs it)");
        QTRY_VERIFY_WITH_TIMEOUT(x(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                                     .contains(QStringLiteral("window id")),
                                 30000);
    }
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
