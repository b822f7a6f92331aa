#pragma once

// Listens on an endpoint as the main program does and records the messages posted to it.
// settle() tells when every earlier post has been read, so a test can count what arrived
// without sleeping: a marker is posted and awaited, and the listener takes connections in the
// order they were made.

#include "protocol/postedmessages.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTest>

namespace testposted {

struct Posted
{
    int message = 0;
    qint64 wParam = 0;
    qint64 lParam = 0;
    bool operator==(const Posted &) const = default;
};

inline char *toString(const Posted &p)
{
    return QTest::toString(QStringLiteral("%1 %2 %3").arg(p.message).arg(p.wParam).arg(p.lParam));
}

class Recorder
{
public:
    /// A message number no program of ours posts.
    static constexpr int Marker = 999999;

    Recorder()
    {
        QObject::connect(&listener, &ptr::PostedMessageListener::messageReceived, &listener,
                         [this](int m, qint64 w, qint64 l) {
                             if (m == Marker)
                                 m_markers = qMax(m_markers, l);
                             else
                                 posted.append({m, w, l});
                         });
    }

    /// Listens on endpoint for the messages given.
    [[nodiscard]] bool listen(qint64 endpoint, QSet<int> accepted)
    {
        accepted.insert(Marker);
        listener.setAcceptedMessages(accepted);
        m_endpoint = endpoint;
        return listener.listen(endpoint);
    }

    /// Waits until everything posted before this call has been read (true), or the time-out.
    [[nodiscard]] bool settle(int timeoutMs = 30000)
    {
        const qint64 mine = ++m_sent;
        if (!ptr::postMessage(m_endpoint, Marker, 0, mine))
            return false;
        return QTest::qWaitFor([&] { return m_markers >= mine; }, timeoutMs);
    }

    ptr::PostedMessageListener listener;
    QList<Posted> posted;

private:
    qint64 m_endpoint = -1;
    qint64 m_sent = 0;
    qint64 m_markers = 0;
};

} // namespace testposted
