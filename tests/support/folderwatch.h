#pragma once

// What happens to the names of one folder, seen through Linux inotify: for the checks that a
// file is written under another name and only then moved to its own. The kernel queues the
// events while the calls that cause them run, so take() after the write sees all of them.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

namespace testfiles {

class FolderWatch
{
public:
    struct Event
    {
        QString name;
        quint32 mask;
        quint32 cookie; ///< pairs the two halves of a rename
    };

    explicit FolderWatch(const QString &folder)
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            m_ok = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                       IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                           | IN_DELETE)
                   >= 0;
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    bool isWatching() const { return m_ok; }

    /// The events since the last call, in order.
    QList<Event> take()
    {
        QList<Event> out;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return out;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                out.append({e->len ? QFile::decodeName(e->name) : QString(), e->mask, e->cookie});
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

    /// The name the file had before it came to finalName by a rename (or by a hard link, where
    /// renaming without replacing is not supported), when nothing was ever written under
    /// finalName itself; else empty.
    static QString placedFrom(const QList<Event> &events, const QString &finalName)
    {
        quint32 final = 0;
        QString from;
        for (qsizetype i = 0; i < events.size(); ++i) {
            const Event &e = events[i];
            if (e.name != finalName)
                continue;
            final |= e.mask;
            for (qsizetype k = 0; k < events.size(); ++k) {
                const Event &other = events[k];
                if (((e.mask & IN_MOVED_TO) && (other.mask & IN_MOVED_FROM) && other.cookie == e.cookie)
                    || ((e.mask & IN_CREATE) && k > i && (other.mask & IN_DELETE) && from.isEmpty()))
                    from = other.name;
            }
        }
        return final & (IN_MODIFY | IN_CLOSE_WRITE) ? QString() : from;
    }

    static QString describe(const QList<Event> &events)
    {
        QStringList out;
        for (const Event &e : events)
            out << QStringLiteral("%1 %2").arg(e.name).arg(e.mask, 0, 16);
        return out.join(QStringLiteral(", "));
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

} // namespace testfiles
