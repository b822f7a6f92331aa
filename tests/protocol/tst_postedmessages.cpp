/*
 * Tests the local-socket channel for posted messages. postMessage connects to the listener named
 * for an endpoint number and sends one line: a message number and two 64-bit values, separated by
 * single spaces and ended by a newline. PostedMessageListener parses each complete line, drops any
 * whose message is not in its accepted set, and emits messageReceived for the rest. The Recorder
 * helper wraps a listener and collects what arrives. The cases cover exact round trips, refused
 * line shapes, overlong lines, idle peers, stale socket files, other users, and the choice of a
 * private socket folder.
 */
#include "protocol/postedmessages.h"
#include "tests/support/postedrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ptr;

// QTest runs each private slot in turn; each test uses its own endpoint number, so listeners from
// different tests never share a socket.
class TestPostedMessages : public QObject
{
    Q_OBJECT
private slots:
    void postArrivesAsSent();
    void malformedLinesAreIgnored_data();
    void malformedLinesAreIgnored();
    void endlessLineDropsOnlyItsConnection();
    void receiverMayRunAnEventLoop();
    void linesBeforeAnOverlongOneCount_data();
    void linesBeforeAnOverlongOneCount();
    void staleEndpointsAreRemovedAtStart();
    void postWithoutListenerFailsAtOnce();
    void staleSocketIsReplacedButLiveOneIsNot();
    void otherUsersCannotPost_data();
    void otherUsersCannotPost();
    void idleConnectionsNeverStopTheListener_data();
    void idleConnectionsNeverStopTheListener();
    void socketFolderIsPrivate_data();
    void socketFolderIsPrivate();

private:
    // Endpoints of this test process only, so that parallel runs never meet.
    qint64 endpoint(int k) const { return QCoreApplication::applicationPid() * 100 + k; }
};

using testposted::Posted;

// Sends raw bytes past postMessage, so malformed or unfinished lines reach the listener. A failing
// QVERIFY here returns only from this helper, and the calling test goes on.
static void sendRaw(const QString &server, const QByteArray &data)
{
    QLocalSocket socket;
    socket.connectToServer(server);
    QVERIFY(socket.waitForConnected(30000));
    socket.write(data);
    QVERIFY(socket.waitForBytesWritten(30000));
    socket.disconnectFromServer();
}

void TestPostedMessages::postArrivesAsSent()
{
    testposted::Recorder recorder;
    // The recorder's listener accepts only messages 1025 and 1026; any other number is dropped.
    QVERIFY(recorder.listen(endpoint(1), {1025, 1026}));
    QVERIFY(postMessage(endpoint(1), 1025, 0, 3));
    QVERIFY(postMessage(endpoint(1), 1026, 0, 0));
    // A negative value and the largest qint64 must travel through the text form unchanged.
    QVERIFY(postMessage(endpoint(1), 1026, -7, 9223372036854775807));
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1025, 0, 3}, {1026, 0, 0}, {1026, -7, 9223372036854775807}}));
}

void TestPostedMessages::malformedLinesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("line");
    // A line counts only as exactly three plain decimal fields with one space between them, no
    // sign, and a newline; every row breaks one of these rules.
    QTest::newRow("two fields") << QByteArray("1025 0\n");
    QTest::newRow("four fields") << QByteArray("1025 0 1 2\n");
    QTest::newRow("word") << QByteArray("finished 0 1\n");
    QTest::newRow("double blank") << QByteArray("1025  0 1\n");
    QTest::newRow("leading blank") << QByteArray(" 1025 0 1\n");
    QTest::newRow("trailing blank") << QByteArray("1025 0 1 \n");
    QTest::newRow("carriage return") << QByteArray("1025 0 1\r\n");
    QTest::newRow("tab") << QByteArray("1025\t0 1\n");
    QTest::newRow("hex") << QByteArray("1025 0 0x1\n");
    QTest::newRow("plus") << QByteArray("1025 +0 1\n");
    QTest::newRow("negative message") << QByteArray("-1025 0 1\n");
    QTest::newRow("unknown message") << QByteArray("1027 0 1\n");
    // This value is 2^32 + 1025, so it would turn into the accepted 1025 if it were cut to 32
    // bits.
    QTest::newRow("message beyond int") << QByteArray("4294968321 0 1\n");
    // One above the qint64 maximum, which must be refused rather than wrapped.
    QTest::newRow("lParam overflow") << QByteArray("1025 0 9223372036854775808\n");
    QTest::newRow("empty line") << QByteArray("\n");
    // The explicit length keeps the NUL and the bytes after it inside the line.
    QTest::newRow("nul") << QByteArray("1025 0\0 1\n", 10);
}

void TestPostedMessages::malformedLinesAreIgnored()
{
    QFETCH(QByteArray, line);
    testposted::Recorder recorder;
    QVERIFY(recorder.listen(endpoint(2), {1025, 1026}));
    // The good line after the bad one in the same connection still counts.
    sendRaw(PostedMessageListener::serverName(endpoint(2)), line + "1026 0 4\n" + "1025 0 5");
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1026, 0, 4}})); // the unfinished last line is dropped
}

void TestPostedMessages::endlessLineDropsOnlyItsConnection()
{
    testposted::Recorder recorder;
    QVERIFY(recorder.listen(endpoint(3), {1025}));
    // The 100000 digits with no newline exceed the line limit, so this connection is dropped and
    // its well-formed line after them is lost too. A fresh connection from postMessage is still
    // served.
    sendRaw(PostedMessageListener::serverName(endpoint(3)), QByteArray(100000, '1') + "\n1025 0 1\n");
    QVERIFY(postMessage(endpoint(3), 1025, 0, 2));
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1025, 0, 2}}));
}

// A receiver may run an event loop (the main program imports on a finish message): the poster's
// connection, closed meanwhile, must not go while its line is still being handled.
void TestPostedMessages::receiverMayRunAnEventLoop()
{
    // A bare listener is used here so that the test's own slot runs inside the emit.
    PostedMessageListener listener;
    listener.setAcceptedMessages({1025});
    QVERIFY(listener.listen(endpoint(12)));
    QList<qint64> got;
    bool closed = false; // the receiver saw the poster's connection closed
    bool handling = false, goneWhileHandled = false;
    // Only the first call waits inside the slot; the second call just records its value.
    connect(&listener, &PostedMessageListener::messageReceived, this, [&](int, qint64, qint64 lParam) {
        got << lParam;
        if (got.size() > 1)
            return;
        handling = true;
        // Every socket the listener holds at this point is watched; if one is destroyed while
        // handling is true, the flag is set.
        for (QLocalSocket *socket : listener.findChildren<QLocalSocket *>())
            connect(socket, &QObject::destroyed, this, [&] { goneWhileHandled = goneWhileHandled || handling; });
        // qWaitFor spins the event loop until every socket child is unconnected, that is, until
        // the poster's side has closed.
        closed = QTest::qWaitFor(
            [&] {
                const QList<QLocalSocket *> sockets = listener.findChildren<QLocalSocket *>();
                return std::all_of(sockets.cbegin(), sockets.cend(), [](const QLocalSocket *socket) {
                    return socket->state() == QLocalSocket::UnconnectedState;
                });
            },
            20000);
        QTest::qWait(50); // a deletion that is due happens in here
        handling = false;
    });
    QVERIFY(postMessage(endpoint(12), 1025, 0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 20000);
    QVERIFY(closed);
    // A socket that closed during the handler must stay alive until the handler returns.
    QVERIFY(!goneWhileHandled);
    // A second post shows that the listener still serves after the nested event loop.
    QVERIFY(postMessage(endpoint(12), 1025, 0, 2));
    QTRY_COMPARE_WITH_TIMEOUT(got, (QList<qint64>{1, 2}), 20000);
}

void TestPostedMessages::linesBeforeAnOverlongOneCount_data()
{
    QTest::addColumn<QByteArray>("overlong");
    // 1000 digits already exceed the line limit; in the "ended" row a valid line follows on the
    // same connection but is lost with it.
    QTest::newRow("ended") << QByteArray(1000, '1') + "\n1025 0 9\n";
    QTest::newRow("unended") << QByteArray(1000, '1');
}

void TestPostedMessages::linesBeforeAnOverlongOneCount()
{
    QFETCH(QByteArray, overlong);
    testposted::Recorder recorder;
    QVERIFY(recorder.listen(endpoint(9), {1025}));
    // Read together: the complete lines count, the connection ends at the long one.
    sendRaw(PostedMessageListener::serverName(endpoint(9)), "1025 0 1\n1025 0 2\n" + overlong);
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1025, 0, 1}, {1025, 0, 2}}));
}

// A socket file that is bound and never listened on, as a killed run leaves it.
static void bindOnly(const QString &name)
{
    // addr is zeroed, so the copied path stays NUL-terminated as long as it is shorter than
    // sun_path.
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    // bind creates the socket file; closing without unlink leaves the file in place with nobody
    // listening.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
}

// The id of a process that has ended.
static qint64 endedProcess()
{
    // The child exits at once, and waitpid reaps it, so the returned id names no running process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void TestPostedMessages::staleEndpointsAreRemovedAtStart()
{
    const QDir folder(PostedMessageListener::socketFolder());
    // This endpoint's process has ended, so its socket file is stale and must be swept.
    const QString killed = PostedMessageListener::serverName(endedProcess());
    // This endpoint is this test's own running process, so its socket file must be kept even
    // though nothing listens on it.
    const QString alive = PostedMessageListener::serverName(QCoreApplication::applicationPid());
    // A regular file at an endpoint's name is not a socket, so the sweep leaves it alone.
    const QString notASocket = PostedMessageListener::serverName(endedProcess());
    auto cleanUp = qScopeGuard([&] {
        for (const QString &f : {killed, alive, notASocket})
            QFile::remove(f);
    });
    bindOnly(killed);
    bindOnly(alive);
    QVERIFY(QFile(notASocket).open(QIODevice::WriteOnly));
    // A live listener at an endpoint that is no process's id.
    testposted::Recorder other;
    QVERIFY(other.listen(endpoint(10), {1025}));

    testposted::Recorder recorder;
    // Starting this listener runs the sweep; the checks after it show which of the files it
    // removed.
    QVERIFY(recorder.listen(endpoint(11), {1025}));
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY(QFileInfo::exists(alive));      // its process still runs
    QVERIFY(QFileInfo::exists(notASocket)); // not ours to judge
    // The post to the other listener shows that the sweep kept its socket, because that endpoint
    // answers.
    QVERIFY(postMessage(endpoint(10), 1025, 0, 1));
    QVERIFY(other.settle());
    QCOMPARE(other.posted, (QList<Posted>{{1025, 0, 1}}));
}

void TestPostedMessages::postWithoutListenerFailsAtOnce()
{
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!postMessage(endpoint(4), 1025, 0, 1));
    // An endpoint of -1 has no listener either, and the post must fail.
    QVERIFY(!postMessage(-1, 1025, 0, 1));
    QVERIFY(timer.elapsed() < 2000); // no connect time-out, no retry
}

void TestPostedMessages::staleSocketIsReplacedButLiveOneIsNot()
{
    // A socket file left by a run that died: bound, never closed properly.
    const QString name = PostedMessageListener::serverName(endpoint(5));
    bindOnly(name);
    QVERIFY(QFileInfo::exists(name));

    QElapsedTimer timer;
    timer.start();
    // A socket that is bound but not listened on refuses the connection at once, so the post fails
    // without waiting.
    QVERIFY(!postMessage(endpoint(5), 1025, 0, 1));
    QVERIFY(timer.elapsed() < 2000); // no connect time-out, no retry

    testposted::Recorder recorder;
    // Listening at the endpoint replaces the stale file with a live socket.
    QVERIFY(recorder.listen(endpoint(5), {1025}));
    // Only its owner may use the socket.
    QCOMPARE(QFileInfo(name).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    PostedMessageListener second;
    // A second listener at a live endpoint fails and must not remove the socket, as the post after
    // it shows.
    QVERIFY(!second.listen(endpoint(5)));
    QVERIFY(postMessage(endpoint(5), 1025, 0, 1));
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1025, 0, 1}}));

    // Closing removes the socket file, so later posts fail.
    recorder.listener.close();
    QVERIFY(!QFileInfo::exists(name));
    QVERIFY(!postMessage(endpoint(5), 1025, 0, 1));
}

void TestPostedMessages::otherUsersCannotPost_data()
{
    QTest::addColumn<bool>("pastFileMode");
    QTest::newRow("stopped by the folder's and the file's mode") << false;
    // Root's file-system identity gets it through the file mode; the peer check still
    // sees the other user.
    QTest::newRow("stopped by the peer check") << true;
}

void TestPostedMessages::otherUsersCannotPost()
{
    QFETCH(bool, pastFileMode);
    // Switching to another user needs root, so the test is skipped for any other user.
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    testposted::Recorder recorder;
    QVERIFY(recorder.listen(endpoint(6), {1025}));
    const QByteArray path = QFile::encodeName(PostedMessageListener::serverName(endpoint(6)));

    const pid_t child = ::fork();
    if (child == 0) {
        // As "nobody": connect straight to the socket and write a well-formed line.
        if (pastFileMode) {
            // Only the effective ids change; the file-system ids are then set back to root, so
            // only the peer check can stop the connection.
            if (::setegid(65534) != 0 || ::seteuid(65534) != 0)
                ::_exit(2);
            ::setfsuid(0);
            ::setfsgid(0);
        } else if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // Exit status 0 reports a refused connection.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
            ::_exit(0);
        (void)::write(fd, "1025 0 1\n", 9);
        ::close(fd);
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // 0: the connection was refused, 1: a line was written.
    QCOMPARE(WEXITSTATUS(status), pastFileMode ? 1 : 0);
    QVERIFY(recorder.settle());
    // In both rows no message may arrive, whether the connection was refused or the line was
    // dropped.
    QCOMPARE(recorder.posted, QList<Posted>{});
}

// Builds the same kind of address as bindOnly, returned by value so that many peers can connect to
// it.
static sockaddr_un socketAddress(const QString &name)
{
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return addr;
}

// Each entry of /proc/self/fd is named by a descriptor number; QDir::System also lists entries
// that point at sockets and other non-regular files.
static int highestOpenDescriptor()
{
    int highest = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, entry.toInt());
    return highest;
}

void TestPostedMessages::idleConnectionsNeverStopTheListener_data()
{
    // Descriptors the process may still open while the idle connections arrive.
    QTest::addColumn<int>("room");
    // With more room than the bound, the listener's own connection limit is what holds the idle
    // peers back.
    QTest::newRow("more idle connections than the bound") << PostedMessageListener::MaxConnections + 8;
    // With room for only a quarter of the bound, accept fails for lack of descriptors, and the
    // listener must keep running anyway.
    QTest::newRow("descriptors run out below the bound") << PostedMessageListener::MaxConnections / 4;
}

void TestPostedMessages::idleConnectionsNeverStopTheListener()
{
    QFETCH(int, room);
    PostedMessageListener listener;
    listener.setAcceptedMessages({1025});
    QSignalSpy spy(&listener, &PostedMessageListener::messageReceived);
    QVERIFY(listener.listen(endpoint(7)));
    const sockaddr_un addr = socketAddress(PostedMessageListener::serverName(endpoint(7)));

    // Peers that connect and never write. Their descriptors are made before the limit is
    // lowered, so that only the listener's accepts meet it.
    std::vector<int> peers;
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    auto cleanup = qScopeGuard([&] {
        ::setrlimit(RLIMIT_NOFILE, &saved);
        for (int fd : peers)
            ::close(fd);
    });
    // Twice the bound plus 16 peers is more than the listener may hold in either row.
    for (int i = 0; i < 2 * PostedMessageListener::MaxConnections + 16; ++i) {
        peers.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        QVERIFY(peers.back() >= 0);
    }
    rlimit low = saved;
    // Descriptors below rlim_cur may be opened, so the listener gets about room new ones. For
    // example, a highest descriptor of 40 and a room of 8 give a limit of 49, so numbers 41 to 48
    // are free.
    low.rlim_cur = rlim_t(highestOpenDescriptor() + 1 + room);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd : peers) {
        // A full queue waits for the listener; a listener gone refuses, which the post below shows.
        for (int tries = 0; ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0
                            && errno == EAGAIN && tries < 1000;
             ++tries)
            QTest::qWait(5);
        // processEvents lets the listener accept, or drop, connections between peers.
        QCoreApplication::processEvents();
    }
    // The peers the listener still holds open: at most its bound, and the ones that came last.
    auto openPeers = [&] {
        std::vector<int> open;
        for (int fd : peers) {
            char c;
            // A peek that fails with EAGAIN means the connection is still open and holds no data;
            // a closed one would return 0 instead.
            if (::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN)
                open.push_back(fd);
        }
        return open;
    };
    const size_t bound = size_t(PostedMessageListener::MaxConnections);
    // The wait ends when the listener is down to its bound, or when it has stopped; the next check
    // fails the second case.
    QTRY_VERIFY_WITH_TIMEOUT(openPeers().size() <= bound || !listener.isListening(), 20000);
    QVERIFY(listener.isListening());
    const std::vector<int> open = openPeers();
    QVERIFY(open.size() <= bound);
    QVERIFY(!open.empty());
    // The open peers must be the last ones in the list, so the listener drops the oldest idle
    // connections first.
    QVERIFY(std::equal(open.begin(), open.end(), peers.end() - qsizetype(open.size())));

    // The limit is restored before posting, so postMessage and the listener can open descriptors
    // again.
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QVERIFY(postMessage(endpoint(7), 1025, 0, 7));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    QCOMPARE(spy.at(0).at(0).toInt(), 1025);
    QCOMPARE(spy.at(0).at(2).toLongLong(), qint64(7));
}

void TestPostedMessages::socketFolderIsPrivate_data()
{
    QTest::addColumn<int>("runtimeMode"); // of a folder in XDG_RUNTIME_DIR; 0: the variable is unset
    QTest::addColumn<QString>("before");  // what holds the temp folder's name beforehand
    QTest::addColumn<QString>("used");    // where the socket goes: "runtime", "temp" or nowhere
    QTest::newRow("made when missing") << 0 << "" << "temp";
    QTest::newRow("ours, open to others") << 0 << "open folder" << "temp";
    QTest::newRow("another user's") << 0 << "foreign folder" << "";
    QTest::newRow("a link to a folder of ours") << 0 << "link" << "";
    QTest::newRow("a file") << 0 << "file" << "";
    QTest::newRow("runtime folder of ours") << 0700 << "" << "runtime";
    QTest::newRow("runtime folder open to others") << 0755 << "" << "temp";
}

void TestPostedMessages::socketFolderIsPrivate()
{
    QFETCH(int, runtimeMode);
    QFETCH(QString, before);
    QFETCH(QString, used);
    if (before == "foreign folder" && ::geteuid() != 0)
        QSKIP("needs root to make another user's folder");

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // isNull tells an unset variable from an empty one, so restore puts back exactly the earlier
    // state.
    const QByteArray savedTmp = qgetenv("TMPDIR"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    auto restore = qScopeGuard([&] {
        savedTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTmp);
        savedRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", savedRuntime);
    });
    // TMPDIR points into the test's temporary folder, so the fallback folder is made and checked
    // there.
    qputenv("TMPDIR", QFile::encodeName(temp.filePath("tmp")));
    QVERIFY(QDir().mkdir(temp.filePath("tmp")));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString runtime = temp.filePath("run");
    if (runtimeMode != 0) {
        // mkdir's mode is narrowed by the umask, so chmod then sets the row's exact mode.
        QCOMPARE(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), mode_t(runtimeMode)), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    // The fallback folder is named with the effective uid, one folder per user.
    const QString folder = temp.filePath("tmp/ptrkelvane-%1").arg(::geteuid());
    const QByteArray path = QFile::encodeName(folder);
    const QString elsewhere = temp.filePath("elsewhere");
    if (before == "open folder" || before == "foreign folder") {
        QCOMPARE(::mkdir(path.constData(), 0700), 0);
        if (before == "foreign folder")
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        // The "open folder" row expects the listener to narrow this folder to 0700 and use it; the
        // "foreign folder" row expects it to be refused.
        QCOMPARE(::chmod(path.constData(), 0777), 0);
    } else if (before == "link") {
        QCOMPARE(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
        QCOMPARE(::symlink(QFile::encodeName(elsewhere).constData(), path.constData()), 0);
    } else if (before == "file") {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    struct stat made{};
    // lstat sees a link itself and not its target, so the later comparison notices if the link was
    // replaced.
    const bool madeBefore = ::lstat(path.constData(), &made) == 0;

    PostedMessageListener listener;
    listener.setAcceptedMessages({1025});
    QSignalSpy spy(&listener, &PostedMessageListener::messageReceived);
    // Listening, and then posting, succeed only in rows where some folder is used.
    QCOMPARE(listener.listen(endpoint(8)), !used.isEmpty());
    QCOMPARE(postMessage(endpoint(8), 1025, 0, 8), !used.isEmpty());
    const QString name = PostedMessageListener::serverName(endpoint(8));
    if (used.isEmpty()) {
        QCOMPARE(name, QString());
        // Left as it was, and nothing put in it.
        struct stat now{};
        QCOMPARE(::lstat(path.constData(), &now), 0);
        QVERIFY(madeBefore);
        // A refused path keeps its mode and owner, so the listener changed nothing there.
        QCOMPARE(now.st_mode, made.st_mode);
        QCOMPARE(now.st_uid, made.st_uid);
        QVERIFY(!S_ISDIR(now.st_mode) || QDir(folder).isEmpty());
        // The link's target must also stay empty, so nothing was written through the link.
        QVERIFY(!QFileInfo(elsewhere).isDir() || QDir(elsewhere).isEmpty());
        return;
    }
    const QString expected = used == "runtime" ? runtime : folder;
    QCOMPARE(QFileInfo(name).absolutePath(), expected);
    struct stat st{};
    QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    // The folder in use must be a real directory, owned by this user, with mode 0700 and no other
    // bits.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    // The post made above must arrive through the socket in the chosen folder.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
}

QTEST_GUILESS_MAIN(TestPostedMessages)
#include "tst_postedmessages.moc"
