#include "protocol/postedmessages.h"
#include "tests/support/postedrecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTest>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ptr;

class TestPostedMessages : public QObject
{
    Q_OBJECT
private slots:
    void postArrivesAsSent();
    void malformedLinesAreIgnored_data();
    void malformedLinesAreIgnored();
    void endlessLineDropsOnlyItsConnection();
    void postWithoutListenerFailsAtOnce();
    void staleSocketIsReplacedButLiveOneIsNot();
    void otherUsersCannotPost_data();
    void otherUsersCannotPost();

private:
    // Endpoints of this test process only, so that parallel runs never meet.
    qint64 endpoint(int k) const { return QCoreApplication::applicationPid() * 100 + k; }
};

using testposted::Posted;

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
    QVERIFY(recorder.listen(endpoint(1), {1025, 1026}));
    QVERIFY(postMessage(endpoint(1), 1025, 0, 3));
    QVERIFY(postMessage(endpoint(1), 1026, 0, 0));
    QVERIFY(postMessage(endpoint(1), 1026, -7, 9223372036854775807));
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1025, 0, 3}, {1026, 0, 0}, {1026, -7, 9223372036854775807}}));
}

void TestPostedMessages::malformedLinesAreIgnored_data()
{
    QTest::addColumn<QByteArray>("line");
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
    QTest::newRow("message beyond int") << QByteArray("4294968321 0 1\n");
    QTest::newRow("lParam overflow") << QByteArray("1025 0 9223372036854775808\n");
    QTest::newRow("empty line") << QByteArray("\n");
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
    sendRaw(PostedMessageListener::serverName(endpoint(3)), QByteArray(100000, '1') + "\n1025 0 1\n");
    QVERIFY(postMessage(endpoint(3), 1025, 0, 2));
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1025, 0, 2}}));
}

void TestPostedMessages::postWithoutListenerFailsAtOnce()
{
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!postMessage(endpoint(4), 1025, 0, 1));
    QVERIFY(!postMessage(-1, 1025, 0, 1));
    QVERIFY(timer.elapsed() < 2000); // no connect time-out, no retry
}

void TestPostedMessages::staleSocketIsReplacedButLiveOneIsNot()
{
    // A socket file left by a run that died: bound, never closed properly.
    const QString name = PostedMessageListener::serverName(endpoint(5));
    const QByteArray path = QFile::encodeName(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(name));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(!postMessage(endpoint(5), 1025, 0, 1));
    QVERIFY(timer.elapsed() < 2000); // no connect time-out, no retry

    testposted::Recorder recorder;
    QVERIFY(recorder.listen(endpoint(5), {1025}));
    // Only its owner may use the socket.
    QCOMPARE(QFileInfo(name).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                               | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());

    PostedMessageListener second;
    QVERIFY(!second.listen(endpoint(5)));
    QVERIFY(postMessage(endpoint(5), 1025, 0, 1));
    QVERIFY(recorder.settle());
    QCOMPARE(recorder.posted, (QList<Posted>{{1025, 0, 1}}));

    recorder.listener.close();
    QVERIFY(!QFileInfo::exists(name));
    QVERIFY(!postMessage(endpoint(5), 1025, 0, 1));
}

void TestPostedMessages::otherUsersCannotPost_data()
{
    QTest::addColumn<bool>("pastFileMode");
    QTest::newRow("stopped by the file mode") << false;
    // Root's file-system identity gets it through the file mode; the peer check still
    // sees the other user.
    QTest::newRow("stopped by the peer check") << true;
}

void TestPostedMessages::otherUsersCannotPost()
{
    QFETCH(bool, pastFileMode);
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    testposted::Recorder recorder;
    QVERIFY(recorder.listen(endpoint(6), {1025}));
    const QByteArray path = QFile::encodeName(PostedMessageListener::serverName(endpoint(6)));

    const pid_t child = ::fork();
    if (child == 0) {
        // As "nobody": connect straight to the socket and write a well-formed line.
        if (pastFileMode) {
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
    QCOMPARE(recorder.posted, QList<Posted>{});
}

QTEST_GUILESS_MAIN(TestPostedMessages)
#include "tst_postedmessages.moc"
