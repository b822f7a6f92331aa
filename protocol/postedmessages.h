// Posted window messages between processes of one user, over a local socket. The main
// program listens on an endpoint number (its process id); a companion connects, writes one
// line "<message> <wParam> <lParam>\n" and disconnects without waiting for an answer.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace ptr {

class PostedMessageListener : public QObject
{
    Q_OBJECT
public:
    explicit PostedMessageListener(QObject *parent = nullptr);
    ~PostedMessageListener() override;

    /** Message numbers to pass on; every other number is ignored. Empty accepts none. */
    void setAcceptedMessages(const QSet<int> &messages);

    /** Starts listening on the endpoint (owner-only). A socket file left by a dead earlier
     *  run is removed; false when another live process listens there or on any error. */
    bool listen(qint64 endpoint);
    void close();
    bool isListening() const;

    /** The socket path of an endpoint, unique per user. */
    static QString serverName(qint64 endpoint);

signals:
    /** Emitted on the listener's thread for each well-formed line from a peer of our user. */
    void messageReceived(int message, qint64 wParam, qint64 lParam);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
    QSet<int> m_accepted;
};

/** Posts one message to the listener on endpoint. Never waits for an answer; false when
 *  nobody of our user listens there or the line cannot be written at once. */
bool postMessage(qint64 endpoint, int message, qint64 wParam, qint64 lParam);

} // namespace ptr
