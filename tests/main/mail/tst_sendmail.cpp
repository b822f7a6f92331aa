// "Send mail" on the main window against the SMTP sink: what arrives, which reply files stay,
// Cancel, a failed connection, a reply the control refuses, and the action's caption.

#include "tests/support/readerfixture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

using namespace readertest;

namespace {

/// An SMTP server in the test's own thread that acts up at one step: at the command that begins
/// with `at`, or at the message's end when it is ".". There it answers `late` ms later, closes the
/// connection, or refuses. It counts the messages it took.
class SlowSmtp : public QObject
{
public:
    // Late holds back the usual answer for `late` ms, Close drops the connection instead of
    // answering, and Refuse answers 554 instead.
    enum Act { Late, Close, Refuse };
    // The step: an empty value means none, "DATA" matches the DATA command, "." matches the end of
    // a message's data, and any other value is matched as a prefix of a trimmed command line, so
    // "MAIL FROM" acts at every message's sender command.
    QByteArray at;
    Act act = Late;
    int late = 0;
    // Called at each step before the act, which lets a test press Cancel while an answer is still
    // held back.
    std::function<void()> onStep;
    // Messages taken: at once at the end of data, unless the step is "." (then only when a Late
    // 250 goes out). A Refuse or Close at "." therefore leaves it at 0.
    int accepted = 0;

    SlowSmtp()
    {
        // Any free localhost port; port() gives the one chosen.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onInput(s); });
                // Greeting sent on connect, before any command arrives.
                s->write("220 fake\r\n");
            }
        });
    }
    int port() const { return m_server.serverPort(); }

private:
    // Writes the answer at once off the step; at the step it runs onStep and then acts as `act`
    // says.
    void answer(QTcpSocket *s, const QByteArray &line, bool atStep)
    {
        if (!atStep) {
            s->write(line);
            return;
        }
        if (onStep)
            onStep();
        if (act == Close)
            s->disconnectFromHost();
        else if (act == Refuse)
            s->write("554 refused\r\n");
        else
            QTimer::singleShot(late, s, [this, s, line] {
                // Only the held-back 250 to a message's end completes m_pending, so a message is
                // counted once, when its answer leaves; a late "250 fine" to another command finds
                // m_pending false.
                if (line.startsWith("250") && m_pending) {
                    ++accepted;
                    m_pending = false;
                }
                s->write(line);
                s->flush();
            });
    }
    void onInput(QTcpSocket *s)
    {
        // A single readyRead may carry several lines, and a partial line waits for the next one.
        while (s->canReadLine()) {
            // Trimming removes the CR LF, so the end of data compares equal to ".".
            const QByteArray line = s->readLine().trimmed();
            // Inside data every line but "." is dropped; nothing of the message is kept.
            if (m_inData) {
                if (line == ".") {
                    m_inData = false;
                    // Without a step at the end, the message counts as taken as soon as its data
                    // ends.
                    if (at != ".")
                        ++accepted;
                    // Example: at "." with Late sets m_pending, and accepted goes to 1 when the
                    // delayed 250 is written; with Refuse or Close it stays false and nothing is
                    // counted.
                    m_pending = at == "." && act == Late; // taken once its answer goes out
                    answer(s, "250 queued\r\n", at == ".");
                }
            } else if (line.startsWith("DATA")) {
                m_inData = true;
                answer(s, "354 go on\r\n", at == "DATA");
            } else if (line.startsWith("QUIT")) {
                // QUIT is always answered at once and is never a step.
                s->write("221 bye\r\n");
            } else {
                // EHLO, MAIL FROM, RCPT TO and any other command get 250, or act when they begin
                // with `at`.
                answer(s, "250 fine\r\n", !at.isEmpty() && line.startsWith(at));
            }
        }
    }

    QTcpServer m_server;
    bool m_inData = false;
    bool m_pending = false; ///< a message whose late answer is still to come
};

} // namespace

class TestSendMail : public QObject
{
    Q_OBJECT
    Fixture fx;
    QString rcpt; // a recipient of this test alone: the sink is shared

    // With no port variable the port is 1, where nothing listens; each test gets a fresh recipient
    // from twelve UUID hex digits.
    void setUp(const char *portVariable)
    {
        fx.setUp(QStringLiteral("SmtpPort=%1\n").arg(portVariable ? testmail::port(portVariable) : 1));
        rcpt = QStringLiteral("r%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    }
    QString outbox() const { return fx.folder->filePath(QStringLiteral("Outbox")); }
    // Files are named 1.pmsg, 2.pmsg… in list order; each holds the recipient line, then the
    // subject line, then the body. The module's count is set by hand to the number written.
    void writeReplies(const QList<QByteArray> &files)
    {
        int n = 0;
        for (const QByteArray &content : files)
            testfiles::writeFile(outbox() + QStringLiteral("/%1.pmsg").arg(++n), content);
        fx.module->OutboxCount = int(files.size());
    }
    // Sorted by name, so comparisons with fixed lists do not depend on directory order.
    QStringList waiting() const { return QDir(outbox()).entryList({QStringLiteral("*.pmsg")}, QDir::Files, QDir::Name); }
    /// The messages the sink got for rcpt, in no particular order.
    QList<QByteArray> arrived() const
    {
        QList<QByteArray> out;
        // Only messages with a To header of this test's recipient, at the start or after a line
        // break, count.
        for (const QByteArray &m : testmail::sinkMessages())
            if (m.contains("\nTo: " + rcpt.toLatin1()) || m.startsWith("To: " + rcpt.toLatin1()))
                out << m;
        return out;
    }
    // Looks only in the header, before the first blank line; a missing field and an empty one both
    // give an empty array.
    static QByteArray field(const QByteArray &message, const QByteArray &name)
    {
        for (const QByteArray &line : message.left(message.indexOf("\n\n")).split('\n'))
            if (line.startsWith(name + ": "))
                return line.mid(name.size() + 2);
        return QByteArray();
    }
    static QByteArray bodyOf(const QByteArray &message) { return message.mid(message.indexOf("\n\n") + 2); }
    // An inactive account comes before the live one. The logs show only "Live", and From is built
    // from its user and host, member@localhost.
    void addAccounts(const QString &secure = QStringLiteral("N"), const QString &noStartTls = QStringLiteral("N"))
    {
        fx.addAccount({.name = QStringLiteral("Off"), .host = QStringLiteral("nowhere.invalid"), .port = 1,
                       .user = QStringLiteral("nobody"), .active = QStringLiteral("N")});
        fx.addAccount({.name = QStringLiteral("Live"), .host = QStringLiteral("localhost"), .port = 1,
                       .user = QStringLiteral("member"), .secure = secure, .noStartTls = noStartTls});
    }

private slots:
    void cleanup() { fx.tearDown(); }

    void caption_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("caption");
        // With nothing waiting, the action is disabled; a count shows in braces.
        QTest::newRow("none") << 0 << false << "Send mails";
        QTest::newRow("three") << 3 << true << "Send mails {3}";
    }
    void caption()
    {
        QFETCH(int, count);
        QFETCH(bool, enabled);
        QFETCH(QString, caption);
        setUp(nullptr);
        fx.module->OutboxCount = count;
        fx.form->SendMailUpdate();
        QCOMPARE(fx.form->SendMail->isEnabled(), enabled);
        QCOMPARE(fx.form->SendMail->text(), caption);
    }

    void sendsEveryReply_data()
    {
        QTest::addColumn<QString>("portVariable");
        QTest::addColumn<QString>("secure");
        QTest::addColumn<QString>("noStartTls");
        QTest::newRow("plain") << "PTR_TEST_SMTP_PORT" << "N" << "N";
        QTest::newRow("starttls") << "PTR_TEST_SMTP_PORT" << "Y" << "N";
        QTest::newRow("implicit-tls") << "PTR_TEST_SMTPS_PORT" << "Y" << "Y";
    }
    void sendsEveryReply()
    {
        QFETCH(QString, portVariable);
        QFETCH(QString, secure);
        QFETCH(QString, noStartTls);
        setUp(portVariable.toLatin1().constData());
        addAccounts(secure, noStartTls);
        const QByteArray to = rcpt.toLatin1();
        // A subject with a two-line body, a subject with no body, and a recipient alone, which
        // arrives with an empty subject and body.
        writeReplies({to + "\r\nTwo lines\r\nHello\r\nSecond line\r\n", to + "\r\nOnly two\r\n", to + "\r\n"});
        // A finished run leaves the status at 1; the failed-connection and no-account runs end at
        // 0.
        fx.form->changeStatus(1);

        fx.form->SendMailExecute();

        QCOMPARE(fx.logLines(), (QStringList{"Live : sending mail ...", rcpt + ": Two lines", rcpt + ": Only two",
                                             rcpt + ": ", "Send mail finished!"}));
        QCOMPARE(waiting(), QStringList{});
        QCOMPARE(fx.module->OutboxCount, 0);
        QCOMPARE(fx.form->Status(), quint8(1));
        QCOMPARE(arrived().size(), 3);
        QMap<QByteArray, QByteArray> bodies;
        for (const QByteArray &m : arrived()) {
            QCOMPARE(field(m, "From"), QByteArray("member@localhost"));
            bodies[field(m, "Subject")] = bodyOf(m);
        }
        // QMap keys come out sorted, so the empty subject is first.
        QCOMPARE(bodies.keys(), (QList<QByteArray>{"", "Only two", "Two lines"}));
        QCOMPARE(bodies["Two lines"].trimmed(), QByteArray("Hello\nSecond line"));
        QCOMPARE(bodies["Only two"].trimmed(), QByteArray());
        QCOMPARE(bodies[""].trimmed(), QByteArray());
    }

    void cancelDuringFirstOfThree()
    {
        setUp("PTR_TEST_SMTP_PORT");
        addAccounts();
        const QByteArray to = rcpt.toLatin1();
        writeReplies({to + "\r\nfirst\r\nA\r\n", to + "\r\nsecond\r\nB\r\n", to + "\r\nthird\r\nC\r\n"});
        // Cancel is pressed before the first message is composed, yet that message still goes out
        // and the other two stay.
        fx.mail->beforeCompose = [this](int call) {
            if (call == 1)
                Fixture::pressCancel(fx.form->SendPB);
        };
        fx.form->changeStatus(1);

        fx.form->SendMailExecute();

        QCOMPARE(fx.dialogs->beeps, 2);
        QCOMPARE(waiting(), (QStringList{"2.pmsg", "3.pmsg"}));
        fx.form->SendMailUpdate();
        // The caption follows the two files left once it is updated.
        QCOMPARE(fx.form->SendMail->text(), QStringLiteral("Send mails {2}"));
        QCOMPARE(fx.logLines().last(), QStringLiteral("Send mail finished!"));
        QCOMPARE(fx.form->Status(), quint8(1));
        QCOMPARE(arrived().size(), 1);
        QCOMPARE(field(arrived().first(), "Subject"), QByteArray("first"));
    }

    // TimeoutSec is the account time-out; SMTP goes to the SlowSmtp port.
    void setUpSlow(SlowSmtp &server, int timeoutSec)
    {
        fx.setUp(QStringLiteral("SmtpPort=%1\nTimeoutSec=%2\n").arg(server.port()).arg(timeoutSec));
        rcpt = QStringLiteral("r%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        addAccounts();
    }

    // Cancel while the server takes its time: the reply in hand is still sent (and only once),
    // the ones not begun stay.
    void cancelCompletesTheReplyInSubmission_data()
    {
        QTest::addColumn<QByteArray>("at");
        QTest::newRow("at the sender") << QByteArray("MAIL FROM");
        QTest::newRow("at the message's end") << QByteArray(".");
    }
    void cancelCompletesTheReplyInSubmission()
    {
        QFETCH(QByteArray, at);
        SlowSmtp server;
        server.at = at;
        server.late = 3000;
        setUpSlow(server, 60);
        const QByteArray to = rcpt.toLatin1();
        writeReplies({to + "\r\nfirst\r\nA\r\n", to + "\r\nsecond\r\nB\r\n", to + "\r\nthird\r\nC\r\n"});
        // Cancel comes 300 ms into the step, while the 3 s answer is still held back; the form is
        // the timer's context.
        server.onStep = [&] { QTimer::singleShot(300, fx.form.get(), [&] { Fixture::pressCancel(fx.form->SendPB); }); };
        fx.form->changeStatus(1);

        fx.form->SendMailExecute();

        QCOMPARE(fx.logLines(), (QStringList{"Live : sending mail ...", rcpt + ": first", "Send mail finished!"}));
        // With "MAIL FROM" the first message counts at its end of data; with "." it counts when
        // its late 250 leaves. Either way, 1 means it was sent once and the others were never
        // begun.
        QCOMPARE(server.accepted, 1);
        QCOMPARE(fx.dialogs->beeps, 2);
        QCOMPARE(waiting(), (QStringList{"2.pmsg", "3.pmsg"}));
        QCOMPARE(fx.module->OutboxCount, 2);
        QCOMPARE(fx.form->Status(), quint8(1));
    }

    // What the answer to one reply decides under a 5-second account time-out: an answer to the
    // message's end is awaited far longer; only a refusal or a connection lost before the end
    // keeps the file; a connection lost after the whole message went out cannot tell, and a
    // second sending could deliver it twice.
    void answerDecidesWhetherTheReplyStays_data()
    {
        QTest::addColumn<QByteArray>("at");
        QTest::addColumn<int>("act");
        QTest::addColumn<int>("late");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("accepted");
        // A 30 s answer to the end outlasts the 5 s time-out yet is awaited, so the file goes; an
        // empty `logged` means no error line.
        QTest::newRow("answered after 30 s") << QByteArray(".") << int(SlowSmtp::Late) << 30000 << false << "" << 1;
        QTest::newRow("refused at the end") << QByteArray(".") << int(SlowSmtp::Refuse) << 0 << true
                                            << " ** Error sending message ..." << 0;
        QTest::newRow("lost at the recipient") << QByteArray("RCPT TO") << int(SlowSmtp::Close) << 0 << true
                                               << " ** Error sending message ..." << 0;
        // 8 s of silence at the recipient exceeds the 5 s time-out, so sending fails and the file
        // stays.
        QTest::newRow("no answer at the recipient") << QByteArray("RCPT TO") << int(SlowSmtp::Late) << 8000 << true
                                                    << " ** Error sending message ..." << 0;
        // The connection closes after the whole message: SlowSmtp counts nothing, yet the file is
        // removed so it is not sent twice.
        QTest::newRow("lost after the end") << QByteArray(".") << int(SlowSmtp::Close) << 0 << false
                                            << " ** No answer after the whole message was sent; it is not sent again"
                                            << 0;
    }
    void answerDecidesWhetherTheReplyStays()
    {
        QFETCH(QByteArray, at);
        QFETCH(int, act);
        QFETCH(int, late);
        QFETCH(bool, stays);
        QFETCH(QString, logged);
        QFETCH(int, accepted);
        SlowSmtp server;
        server.at = at;
        server.act = SlowSmtp::Act(act);
        server.late = late;
        setUpSlow(server, 5);
        writeReplies({rcpt.toLatin1() + "\r\nfirst\r\nA\r\n"});

        fx.form->SendMailExecute();

        // The error line, when the row has one, sits between the reply's line and the closing
        // line.
        QStringList lines{"Live : sending mail ...", rcpt + ": first"};
        if (!logged.isEmpty())
            lines << logged;
        QCOMPARE(fx.logLines(), lines << "Send mail finished!");
        QCOMPARE(waiting().size(), stays ? 1 : 0);
        QCOMPARE(fx.module->OutboxCount, stays ? 1 : 0);
        QCOMPARE(server.accepted, accepted);
    }

    void failedConnectionKeepsEveryReply()
    {
        setUp(nullptr); // nothing listens on the submission port
        addAccounts();
        const QByteArray to = rcpt.toLatin1();
        writeReplies({to + "\r\none\r\n", to + "\r\ntwo\r\n", to + "\r\nthree\r\n"});
        fx.form->changeStatus(1);

        // The run ends with an error and never reaches "Send mail finished!"; every file and the
        // count stay as they were.
        QCOMPARE(Fixture::errorOf([this] { fx.form->SendMailExecute(); }), QStringLiteral("No internet connection!"));

        QCOMPARE(waiting().size(), 3);
        QCOMPARE(fx.module->OutboxCount, 3);
        QCOMPARE(fx.logLines().size(), 2);
        // The second log line's object carries the mail object's last error.
        QCOMPARE(fx.form->Memo1->Objects(1)->Value, fx.mail->LastError());
        QVERIFY(!fx.logLines().contains(QStringLiteral("Send mail finished!")));
        QCOMPARE(fx.form->Status(), quint8(0));
    }

    void noActiveAccount()
    {
        setUp("PTR_TEST_SMTP_PORT");
        // Only an inactive account exists, so the run stops before any connection, and
        // optionsAtOpen stays empty.
        fx.addAccount({.name = QStringLiteral("Off"), .port = 1, .user = QStringLiteral("x"),
                       .active = QStringLiteral("N")});
        writeReplies({rcpt.toLatin1() + "\r\none\r\n"});
        fx.form->changeStatus(1);
        QCOMPARE(Fixture::errorOf([this] { fx.form->SendMailExecute(); }), QStringLiteral("No active mail accounts!"));
        QCOMPARE(waiting().size(), 1);
        QCOMPARE(fx.form->Status(), quint8(0));
        QVERIFY(fx.mail->optionsAtOpen.isEmpty());
    }

    void refusedReplyStaysAndIsNotResent()
    {
        setUp("PTR_TEST_SMTP_PORT");
        addAccounts();
        const QByteArray to = rcpt.toLatin1();
        // The second reply's recipient line is not an address: creating it fails, both errors are
        // logged, its file stays, and the run goes on to the third.
        writeReplies({to + "\r\nfirst\r\n", "not an address\r\nbroken\r\n", to + "\r\nthird\r\n"});

        fx.form->SendMailExecute();

        QCOMPARE(fx.logLines(),
                 (QStringList{"Live : sending mail ...", rcpt + ": first", "not an address: broken",
                              " ** Error creating message ...", " ** Error sending message ...", rcpt + ": third",
                              "Send mail finished!"}));
        QCOMPARE(waiting(), QStringList{"2.pmsg"});
        QCOMPARE(fx.module->OutboxCount, 1);
        // The sink stores a message before it acknowledges it: what arrived is all there is.
        QCOMPARE(arrived().size(), 2); // the first reply is not sent a second time
    }
};

// QTEST_MAIN rather than the GUI-less form, as these tests drive the main window's form and its
// actions.
QTEST_MAIN(TestSendMail)
#include "tst_sendmail.moc"
