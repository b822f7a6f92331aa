// Posted window messages between processes of one user, over a local socket. The main
// program listens on an endpoint number (its process id); a companion connects, writes one
// line "<message> <wParam> <lParam>\n" and disconnects without waiting for an answer.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace ptr {

class PostedMessageListener : public QObject
{
    Q_OBJECT
public:
    /** Connections held open at most: a poster writes one line and goes, so more than a few
     *  at once are idle ones, of which the one idle longest is dropped for each newcomer. */
    static constexpr int MaxConnections = 64;

    explicit PostedMessageListener(QObject *parent = nullptr);
    ~PostedMessageListener() override;

    /** Message numbers to pass on; every other number is ignored. Empty accepts none. */
    void setAcceptedMessages(const QSet<int> &messages);

    /** Starts listening on the endpoint (owner-only). A socket file left by a dead earlier
     *  run is removed, here and at every other endpoint whose process no longer exists and
     *  at which nobody listens; false when another live process listens there or on any error.
     *  Once listening, it goes on until closed: a failed accept (out of descriptors) drops
     *  the connection idle longest, or waits a moment when it holds none. */
    bool listen(qint64 endpoint);
    void close();
    bool isListening() const;

    /** The folder of the endpoints' sockets, which no other user may enter:
     *  $XDG_RUNTIME_DIR when it is ours with mode 0700, else <temp>/ptrkelvane-<uid>,
     *  made with mode 0700 when missing and set to 0700 when it is ours with another mode.
     *  Empty when that name holds anything else (a link, a file, another user's folder). */
    static QString socketFolder();

    /** The socket path of an endpoint inside socketFolder(); empty without that folder. */
    static QString serverName(qint64 endpoint);

signals:
    /** Emitted on the listener's thread for each well-formed line from a peer of our user. */
    void messageReceived(int message, qint64 wParam, qint64 lParam);
    /** The same, after messageReceived, with the process id of the peer that wrote the line
     *  (as the kernel saw it when the peer connected). */
    void messageReceivedFrom(int message, qint64 wParam, qint64 lParam, qint64 peerPid);

private:
    void acceptPending();
    void onReadyRead(QLocalSocket *socket);
    void drop(QLocalSocket *socket);

    int m_fd = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
    QList<QLocalSocket *> m_connections; // the one idle longest first
    QSet<int> m_accepted;
    /// Sockets whose lines are being handled (how deep), and those dropped meanwhile: a receiver
    /// that runs an event loop would otherwise let a socket go while its own signal still runs.
    QHash<QLocalSocket *, int> m_reading;
    QSet<QLocalSocket *> m_droppedWhileReading;
};

/** Posts one message to the listener on endpoint. Never waits for an answer; false when
 *  nobody of our user listens there or the line cannot be written at once. */
bool postMessage(qint64 endpoint, int message, qint64 wParam, qint64 lParam);

} // namespace ptr
