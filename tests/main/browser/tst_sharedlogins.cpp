// The member's site logins, one for all four programs: the store's file on its own, then the
// real companions as processes and the main program's browser profile in this process, against
// sites on 127.0.0.1 whose /login sets a cookie and which record the cookies of every request.
#include <QTest>

#include "main/browser/browserprofile.h"
#include "platform/gui/web/sitelogins.h"
#include "tests/support/inboxsite.h"

#include <QNetworkCookie>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <memory>
#include <sys/stat.h>

class TestSharedLogins : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeMergesWritersAndKeepsNewerCookies();
    void storeIsTheUsersAlone();
    void secondRunIsLoggedIn();
    void twoCompanionsAtOnceKeepBothLogins();
    void mainWindowAndCompanionShareLogins();

private:
    /// A clickrally run that loads path on site (its paid-to-click page), until stopped.
    std::unique_ptr<QProcess> startCompanion(InboxSite &site, const QString &path);
    static void stop(QProcess &p);
    QString storeText() const;
    bool storeHolds(const QByteArray &cookie) const { return storeText().contains(QString::fromLatin1(cookie)); }
    /// The Cookie header of the first request of `request` (empty when none came).
    static QByteArray cookiesOf(const InboxSite &site, const QString &request);

    QString m_folder;
};

void TestSharedLogins::initTestCase()
{
    // Each test's data folder is its own, emptied before the run (CMake).
    m_folder = sitelogins::defaultFolder();
    QVERIFY(!m_folder.isEmpty());
    QVERIFY2(m_folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")), qPrintable(m_folder));
    QDir(m_folder).removeRecursively();
}

void TestSharedLogins::cleanupTestCase()
{
    browserprofile::release();
}

QString TestSharedLogins::storeText() const
{
    QFile f(QDir(m_folder).filePath(QStringLiteral("cookies")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QByteArray TestSharedLogins::cookiesOf(const InboxSite &site, const QString &request)
{
    const qsizetype i = site.requests.indexOf(request);
    return i < 0 ? QByteArray() : site.requestCookies.value(i);
}

std::unique_ptr<QProcess> TestSharedLogins::startCompanion(InboxSite &site, const QString &path)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(qEnvironmentVariable("PTR_BIN_DIR") + QStringLiteral("/clickrally"),
             {site.url(QString()), path, QStringLiteral("nowhere.example/ad?id=")});
    return p;
}

void TestSharedLogins::stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(60000))
        p.kill();
}

// ---- The store's file ----------------------------------------------------------------------------

void TestSharedLogins::storeMergesWritersAndKeepsNewerCookies()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("logins"));
    const auto cookie = [](const char *raw) { return QNetworkCookie::parseCookies(raw).first(); };
    // Two programs, each with the store as it read it, write one after the other.
    sitelogins::CookieFile one(folder), two(folder);
    QVERIFY(one.usable() && two.usable());
    bool ok = false;
    one.apply({{cookie("a=1; Domain=127.0.0.1; Path=/")}}, &ok);
    QVERIFY(ok);
    two.apply({{cookie("b=2; Domain=127.0.0.1; Path=/")}}, &ok);
    QVERIFY(ok);
    QCOMPARE(one.read().size(), 2);
    // A removal takes only the cookie that was removed: a newer value stays.
    two.apply({{cookie("a=0; Domain=127.0.0.1; Path=/")}}, &ok);
    one.apply({{cookie("a=1; Domain=127.0.0.1; Path=/"), true}}, &ok);
    QCOMPARE(one.read().value(QStringLiteral("a\t127.0.0.1\t/")).value(), QByteArray("0"));
    two.apply({{cookie("a=0; Domain=127.0.0.1; Path=/"), true}}, &ok);
    QCOMPARE(one.read().keys(), QList<QString>{QStringLiteral("b\t127.0.0.1\t/")});
    // An expired cookie is a removal; a session cookie lasts.
    one.apply({{cookie("b=2; Domain=127.0.0.1; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT")},
               {cookie("s=3; Domain=127.0.0.1; Path=/")}},
              &ok);
    QCOMPARE(one.read().keys(), QList<QString>{QStringLiteral("s\t127.0.0.1\t/")});
    // A crash mid-write leaves a stray temporary file beside the whole store: it changes nothing,
    // and the next write takes it away.
    QFile stray(QDir(folder).filePath(QStringLiteral("cookies.Ab12Cd")));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.write("half=");
    stray.close();
    QCOMPARE(two.read().size(), 1);
    two.apply({{cookie("t=4; Domain=127.0.0.1; Path=/")}}, &ok);
    QVERIFY(ok);
    QVERIFY(!stray.exists());
    QCOMPARE(one.read().size(), 2);
}

void TestSharedLogins::storeIsTheUsersAlone()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("logins"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther));
    sitelogins::CookieFile file(folder);
    QVERIFY(file.usable());
    file.apply({{QNetworkCookie::parseCookies("a=1; Domain=127.0.0.1; Path=/").first()}});
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(file.path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0077, 0u);
    // A link in its place is refused: nothing is read or written through it.
    const QString link = home.filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(folder, link));
    QVERIFY(!sitelogins::CookieFile(link).usable());
}

// ---- The programs -------------------------------------------------------------------------------

void TestSharedLogins::secondRunIsLoggedIn()
{
    InboxSite site;
    site.cookie = "sess=run1";
    site.loginRequired = true; // only /login sets it
    QVERIFY(site.start());
    auto first = startCompanion(site, QStringLiteral("/login"));
    QTRY_VERIFY_WITH_TIMEOUT(storeHolds(site.cookie), 60000);
    stop(*first);

    auto second = startCompanion(site, QStringLiteral("/inbox"));
    QTRY_VERIFY_WITH_TIMEOUT(site.requests.contains(QStringLiteral("GET /inbox")), 60000);
    stop(*second);
    QCOMPARE(cookiesOf(site, QStringLiteral("GET /inbox")), site.cookie);
}

void TestSharedLogins::twoCompanionsAtOnceKeepBothLogins()
{
    InboxSite one, two;
    one.cookie = "first=a1";
    one.loginRequired = true; // only /login sets it
    two.cookie = "second=b2";
    two.loginRequired = true; // only /login sets it
    QVERIFY(one.start() && two.start());
    auto a = startCompanion(one, QStringLiteral("/login"));
    auto b = startCompanion(two, QStringLiteral("/login"));
    QTRY_VERIFY_WITH_TIMEOUT(one.requests.contains(QStringLiteral("GET /login"))
                                 && two.requests.contains(QStringLiteral("GET /login")),
                             60000);
    QTRY_VERIFY_WITH_TIMEOUT(storeHolds(one.cookie) && storeHolds(two.cookie), 30000);
    stop(*a);
    stop(*b);
    QVERIFY2(storeHolds(one.cookie) && storeHolds(two.cookie), qPrintable(storeText()));

    // Both sites are 127.0.0.1: a third run sends both logins.
    auto third = startCompanion(one, QStringLiteral("/inbox"));
    QTRY_VERIFY_WITH_TIMEOUT(one.requests.contains(QStringLiteral("GET /inbox")), 60000);
    stop(*third);
    const QList<QByteArray> sent = cookiesOf(one, QStringLiteral("GET /inbox")).split(';');
    QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [&](const QByteArray &c) { return c.trimmed() == one.cookie; }));
    QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [&](const QByteArray &c) { return c.trimmed() == two.cookie; }));
}

void TestSharedLogins::mainWindowAndCompanionShareLogins()
{
    browserprofile::prepareApplication();
    QTemporaryDir storage;
    browserprofile::setStorageFolder(storage.path());
    InboxSite site;
    site.cookie = "bymain=m1";
    site.loginRequired = true; // only /login sets it
    QVERIFY(site.start());
    QWebEnginePage page(browserprofile::profile());
    // A login in the main program's browser ...
    page.load(QUrl(site.url(QStringLiteral("/login"))));
    QTRY_VERIFY_WITH_TIMEOUT(storeHolds(site.cookie), 60000);
    // ... is sent by a companion started afterwards,
    auto companion = startCompanion(site, QStringLiteral("/inbox"));
    QTRY_VERIFY_WITH_TIMEOUT(site.requests.contains(QStringLiteral("GET /inbox")), 60000);
    stop(*companion);
    QVERIFY(cookiesOf(site, QStringLiteral("GET /inbox")).contains(site.cookie));

    // and a companion's login is sent by the main program's browser while both run.
    InboxSite other;
    other.cookie = "bycompanion=c1";
    other.loginRequired = true; // only /login sets it
    QVERIFY(other.start());
    auto login = startCompanion(other, QStringLiteral("/login"));
    QTRY_VERIFY_WITH_TIMEOUT(storeHolds(other.cookie), 60000);
    // The main program takes in the store's change as it comes, not only at its next start.
    QElapsedTimer clock;
    clock.start();
    QByteArray sent;
    while (!sent.contains(other.cookie) && clock.elapsed() < 30000) {
        bool done = false;
        const auto c = connect(&page, &QWebEnginePage::loadFinished, this, [&] { done = true; });
        page.load(QUrl(other.url(QStringLiteral("/inbox"))));
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        disconnect(c);
        sent = cookiesOf(other, QStringLiteral("GET /inbox"));
        if (const qsizetype last = other.requests.lastIndexOf(QStringLiteral("GET /inbox")); last >= 0)
            sent = other.requestCookies.value(last);
    }
    QVERIFY2(sent.contains(other.cookie), sent.constData());
    stop(*login);
}

QTEST_MAIN(TestSharedLogins)
#include "tst_sharedlogins.moc"
