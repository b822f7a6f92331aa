#include "protocol/postedmessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace ptr {

namespace {

// "<message> <wParam> <lParam>": three 64-bit numbers need well under this.
constexpr qsizetype kMaxLineLength = 64;

// Accepted in one go before the connections taken are read.
constexpr int kAcceptBatch = 16;
// Wait before accepting again when no descriptor is to be had.
constexpr int kAcceptRetryMs = 200;

bool socketAddress(const QString &path, sockaddr_un *addr)
{
    const QByteArray name = QFile::encodeName(path);
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    if (name.isEmpty() || name.size() >= qsizetype(sizeof(addr->sun_path)))
        return false;
    std::memcpy(addr->sun_path, name.constData(), size_t(name.size()));
    return true;
}

// A folder (not a link) of ours that no one else may use: mode 0700, to which narrow sets
// a folder of ours with another mode.
bool isPrivateFolder(const QByteArray &path, bool narrow)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = narrow && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

// Connects to a local socket without ever blocking; -1 when nobody accepts there at once.
int connectNonBlocking(const QString &path, int *errorOut = nullptr)
{
    sockaddr_un addr{};
    if (!socketAddress(path, &addr)) {
        if (errorOut)
            *errorOut = ENAMETOOLONG;
        return -1;
    }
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

constexpr const char *kPeerPidProperty = "ptrPeerPid";

bool peerIsOurUser(int fd, qint64 *pid)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
        return false;
    *pid = cred.pid;
    return true;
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

// Removes the endpoint sockets in folder whose process is gone and at which nobody listens:
// a run that was killed leaves its socket behind. Another live listener's socket stays, also
// at an endpoint that is no process's id.
void removeStaleEndpoints(const QString &folder)
{
    static const QRegularExpression endpointName(QStringLiteral("^ptrkelvane-([0-9]{1,18})$"));
    const QDir dir(folder);
    for (const QString &entry : dir.entryList({QStringLiteral("ptrkelvane-*")}, QDir::System | QDir::Hidden)) {
        const QRegularExpressionMatch m = endpointName.match(entry);
        if (!m.hasMatch())
            continue;
        const QString path = dir.filePath(entry);
        struct stat st{};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        const qint64 pid = m.captured(1).toLongLong();
        if (pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            continue; // its process is still there
        int err = 0;
        const int fd = connectNonBlocking(path, &err);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (err == ECONNREFUSED)
            ::unlink(QFile::encodeName(path).constData());
    }
}

} // namespace

PostedMessageListener::PostedMessageListener(QObject *parent) : QObject(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(kAcceptRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptPending();
    });
}

PostedMessageListener::~PostedMessageListener()
{
    close();
}

void PostedMessageListener::setAcceptedMessages(const QSet<int> &messages)
{
    m_accepted = messages;
}

QString PostedMessageListener::socketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime, false))
        return QFile::decodeName(runtime);
    // The shared temp folder: the folder is made before anyone else can take its name, or
    // else checked, so that another user can neither read the sockets nor put one in place.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("ptrkelvane-%1").arg(::geteuid()));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(path, true) ? folder : QString();
}

QString PostedMessageListener::serverName(qint64 endpoint)
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("ptrkelvane-%1").arg(endpoint));
}

bool PostedMessageListener::listen(qint64 endpoint)
{
    close();
    if (endpoint < 0)
        return false;
    const QString name = serverName(endpoint);
    if (name.isEmpty())
        return false;
    removeStaleEndpoints(QFileInfo(name).path());
    if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) {
        int err = 0;
        const int fd = connectNonBlocking(name, &err);
        if (fd >= 0 || err == EAGAIN) {
            if (fd >= 0)
                ::close(fd);
            return false; // a live listener owns this endpoint
        }
        // Left by a run that died without closing.
        QFile::remove(name);
    }
    sockaddr_un addr{};
    if (!socketAddress(name, &addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const QByteArray path = QFile::encodeName(name);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return false;
    }
    if (::chmod(path.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::unlink(path.constData());
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = name;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PostedMessageListener::acceptPending);
    return true;
}

void PostedMessageListener::close()
{
    m_retry->stop();
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        QFile::remove(m_path);
    }
    m_path.clear();
    // close() may run inside a connection's own signal: its object goes later.
    const QList<QLocalSocket *> connections = std::exchange(m_connections, {});
    for (QLocalSocket *socket : connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool PostedMessageListener::isListening() const
{
    return m_fd >= 0;
}

void PostedMessageListener::drop(QLocalSocket *socket)
{
    if (!m_connections.removeOne(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    if (m_reading.contains(socket))
        m_droppedWhileReading.insert(socket);
    else
        socket->deleteLater();
}

void PostedMessageListener::acceptPending()
{
    QPointer<PostedMessageListener> self(this);
    // A few at a time, so that the lines of those taken are read before many more arrive.
    for (int taken = 0; self && m_fd >= 0 && taken < kAcceptBatch;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: make room, or wait while others give some back.
            // The pending connection stays queued meanwhile.
            const bool outOfRoom = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            if (outOfRoom && !m_connections.isEmpty()) {
                drop(m_connections.front());
                continue;
            }
            m_notifier->setEnabled(false);
            m_retry->start();
            return;
        }
        ++taken;
        qint64 peerPid = 0;
        if (!peerIsOurUser(fd, &peerPid)) {
            ::close(fd);
            continue;
        }
        if (m_connections.size() >= MaxConnections)
            drop(m_connections.front());
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        socket->setReadBufferSize(4096);
        socket->setProperty(kPeerPidProperty, peerPid);
        m_connections.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Whatever it sent, it is the connection heard from last.
            if (m_connections.removeOne(socket))
                m_connections.append(socket);
            QPointer<PostedMessageListener> self(this);
            ++m_reading[socket];
            onReadyRead(socket);
            if (!self)
                return;
            if (--m_reading[socket] == 0) {
                m_reading.remove(socket);
                // Only now, with its signal over, may it go.
                if (m_droppedWhileReading.remove(socket))
                    socket->deleteLater();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        // A poster writes its line at once: read it now, before later arrivals can push the
        // connection out.
        socket->waitForReadyRead(0);
    }
}

void PostedMessageListener::onReadyRead(QLocalSocket *socket)
{
    // Take every complete line before emitting: a receiver may run a nested event loop in
    // which this socket is read again.
    // A line too long for one of ours ends the connection, but the complete lines before it
    // still count.
    QList<QByteArray> lines;
    bool tooLong = false;
    while (!tooLong && socket->canReadLine()) {
        QByteArray line = socket->readLine(kMaxLineLength + 2);
        tooLong = !line.endsWith('\n');
        if (!tooLong) {
            line.chop(1);
            lines.append(line);
        }
    }
    if (tooLong || socket->bytesAvailable() > kMaxLineLength) // a line without end: not one of ours
        drop(socket);

    const qint64 peerPid = socket->property(kPeerPidProperty).toLongLong();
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
        emit messageReceivedFrom(int(*message), *wParam, *lParam, peerPid);
        if (!self)
            return;
    }
}

bool postMessage(qint64 endpoint, int message, qint64 wParam, qint64 lParam)
{
    if (endpoint < 0)
        return false;
    const QString name = PostedMessageListener::serverName(endpoint);
    if (name.isEmpty())
        return false;
    const int fd = connectNonBlocking(name);
    if (fd < 0)
        return false;
    bool ok = false;
    qint64 listenerPid = 0;
    // Never hand the message to a socket some other user put in our place.
    if (peerIsOurUser(fd, &listenerPid)) {
        const QByteArray line =
            QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n';
        const ssize_t written = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        ok = written == line.size();
    }
    ::close(fd);
    return ok;
}

} // namespace ptr
