#include "protocol/postedmessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ptr {

namespace {

// "<message> <wParam> <lParam>": three 64-bit numbers need well under this.
constexpr qsizetype kMaxLineLength = 64;

// Connects to a local socket without ever blocking; -1 when nobody accepts there at once.
int connectNonBlocking(const QString &path, int *errorOut = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof(addr.sun_path))) {
        if (errorOut)
            *errorOut = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        if (errorOut)
            *errorOut = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool peerIsOurUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

std::optional<qint64> parseField(QByteArrayView text, bool allowSign)
{
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,19}$"));
    if (text.isEmpty() || (!allowSign && text.front() == '-'))
        return std::nullopt;
    if (!digits.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toByteArray().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

PostedMessageListener::PostedMessageListener(QObject *parent) : QObject(parent) {}

PostedMessageListener::~PostedMessageListener()
{
    close();
}

void PostedMessageListener::setAcceptedMessages(const QSet<int> &messages)
{
    m_accepted = messages;
}

QString PostedMessageListener::serverName(qint64 endpoint)
{
    // The user's runtime folder is private to the user; the shared temp folder is the
    // fallback, where the user id in the name keeps users apart.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("ptrkelvane-%1-%2").arg(::getuid()).arg(endpoint));
}

bool PostedMessageListener::listen(qint64 endpoint)
{
    close();
    if (endpoint < 0)
        return false;
    const QString name = serverName(endpoint);
    if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) {
        int err = 0;
        const int fd = connectNonBlocking(name, &err);
        if (fd >= 0 || err == EAGAIN) {
            if (fd >= 0)
                ::close(fd);
            return false; // a live listener owns this endpoint
        }
        // Left by a run that died without closing.
        QLocalServer::removeServer(name);
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &PostedMessageListener::onNewConnection);
    if (!m_server->listen(name)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void PostedMessageListener::close()
{
    if (!m_server)
        return;
    // Connections are children of the server and go with it.
    QLocalServer *server = m_server;
    m_server = nullptr;
    server->close();
    server->deleteLater();
}

bool PostedMessageListener::isListening() const
{
    return m_server && m_server->isListening();
}

void PostedMessageListener::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!peerIsOurUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(4096);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void PostedMessageListener::onReadyRead(QLocalSocket *socket)
{
    // Take every complete line before emitting: a receiver may run a nested event loop in
    // which this socket is read again.
    QList<QByteArray> lines;
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(kMaxLineLength + 2);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        line.chop(1);
        lines.append(line);
    }
    if (!socket->canReadLine() && socket->bytesAvailable() > kMaxLineLength) {
        socket->abort(); // a line without end: not one of ours
        return;
    }

    QPointer<PostedMessageListener> self(this);
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        const auto message = parseField(fields[0], false);
        const auto wParam = parseField(fields[1], true);
        const auto lParam = parseField(fields[2], true);
        if (!message || !wParam || !lParam || *message > INT_MAX || !m_accepted.contains(int(*message)))
            continue;
        emit messageReceived(int(*message), *wParam, *lParam);
        if (!self)
            return;
    }
}

bool postMessage(qint64 endpoint, int message, qint64 wParam, qint64 lParam)
{
    if (endpoint < 0)
        return false;
    const int fd = connectNonBlocking(PostedMessageListener::serverName(endpoint));
    if (fd < 0)
        return false;
    bool ok = false;
    // Never hand the message to a socket some other user put in our place.
    if (peerIsOurUser(fd)) {
        const QByteArray line =
            QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n';
        const ssize_t written = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        ok = written == line.size();
    }
    ::close(fd);
    return ok;
}

} // namespace ptr
