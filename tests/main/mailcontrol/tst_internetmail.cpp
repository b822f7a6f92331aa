// The mail control against a real Dovecot (POP3, STLS, POP3S, APOP) and real SMTP sinks.

#include "main/mailcontrol/internetmail.h"
#include "fakepop3.h"
#include "testmailbox.h"
#include "tests/support/testfiles.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QUuid>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testmail::FakePop3;

namespace {

// The mailbox every Dovecot test fills and reads.
const QString User = QStringLiteral("mailcontrol");

// A port and the two TLS switches that configure() copies onto the control.
struct Connection {
    int port;
    bool secure;
    bool implicitTls;
};

// "pop3s" gives the implicit-TLS port with both switches on. Every other kind gives the plain
// port, with Secure set only for "stls", so "plain" and any unknown kind connect without
// encryption.
Connection pop3(const QString &kind)
{
    if (kind == QLatin1String("pop3s"))
        return {testmail::port("PTR_TEST_POP3S_PORT"), true, true};
    return {testmail::port("PTR_TEST_POP3_PORT"), kind == QLatin1String("stls"), false};
}

// Callers change single fields after this call (Timeout, CaFile, Password, ServerName). Calling it
// afterwards would undo those changes.
void configure(TInternetMail &m, const Connection &c)
{
    m.ServerName = QStringLiteral("127.0.0.1");
    m.ServerPort = c.port;
    m.UserName = User;
    m.Password = testmail::password();
    m.Timeout = 30; // a busy machine must not turn a slow answer into a refusal
    m.Secure = c.secure;
    m.ImplicitTls = c.implicitTls;
    m.CaFile = testmail::caFile();
}

// The lines end in LF; the server hands them back with CR LF, as readsMessageText and
// listsIdsAndSizes expect.
QByteArray message(const QByteArray &from, const QByteArray &subject, const QByteArray &body = "Hello\n")
{
    return "From: " + from + "\nTo: member@example.org\nSubject: " + subject + "\n\n" + body;
}

/// The test SMTP sink with STARTTLS, as member@example.org.
void configureSubmission(TInternetMail &m)
{
    m.Service = TInternetMail::Smtp;
    m.ServerName = QStringLiteral("127.0.0.1");
    m.SubmissionPort = testmail::port("PTR_TEST_SMTP_PORT");
    m.UserName = QStringLiteral("member@example.org");
    m.Password = testmail::password();
    m.Secure = true;
    m.CaFile = testmail::caFile();
}

// Runs through index MessageCount inclusive because a removal does not renumber. With three
// messages and index 1 removed, the count is 2 but index 2 still holds the third message. Removed
// messages and the index past the end read as empty subjects and are left out.
QStringList subjects(TInternetMail &m)
{
    QStringList out;
    for (int i = 0; i <= m.MessageCount(); ++i) {
        m.MessageIndex = i;
        QString s;
        m.ReadHeaderField(QStringLiteral("Subject"), s);
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

/** A POP3 server without extensions (CAPA and UIDL answer -ERR) that drops its first session
 *  after STAT, either at once or instead of answering the next command, or never; it records
 *  every command and connection. */
class DroppingPop3
{
public:
    // Binding port 0 lets the kernel pick a free port, which getsockname reads back. The thread
    // starts only after port is set.
    explicit DroppingPop3(bool dropAtOnce, bool drops = true) : m_dropAtOnce(dropAtOnce), m_drops(drops)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), len);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // Both loops poll in 50 ms steps and check m_stop between them, so join returns soon after the
    // flag is set. The listener is closed only after the thread can no longer touch it.
    ~DroppingPop3()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    // Returns a copy under the mutex, since the server thread keeps appending.
    QByteArrayList commands()
    {
        QMutexLocker lock(&m_mutex);
        return m_commands;
    }
    /** Returns once the server has served every earlier connection: it serves one at a time,
     *  so its greeting to a new one comes after them. That connection counts too. */
    bool servedEarlierConnections()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        // One byte is kept spare; any byte of the greeting is enough to show it arrived.
        char greeting[16] = {};
        pollfd p{fd, POLLIN, 0};
        // connect succeeds as soon as the kernel queues the connection. Only the greeting shows
        // that run() has reached it, after every earlier serve() returned. The wait is bounded at
        // 30 s.
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::poll(&p, 1, 30000) == 1
                        && ::recv(fd, greeting, sizeof greeting - 1, 0) > 0;
        ::close(fd);
        return ok;
    }

    int port = 0;
    // Incremented in the server thread and read by the test, hence atomic.
    std::atomic<int> connections{0};
    // Set only after close(), so a test that sees it true knows the connection is already gone.
    std::atomic<bool> dropped{false}; ///< the first session's connection is closed

private:
    // Accepts one connection and serves it to its end before accepting the next. That order is
    // what servedEarlierConnections relies on.
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_listener, nullptr, nullptr);
            ++connections;
            // While the first session is served, no later connection has been accepted, so
            // connections is still 1 for its whole length.
            const bool drop = serve(fd);
            ::close(fd);
            if (drop)
                dropped = true;
        }
    }
    /** True when the server drops the session. */
    bool serve(int fd)
    {
        // MSG_NOSIGNAL makes a write to a socket the client has closed fail with an error instead
        // of raising SIGPIPE in the test process.
        auto say = [fd](const char *line) { ::send(fd, line, strlen(line), MSG_NOSIGNAL); };
        say("+OK ready\r\n");
        QByteArray buffer;
        char chunk[512];
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, n);
            // Handles every complete CR LF line; a partial line stays in the buffer until the next
            // recv completes it.
            for (qsizetype eol; (eol = buffer.indexOf("\r\n")) >= 0;) {
                const QByteArray command = buffer.left(eol);
                buffer.remove(0, eol + 2);
                {
                    QMutexLocker lock(&m_mutex);
                    m_commands << command;
                }
                // Refusing CAPA leaves the client with no mechanisms to choose from, so it logs in
                // with USER and PASS. Refusing UIDL is what serverWithoutUniqueIds tests.
                if (command == "CAPA" || command == "UIDL") {
                    say("-ERR no extensions\r\n");
                } else if (command == "STAT") {
                    // The reply claims two messages. With dropAtOnce the first connection closes
                    // right after this answer, between two commands; otherwise the first TOP on it
                    // is answered by closing the connection.
                    say("+OK 2 200\r\n");
                    if (m_drops && m_dropAtOnce && connections == 1)
                        return true;
                } else if (m_drops && connections == 1 && command.startsWith("TOP")) {
                    return true;
                } else {
                    // Every other command gets a bare +OK; QUIT also ends the session, counted as
                    // no drop.
                    say("+OK\r\n");
                    if (command == "QUIT")
                        return false;
                }
            }
        }
        // Reached only once m_stop is set.
        return false;
    }

    bool m_dropAtOnce;
    bool m_drops;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QMutex m_mutex;
    QByteArrayList m_commands;
};

/** Passes each TCP connection to 127.0.0.2 on to a port of 127.0.0.1, one at a time: the test
 *  server under an address its certificate does not name. */
class Forwarder
{
public:
    explicit Forwarder(int targetPort) : m_target(targetPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000002);
        socklen_t len = sizeof a;
        // listening stays false if any step fails, and tests check it before using the port.
        listening = ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(m_listener, 4) == 0
                    && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) == 0;
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Forwarder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    bool listening = false;
    int port = 0;
    std::atomic<int> connections{0};

private:
    // Serves one client at a time. A connection is counted only once the target accepted it, so a
    // count of 1 proves the server was reached.
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listener, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(quint16(m_target));
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                ++connections;
                relay(client, server);
            }
            ::close(server);
            ::close(client);
        }
    }
    // Copies whichever side is readable to the other. It returns when either side closes or fails,
    // or when a send moves fewer bytes than were read; run() then closes both.
    void relay(int a, int b)
    {
        char chunk[16384];
        while (!m_stop) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!p[i].revents)
                    continue;
                const ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0 || ::send(p[1 - i].fd, chunk, size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    int m_target;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestInternetMail : public QObject
{
    Q_OBJECT
private slots:
    void opensMailbox_data();
    void opensMailbox();
    void refusesConnection_data();
    void refusesConnection();
    void readsHeaderFields_data();
    void readsHeaderFields();
    void readsMessageText_data();
    void readsMessageText();
    void wholeMessageOnlyWhenComplete();
    void emptyMailbox();
    void brokenSessionIsNotReplaced_data();
    void brokenSessionIsNotReplaced();
    void removalTakesEffectAtClose();
    void slowTransferFails();
    void cancelEndsTheWait_data();
    void cancelEndsTheWait();
    void cancelledSessionStillQuits();
    void quitAfterCancelIsBounded();
    void impossibleMessageCount_data();
    void impossibleMessageCount();
    void listsIdsAndSizes();
    void serverWithoutUniqueIds();
    void sendsReply_data();
    void sendsReply();
    void submitsOnlyWhatWasComposed();
    void dateHasTheLocalOffset_data();
    void dateHasTheLocalOffset();
    void senderAddress_data();
    void senderAddress();
};

void TestInternetMail::opensMailbox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("apop");
    QTest::newRow("plain") << "plain" << false;
    QTest::newRow("plain APOP") << "plain" << true;
    QTest::newRow("STLS") << "stls" << false;
    QTest::newRow("STLS APOP") << "stls" << true;
    QTest::newRow("POP3S") << "pop3s" << false;
}

void TestInternetMail::opensMailbox()
{
    QFETCH(QString, kind);
    QFETCH(bool, apop);
    testmail::fillMailbox(User, {message("Alice <alice@example.com>", "First"),
                                 message("bob@example.com", "Second")});
    TInternetMail m;
    configure(m, pop3(kind));
    m.Apop = apop;
    QCOMPARE(m.OpenSession(), 0);
    QCOMPARE(m.LastError(), 0);
    QCOMPARE(m.MessageCount(), 2);
    QStringList from;
    for (int i = 0; i <= 2; ++i) { // one past the count holds no message
        m.MessageIndex = i;
        QString value;
        QCOMPARE(m.ReadHeaderField(QStringLiteral("From"), value), 0);
        from << value;
    }
    // Display names and comments are stripped. Index 2, one past the count, reads as an empty
    // value while still returning 0.
    QCOMPARE(from, QStringList({"alice@example.com", "bob@example.com", ""}));

    // Plain: all codes 0. TLS here: TLS 1.3 with AES-256-GCM, SHA-384 and X25519.
    const bool tls = kind != QLatin1String("plain");
    QCOMPARE(m.SessionCipher(), tls ? 256 : 0);
    QCOMPARE(m.SessionHash(), tls ? 8 : 0);
    QCOMPARE(m.SessionKeyExchange(), tls ? 16 : 0);
    QCOMPARE(m.SessionProtocol(), tls ? 64 : 0);
    // The code 0 of a plain session is named "None".
    QCOMPARE(sessioncodes::nameOf(sessioncodes::Cipher, m.SessionCipher()), tls ? "AES-256-GCM" : "None");
    QCOMPARE(m.CloseSession(), 0);
    QVERIFY(!m.Connected());
}

void TestInternetMail::refusesConnection_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("POP3S, certificate not trusted") << "pop3s" << false << true << 60 << "certificate is not trusted";
    QTest::newRow("STLS, certificate not trusted") << "stls" << false << true << 60 << "certificate is not trusted";
    // A trusted certificate, but for other names than the one connected to.
    QTest::newRow("POP3S, certificate of another host")
        << "pop3s elsewhere" << true << true << 60 << "certificate is not trusted";
    QTest::newRow("STLS, certificate of another host")
        << "stls elsewhere" << true << true << 60 << "certificate is not trusted";
    QTest::newRow("wrong password") << "stls" << true << false << 67 << "Login denied";
    QTest::newRow("server says nothing") << "silent" << true << true << 28 << "did not answer in time";
    QTest::newRow("nobody listens") << "closed" << true << true << 7 << "Cannot connect";
}

void TestInternetMail::refusesConnection()
{
    QFETCH(QString, kind);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, rightPassword);
    QFETCH(int, error);
    QFETCH(QString, text);
    testmail::fillMailbox(User, {message("a@example.com", "Kept")});

    QTcpServer silent; // the kernel accepts the connection; nobody ever answers
    std::unique_ptr<Forwarder> forwarder;
    Connection c{0, false, false};
    // For "closed" the port is taken and released again, so nothing listens on it while the test
    // connects.
    if (kind == QLatin1String("silent") || kind == QLatin1String("closed")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        c.port = silent.serverPort();
        if (kind == QLatin1String("closed"))
            silent.close();
    } else {
        // section() drops " elsewhere", so those rows get the plain POP3S or STLS connection
        // before the forwarder is put in front.
        c = pop3(kind.section(QLatin1Char(' '), 0, 0));
    }
    const bool elsewhere = kind.endsWith(QLatin1String(" elsewhere"));
    if (elsewhere) {
        forwarder = std::make_unique<Forwarder>(c.port);
        QVERIFY(forwarder->listening);
        c.port = forwarder->port;
    }
    TInternetMail m;
    configure(m, c);
    if (elsewhere)
        m.ServerName = QStringLiteral("127.0.0.2"); // the certificate names localhost and 127.0.0.1
    const bool timeoutTested = kind == QLatin1String("silent");
    // With Timeout 1 the window of 900 to 20000 ms shows that the control's own time-out ended the
    // wait.
    if (timeoutTested)
        m.Timeout = 1;
    if (!trustTestCa)
        m.CaFile.clear();
    if (!rightPassword)
        m.Password = QStringLiteral("wrong-secret");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m.OpenSession(), error);
    if (timeoutTested) // its own time-out, not one of libcurl's minutes
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    if (elsewhere)
        QCOMPARE(forwarder->connections.load(), 1); // the server was reached
    QCOMPARE(m.LastError(), error);
    QVERIFY2(m.ErrorText().contains(text), qPrintable(m.ErrorText()));
    // The error text never holds the password, for the wrong one as well as the right one.
    QVERIFY(!m.ErrorText().contains(m.Password));
    QVERIFY(!m.Connected());
    QString from;
    // A failed open leaves nothing to read: the call reports an error and the value stays empty.
    QVERIFY(m.ReadHeaderField(QStringLiteral("From"), from) != 0);
    QVERIFY(from.isEmpty());
}

void TestInternetMail::readsHeaderFields_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("display name and capitals")
        << QByteArray("From: \"Smith, Alice\" <Alice.Smith@Example.COM>") << "From" << "Alice.Smith@Example.COM";
    QTest::newRow("bare address with comment") << QByteArray("From: bob@example.com (Bob)") << "From" << "bob@example.com";
    QTest::newRow("angle brackets inside the name")
        << QByteArray("FROM: \"a <b@c.d>\" <real@example.org>") << "from" << "real@example.org";
    QTest::newRow("folded field") << QByteArray("From: Carol\n <carol@example.net>") << "From" << "carol@example.net";
    QTest::newRow("plain subject") << QByteArray("Subject: Earn 5 cents") << "Subject" << "Earn 5 cents";
    QTest::newRow("UTF-8 base64") << QByteArray("Subject: =?UTF-8?B?w4lsw6h2ZQ==?=") << "Subject" << "Élève";
    QTest::newRow("Latin-1 words joined")
        << QByteArray("Subject: =?ISO-8859-1?Q?Caf=E9?=\n =?iso-8859-1?q?_au_lait?=") << "Subject" << "Café au lait";
    QTest::newRow("word between text") << QByteArray("Subject: Re: =?utf-8?q?h=C3=A9?= there") << "Subject" << "Re: hé there";
    // Each base64 word holds half of the character's UTF-8 bytes, so the bytes must be joined
    // before they are decoded.
    QTest::newRow("character split over two words")
        << QByteArray("Subject: =?UTF-8?B?ww==?= =?UTF-8?B?qQ==?=") << "Subject" << "é";
    QTest::newRow("8-bit Windows-1252") << QByteArray("Subject: Caf\xe9 \x80") << "Subject" << "Café €";
    QTest::newRow("missing field") << QByteArray("X-Other: 1") << "Subject" << "";
}

void TestInternetMail::readsHeaderFields()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // The body holds a Subject line, so the "missing field" row also shows that reading stops at
    // the empty line after the header.
    testmail::fillMailbox(User, {"Date: Mon, 1 Jan 2024 00:00:00 +0000\n" + header + "\n\nBody\nSubject: not a header\n"});
    TInternetMail m;
    configure(m, pop3("plain"));
    QCOMPARE(m.OpenSession(), 0);
    m.MessageIndex = 0;
    QString read;
    QCOMPARE(m.ReadHeaderField(field, read), 0);
    QCOMPARE(read, value);
}

void TestInternetMail::readsMessageText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\n") << "Grüß €\r\n";
    QTest::newRow("Windows-1252") << QByteArray("Pr\x80is \x93quoted\x94 caf\xe9\n") << "Pr€is “quoted” café\r\n";
    QTest::newRow("quoted-printable kept") << QByteArray("<a href=3D\"http://x.example/?a=3D1\">go</a>=\nnext\n")
                                           << "<a href=3D\"http://x.example/?a=3D1\">go</a>=\r\nnext\r\n";
    QTest::newRow("line beginning with a dot") << QByteArray("one\n.two\n..three\n.\nend\n")
                                               << "one\r\n.two\r\n..three\r\n.\r\nend\r\n";
}

void TestInternetMail::readsMessageText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    testmail::fillMailbox(User, {message("a@example.com", "Text", body)});
    TInternetMail m;
    configure(m, pop3("pop3s"));
    QCOMPARE(m.OpenSession(), 0);
    QString read;
    // Message 0 comes through RETR, whole and with CR LF line ends.
    QCOMPARE(m.ReadMessage(0, read), 0);
    QVERIFY(read.startsWith(QLatin1String("From: a@example.com\r\n")));
    QVERIFY2(read.endsWith(QLatin1String("\r\n\r\n") + text), qPrintable(read));
    const QString viaRetr = read;
    // Index 1 is past the only message; the call also empties the text it was given.
    QCOMPARE(m.ReadMessage(1, read), int(TInternetMail::NoSuchMessage));
    QVERIFY(read.isEmpty());

    // Once the sizes are known, a small message comes whole with its header: the same text.
    QList<qint64> sizes;
    QCOMPARE(m.ReadMessageSizes(sizes), 0);
    m.MessageIndex = 0;
    QString from;
    QCOMPARE(m.ReadHeaderField(QStringLiteral("From"), from), 0);
    QCOMPARE(from, QStringLiteral("a@example.com"));
    QString whole;
    QCOMPARE(m.ReadMessage(0, whole), 0);
    // The text that came with the header after the sizes were known must equal the RETR text byte
    // for byte.
    QCOMPARE(whole, viaRetr);
}

void TestInternetMail::wholeMessageOnlyWhenComplete()
{
    // A server whose TOP ignores the line count gives the header alone: the message then comes
    // with RETR, never cut short.
    FakePop3 server;
    // FakePop3 answers TOP with the header alone, whatever line count it was sent.
    server.messages = {"From: a@example.com\r\nSubject: s\r\n\r\nBody line\r\n"};
    TInternetMail m;
    configure(m, {server.port(), false, false});
    QCOMPARE(m.OpenSession(), 0);
    QList<qint64> sizes;
    QCOMPARE(m.ReadMessageSizes(sizes), 0);
    m.MessageIndex = 0;
    QString from, text;
    QCOMPARE(m.ReadHeaderField(QStringLiteral("From"), from), 0);
    QCOMPARE(m.ReadMessage(0, text), 0);
    QCOMPARE(text, QString::fromLatin1(server.messages[0]));
    // The control asks TOP for as many lines as the message has bytes: 21 + 12 + 2 + 11 = 46 bytes
    // give "TOP 1 46". The reply lacks the body, so "RETR 1" must follow.
    QVERIFY2(server.commands.contains("TOP 1 " + QByteArray::number(server.messages[0].size())),
             server.commands.join(' ').constData());
    QVERIFY(server.commands.contains("RETR 1"));
}

void TestInternetMail::emptyMailbox()
{
    testmail::fillMailbox(User, {});
    TInternetMail m;
    configure(m, pop3("stls"));
    QCOMPARE(m.OpenSession(), 0);
    QCOMPARE(m.MessageCount(), 0);
    m.MessageIndex = 0;
    QString from = QStringLiteral("stale");
    // An empty mailbox still reads without error, and it overwrites the old value with an empty
    // one.
    QCOMPARE(m.ReadHeaderField(QStringLiteral("From"), from), 0);
    QVERIFY(from.isEmpty());
    QCOMPARE(m.RemoveMessage(0), int(TInternetMail::NoSuchMessage));
}

void TestInternetMail::brokenSessionIsNotReplaced_data()
{
    QTest::addColumn<bool>("dropAtOnce");
    QTest::newRow("dropped between two commands") << true;
    QTest::newRow("dropped instead of an answer") << false;
}

void TestInternetMail::brokenSessionIsNotReplaced()
{
    // A new session would number the messages anew and carry out removals at its QUIT.
    QFETCH(bool, dropAtOnce);
    DroppingPop3 server(dropAtOnce);
    TInternetMail m;
    configure(m, {server.port, false, false});
    QCOMPARE(m.OpenSession(), 0);
    QCOMPARE(m.MessageCount(), 2);
    // With dropAtOnce, waits until the server has closed the first connection. Otherwise the drop
    // comes only when ReadHeaderField sends TOP.
    QTRY_VERIFY_WITH_TIMEOUT(server.dropped || !dropAtOnce, 30000);

    m.MessageIndex = 0;
    QString from;
    QVERIFY(m.ReadHeaderField(QStringLiteral("From"), from) != 0);
    // A removal after the loss fails with ConnectionLost instead of logging in again.
    QCOMPARE(m.RemoveMessage(0), int(TInternetMail::ConnectionLost));
    QVERIFY(m.ErrorText().contains(QLatin1String("connection to the mail server was lost")));
    m.CloseSession();
    // The probe returns only once the server has finished the first session, so the command list
    // read next is complete.
    QVERIFY(server.servedEarlierConnections());
    QCOMPARE(server.connections.load(), 2); // the first session and the check just made
    const QByteArrayList commands = server.commands();
    const bool removedOrQuit = std::any_of(commands.begin(), commands.end(), [](const QByteArray &c) {
        return c.startsWith("DELE") || c.startsWith("QUIT");
    });
    // Neither a removal nor a QUIT, which would carry removals out, reached the server.
    QVERIFY2(!removedOrQuit, commands.join(" | ").constData());
    QVERIFY(commands.contains("USER mailcontrol")); // no extensions: USER/PASS
}

void TestInternetMail::removalTakesEffectAtClose()
{
    testmail::fillMailbox(User, {message("a@example.com", "One"), message("b@example.com", "Two"),
                                 message("c@example.com", "Three")});
    TInternetMail reader;
    configure(reader, pop3("plain"));
    QCOMPARE(reader.OpenSession(), 0);
    // Removes the second message; the count drops to 2 at once.
    QCOMPARE(reader.RemoveMessage(1), 0);
    QCOMPARE(reader.MessageCount(), 2);
    QCOMPARE(subjects(reader), QStringList({"One", "Three"})); // numbers do not shift
    // Removing the same index again fails, since the message is already gone in this session.
    QCOMPARE(reader.RemoveMessage(1), int(TInternetMail::NoSuchMessage));

    // The server removes it when the session ends with QUIT, not before.
    auto stored = [] { return testfiles::readBytes(testmail::mboxPath(User)); };
    QVERIFY(stored().contains("Subject: Two\n"));
    QCOMPARE(reader.CloseSession(), 0);
    QVERIFY(!stored().contains("Subject: Two\n"));

    // The same object opens again with its earlier settings; the server has now numbered the two
    // messages that remain anew.
    QCOMPARE(reader.OpenSession(), 0);
    QCOMPARE(reader.MessageCount(), 2);
    QCOMPARE(subjects(reader), QStringList({"One", "Three"}));
}

void TestInternetMail::slowTransferFails()
{
    // Two bytes a second never stall, but stay far below the floor.
    FakePop3 server;
    // The server drips one byte every 500 ms, two bytes a second.
    server.retr[1] = FakePop3::Drip;
    TInternetMail m;
    configure(m, {server.port(), false, false});
    m.Timeout = 2;
    QElapsedTimer clock;
    // The clock is not started until after OpenSession, so the open is never cancelled. After 30 s
    // the cancel ends the test, should the slow transfer not be caught.
    m.cancelRequested = [&clock] { return clock.isValid() && clock.elapsed() > 30000; }; // not forever
    QCOMPARE(m.OpenSession(), 0);
    clock.start();
    QString text;
    // Timeout is 2 s, and the failure must come after about that long, not at once.
    QCOMPARE(m.ReadMessage(0, text), 28);
    QVERIFY2(clock.elapsed() >= 1900 && clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(m.ErrorText().contains(QLatin1String("sends too slowly")), qPrintable(m.ErrorText()));
}

void TestInternetMail::cancelEndsTheWait_data()
{
    QTest::addColumn<bool>("greets");
    QTest::addColumn<int>("retr");
    QTest::newRow("silent server, while connecting") << false << int(FakePop3::Answer);
    QTest::newRow("silent reply to RETR") << true << int(FakePop3::Silent);
    QTest::newRow("dripping RETR") << true << int(FakePop3::Drip);
}

void TestInternetMail::cancelEndsTheWait()
{
    QFETCH(bool, greets);
    QFETCH(int, retr);
    FakePop3 server;
    if (!greets)
        server.greeting.clear();
    server.retr[1] = FakePop3::Mode(retr);
    TInternetMail m;
    configure(m, {server.port(), false, false});
    m.Timeout = 60; // only the cancel can end these waits
    bool cancel = false;
    m.cancelRequested = [&cancel] { return cancel; };
    // Without a greeting, OpenSession is the call that waits; otherwise it is the read of message
    // 0.
    auto run = [&] {
        if (!greets)
            return m.OpenSession();
        QString text;
        return m.ReadMessage(0, text);
    };
    if (greets)
        QCOMPARE(m.OpenSession(), 0);

    // A window message reaching the control while it waits is turned away.
    int busyClose = -1, busyOpen = -1;
    // Fires at 200 ms from inside the control's wait, since the control keeps the event loop
    // running; both calls must come back Busy.
    QTimer::singleShot(200, [&] {
        busyClose = m.CloseSession();
        busyOpen = m.OpenSession();
    });
    QElapsedTimer sinceCancel;
    // The cancel comes at 500 ms, and the waiting call must return within a second after it.
    QTimer::singleShot(500, [&] {
        cancel = true;
        sinceCancel.start();
    });
    QCOMPARE(run(), int(TInternetMail::Cancelled));
    QVERIFY(sinceCancel.isValid());
    QVERIFY2(sinceCancel.elapsed() < 1000, qPrintable(QString::number(sinceCancel.elapsed())));
    QVERIFY(m.ErrorText().contains(QLatin1String("Cancelled")));
    QCOMPARE(busyClose, int(TInternetMail::Busy));
    QCOMPARE(busyOpen, int(TInternetMail::Busy));

    // The cut reply gave the connection up: no command follows on it, nor on another one.
    cancel = false;
    // With a greeting the open session was given up, giving ConnectionLost. Without one it was
    // never opened, giving NotConnected.
    QCOMPARE(m.RemoveMessage(0), greets ? int(TInternetMail::ConnectionLost) : int(TInternetMail::NotConnected));
    QCOMPARE(m.CloseSession(), 0);
    // Gives any new connection time to reach the server before connections is checked.
    QTest::qWait(100);
    QCOMPARE(server.connections, 1);
    if (greets)
        QCOMPARE(server.commands.last(), QByteArray("RETR 1"));
}

void TestInternetMail::cancelledSessionStillQuits()
{
    // Cancelled before them, a removal and the QUIT still go through: the run ends cleanly.
    testmail::fillMailbox(User, {message("a@example.com", "Done"), message("b@example.com", "Left")});
    TInternetMail m;
    configure(m, pop3("plain"));
    bool cancel = false;
    m.cancelRequested = [&cancel] { return cancel; };
    QCOMPARE(m.OpenSession(), 0);
    // The cancel is set only after the session is open.
    cancel = true;
    QCOMPARE(m.RemoveMessage(0), 0);
    QCOMPARE(m.CloseSession(), 0);
    cancel = false;
    // The new session, opened with the cancel cleared, shows that the removal took effect at QUIT.
    QCOMPARE(m.OpenSession(), 0);
    QCOMPARE(subjects(m), QStringList{"Left"});
}

void TestInternetMail::quitAfterCancelIsBounded()
{
    FakePop3 server;
    // The server never answers QUIT.
    server.quit = FakePop3::Silent;
    TInternetMail m;
    configure(m, {server.port(), false, false});
    m.Timeout = 60;
    m.cancelRequested = [] { return true; };
    QCOMPARE(m.OpenSession(), 0); // a session opened after the cancel, to keep the test short
    QElapsedTimer clock;
    clock.start();
    // Even with Timeout 60, the close returns Cancelled within 10 s, disconnected, and after
    // sending QUIT.
    QCOMPARE(m.CloseSession(), int(TInternetMail::Cancelled));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!m.Connected());
    QVERIFY(server.commands.contains("QUIT"));
}

void TestInternetMail::impossibleMessageCount_data()
{
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<int>("error");
    QTest::newRow("2^32") << QByteArray("+OK 4294967296 0") << int(TInternetMail::UnexpectedReply);
    QTest::newRow("largest int") << QByteArray("+OK 2147483647 0") << int(TInternetMail::UnexpectedReply);
    QTest::newRow("one above the cap") << QByteArray("+OK 1000001 0") << int(TInternetMail::UnexpectedReply);
    QTest::newRow("beyond 64 bits") << QByteArray("+OK 99999999999999999999999 0") << int(TInternetMail::UnexpectedReply);
    QTest::newRow("negative") << QByteArray("+OK -1 0") << int(TInternetMail::UnexpectedReply);
    // The cap is TInternetMail::MaxMessageCount, as the check below shows: 1000000 is taken,
    // 1000001 is refused.
    QTest::newRow("the cap itself") << QByteArray("+OK 1000000 0") << 0;
}

void TestInternetMail::impossibleMessageCount()
{
    QFETCH(QByteArray, stat);
    QFETCH(int, error);
    FakePop3 server;
    server.stat = stat;
    TInternetMail m;
    configure(m, {server.port(), false, false});
    // A refused count leaves the control disconnected with a count of 0. An accepted one is
    // trusted as given, though FakePop3 lists just one message.
    QCOMPARE(m.OpenSession(), error);
    QCOMPARE(m.Connected(), error == 0);
    QCOMPARE(m.MessageCount(), error == 0 ? TInternetMail::MaxMessageCount : 0);
    if (error == 0) { // the last index a walk reaches reads as no message
        m.MessageIndex = TInternetMail::MaxMessageCount;
        QString from = QStringLiteral("stale");
        QCOMPARE(m.ReadHeaderField(QStringLiteral("From"), from), 0);
        QVERIFY(from.isEmpty());
    }
}

void TestInternetMail::listsIdsAndSizes()
{
    // UIDL ids stay with their messages from session to session; sizes count CR LF line ends.
    testmail::fillMailbox(User, {message("a@example.com", "One"), message("b@example.com", "Two", "Grüße\n"),
                                 message("c@example.com", "Three")});
    TInternetMail m;
    configure(m, pop3("stls"));
    QCOMPARE(m.OpenSession(), 0);
    QStringList first;
    QCOMPARE(m.ReadUniqueIds(first), 0);
    QCOMPARE(first.size(), 3);
    // The three ids are distinct and none of them is empty.
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), 3);
    QVERIFY(!first.contains(QString()));
    QList<qint64> sizes;
    QCOMPARE(m.ReadMessageSizes(sizes), 0);
    // The size counts CR LF line ends, and ü and ß take two bytes each in the UTF-8 source: 21 +
    // 24 + 14 + 2 + 9 = 70 bytes.
    const QByteArray two = "From: b@example.com\r\nTo: member@example.org\r\nSubject: Two\r\n\r\nGrüße\r\n";
    QCOMPARE(sizes.value(1), qint64(two.size()));
    QCOMPARE(m.RemoveMessage(1), 0);
    QStringList afterRemoval;
    QCOMPARE(m.ReadUniqueIds(afterRemoval), 0); // a removed message is no longer listed
    // The removed message keeps its place as an empty id, so the others stay at their indexes.
    QCOMPARE(afterRemoval, (QStringList{first[0], QString(), first[2]}));
    QCOMPARE(m.ReadMessageSizes(sizes), 0);
    // A removed message's size reads as -1.
    QCOMPARE(sizes.value(1), qint64(-1));
    QCOMPARE(m.CloseSession(), 0);

    QCOMPARE(m.OpenSession(), 0);
    QStringList second;
    QCOMPARE(m.ReadUniqueIds(second), 0);
    // The next session numbers the two messages that remain anew, but their ids are those of the
    // first session.
    QCOMPARE(second, (QStringList{first[0], first[2]}));
    m.CloseSession();
}

void TestInternetMail::serverWithoutUniqueIds()
{
    // libcurl ends a session whose command is refused, with QUIT: asked first, no removal of the
    // session can take effect with it, and the session is not replaced behind the caller's back.
    DroppingPop3 server(false, false);
    TInternetMail m;
    configure(m, {server.port, false, false});
    QCOMPARE(m.OpenSession(), 0);
    QStringList uids{QStringLiteral("stale")};
    // The refused UIDL reports NoUniqueIds and empties the list it was given.
    QCOMPARE(m.ReadUniqueIds(uids), int(TInternetMail::NoUniqueIds));
    QVERIFY(uids.isEmpty());
    QVERIFY(m.ErrorText().contains(QLatin1String("UIDL")));
    // The QUIT that followed the refused command ended the session, and the control does not open
    // another one.
    QCOMPARE(m.RemoveMessage(0), int(TInternetMail::ConnectionLost));
    m.CloseSession();
    QCOMPARE(server.connections.load(), 1);
    const QByteArrayList commands = server.commands();
    // After STAT the server saw only UIDL and that QUIT: no DELE.
    QCOMPARE(commands.mid(commands.indexOf("STAT")), (QByteArrayList{"STAT", "UIDL", "QUIT"}));
}

void TestInternetMail::sendsReply_data()
{
    QTest::addColumn<QString>("portVariable");
    QTest::addColumn<bool>("implicitTls");
    QTest::newRow("STARTTLS") << "PTR_TEST_SMTP_PORT" << false;
    QTest::newRow("implicit TLS") << "PTR_TEST_SMTPS_PORT" << true;
}

void TestInternetMail::sendsReply()
{
    QFETCH(QString, portVariable);
    QFETCH(bool, implicitTls);
    TInternetMail m;
    m.Service = TInternetMail::Smtp;
    m.ServerName = QStringLiteral("localhost");
    m.ServerPort = 110; // the POP3 port of the account; sending uses the submission port
    m.SubmissionPort = testmail::port(portVariable.toLatin1().constData());
    m.UserName = QStringLiteral("member");
    m.Password = testmail::password();
    m.Secure = true;
    m.ImplicitTls = implicitTls;
    m.CaFile = testmail::caFile();
    QCOMPARE(m.OpenSession(), 0);
    // The submission port was reached over TLS, whether by STARTTLS or implicitly.
    QVERIFY(m.SessionCipher() != 0 && m.SessionProtocol() >= 32);

    // The sink keeps what earlier runs sent: this run's reply has a subject of its own.
    const QString subject = QStringLiteral("Re: paid mail (%1 %2)")
                                .arg(QTest::currentDataTag(), QUuid::createUuid().toString(QUuid::Id128));
    const QString from = TInternetMail::SenderAddress(m.UserName, QStringLiteral("pop.example.org"));
    QCOMPARE(m.ComposeMessage(from, QStringLiteral("friend@example.net"), QString(), QString(), subject,
                              QStringLiteral("line one\r\nline two\r\n")),
             0);
    QCOMPARE(m.SubmitMessage(), 0);
    QCOMPARE(m.CloseSession(), 0);

    QList<QByteArray> found;
    // sinkMessages gives LF line ends, so the subject is searched between LFs.
    for (const QByteArray &msg : testmail::sinkMessages())
        if (msg.contains("\nSubject: " + subject.toUtf8() + '\n'))
            found << msg;
    QCOMPARE(found.size(), 1);
    const QByteArray &msg = found.first();
    // The X-MailFrom and X-RcptTo lines must name the same addresses as From and To.
    QVERIFY2(msg.contains("\nX-MailFrom: member@example.org\n"), msg.constData());
    QVERIFY(msg.contains("\nX-RcptTo: friend@example.net\n"));
    QVERIFY(msg.contains("\nFrom: member@example.org\n"));
    QVERIFY(msg.contains("\nTo: friend@example.net\n"));
    // The body composed with CR LF appears with LF, after sinkMessages converted it.
    QVERIFY(msg.contains("\n\nline one\nline two\n"));
}

void TestInternetMail::submitsOnlyWhatWasComposed()
{
    TInternetMail m;
    configureSubmission(m);
    QCOMPARE(m.OpenSession(), 0);
    // Other suites use the sink at the same time: only mail to this run's address counts.
    const QString to = QStringLiteral("x%1@example.net").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString from = TInternetMail::SenderAddress(m.UserName, m.ServerName);

    // There is nothing to send before a compose, and a submit uses up the composed message, so the
    // second submit fails.
    QCOMPARE(m.SubmitMessage(), int(TInternetMail::NothingComposed));
    QCOMPARE(m.ComposeMessage(from, to, {}, {}, QStringLiteral("once"), {}), 0);
    QCOMPARE(m.SubmitMessage(), 0);
    QCOMPARE(m.SubmitMessage(), int(TInternetMail::NothingComposed));

    // A reply whose composing fails never sends the one before it, nor smuggles a header in.
    for (const QString &bad : {QStringLiteral("not an address"), to + QStringLiteral("\r\nBcc: y@example.net")}) {
        // A good message is composed first, and the failing compose right after it must throw it
        // away.
        QCOMPARE(m.ComposeMessage(from, to, {}, {}, QStringLiteral("twice"), {}), 0);
        QCOMPARE(m.ComposeMessage(from, bad, {}, {}, QStringLiteral("bad"), {}), int(TInternetMail::BadAddress));
        QCOMPARE(m.SubmitMessage(), int(TInternetMail::NothingComposed));
    }
    m.CloseSession();
    QByteArrayList subjects;
    for (const QByteArray &msg : testmail::sinkMessages())
        if (msg.contains(to.toLatin1()))
            subjects << msg.mid(msg.indexOf("\nSubject: ") + 10).split('\n').value(0);
    QCOMPARE(subjects, QByteArrayList{"once"});
}

void TestInternetMail::dateHasTheLocalOffset_data()
{
    QTest::addColumn<QByteArray>("zone"); // POSIX TZ: the offset west of UTC
    QTest::addColumn<QByteArray>("offset");
    QTest::newRow("UTC") << QByteArray("UTC0") << QByteArray("+0000");
    QTest::newRow("+2 h") << QByteArray("<+02>-2") << QByteArray("+0200");
    QTest::newRow("-5 h") << QByteArray("<-05>5") << QByteArray("-0500");
    QTest::newRow("+5:45") << QByteArray("<+0545>-5:45") << QByteArray("+0545");
}

void TestInternetMail::dateHasTheLocalOffset()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, offset);
    const QByteArray oldZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // tzset makes the C library read the new TZ. The scope guard puts the old zone back even when
    // a check returns early.
    qputenv("TZ", zone);
    tzset();
    auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", oldZone);
        else
            qunsetenv("TZ");
        tzset();
    });

    TInternetMail m;
    configureSubmission(m);
    QCOMPARE(m.OpenSession(), 0);
    const QString to = QStringLiteral("d%1@example.net").arg(QUuid::createUuid().toString(QUuid::Id128));
    // The one-second margins allow for the Date having whole seconds only.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QCOMPARE(m.ComposeMessage(m.UserName, to, {}, {}, QStringLiteral("dated"), {}), 0);
    QCOMPARE(m.SubmitMessage(), 0);
    m.CloseSession();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    QByteArray date;
    for (const QByteArray &msg : testmail::sinkMessages())
        if (msg.contains(to.toLatin1()))
            date = msg.mid(msg.indexOf("\nDate: ") + 7).split('\n').value(0);
    // day-of-week, day month year hh:mm:ss zone (RFC 5322, 3.3)
    static const QRegularExpression form(QStringLiteral(
        "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "\\d{4} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}$"));
    QVERIFY2(form.match(QString::fromLatin1(date)).hasMatch(), date.constData());
    QCOMPARE(date.right(5), offset);
    const QDateTime sent = QDateTime::fromString(QString::fromLatin1(date), Qt::RFC2822Date);
    QVERIFY2(sent.isValid(), date.constData());
    // before loses its milliseconds so that a Date in the same second as before still counts.
    QVERIFY2(sent >= before.addMSecs(-before.time().msec()) && sent <= after, date.constData());
}

void TestInternetMail::senderAddress_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sender");
    QTest::newRow("host with dots") << "bob" << "pop.mail.example.com" << "bob@mail.example.com";
    QTest::newRow("host without dot") << "bob" << "mailhost" << "bob@mailhost";
    QTest::newRow("user name is an address") << "bob@example.net" << "pop.example.com" << "bob@example.net";
}

void TestInternetMail::senderAddress()
{
    QFETCH(QString, userName);
    QFETCH(QString, host);
    QFETCH(QString, sender);
    // When the host has dots, its first label is dropped. A host without dots is kept whole, and a
    // user name that is already an address is used as it is.
    QCOMPARE(TInternetMail::SenderAddress(userName, host), sender);
}

QTEST_GUILESS_MAIN(TestInternetMail)
#include "tst_internetmail.moc"
