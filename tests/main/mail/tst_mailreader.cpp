// "Read new mail" on the main window against Dovecot and a real embedded database: what is stored,
// logged and left on the server, Cancel, connection failures, the option sum, the cheat flag, and
// failures part-way that must neither lose a mail nor leave half of one.

#include "tests/support/readerfixture.h"
#include "main/mailcontrol/accountsecrets.h"
#include "platform/gui/closesignals.h"
#include "tests/main/mailcontrol/fakepop3.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include "platform/gui/actionupdate.h"
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QToolTip>

#include <csignal>
#include <unistd.h>

using namespace readertest;

/// A PTR mail whose size as the server counts it (CR LF line ends) is exactly `octets`: a link at
/// its start and at its end, and lines of text with two-byte characters between them.
QByteArray sizedMail(qint64 octets, const QByteArray &subject)
{
    // Every line ends in a single LF here, and each LF counts as two octets on the server once it
    // is sent as CR LF; the head ends with the first link, so that link sits at the start of the
    // body.
    const QByteArray head = "From: news@alpha.test\nTo: member@example.org\nSubject: " + subject
                            + "\nContent-Type: text/plain; charset=utf-8\n\nGo http://www.runner.test/pay?id=" + subject
                            + "-first\n";
    const QByteArray tail = "Go http://www.runner.test/pay?id=" + subject + "-last\n";
    const QByteArray line = QStringLiteral("Grüße aus dem Postfach, eine Zeile Text wie in jeder Werbemail.\n").toUtf8();
    // Octets of a piece as the server counts it: its bytes plus one per LF. For example, "ab\n" is
    // 3 bytes but 4 octets.
    auto octetsOf = [](const QByteArray &b) { return b.size() + b.count('\n'); };
    // Octets still to fill between head and tail. The caller must ask for enough octets that at
    // least 2 remain here, for the filler line's LF and its CR.
    qint64 rest = octets - octetsOf(head) - octetsOf(tail);
    QByteArray m;
    // Reserves the server-side size, which is at least the LF-only size being built, so appending
    // never reallocates.
    m.reserve(octets);
    m += head;
    // Adds whole text lines only while more than one line plus 200 octets would still remain. So
    // the loop stops with rest above 200 and at most one line's octets plus 200. This leaves room
    // for a filler line of plain 'x' bytes that takes up exactly what is left.
    for (; rest > octetsOf(line) + 200; rest -= octetsOf(line))
        m += line;
    // The filler has rest - 2 bytes plus an LF, which counts as rest - 2 + 2 = rest octets. The
    // total therefore hits `octets` exactly, whatever the byte length of the two-byte characters
    // made the text lines.
    m += QByteArray(rest - 2, 'x') + '\n';
    m += tail;
    return m;
}

// Tests of the main form's mail reading run against a mail server and a database. Each test starts
// from a fresh Fixture made by init and is torn down by cleanup. The tests fill mailboxes, add
// programs with their sender addresses and mail accounts, and start the run through the form. Then
// they compare the form's log, its panel text, the stored rows and what is left on the server.
class TestMailReader : public QObject
{
    Q_OBJECT
    Fixture fx;

    // The port named by PTR_TEST_POP3_PORT, as testmail::port resolves it; the accounts that use
    // no TLS connect here.
    int plainPort() const { return testmail::port("PTR_TEST_POP3_PORT"); }
    QStringList storedSubjects()
    {
        // Subjects of the stored mails in ID order. The tests compare this order with the order
        // the mails lay in the mailbox.
        return fx.column(QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL ORDER BY ID"));
    }

private slots:
    // QTest calls this before every test function and before every data row of one, so each row
    // starts from a new fixture. The tests that need other settings tear it down and set it up
    // again themselves.
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    // Rows of a mailbox's messages, with the log lines expected after the account's header line,
    // the text of panel 1, and the subjects still on the server afterwards.
    void readsAccount_data()
    {
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QStringList>("lines"); // after the account header
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("left");
        const QByteArray link = "http://www.runner.test/pay?id=";
        // An empty mailbox logs only the account's header line and sets the panel to "no new
        // messages".
        QTest::newRow("empty") << QList<QByteArray>{} << QStringList{} << "no new messages" << QStringList{};
        // The mail from an address no program lists is logged by its bare address, counted as non
        // PTR in the panel, and left on the server. Both PTR mails are stored and removed.
        QTest::newRow("ptr-other-ptr")
            << QList<QByteArray>{message("news@alpha.test", "m1", "Go " + link + "1\n"),
                                 message("Someone <stranger@else.test>", "m2"),
                                 message("news@alpha.test", "m3", "Go " + link + "3\n")}
            << QStringList{"Alpha | m1", "stranger@else.test", "Alpha | m3"} << "messages: 3 - non PTR: 1"
            << QStringList{"m2"};
        // Neither a display name nor capitals in the From address keep it from matching the
        // program's lower-case address.
        QTest::newRow("all-ptr-from-with-capitals")
            << QList<QByteArray>{message("Alpha News <News@Alpha.TEST>", "m1", "Go " + link + "1\n"),
                                 message("NEWS@ALPHA.TEST", "m2", "Go " + link + "2\n")}
            << QStringList{"Alpha | m1", "Alpha | m2"} << "messages: 2" << QStringList{};
    }
    void readsAccount()
    {
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QStringList, lines);
        QFETCH(QString, panel);
        QFETCH(QStringList, left);
        testmail::fillMailbox(QStringLiteral("reader1"), messages);
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader1")});
        // Status 1 is set before the run so that the check at the end shows a run without errors
        // leaves it unchanged. A cancelled or failed run sets it to 0 instead.
        fx.form->changeStatus(1);

        fx.form->SpeedButton1Click();

        QStringList log = fx.logLines();
        QVERIFY(!log.isEmpty());
        // The first log line is the account's header: any text that starts with a non-blank, then
        // " - Box messages:" and the number of messages on the server. On a mismatch the whole log
        // is printed.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\S.* - Box messages:%1$").arg(messages.size()))
                     .match(log.takeFirst())
                     .hasMatch(),
                 qPrintable(fx.logLines().join('\n')));
        // After the header comes exactly one line per message, in mailbox order.
        QCOMPARE(log, lines);
        QCOMPARE(fx.form->PanelText(1), panel);
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader1")), left);
        QCOMPARE(fx.form->Status(), quint8(1));
        // Each PTR line carries its mail's id and link count; another sender's line -1 and -1.
        const QList<QVector<QVariant>> mails =
            fx.rows(QStringLiteral("SELECT ID, (SELECT COUNT(*) FROM CLICKS C WHERE C.ID_MAIL = M.ID AND C.A = 'N') "
                                   "FROM RECEIVED_MAIL M ORDER BY ID"));
        // Row 0 of the log is the header, so row i belongs to lines[i - 1]. m counts the PTR lines
        // seen and so indexes the stored mails in ID order.
        int m = 0;
        for (int i = 1; i < fx.form->Memo1->count(); ++i) {
            const TInteger *o = fx.form->Memo1->Objects(i);
            if (lines[i - 1].startsWith(QLatin1String("Alpha | "))) {
                QCOMPARE(fx.form->Memo1->Kinds(i), LogKind::Mail);
                // QList::value returns a default-constructed value past the end. A PTR line with
                // no stored mail to match therefore fails the comparison instead of reading out of
                // range.
                QCOMPARE(o->Value, mails.value(m).value(0).toInt());
                QCOMPARE(o->Count, 1);
                // The stored mail has exactly one click row with A = 'N': the one link in its
                // body.
                QCOMPARE(mails.value(m++).value(1).toInt(), 1);
            } else {
                QCOMPARE(fx.form->Memo1->Kinds(i), LogKind::Sender);
                QCOMPARE(o->Value, -1);
                QCOMPARE(o->Count, -1);
            }
        }
        // Every stored mail got a PTR log line, and no log line points at a mail that is not
        // stored.
        QCOMPARE(m, mails.size());
    }

    // The member links a sender from its log line; the next mail from it, however its address
    // is written, is that program's.
    void senderLinkedFromTheLogIsRecognised()
    {
        // The stranger's first mail has no link. Its second one carries a link so that it has
        // something to be stored with.
        const QByteArray link = "http://www.runner.test/pay?id=";
        testmail::fillMailbox(QStringLiteral("reader1"), {message("Stranger <Stranger@Else.TEST>", "first")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader1")});
        fx.form->SpeedButton1Click();
        // The log keeps the sender's address as the mail wrote it, capitals included.
        QCOMPARE(fx.logLines().value(1), QStringLiteral("Stranger@Else.TEST"));
        fx.form->Memo1->setCurrentRow(1);
        // The zero-time shot is queued before the double click opens its modal dialog. It then
        // runs inside that dialog's event loop, picks Alpha and accepts. Without it Memo1DblClick
        // would block waiting for input.
        QTimer::singleShot(0, [] {
            auto *chooser = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            auto *names = chooser->findChild<QComboBox *>();
            names->setCurrentIndex(names->findText(QStringLiteral("Alpha")));
            chooser->accept();
        });
        fx.form->Memo1DblClick();
        // The linked address is stored in lower case next to Alpha's own.
        QCOMPARE(fx.column(QStringLiteral("SELECT EMAIL FROM EMAILS ORDER BY EMAIL")),
                 (QStringList{"news@alpha.test", "stranger@else.test"}));

        // The second mail writes the same address with different capitals.
        testmail::fillMailbox(QStringLiteral("reader1"),
                              {message("STRANGER@else.test", "second", "Go " + link + "2\n")});
        fx.form->SpeedButton1Click();
        // The last log line shows the mail was matched to Alpha, although its address differs in
        // case from the one stored.
        QCOMPARE(fx.logLines().last(), QStringLiteral("Alpha | second"));
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader1")), QStringList{});
    }

    // The reader looks a sender up by the rule its writers store it with. A control that hands
    // the address over padded and in capitals (a fake: the real one trims) shows it.
    void senderLookupTrimsAndSkipsBlankSenders()
    {
        // A mail control whose From values come back with spaces and tabs around them and in
        // capitals. The blank sender's value becomes whitespace only.
        struct PaddedFrom : HookedMail
        {
            int ReadHeaderField(const QString &name, QString &value) override
            {
                // The base read runs first, so its return code and every other field stay as the
                // server gave them.
                const int rc = HookedMail::ReadHeaderField(name, value);
                if (name == QLatin1String("From"))
                    value = value == QLatin1String("nobody@blank.test") ? QStringLiteral(" \t ")
                                                                        : QStringLiteral("  ") + value.toUpper() + QStringLiteral(" ");
                return rc;
            }
        } padded;
        // The form reads through the padded control for this one run. It is set back right after,
        // because `padded` is a local that dies when this function returns.
        fx.form->InternetMail1 = &padded;
        testmail::fillMailbox(QStringLiteral("reader1"), {message("news@alpha.test", "padded"),
                                                          message("nobody@blank.test", "blank")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        // A program that lists the empty address: no mail without a sender goes to it.
        const int beta = fx.addPtr(QStringLiteral("Beta"), {});
        // An empty address stored for Beta. A blank sender that trims to nothing would match Beta
        // if the reader looked it up instead of passing it by.
        fx.exec(QStringLiteral("INSERT INTO EMAILS (ID_PTR, EMAIL) VALUES (?, '')"), {beta});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader1")});
        fx.form->SpeedButton1Click();
        fx.form->InternetMail1 = fx.mail.get();
        // The padded, upper-case address still matched Alpha once trimmed and compared without
        // case. The blank sender's mail went to no program, Beta included.
        QCOMPARE(storedSubjects(), QStringList{"padded"});
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader1")), QStringList{"blank"});
        // The blank-sender mail adds no log line of its own.
        QCOMPARE(fx.form->Memo1->count(), 2); // the account's line and the stored mail's
    }

    // Rows of a mail body, with the expected end of its stored text and how many header-end
    // markers that text holds.
    void storedText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("stored"); // the end of the stored text
        QTest::addColumn<int>("markers");
        // Empty lines and the whitespace-only line are dropped, the tab that starts "\ttwo" is
        // kept, and every LF is stored as CR LF. The marker appears once, after the header.
        QTest::newRow("several-empty-lines") << QByteArray("one\n\n  \n\ttwo\n\nthree\n")
                                             << "\r\n-* end of header *-\r\none\r\n\ttwo\r\nthree\r\n" << 1;
        // Only the lower-case entities are replaced: "&nbsp;" drops out, so "a&nbsp;b" becomes
        // "ab", and "&quot;" drops out around q. "&NBSP;" in capitals stays as written.
        QTest::newRow("entities") << QByteArray("a&nbsp;b &NBSP; &quot;q&quot;\n")
                                  << "\r\n-* end of header *-\r\nab &NBSP; q\r\n" << 1;
    }
    void storedText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, stored);
        QFETCH(int, markers);
        testmail::fillMailbox(QStringLiteral("reader2"), {message("news@alpha.test", "t", body)});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader2")});
        fx.form->SpeedButton1Click();
        // The fixture fills the mailbox with this one message only, so the first BODY value is its
        // stored text.
        const QString text = fx.column(QStringLiteral("SELECT BODY FROM RECEIVED_MAIL")).value(0);
        QVERIFY2(text.endsWith(stored), qPrintable(text));
        // The marker is counted to show it appears once, however many empty lines the body had.
        QCOMPARE(text.count(QStringLiteral("-* end of header *-")), markers);
    }

    void messageWithoutEmptyLineHasNoMarker()
    {
        // The message has no empty line at all, so no header end is ever found.
        testmail::fillMailbox(QStringLiteral("reader2"),
                              {"From: news@alpha.test\nSubject: bare\nX-Note: no body follows"});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader2")});
        fx.form->SpeedButton1Click();
        const QString text = fx.column(QStringLiteral("SELECT BODY FROM RECEIVED_MAIL")).value(0);
        // The last header line is stored with a CR LF added, and no marker line follows it.
        QVERIFY2(text.endsWith(QLatin1String("X-Note: no body follows\r\n")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("-* end of header *-")));
    }

    void cancelAtSecondOfFive()
    {
        QList<QByteArray> five;
        for (int i = 1; i <= 5; ++i)
            five << message("news@alpha.test", "m" + QByteArray::number(i));
        testmail::fillMailbox(QStringLiteral("reader3"), five);
        testmail::fillMailbox(QStringLiteral("reader4"), {message("news@alpha.test", "other account")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("One"), .port = plainPort(), .user = QStringLiteral("reader3")});
        fx.addAccount({.name = QStringLiteral("Two"), .port = plainPort(), .user = QStringLiteral("reader4")});
        // The hook's index counts from 0, so Cancel is pressed as m2 is about to be read.
        // Returning 0 lets that read itself go ahead.
        fx.mail->beforeRead = [this](int index) {
            if (index == 1)
                Fixture::pressCancel(fx.form->ReadPB);
            return 0;
        };
        fx.form->changeStatus(1);

        // errorOf runs the click and returns the text of the error it raised. Cancel ends the run
        // with "User cancelled!".
        QCOMPARE(Fixture::errorOf([this] { fx.form->SpeedButton1Click(); }), QStringLiteral("User cancelled!"));

        QCOMPARE(fx.dialogs->beeps, 1);
        // m2, the message being read when Cancel was pressed, is still finished and stored.
        // Nothing after it is read.
        QCOMPARE(storedSubjects(), (QStringList{"m1", "m2"}));
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader3")), (QStringList{"m3", "m4", "m5"}));
        // The second account is never opened once the first account's run was cancelled.
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader4")), QStringList{"other account"});
        // A cancelled run leaves status 0.
        QCOMPARE(fx.form->Status(), quint8(0));
    }

    void readsEveryActiveAccount()
    {
        const QByteArray link = "Go http://www.runner.test/pay?id=";
        testmail::fillMailbox(QStringLiteral("reader9"), {message("news@alpha.test", "one-a", link + "1\n"),
                                                          message("stranger@else.test", "one-b"),
                                                          message("news@alpha.test", "one-c", link + "2\n")});
        testmail::fillMailbox(QStringLiteral("reader10"), {message("news@alpha.test", "off")});
        testmail::fillMailbox(QStringLiteral("reader11"), {message("news@alpha.test", "two-a", link + "3\n")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("One"), .port = plainPort(), .user = QStringLiteral("reader9")});
        // An account with active = "N" is skipped, and its mailbox is not touched.
        fx.addAccount({.name = QStringLiteral("Off"), .port = plainPort(), .user = QStringLiteral("reader10"),
                       .active = QStringLiteral("N")});
        fx.addAccount({.name = QStringLiteral("Two"), .port = plainPort(), .user = QStringLiteral("reader11")});
        QStringList windows; // the progress window's text as each account connects
        // The hook runs at each session open and records what the progress window says then. If no
        // window is shown, it records "no window".
        fx.mail->atOpen = [&] {
            const TProgressForm *w = fx.form->ReadPB->ProgressWindow();
            windows << (w ? w->lblText->text() : QStringLiteral("no window"));
        };
        fx.form->changeStatus(1);

        fx.form->SpeedButton1Click();

        // Only the two active accounts open a session, in the order they were added, and the
        // window names each one as it connects.
        QCOMPARE(windows, (QStringList{"One", "Two"}));
        const QStringList log = fx.logLines();
        QCOMPARE(log.filter(QStringLiteral(" messages:")).size(), 2);
        // One's header is at index 0 and its three message lines at 1 to 3, so Two's header falls
        // at index 4.
        QVERIFY2(log.value(0).endsWith(QLatin1String(" - One messages:3"))
                     && log.value(4).endsWith(QLatin1String(" - Two messages:1")),
                 qPrintable(log.join('\n')));
        QCOMPARE(storedSubjects(), (QStringList{"one-a", "one-c", "two-a"}));
        // One click for each of the three PTR mails, one link each.
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM CLICKS")), QStringList{"3"});
        // Only the stranger's mail stays in One's mailbox. Two's mailbox ends empty.
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader9")), QStringList{"one-b"});
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader10")), QStringList{"off"});
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader11")), QStringList{});
        QCOMPARE(fx.form->Status(), quint8(1));
    }

    // A server silent in the middle of a run, under the account's long time-out: Cancel, a close
    // request of the main window and the end of the session each end the wait. The mail before
    // stays stored and removed; nothing of the silent one is stored or removed.
    void stopDuringSilentServer_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("closes");
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("close-request") << "close" << true;
        QTest::newRow("sigterm") << "sigterm" << true;
    }
    void stopDuringSilentServer()
    {
        QFETCH(QString, stop);
        QFETCH(bool, closes);
        fx.tearDown();
        // The fixture is made again with the account time-out set to 60 seconds. The time check
        // below can then only pass if the stop, and not the time-out, ends the wait.
        fx.setUp(QStringLiteral("TimeoutSec=60\n"));
        testmail::FakePop3 server;
        server.messages = {"From: news@alpha.test\r\nSubject: m1\r\n\r\nGo http://www.runner.test/pay?id=1\r\n",
                           "From: news@alpha.test\r\nSubject: m2\r\n\r\nGo http://www.runner.test/pay?id=2\r\n"};
        // The fake server answers RETR 2 with nothing, so the reader waits for m2's reply.
        server.retr[2] = testmail::FakePop3::Silent;
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = server.port(), .user = QStringLiteral("fake")});
        // Clears the fixture's onShow hook for the dialogs shown in this run.
        fx.dialogs->onShow = nullptr;
        TMainForm *form = fx.form.get();
        form->show();
        if (stop == QLatin1String("sigterm")) // as the program does
            closesignals::install(form, [form] { form->close(); });
        QElapsedTimer sinceStop;
        // The stop is scheduled 300 ms after RETR 2 arrives, so it lands while the reader is
        // waiting on the silent server. The captures are by reference; trigger() only returns once
        // the run is over.
        server.onCommand = [&](const QByteArray &command) {
            if (command != "RETR 2")
                return;
            // The timer is owned by the form, so it fires on the form's thread inside the wait.
            QTimer::singleShot(300, form, [&] {
                sinceStop.start();
                if (stop == QLatin1String("cancel"))
                    Fixture::pressCancel(form->ReadPB);
                else if (stop == QLatin1String("close"))
                    form->close();
                else
                    ::kill(::getpid(), SIGTERM);
            });
        };
        // Refreshes the ReadEmail action's state, then triggers it. QAction::trigger runs the read
        // synchronously.
        form->ReadEmailUpdate();
        form->ReadEmail->trigger();

        // The stop really fired. Otherwise the elapsed check below would have nothing to measure.
        QVERIFY(sinceStop.isValid());
        // The run ended within 5 seconds of the stop, far below the 60-second time-out.
        QVERIFY2(sinceStop.elapsed() < 5000, qPrintable(QString::number(sinceStop.elapsed())));
        QCOMPARE(fx.dialogs->beeps, 1);
        QCOMPARE(fx.dialogs->boxes.size(), closes ? 0 : 1); // no box holds the close
        if (closes) {
            // For the two closing rows, the window must be gone within 20 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 20000);
            fx.module->IBDatabase1->open(); // closed by the close: what it holds was committed
        } else {
            // Cancel reports through exactly one message box and leaves the window open.
            QCOMPARE(fx.dialogs->boxes.value(0).text, QStringLiteral("User cancelled!"));
            QVERIFY(form->isVisible());
        }
        // m1 is stored with its one click, and the reader sent DELE 1 for it.
        QCOMPARE(storedSubjects(), QStringList{"m1"});
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM CLICKS")), QStringList{"1"});
        QVERIFY(server.commands.contains("DELE 1"));
        QCOMPARE(server.commands.last(), QByteArray("RETR 2")); // the cut reply's connection is given up
    }

    void accountThatCannotConnectEndsTheRun_data()
    {
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("reason"); // in the logged error text
        QTest::addColumn<QString>("remedy"); // what the member can do, in the same line
        // A port nothing listens on. The reason is empty, and QString::contains("") is true for
        // any text, so only the remedy is checked in this row.
        QTest::newRow("nothing-listens") << true << "" << "check the internet connection";
        // The TLS port with an account whose connection must fail on the certificate. The logged
        // error names the certificate and points at the CAFile setting.
        QTest::newRow("certificate-not-trusted") << false << "certificate" << "[Mail], as CAFile=";
    }
    void accountThatCannotConnectEndsTheRun()
    {
        QFETCH(bool, closedPort);
        QFETCH(QString, reason);
        QFETCH(QString, remedy);
        fx.tearDown();
        // The fixture is made again with an empty configuration text and false as its second
        // argument.
        fx.setUp(QString(), false);
        testmail::fillMailbox(QStringLiteral("reader5"), {message("news@alpha.test", "waits")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        // The dead account and the live one share mailbox reader5. Finding "waits" still there
        // afterwards shows the live account was never read.
        fx.addAccount({.name = QStringLiteral("Dead"), .port = closedPort ? 1 : testmail::port("PTR_TEST_POP3S_PORT"),
                       .user = QStringLiteral("reader5"), .secure = QStringLiteral("Y"),
                       .noStartTls = QStringLiteral("Y")});
        fx.addAccount({.name = QStringLiteral("Live"), .port = plainPort(), .user = QStringLiteral("reader5")});
        fx.form->changeStatus(1);

        // Both kinds of connection failure end the whole run with the same error.
        QCOMPARE(Fixture::errorOf([this] { fx.form->SpeedButton1Click(); }),
                 QStringLiteral("No internet connection!"));

        QCOMPARE(fx.form->Memo1->count(), 1); // the error line; the second account is not read
        // The log line is the mail control's own error text, unchanged.
        QCOMPARE(fx.form->Memo1->item(0)->text(), fx.mail->ErrorText());
        QVERIFY2(fx.mail->ErrorText().contains(reason, Qt::CaseInsensitive), qPrintable(fx.mail->ErrorText()));
        QVERIFY2(fx.mail->ErrorText().contains(remedy), qPrintable(fx.mail->ErrorText()));
        // Wider than the log: it shows whole on hover.
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        QListWidget *log = fx.form->Memo1;
        // A tool-tip event is sent at the centre of the error line, as a hover there would send
        // it.
        const QRect line = log->visualItemRect(log->item(0));
        QHelpEvent hover(QEvent::ToolTip, line.center(), log->viewport()->mapToGlobal(line.center()));
        QCoreApplication::sendEvent(log->viewport(), &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tool tip shows the whole error, remedy included. The remedy is HTML-escaped because
        // the tool tip is compared as rich text.
        QVERIFY2(QToolTip::text().contains(remedy.toHtmlEscaped()), qPrintable(QToolTip::text()));
        QToolTip::hideText();
        // The error line's object holds the mail control's last error code, which must not be 0.
        QCOMPARE(fx.form->Memo1->Objects(0)->Value, fx.mail->LastError());
        QVERIFY(fx.mail->LastError() != 0);
        // Its code is no mail ID: the line links to nothing.
        QCOMPARE(fx.form->Memo1->Kinds(0), LogKind::Error);
        fx.form->Memo1->setCurrentRow(0);
        fx.form->ActionList1Updater->updateAll();
        // With the error line selected, the action updater leaves ConnectAddress disabled.
        QVERIFY(!fx.form->ConnectAddress->isEnabled());
        QVERIFY(fx.mail->Password.isEmpty()); // not kept beyond the attempt
        // Only one session was opened: the dead account's. The live account never got to open one.
        QCOMPARE(fx.mail->optionsAtOpen.size(), 1);
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader5")), QStringList{"waits"});
        QCOMPARE(fx.form->Status(), quint8(0));
    }

    void optionsAndSessionCodes_data()
    {
        QTest::addColumn<QString>("secure");
        QTest::addColumn<QString>("noExt");
        QTest::addColumn<QString>("noStartTls");
        QTest::addColumn<QString>("apop");
        QTest::addColumn<QString>("portVariable");
        QTest::addColumn<int>("options");
        QTest::newRow("plain-ignores-flags") << "N" << "Y" << "Y" << "Y" << "PTR_TEST_POP3_PORT" << 0;
        QTest::newRow("stls-noext") << "Y" << "Y" << "N" << "N" << "PTR_TEST_POP3_PORT" << 1;
        QTest::newRow("pop3s") << "Y" << "N" << "Y" << "N" << "PTR_TEST_POP3S_PORT" << 1;
        QTest::newRow("stls-apop") << "Y" << "N" << "N" << "Y" << "PTR_TEST_POP3_PORT" << 2;
        QTest::newRow("pop3s-all-three") << "Y" << "Y" << "Y" << "Y" << "PTR_TEST_POP3S_PORT" << 4;
    }
    // The expected option value at open fits these weights in the rows: noExt 1, noStartTls 1 and
    // APOP 2, summed only when secure is "Y". For example, all three flags give 1 + 1 + 2 = 4, and
    // with secure "N" the flags count for nothing.
    void optionsAndSessionCodes()
    {
        QFETCH(QString, secure);
        QFETCH(QString, noExt);
        QFETCH(QString, noStartTls);
        QFETCH(QString, apop);
        QFETCH(QString, portVariable);
        QFETCH(int, options);
        testmail::fillMailbox(QStringLiteral("reader6"), {});
        // The password is stored in the form the account table keeps it: encrypted with the form's
        // key file.
        const QString stored = AccountSecrets(fx.form->AccountKeyFile).Encrypt(testmail::password());
        fx.addAccount({.name = QStringLiteral("Box"), .port = testmail::port(portVariable.toLatin1().constData()),
                       .user = QStringLiteral("reader6"), .psw = stored, .secure = secure, .noExt = noExt,
                       .noStartTls = noStartTls, .apop = apop});
        // PROTOCOL is set to 7 and committed before the run, so the check after the run can show
        // that the run does not overwrite it.
        fx.exec(QStringLiteral("UPDATE MAILHOSTS SET PROTOCOL = 7"));
        fx.module->CommitAndRefresh();

        fx.form->SpeedButton1Click();

        // Exactly one session was opened, and the option value passed to it is the row's sum.
        QCOMPARE(fx.mail->optionsAtOpen, QList<int>{options});
        // APOP is asked for only when secure and apop are both "Y".
        QCOMPARE(fx.mail->Apop, secure == QLatin1String("Y") && apop == QLatin1String("Y"));
        QCOMPARE(fx.form->PanelText(1), QStringLiteral("no new messages"));
        const QVector<QVariant> row = fx.rows(QStringLiteral("SELECT CIPHER, SECUREHASH, KEYEXCHANGE, PROTOCOL, PSW, "
                                                             "NOEXT, APOP FROM MAILHOSTS")).value(0);
        const bool tls = secure == QLatin1String("Y");
        // CIPHER, SECUREHASH and KEYEXCHANGE hold non-zero values exactly when the account uses
        // TLS.
        QCOMPARE(row[0].toInt() != 0, tls);
        QCOMPARE(row[1].toInt() != 0, tls);
        QCOMPARE(row[2].toInt() != 0, tls);
        QCOMPARE(row[3].toInt(), 7);              // not a column of the connection's codes
        QCOMPARE(row[4].toString(), stored);      // the password stays as stored
        // The flags are compared trimmed, so padding in the stored value does not matter. They
        // must still be the ones the account was added with.
        QCOMPARE(row[5].toString().trimmed(), noExt);
        QCOMPARE(row[6].toString().trimmed(), apop);
    }

    void cheatMailFlaggedAlsoAsFirstMail()
    {
        // The word list gives one word per line with CR LF ends. The decoy's body writes "Secret
        // Word" with capitals and a space, and is still flagged.
        testfiles::writeFile(fx.folder->filePath(QStringLiteral("Data/Cheat.txt")), "zzunrelated\r\nsecretword\r\n");
        testmail::fillMailbox(QStringLiteral("reader7"),
                              {message("news@alpha.test", "decoy", "Go http://www.runner.test/pay?id=5 Secret Word\n"),
                               message("news@alpha.test", "fine", "Go http://www.runner.test/pay?id=6\n")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader7")});

        fx.form->SpeedButton1Click();

        // A flagged mail is still logged and stored like any other, and here it is the first mail
        // of the run.
        QCOMPARE(fx.logLines().mid(1), (QStringList{"Alpha | decoy", "Alpha | fine"}));
        QCOMPARE(fx.form->Memo1->Objects(1)->Flag, true);
        QCOMPARE(fx.form->Memo1->Objects(2)->Flag, false);
        // The flag is shown only on the log line's object. Both stored clicks keep A = 'N'.
        QCOMPARE(fx.column(QStringLiteral("SELECT A FROM CLICKS ORDER BY ID")), (QStringList{"N", "N"}));
    }

    void failurePartWay_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("raised"); // empty: the run goes on to its end
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("left");
        // One message that cannot be read or stored is passed over; the connection's own errors
        // end the run. Either way nothing is lost and nothing is stored in half.
        QTest::newRow("server-refuses-third") << "1004" << "" << QStringList{"m1", "m2", "m4"} << QStringList{"m3"};
        QTest::newRow("database-refuses-third") << "store" << "" << QStringList{"m1", "m2", "m4"} << QStringList{"m3"};
        // A sender or subject that cannot be read is no other sender's mail, nor one without subject.
        QTest::newRow("sender-unreadable-at-third") << "From" << "" << QStringList{"m1", "m2", "m4"} << QStringList{"m3"};
        QTest::newRow("subject-unreadable-at-third") << "Subject" << "" << QStringList{"m1", "m2", "m4"}
                                                     << QStringList{"m3"};
        // These codes end the run instead. The error names message 2 because the index counts from
        // 0, so m3 and m4 both stay on the server.
        QTest::newRow("connection-lost-at-third")
            << "1002" << "Message 2 could not be read (error 1002)" << QStringList{"m1", "m2"} << QStringList{"m3", "m4"};
        QTest::newRow("time-out-at-third")
            << "28" << "Message 2 could not be read (error 28)" << QStringList{"m1", "m2"} << QStringList{"m3", "m4"};
    }
    void failurePartWay()
    {
        QFETCH(QString, failure);
        QFETCH(QString, raised);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, left);
        QList<QByteArray> four;
        for (int i = 1; i <= 4; ++i)
            four << message("news@alpha.test", "m" + QByteArray::number(i),
                            "Go http://www.runner.test/pay?id=" + QByteArray(i == 3 ? "boom" : "ok") + "\n");
        testmail::fillMailbox(QStringLiteral("reader8"), four);
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader8")});
        if (failure == QLatin1String("store")) {
            // The database refuses the third mail's link, after its mail row went in.
            fx.exec(QStringLiteral("CREATE EXCEPTION LINK_REFUSED 'link refused'"));
            fx.module->CommitAndRefresh();
            fx.exec(QStringLiteral("CREATE TRIGGER CLICKS_REFUSE FOR CLICKS BEFORE INSERT AS BEGIN "
                                   "IF (NEW.URL CONTAINING 'boom') THEN EXCEPTION LINK_REFUSED; END"));
            fx.module->CommitAndRefresh();
        } else if (failure == QLatin1String("From") || failure == QLatin1String("Subject")) {
            // Reading the named header field of the third message returns the code given by the
            // rows; every other field and message reads normally.
            fx.mail->beforeHeader = [failure](int index, const QString &field) {
                return index == 2 && field == failure ? 1004 : 0;
            };
        } else {
            // Code 0 lets every other read go ahead.
            fx.mail->beforeRead = [code = failure.toInt()](int index) { return index == 2 ? code : 0; };
        }

        QCOMPARE(Fixture::errorOf([this] { fx.form->SpeedButton1Click(); }), raised);

        fx.module->CommitAndRefresh(); // a later commit anywhere must not bring half a mail in
        QCOMPARE(storedSubjects(), stored);
        // One click row per stored mail, with one link each. A click of m3 without its mail, or
        // m3's mail row without its click, would break the count.
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM CLICKS")), QStringList{QString::number(stored.size())});
        // Every stored mail carries its UIDL, so none was written half-way without it.
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL WHERE UIDL IS NOT NULL")),
                 QStringList{QString::number(stored.size())});
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader8")), left);
        if (raised.isEmpty()) {
            // The passed-over message's line names the account, the sender and the size.
            const QStringList passed = fx.logLines().filter(QStringLiteral("left on the server"));
            QCOMPARE(passed.size(), 1);
            // The sender is the address, or "(unknown sender)" when From could not be read. Then
            // come the size in bytes and the reason the message was passed over.
            QVERIFY2(QRegularExpression(QStringLiteral("^Box: mail from (news@alpha\\.test|\\(unknown sender\\)), \\d+ bytes, left on the "
                                                       "server: .+"))
                         .match(passed[0])
                         .hasMatch(),
                     qPrintable(passed[0]));
            // The passed-over mail is no other sender's.
            QCOMPARE(fx.form->PanelText(1), QStringLiteral("messages: 4 - passed over: 1"));
        }
    }

    // What a stranger puts into a header can neither stop the run nor this account's later runs.
    void hostileHeaderDoesNotStopReading_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<bool>("stored"); // from a program's sender: stored like any of its mails
        QTest::addColumn<QString>("line"); // the hostile mail's log line
        // An address of exactly `length` characters: length - 10 letters and the 10-character
        // domain. For example, 101 gives 91 'a' and "@long.test".
        auto longSender = [](int length) { return QByteArray(length - 10, 'a') + "@long.test"; };
        for (const int length : {101, 255, 10000})
            QTest::newRow(qPrintable(QStringLiteral("sender-of-%1").arg(length)))
                << "<" + longSender(length) + ">" << QByteArray("long") << false << QString::fromLatin1(longSender(length));
        // The length is given explicitly because the literal holds a NUL, where a plain char
        // pointer would end. The NUL is logged as a space.
        QTest::newRow("sender-with-nul") << QByteArray("<ev\0il@else.test>", 18) << QByteArray("nul") << false
                                         << "ev il@else.test";
        QTest::newRow("sender-with-cr") << QByteArray("<evil\r@else.test>") << QByteArray("cr") << false
                                        << "evil @else.test";
        // The character the row's name calls bidi is logged as a space.
        QTest::newRow("sender-with-bidi") << QByteArray("<evil\xe2\x80\xaetset.esle@x.test>") << QByteArray("bidi")
                                          << false << "evil tset.esle@x.test";
        // A NUL decoded from the encoded word is logged as a space, while the mail is stored under
        // Alpha.
        QTest::newRow("subject-with-nul") << QByteArray("news@alpha.test") << QByteArray("=?utf-8?q?a=00b?=") << true
                                          << "Alpha | a b";
        // CR and LF are each logged as a space, so "a", two spaces and "b" make one log line.
        QTest::newRow("subject-with-crlf") << QByteArray("news@alpha.test") << QByteArray("=?utf-8?q?a=0D=0Ab?=") << true
                                           << "Alpha | a  b";
        QTest::newRow("subject-with-bidi") << QByteArray("news@alpha.test") << QByteArray("a\xe2\x80\xae" "b\xe2\x81\xa6" "c")
                                           << true << "Alpha | a b c";
    }
    void hostileHeaderDoesNotStopReading()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, subject);
        QFETCH(bool, stored);
        QFETCH(QString, line);
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader14")});
        // Two runs show that the hostile mail does not get this account stuck on its next run
        // either.
        for (int run = 1; run <= 2; ++run) {
            const QByteArray n = QByteArray::number(run);
            testmail::fillMailbox(QStringLiteral("reader14"),
                                  {message("news@alpha.test", "before" + n),
                                   message(from, stored ? subject + ' ' + n : subject), // a new mail each run
                                   message("news@alpha.test", "after" + n)});
            // The log row count before this run. Skipping one more row passes over this run's
            // account header.
            const int mark = fx.form->Memo1->count();
            fx.form->SpeedButton1Click();
            QCOMPARE(fx.logLines().mid(mark + 1),
                     (QStringList{"Alpha | before" + n, stored ? line + ' ' + n : line, "Alpha | after" + n}));
            // The stranger's mail stays on the server. The program's mail is stored and removed
            // like the others.
            QCOMPARE(fx.serverSubjects(QStringLiteral("reader14")).size(), stored ? 0 : 1);
        }
        const QStringList all = storedSubjects();
        // All four mails around the hostile one were stored in both runs.
        QCOMPARE(all.filter(QRegularExpression(QStringLiteral("^(before|after)\\d$"))),
                 (QStringList{"before1", "after1", "before2", "after2"}));
        // Two hostile mails from Alpha's sender were stored on top of the four, and none from a
        // stranger.
        QCOMPARE(all.size(), stored ? 6 : 4);
    }

    void mailAboveTheLimitIsPassedOver()
    {
        // A good mail, one a byte above the limit and a good one in the first account, one good
        // mail in the second; twice, as the next run must not be stuck either.
        testmail::fillMailbox(QStringLiteral("reader9"),
                              {message("news@alpha.test", "before"), sizedMail(mailreader::MaxMailSize + 1, "big"),
                               message("news@alpha.test", "after")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("One"), .port = plainPort(), .user = QStringLiteral("reader9")});
        fx.addAccount({.name = QStringLiteral("Two"), .port = plainPort(), .user = QStringLiteral("reader10")});
        // The size in the line is the octet count as the server gives it, one more than the limit.
        const QString bigLine = QStringLiteral("One: mail from news@alpha.test, %1 bytes, left on the server: "
                                               "The message is too large")
                                    .arg(mailreader::MaxMailSize + 1);
        for (int run = 1; run <= 2; ++run) {
            // The second account gets one new mail each run, whose subject names the run.
            testmail::fillMailbox(QStringLiteral("reader10"), {message("news@alpha.test", "two" + QByteArray::number(run))});
            const int mark = fx.form->Memo1->count();
            fx.form->SpeedButton1Click();
            const QStringList log = fx.logLines().mid(mark);
            // Exactly one message of this run was passed over, and only the oversized one.
            QCOMPARE(log.filter(QStringLiteral("left on the server")), QStringList{bigLine});
            // The oversized mail stays, and the mail after it in the same mailbox was still read.
            QCOMPARE(fx.serverSubjects(QStringLiteral("reader9")), QStringList{"big"});
            QCOMPARE(fx.serverSubjects(QStringLiteral("reader10")), QStringList{});
        }
        // The four good mails were stored in the order read, and the oversized one never was.
        QCOMPARE(storedSubjects().join(","), QStringLiteral("before,after,two1,two2"));
    }

    void mailAtTheLimitIsStored()
    {
        // A mail of exactly the limit, counted in server octets, is read and stored in full.
        testmail::fillMailbox(QStringLiteral("reader11"), {sizedMail(mailreader::MaxMailSize, "full")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader11")});
        fx.form->SpeedButton1Click();
        QCOMPARE(fx.logLines().mid(1), QStringList{"Alpha | full"});
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader11")), QStringList{});
        // Both the first and the last link became clicks, so no part of the body was left out.
        QCOMPARE(fx.column(QStringLiteral("SELECT URL FROM CLICKS ORDER BY ID")),
                 (QStringList{"http://www.runner.test/pay?id=full-first", "http://www.runner.test/pay?id=full-last"}));
        const QString body = fx.column(QStringLiteral("SELECT BODY FROM RECEIVED_MAIL")).value(0);
        QVERIFY(body.endsWith(QLatin1String("Go http://www.runner.test/pay?id=full-last\r\n")));
        // The two-byte characters come back decoded as UTF-8.
        QVERIFY(body.contains(QStringLiteral("Grüße aus dem Postfach")));
        // Sets a lower bound on the stored body's UTF-8 size. The 64 KiB allowance covers what the
        // stored form changes or leaves out, but a body cut short by more than that fails.
        QVERIFY2(body.toUtf8().size() > mailreader::MaxMailSize - 64 * 1024, qPrintable(QString::number(body.size())));
    }

    void forgedSubjectGivesOneLogLine()
    {
        // "=0D=0A" in an encoded word is a CR LF inside the decoded subject.
        testmail::fillMailbox(QStringLiteral("reader12"),
                              {message("news@alpha.test", "=?utf-8?q?Win=0D=0A12:00:00_-_Bank_messages:9?="),
                               message("=?utf-8?q?x=0A?= <evil@else.test>", "=?utf-8?b?YQ1i?=")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader12")});
        fx.form->SpeedButton1Click();
        // Each CR and LF of the decoded subject is logged as a space, so the forged text stays
        // inside one log line. The second mail's encoded display name does not reach its line
        // either: only the address is logged.
        QCOMPARE(fx.logLines().mid(1), (QStringList{"Alpha | Win  12:00:00 - Bank messages:9", "evil@else.test"}));
        // The stored subject keeps what the mail said.
        QCOMPARE(storedSubjects(), QStringList{"Win\r\n12:00:00 - Bank messages:9"});
    }

    void storedMailIsNotStoredAgain_data()
    {
        QTest::addColumn<bool>("uidl");
        QTest::newRow("server-with-uidl") << true;
        QTest::newRow("server-without-uidl") << false;
    }
    void storedMailIsNotStoredAgain()
    {
        // A run whose QUIT never reached the server: its removals did not happen. The next run
        // removes what it knows as stored and stores only the new mail.
        QFETCH(bool, uidl);
        const QByteArray link = "Go http://www.runner.test/pay?id=";
        testmail::fillMailbox(QStringLiteral("reader13"), {message("news@alpha.test", "m1", link + "1\n"),
                                                           message("Someone <stranger@else.test>", "other"),
                                                           message("news@alpha.test", "m2", link + "2\n")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader13")});
        // Without UIDL support the reader must still recognise mails it has already stored.
        if (!uidl)
            fx.mail->uniqueIds = [] { return int(TInternetMail::NoUniqueIds); };
        // The mail control keeps the messages on the server, like a session whose QUIT never
        // arrived.
        fx.mail->keepOnServer = true;
        fx.form->SpeedButton1Click();
        QCOMPARE(storedSubjects(), (QStringList{"m1", "m2"}));
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader13")), (QStringList{"m1", "other", "m2"}));
        // The member deletes m2 before the next run: its message is known all the same.
        fx.module->DeleteReceivedMail(fx.column(QStringLiteral("SELECT ID FROM RECEIVED_MAIL WHERE SUBJECT = 'm2'")).value(0).toInt());
        fx.module->CommitAndRefresh();
        // Deleting the stored m2 leaves one entry behind, so its message can still be told apart
        // from a new one.
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM STORED_UIDS")), QStringList{"1"});

        // A new mail between the two runs; this time the session ends with QUIT.
        testmail::appendToMailbox(QStringLiteral("reader13"), message("news@alpha.test", "m3", link + "3\n"));
        fx.mail->keepOnServer = false;
        const int mark = fx.form->Memo1->count();
        fx.form->SpeedButton1Click();

        // Neither m1 nor the deleted m2 was stored again. Only m3 is new.
        QCOMPARE(storedSubjects(), (QStringList{"m1", "m3"}));
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM CLICKS")), QStringList{"3"});
        // Mails found as stored before are logged with that note and removed. The stranger's mail
        // is logged as before and left.
        QCOMPARE(fx.logLines().mid(mark + 1), (QStringList{"Alpha | m1 - stored before, removed from the server",
                                                    "stranger@else.test",
                                                    "Alpha | m2 - stored before, removed from the server",
                                                    "Alpha | m3"}));
        // The panel counts all four messages on the server, stored-before ones included.
        QCOMPARE(fx.form->PanelText(1), QStringLiteral("messages: 4 - non PTR: 1"));
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader13")), QStringList{"other"});
        // m2's entry stays even after its message was removed this run. Only a run that no longer
        // finds the message drops it.
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM STORED_UIDS")), QStringList{"1"});

        // The third run finds the deleted mail's message gone from the server and forgets it.
        fx.form->SpeedButton1Click();
        QCOMPARE(fx.column(QStringLiteral("SELECT COUNT(*) FROM STORED_UIDS")), QStringList{"0"});
        QCOMPARE(storedSubjects(), (QStringList{"m1", "m3"}));
    }

    void reusedUidlIsNotTakenForAStoredMail()
    {
        // A mailbox made anew can give a new message the UIDL of one stored before; here the
        // mbox headers fix UIDVALIDITY and UID, so both carry the same UIDL.
        auto withUid = [](const QByteArray &subject) {
            return "X-IMAPbase: 1234 1\nX-UID: 1\n" + message("news@alpha.test", subject, "Go http://www.runner.test/pay?id=" + subject + "\n");
        };
        testmail::fillMailbox(QStringLiteral("reader14"), {withUid("first")});
        fx.addPtr(QStringLiteral("Alpha"), {QStringLiteral("news@alpha.test")});
        fx.addAccount({.name = QStringLiteral("Box"), .port = plainPort(), .user = QStringLiteral("reader14")});
        // Opens a session of its own on the account's mailbox and returns the server's UIDL list.
        // The list is empty when the session cannot be opened.
        auto serverUids = [] {
            TInternetMail m;
            m.ServerName = QStringLiteral("127.0.0.1");
            m.ServerPort = testmail::port("PTR_TEST_POP3_PORT");
            m.UserName = QStringLiteral("reader14");
            m.Password = testmail::password();
            QStringList uids;
            if (m.OpenSession() == 0)
                m.ReadUniqueIds(uids);
            return uids;
        };
        // The first run keeps "first" on the server, so its UIDL is recorded as stored.
        fx.mail->keepOnServer = true;
        fx.form->SpeedButton1Click();
        const QStringList uids = serverUids();
        QCOMPARE(uids.size(), 1);

        testmail::fillMailbox(QStringLiteral("reader14"), {withUid("second")});
        // The new mailbox gives "second" the same UIDL that "first" had.
        QCOMPARE(serverUids(), uids);
        fx.mail->keepOnServer = false;
        // This run must not take "second" for the stored "first" just because the UIDL matches.
        fx.form->SpeedButton1Click();

        // "second" is stored as a new mail, and the server ends empty.
        QCOMPARE(storedSubjects(), (QStringList{"first", "second"}));
        QCOMPARE(fx.serverSubjects(QStringLiteral("reader14")), QStringList{});
    }
};

// QTEST_MAIN builds the application object the widgets need and runs every private slot of
// TestMailReader.
QTEST_MAIN(TestMailReader)
#include "tst_mailreader.moc"
