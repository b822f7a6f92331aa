// The member's site logins, shared by the embedded browsers of all four programs.
//
// Qt WebEngine's persistent storage belongs to one process at a time, and several companions
// run at once, so no profile keeps the cookies itself. Each program's profile keeps them in
// memory and exchanges them with one store of ours: a file of cookie lines in an owner-only
// folder, always written whole (a new file renamed over the old one) under a lock, and merged
// change by change, so two programs that log in at the same moment both keep their logins.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QTimer;
class QWebEngineProfile;

namespace sitelogins {

/** $XDG_DATA_HOME/ptrkelvane/logins (or the platform's equivalent). */
QString defaultFolder();

/** A cookie's identity: name, domain and path. */
QString cookieKey(const QNetworkCookie &c);

/**
 * @short The store's file: "cookies" in its folder, one cookie a line in Set-Cookie form.
 *
 * The folder is the user's alone (0700; a link, a file or another user's folder is refused).
 * A write takes the lock file, reads the store, applies the changes in their order and, when
 * anything changed, writes the whole store to a new file and renames it over the old one. A
 * crash mid-write leaves the old store whole, a stray temporary file that the next write
 * removes, and a lock that the next writer finds stale (its process is gone).
 */
class CookieFile
{
public:
    explicit CookieFile(const QString &folder);

    /** False when the folder cannot be made the user's own; nothing is then read or written. */
    bool usable() const { return m_usable; }
    QString path() const;

    /** Every cookie of the store that has not expired, by key. */
    QHash<QString, QNetworkCookie> read() const;

    struct Change
    {
        QNetworkCookie cookie;
        bool removed = false; ///< a removal takes the stored cookie only while it is this one
    };
    /** Applies `changes` under the lock; the store as it stands afterwards, or nullopt-like
     *  empty `ok` on failure. */
    QHash<QString, QNetworkCookie> apply(const QList<Change> &changes, bool *ok = nullptr);

    /** Changes whenever the file is replaced. */
    QByteArray version() const;

private:
    QString m_folder;
    bool m_usable = false;
};

/**
 * @short Keeps a browser profile's cookies and the store in step.
 *
 * At attachment the profile gets every stored cookie; a cookie the profile's sites set or
 * remove goes to the store at once (within a few milliseconds, and at the latest when the
 * bridge goes); what other programs stored is taken in whenever the store's file changes and
 * before each page load (refresh()).
 */
class ProfileLogins : public QObject
{
    Q_OBJECT
public:
    ProfileLogins(QWebEngineProfile *profile, const QString &folder, QObject *parent = nullptr);
    ~ProfileLogins() override;

    /** Takes in what the store holds now, when it changed since the last look. */
    void refresh();
    /** Writes the profile's pending changes to the store now. */
    void flush();

private:
    void write(bool takeInAfter);
    void onAdded(const QNetworkCookie &c);
    void onRemoved(const QNetworkCookie &c);
    void takeIn(const QHash<QString, QNetworkCookie> &store);
    void setInProfile(const QNetworkCookie &c);
    void deleteInProfile(const QNetworkCookie &c);

    QWebEngineProfile *m_profile;
    CookieFile m_file;
    QByteArray m_version;
    // The store's cookies as this profile holds them: a change the profile reports that
    // matches these is our own taking-in, not the site's.
    QHash<QString, QNetworkCookie> m_known;
    QSet<QString> m_deletedByUs;
    QList<CookieFile::Change> m_pending;
    QTimer *m_writeTimer;
    QFileSystemWatcher *m_watcher;
};

/** The bridge of `profile`, made at its first request (one per profile and process). */
ProfileLogins *attach(QWebEngineProfile *profile, const QString &folder = defaultFolder());

} // namespace sitelogins
