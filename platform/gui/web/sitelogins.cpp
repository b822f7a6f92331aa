#include "platform/gui/web/sitelogins.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <cerrno>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace sitelogins {

namespace {

const QString kFileName = QStringLiteral("cookies");
const QString kLockName = QStringLiteral("cookies.lock");
// A writer holds the lock for milliseconds; a lock of a process that died is taken over at once.
constexpr int kLockWaitMs = 10000;
// Changes that come together (a login sets several cookies) go out in one write.
constexpr int kWriteDelayMs = 20;

/// Makes folder (and what lies above it) and checks that it is a folder of ours alone.
bool ownFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

/// What makes two reports of a cookie the same cookie: everything but the form it is written in.
QByteArray signature(const QNetworkCookie &c)
{
    QByteArray s = c.name() + '\t' + c.value() + '\t' + c.domain().toUtf8() + '\t' + c.path().toUtf8() + '\t';
    s += c.isSessionCookie() ? QByteArray("-") : QByteArray::number(c.expirationDate().toSecsSinceEpoch());
    s += c.isSecure() ? "\ts" : "\t";
    s += c.isHttpOnly() ? "h" : "";
    return s;
}

bool expired(const QNetworkCookie &c)
{
    return !c.isSessionCookie() && c.expirationDate() <= QDateTime::currentDateTimeUtc();
}

QHash<QString, QNetworkCookie> parse(const QByteArray &text)
{
    QHash<QString, QNetworkCookie> cookies;
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(line);
        if (parsed.isEmpty() || parsed.first().name().isEmpty() || expired(parsed.first()))
            continue;
        cookies.insert(cookieKey(parsed.first()), parsed.first());
    }
    return cookies;
}

/// The address a cookie belongs to, for the profile's set and delete.
QUrl originOf(const QNetworkCookie &c)
{
    QString host = c.domain();
    if (host.startsWith(QLatin1Char('.')))
        host.remove(0, 1);
    QUrl url;
    url.setScheme(c.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPath(c.path().isEmpty() ? QStringLiteral("/") : c.path());
    return url;
}

/// A host-only cookie (no leading dot) is given without its domain, so the profile keeps it
/// host-only rather than making it a cookie of every subdomain.
QNetworkCookie forProfile(QNetworkCookie c)
{
    if (!c.domain().startsWith(QLatin1Char('.')))
        c.setDomain(QString());
    return c;
}

} // namespace

QString defaultFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("ptrkelvane/logins"));
}

QString cookieKey(const QNetworkCookie &c)
{
    return QString::fromUtf8(c.name()) + QLatin1Char('\t') + c.domain() + QLatin1Char('\t') + c.path();
}

// ---- CookieFile ------------------------------------------------------------------------------

CookieFile::CookieFile(const QString &folder)
    : m_folder(folder)
    , m_usable(ownFolder(folder))
{
}

QString CookieFile::path() const
{
    return QDir(m_folder).filePath(kFileName);
}

QHash<QString, QNetworkCookie> CookieFile::read() const
{
    if (!m_usable)
        return {};
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

QByteArray CookieFile::version() const
{
    struct stat st {};
    if (!m_usable || ::stat(QFile::encodeName(path()).constData(), &st) != 0)
        return {};
    return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qlonglong(st.st_size));
}

QHash<QString, QNetworkCookie> CookieFile::apply(const QList<Change> &changes, bool *ok)
{
    if (ok)
        *ok = false;
    if (!m_usable)
        return {};
    QLockFile lock(QDir(m_folder).filePath(kLockName));
    if (!lock.tryLock(kLockWaitMs))
        return read();
    // What a writer that died mid-write left: under the lock no write of another is going on.
    const QDir dir(m_folder);
    for (const QString &stray : dir.entryList({kFileName + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(stray));
    QHash<QString, QNetworkCookie> store = read();
    bool changed = false;
    for (const Change &ch : changes) {
        const QString key = cookieKey(ch.cookie);
        const auto it = store.constFind(key);
        if (ch.removed) {
            // Only the cookie that was removed: a newer one another program stored stays.
            if (it != store.cend() && signature(*it) == signature(ch.cookie)) {
                store.remove(key);
                changed = true;
            }
        } else if (expired(ch.cookie)) {
            if (it != store.cend()) {
                store.remove(key);
                changed = true;
            }
        } else if (it == store.cend() || signature(*it) != signature(ch.cookie)) {
            store.insert(key, ch.cookie);
            changed = true;
        }
    }
    if (changed) {
        QByteArray text;
        for (const QNetworkCookie &c : std::as_const(store))
            text += c.toRawForm(QNetworkCookie::Full) + '\n';
        QSaveFile file(path());
        if (!file.open(QIODevice::WriteOnly))
            return store;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text);
        if (!file.commit())
            return read();
    }
    if (ok)
        *ok = true;
    return store;
}

// ---- ProfileLogins ---------------------------------------------------------------------------

ProfileLogins::ProfileLogins(QWebEngineProfile *profile, const QString &folder, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_file(folder)
    , m_writeTimer(new QTimer(this))
    , m_watcher(new QFileSystemWatcher(this))
{
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteDelayMs);
    connect(m_writeTimer, &QTimer::timeout, this, &ProfileLogins::flush);
    QWebEngineCookieStore *cookies = profile->cookieStore();
    connect(cookies, &QWebEngineCookieStore::cookieAdded, this, &ProfileLogins::onAdded);
    connect(cookies, &QWebEngineCookieStore::cookieRemoved, this, &ProfileLogins::onRemoved);
    if (!m_file.usable())
        return;
    // The store's file is replaced by a rename: the folder sees it.
    m_watcher->addPath(QFileInfo(m_file.path()).absolutePath());
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ProfileLogins::refresh);
    refresh();
    // What the program ends with reaches the store even without a last event loop turn.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ProfileLogins::flush);
}

ProfileLogins::~ProfileLogins()
{
    // The profile may be going already: write, touch it no more.
    write(false);
}

void ProfileLogins::refresh()
{
    const QByteArray version = m_file.version();
    if (version == m_version)
        return;
    m_version = version;
    takeIn(m_file.read());
}

void ProfileLogins::takeIn(const QHash<QString, QNetworkCookie> &store)
{
    for (auto it = store.cbegin(); it != store.cend(); ++it) {
        const auto known = m_known.constFind(it.key());
        if (known != m_known.cend() && signature(*known) == signature(*it))
            continue;
        m_known.insert(it.key(), *it);
        setInProfile(*it);
    }
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (store.contains(it.key())) {
            ++it;
            continue;
        }
        // Removed by another program (a log-out, an expiry): here too.
        m_deletedByUs.insert(it.key());
        deleteInProfile(*it);
        it = m_known.erase(it);
    }
}

void ProfileLogins::setInProfile(const QNetworkCookie &c)
{
    m_profile->cookieStore()->setCookie(forProfile(c), originOf(c));
}

void ProfileLogins::deleteInProfile(const QNetworkCookie &c)
{
    m_profile->cookieStore()->deleteCookie(forProfile(c), originOf(c));
}

void ProfileLogins::onAdded(const QNetworkCookie &c)
{
    const auto known = m_known.constFind(cookieKey(c));
    if (known != m_known.cend() && signature(*known) == signature(c))
        return; // the profile took in what the store holds
    m_pending.append({c, false});
    m_writeTimer->start();
}

void ProfileLogins::onRemoved(const QNetworkCookie &c)
{
    const QString key = cookieKey(c);
    if (m_deletedByUs.remove(key))
        return;
    const auto known = m_known.constFind(key);
    // Replaced by a newer value the profile took in from the store.
    if (known != m_known.cend() && signature(*known) != signature(c))
        return;
    m_pending.append({c, true});
    m_writeTimer->start();
}

void ProfileLogins::flush()
{
    write(true);
}

void ProfileLogins::write(bool takeInAfter)
{
    m_writeTimer->stop();
    if (m_pending.isEmpty() || !m_file.usable())
        return;
    const QList<CookieFile::Change> changes = std::exchange(m_pending, {});
    // What this profile set or removed itself is what it holds: no taking-in of it again.
    for (const CookieFile::Change &ch : changes) {
        if (ch.removed)
            m_known.remove(cookieKey(ch.cookie));
        else
            m_known.insert(cookieKey(ch.cookie), ch.cookie);
    }
    bool ok = false;
    const QHash<QString, QNetworkCookie> store = m_file.apply(changes, &ok);
    if (!ok) {
        // The lock or the write failed: the changes wait for the next change or the end.
        m_pending = changes + m_pending;
        return;
    }
    if (!takeInAfter)
        return;
    // Another program may have written since: the next look reads the file again.
    m_version.clear();
    takeIn(store);
}

ProfileLogins *attach(QWebEngineProfile *profile, const QString &folder)
{
    static const char *const kProperty = "ptrSiteLogins";
    if (auto *existing = profile->property(kProperty).value<ProfileLogins *>())
        return existing;
    auto *logins = new ProfileLogins(profile, folder, profile);
    profile->setProperty(kProperty, QVariant::fromValue(logins));
    return logins;
}

} // namespace sitelogins
