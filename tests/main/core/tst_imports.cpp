// The imports of the companions' result files on real embedded databases: inbox message files
// as received mails with their links, earnings reports into the programs' figures, and the
// clean-up of the earnings folder.

#include "main/core/imports.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmodule.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "protocol/inbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One captured call of the Log callback: its text and kind, plus the value, count and flag copied
// out of the TInteger the importer hands over, so the tests can compare them with database rows
// after the object is gone.
struct Line
{
    QString text;
    // For a mail line the tests expect value to be the new RECEIVED_MAIL ID and count its number
    // of CLICKS rows; both are -1 when the file names a program that has no row.
    int value, count;
    bool flag;
    LogKind kind;
};

} // namespace

// Each test runs on a fresh database and a fresh temporary folder built in init and dropped in
// cleanup; the import calls report through ev, whose callbacks fill lines and pumps.
class TestImports : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tdm> m;
    // Holds the Inbox and Earnings folders and Data/Cheat.txt; cleanup resets it after m, so the
    // database object is gone before the folder is removed.
    std::unique_ptr<QTemporaryDir> dir;
    QList<Line> lines;
    // Counts Pump callbacks; otherFilesStayAndCount expects exactly one per counted file.
    int pumps = 0;
    // Rebuilt in init, so its callbacks always write into this test's lines and pumps.
    imports::Events ev;

    QString inbox() const { return dir->filePath(QStringLiteral("Inbox")); }
    QString earnings() const { return dir->filePath(QStringLiteral("Earnings")); }
    // Passed as the third argument of every importInbox call; init writes one marker line into it.
    QString cheat() const { return dir->filePath(QStringLiteral("Data/Cheat.txt")); }
    void put(const QString &folder, const QString &name, const QByteArray &data)
    {
        testfiles::writeFile(folder + QLatin1Char('/') + name, data);
    }
    // Returns the first row of the query as column values; the tests read columns with value(i),
    // which gives an invalid QVariant for a column that is not there.
    QVector<QVariant> one(const QString &sql, const QVariantList &params = {}) { return testdb::one(*m, sql, params); }
    void exec(const QString &sql, const QVariantList &params = {}) { testdb::exec(*m, sql, params); }
    // Builds a program row whose sites follow its name: "Alpha" gives WWW "alpha.test" and
    // RUNNER_WWW "run.alpha.test", the host that the links in the test messages point to.
    void addPtr(int id, const QString &name, const QString &unique = QStringLiteral("N"))
    {
        testdb::addPtr(*m, name,
                       {{"ID", id},
                        {"WWW", name.toLower() + QStringLiteral(".test")},
                        {"RUNNER_WWW", QStringLiteral("run.") + name.toLower()},
                        {"URL_ADDON", ".test/"},
                        {"UNIQUE", unique}});
        // Commits the row, so it is visible after the database is reopened and to the helper
        // process in killPoint.
        m->CommitAndRefresh();
    }
    // Log texts alone, so QStringList::filter can find the lines that carry a given file name or
    // message.
    QStringList texts() const
    {
        QStringList out;
        for (const Line &l : lines)
            out << l.text;
        return out;
    }
    // Lists plain files only, sorted by name, so the expected lists must be written in that order;
    // without QDir::Hidden, names starting with a dot are never listed.
    QStringList filesIn(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

private slots:
    void init()
    {
        m = std::make_unique<Tdm>();
        // A new database for every test, so no mail, digest or program is carried over from an
        // earlier test.
        m->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        m->IBDatabase1->open();
        // Starts the transaction that the helpers and imports work in before the first query runs.
        m->IBTransaction1->ensureActive();
        dir = std::make_unique<QTemporaryDir>();
        lines.clear();
        pumps = 0;
        ev = {};
        // The callback takes ownership of the TInteger: its fields are copied into lines and then
        // it is deleted.
        ev.Log = [this](const QString &text, TInteger *o, LogKind kind) {
            lines.append({text, o->Value, o->Count, o->Flag, kind});
            delete o;
        };
        ev.Pump = [this] { ++pumps; };
        // The one line of the cheat file; messageBecomesAMailOfItsProgram carries a similar but
        // different text that must reach the stored body unchanged.
        testfiles::writeFile(cheat(), "DECOYMARK\r\n");
        // Both folders exist before any put, and put writes into them.
        QDir().mkpath(inbox());
        QDir().mkpath(earnings());
    }
    void cleanup()
    {
        // The database object goes first; the folder after it.
        m.reset();
        dir.reset();
    }

    void messageBecomesAMailOfItsProgram()
    {
        addPtr(17, QStringLiteral("Alpha"));
        // From the name: program 17, message number 3, subject "Your.bonus", with the inner dot
        // kept and only ".ptr" dropped.
        put(inbox(), QStringLiteral("17.3.Your.bonus.ptr"),
            "<p>Read&nbsp;this &NBSP;now</p>\r\n<a href=\"http://run.alpha.test/c?x=1\">go</a>\n"
            "<a href=&quot;http://run.alpha.test/c?x=2&quot;>go</a> DECOY-MARK");
        // The return value is the number of files counted in the folder, here the one message.
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 1);
        QVERIFY(filesIn(inbox()).isEmpty());
        const auto mail = one(QStringLiteral("SELECT ID, ID_PTR, SUBJECT, BODY FROM RECEIVED_MAIL"));
        QCOMPARE(mail.value(1).toInt(), 17);
        QCOMPARE(mail.value(2).toString(), QStringLiteral("Your.bonus"));
        // Traced: a two-line header is put first; "&nbsp;" is dropped but "&NBSP;" is kept as it
        // stands; "&quot;" around the second href is dropped; the lone "\n" becomes "\r\n"; and
        // "\r\n" is added after the last line.
        QCOMPARE(mail.value(3).toString(),
                 QStringLiteral("Download from web site inbox\r\n-* end of header *-\r\n<p>Readthis &NBSP;now</p>\r\n"
                                "<a href=\"http://run.alpha.test/c?x=1\">go</a>\r\n"
                                "<a href=http://run.alpha.test/c?x=2>go</a> DECOY-MARK\r\n"));
        const int links = one(QStringLiteral("SELECT COUNT(*) FROM CLICKS WHERE ID_MAIL = ?"), {mail.value(0)}).value(0).toInt();
        QVERIFY(links > 0);
        // Three lines: the start marker, the line for the mail, and the summary with the count.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].text.endsWith(QStringLiteral(" - Import downloaded")));
        QCOMPARE(lines[1].text, QStringLiteral("Alpha | Your.bonus"));
        // The mail line carries the mail's ID, the number of its stored links and a set flag.
        QCOMPARE(lines[1].value, mail.value(0).toInt());
        QCOMPARE(lines[1].count, links);
        QVERIFY(lines[1].flag);
        QCOMPARE(lines[1].kind, LogKind::Mail);
        QVERIFY(lines[2].text.endsWith(QStringLiteral(" - Inbox messages:1")));
        // Committed: another connection sees it.
        m->IBDatabase1->close();
        m->IBDatabase1->open();
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 1);
    }

    void messageOfAnUnknownProgramIsOnlyLogged()
    {
        put(inbox(), QStringLiteral("17.3.Your.bonus.ptr"), "<a href=\"http://run.alpha.test/c\">go</a>");
        // The file is still counted and deleted even though no program 17 exists.
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 1);
        QVERIFY(filesIn(inbox()).isEmpty());
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 0);
        // With no program the line is the subject alone, without the "Name | " prefix.
        QCOMPARE(lines[1].text, QStringLiteral("Your.bonus"));
        QCOMPARE(lines[1].value, -1);
        QCOMPARE(lines[1].count, -1);
        QVERIFY(!lines[1].flag);
    }

    void otherFilesStayAndCount_data()
    {
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<int>("counted");
        // -1 means the folder held no message file at all: nothing is counted and nothing is
        // logged.
        QTest::newRow("only-readme") << QStringList{"readme.txt"} << -1;
        // Other files in the folder still count toward the total but stay where they are.
        QTest::newRow("readme-beside-a-message") << QStringList{"readme.txt", "5.1.Hello.ptr"} << 2;
        // Half-written files carry a temporary name until they are complete.
        QTest::newRow("temporary-name") << QStringList{"5.1.Hello.ptr", ".5.2.Late.ptr.tmp"} << 1;
        // "x" is not a number, so the file is counted but left in place.
        QTest::newRow("no-id") << QStringList{"x.1.Hello.ptr", "5.1.Hello.ptr"} << 2;
    }
    void otherFilesStayAndCount()
    {
        QFETCH(QStringList, others);
        QFETCH(int, counted);
        addPtr(5, QStringLiteral("Beta"));
        for (const QString &n : others)
            put(inbox(), n, "text");
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), counted);
        // Expected leftovers: every name except the one valid message; dot-names are dropped from
        // the list because filesIn never shows them.
        QStringList left = others;
        left.removeAll(QStringLiteral("5.1.Hello.ptr"));
        left.removeIf([](const QString &n) { return n.startsWith(QLatin1Char('.')); });
        QCOMPARE(filesIn(inbox()), left);
        if (counted < 0) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QVERIFY(lines.last().text.endsWith(QStringLiteral(" - Inbox messages:") + QString::number(counted)));
        // Pump runs once per counted file, so pumps equals the returned count.
        QCOMPARE(pumps, counted); // window messages run before each file
    }

    void pageTextEncodings_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("stored");
        // Valid UTF-8 is stored as decoded: "é" and "€".
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << u"caf\u00e9 \u20ac"_qs;
        // Bytes that are not valid UTF-8 are read as Windows-1252: 0xE9 gives "é", 0x80 the euro
        // sign, 0x93 and 0x94 the curly quotes.
        QTest::newRow("windows-1252") << QByteArray("caf\xe9 \x80 \x93x\x94") << u"caf\u00e9 \u20ac \u201cx\u201d"_qs;
    }
    void pageTextEncodings()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, stored);
        addPtr(5, QStringLiteral("Beta"));
        put(inbox(), QStringLiteral("5.1.S.ptr"), page);
        imports::importInbox(*m, inbox(), cheat(), ev);
        // The header comes before the page and a line end after it, so only the end of the body is
        // compared.
        QVERIFY(one(QStringLiteral("SELECT BODY FROM RECEIVED_MAIL")).value(0).toString().endsWith(stored + QStringLiteral("\r\n")));
    }

    // A file that cannot be stored stays with a line; nothing of it is kept, and the rest goes in.
    void refusedStoreKeepsItsFile()
    {
        addPtr(5, QStringLiteral("Beta"));
        // The exception must be committed before a trigger can raise it.
        exec(QStringLiteral("CREATE EXCEPTION REFUSED 'refused by the test'"));
        m->CommitAndRefresh();
        // Every CLICKS insert whose URL contains "bad" fails, which makes the second file's store
        // fail partway through.
        exec(QStringLiteral("CREATE TRIGGER REFUSE_BAD FOR CLICKS BEFORE INSERT AS BEGIN "
                            "IF (NEW.URL LIKE '%bad%') THEN EXCEPTION REFUSED; END"));
        m->CommitAndRefresh();
        put(inbox(), QStringLiteral("5.1.First.ptr"), "<a href=\"http://run.beta.test/ok1\">1</a>");
        put(inbox(), QStringLiteral("5.2.Bad.ptr"),
            "<a href=\"http://run.beta.test/fine\">1</a> <a href=\"http://run.beta.test/bad\">2</a>");
        put(inbox(), QStringLiteral("5.3.Third.ptr"), "<a href=\"http://run.beta.test/ok3\">3</a>");
        // All three files are counted, the refused one included.
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 3);
        QCOMPARE(filesIn(inbox()), QStringList{"5.2.Bad.ptr"});
        // Reopened so that only committed rows are counted: the first and third mails went in
        // despite the failure between them.
        m->IBDatabase1->close();
        m->IBDatabase1->open();
        QCOMPARE(testdb::column(*m, QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL ORDER BY SUBJECT")),
                 (QStringList{"First", "Third"}));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM CLICKS WHERE URL LIKE '%fine%'")).value(0).toInt(), 0);
        // Exactly one line names both the kept file and the database's error text.
        QVERIFY2(texts().filter(QStringLiteral("5.2.Bad.ptr")).filter(QStringLiteral("refused by the test")).size() == 1,
                 qPrintable(texts().join(QLatin1Char('\n'))));
    }

    void tooLargeFileStays()
    {
        addPtr(5, QStringLiteral("Beta"));
        // One byte over imports::MaxInboxFileSize: the file is counted and reported, but kept and
        // not stored.
        put(inbox(), QStringLiteral("5.1.Big.ptr"), QByteArray(imports::MaxInboxFileSize + 1, 'a'));
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 1);
        QCOMPARE(filesIn(inbox()), QStringList{"5.1.Big.ptr"});
        QCOMPARE(texts().filter(QStringLiteral("5.1.Big.ptr")).size(), 1);
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 0);
    }

    // ---- No file stored twice ------------------------------------------------------------------

    int mails(int ptr) { return one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL WHERE ID_PTR = ?"), {ptr}).value(0).toInt(); }

    // The same message met again (a site that kept it, or a file left by an import that ended
    // before deleting it) is deleted with a line, not stored again; another program's is its own.
    void sameFileIsStoredOnce()
    {
        addPtr(5, QStringLiteral("Beta"));
        addPtr(6, QStringLiteral("Gamma"));
        const QByteArray page = "<a href=\"http://run.beta.test/c?x=1\">go</a>";
        put(inbox(), QStringLiteral("5.1.Bonus.ptr"), page);
        // The first import stores the message and remembers it.
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 1);
        put(inbox(), QStringLiteral("5.1.Bonus.ptr"), page);
        // The same page under the next number is still the same message, so the number in the name
        // is not part of what makes a message the same.
        put(inbox(), QStringLiteral("5.2.Bonus.ptr"), page); // downloaded again under the next number
        // The same bytes for program 6 are a message of their own and are stored.
        put(inbox(), QStringLiteral("6.1.Bonus.ptr"), page);
        lines.clear();
        // Three files counted; the two copies for Beta are deleted with a line each.
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 3);
        QVERIFY(filesIn(inbox()).isEmpty());
        QCOMPARE(mails(5), 1);
        QCOMPARE(mails(6), 1);
        QCOMPARE(texts().filter(QStringLiteral("Beta | Bonus - stored before, file deleted")).size(), 2);
        // The deleted copies add no links: Beta keeps the single CLICKS row from its first store.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM CLICKS WHERE ID_PTR = 5")).value(0).toInt(), 1);
    }

    // What makes a message served again the one stored: its address, what the member reads and its
    // paid links; not its subject, nor what changes between views unread.
    void sameMessageWhateverTheViewShows_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("again");
        // The first message is always written with subject "Paid mail" and this origin; these two
        // columns give what the second one carries.
        QTest::addColumn<QString>("subjectAgain"); // the first is "Paid mail"
        QTest::addColumn<QString>("originAgain");  // the first is ".../read?id=1"
        QTest::addColumn<bool>("same");
        const QByteArray mail = "<html><head><title>Paid</title></head><body><p>Read <b>this</b> &amp; earn:</p>\n"
                                "<a href=\"http://run.beta.test/c?x=1\">click</a></body></html>";
        const QString first = QStringLiteral("http://beta.test/read?id=1");
        QTest::newRow("the same bytes") << mail << mail << "Paid mail" << first << true;
        // An empty subject on the second view still matches.
        QTest::newRow("subject in bold while unread") << mail << mail << "" << first << true;
        // Comments and scripts are not part of what is compared, so a counter that changes in them
        // does not make a new message.
        QTest::newRow("a view counter in a comment and a script")
            << QByteArray(mail).replace("</body>", "<!-- views: 1 --><script>var v = 1;</script></body>")
            << QByteArray(mail).replace("</body>", "<!-- views: 2 --><script>var v = 2;</script></body>")
            << "Paid mail" << first << true;
        // Tags, attributes, styles, "&amp;" against "&#38;", and runs of blanks and line ends all
        // reduce to the same text and link.
        QTest::newRow("markup, attributes, styles, entities and blanks")
            << mail
            << QByteArray("<html><head><style>p{color:red}</style><title>Paid</title></head>\n<body class=\"x\">"
                          "<p id=\"t\">Read  this\n&#38; earn:</p><a class='y' href=\"http://run.beta.test/c?x=1\">"
                          "<span>click</span></a></body></html>")
            << "Paid mail" << first << true;
        // An empty origin selects the branch where the first message is known only by a legacy
        // digest.
        QTest::newRow("an old digest of its subject and bytes") << mail << mail << "Paid mail" << QString() << true;
        QTest::newRow("another text") << mail << QByteArray(mail).replace("earn", "win") << "Paid mail" << first
                                      << false;
        QTest::newRow("another paid link, the same text")
            << mail << QByteArray(mail).replace("x=1", "x=2") << "Paid mail" << first << false;
        QTest::newRow("another address") << mail << mail << "Paid mail" << "http://beta.test/read?id=4" << false;
    }
    void sameMessageWhateverTheViewShows()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, again);
        QFETCH(QString, subjectAgain);
        QFETCH(QString, originAgain);
        QFETCH(bool, same);
        addPtr(5, QStringLiteral("Beta"));
        const QString origin = QStringLiteral("http://beta.test/read?id=1");
        // Writes the message file with its origin; the skip message below shows the origin is kept
        // as an extended attribute of the file.
        const QString path = ptr::writeInboxMessage(inbox(), 5, 1, QStringLiteral("Paid mail"), first, nullptr, origin);
        QVERIFY(!path.isEmpty());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Where the origin cannot be read back from the file, origins cannot be compared, so
            // the test is skipped.
            if (ptr::inboxMessageOrigin(f.handle()) != origin)
                QSKIP("The file system keeps no extended attributes");
        }
        // The legacy case stores no mail: it deletes the file and inserts only the digest computed
        // from subject and bytes.
        if (originAgain.isEmpty()) {
            // A database of an earlier version knows the message by its subject and bytes alone.
            QFile::remove(path);
            exec(QStringLiteral("INSERT INTO INBOX_DIGESTS (ID_PTR, DIGEST) VALUES (5, ?)"),
                 {imports::legacyInboxDigest(QStringLiteral("Paid mail"), first)});
            m->CommitAndRefresh();
        } else {
            imports::importInbox(*m, inbox(), cheat(), ev);
        }
        QVERIFY(!ptr::writeInboxMessage(inbox(), 5, 1, subjectAgain, again, nullptr, originAgain).isEmpty());
        lines.clear();
        imports::importInbox(*m, inbox(), cheat(), ev);
        QVERIFY(filesIn(inbox()).isEmpty());
        // Worked cases: same message → 1 mail, or 0 in the legacy case, since that copy is deleted
        // and nothing was stored before; a different message → 2.
        QCOMPARE(mails(5), (same ? 1 : 2) - (originAgain.isEmpty() ? 1 : 0));
        // A matching message is deleted with exactly one "stored before" line; a different one
        // gives none.
        QCOMPARE(texts().filter(QStringLiteral(" - stored before, file deleted")).size(), same ? 1 : 0);
    }

    // Once a program's site holds none of its messages, its digests go, unless a file waits.
    void digestsDropWhenNoLongerNeeded()
    {
        addPtr(5, QStringLiteral("Beta"));
        addPtr(6, QStringLiteral("Gamma"));
        put(inbox(), QStringLiteral("5.1.A.ptr"), "a");
        put(inbox(), QStringLiteral("6.1.B.ptr"), "b");
        // One digest is kept per stored message, here one for each program.
        imports::importInbox(*m, inbox(), cheat(), ev);
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM INBOX_DIGESTS")).value(0).toInt(), 2);
        // A file that is still waiting keeps program 6's digests in place.
        put(inbox(), QStringLiteral("6.2.C.ptr"), "c");
        // Returns the IDs whose digests were dropped: only 5, because a file of program 6 is still
        // in the inbox.
        QCOMPARE(imports::dropInboxDigests(*m, inbox(), {5, 6}), QList<int>{5});
        // Reopened so that the count shows the drop was committed.
        m->IBDatabase1->close();
        m->IBDatabase1->open();
        QCOMPARE(testdb::column(*m, QStringLiteral("SELECT ID_PTR FROM INBOX_DIGESTS")), QStringList{"6"});
        // A deleted program takes its digests along.
        exec(QStringLiteral("DELETE FROM PTRS WHERE ID = 6"));
        m->CommitAndRefresh();
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM INBOX_DIGESTS")).value(0).toInt(), 0);
    }

    // A kill at any point of a file's import, then an import to the end: every file once.
    void killPoint_data()
    {
        QTest::addColumn<QString>("killAt");
        // Mails in the database right after the kill: none if the kill came before the commit, one
        // once the commit went through.
        QTest::addColumn<int>("storedByKilled");
        QTest::newRow("stored, before the commit") << "stored" << 0;
        QTest::newRow("between commit and delete") << "committed" << 1;
        QTest::newRow("after the delete") << "deleted" << 1;
    }
    void killPoint()
    {
        QFETCH(QString, killAt);
        QFETCH(int, storedByKilled);
        addPtr(5, QStringLiteral("Beta"));
        for (int n = 1; n <= 3; ++n)
            put(inbox(), QStringLiteral("5.%1.Mail %1.ptr").arg(n),
                QStringLiteral("<a href=\"http://run.beta.test/c?x=%1\">go</a>").arg(n).toUtf8());
        const QString db = m->IBDatabase1->databaseName();
        // Existing note aside: the helper process can open the database only while this connection
        // is closed.
        m->IBDatabase1->close(); // one process at a time on an embedded database
        // Runs the helper on the same database and folders and returns its output, with "killed"
        // added after a crash exit, or an empty string when it has not finished within 120
        // seconds.
        const auto run = [&](const QString &kill) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Tells the helper at which point of its first file's import to kill itself; an empty
            // value runs it to the end.
            env.insert(QStringLiteral("IMPORTHELPER_KILL_AT"), kill);
            testdb::ownLockTable(&p, env); // it is killed
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(IMPORTHELPER), {db, inbox(), cheat()});
            if (!p.waitForFinished(120000))
                return QString();
            return QString::fromUtf8(p.readAllStandardOutput()) + (p.exitStatus() == QProcess::CrashExit ? "killed" : "");
        };
        // The first run must die at the chosen point.
        QVERIFY(run(killAt).endsWith(QStringLiteral("killed")));
        m->IBDatabase1->open();
        m->IBTransaction1->ensureActive();
        QCOMPARE(mails(5), storedByKilled);
        m->IBDatabase1->close();
        const QString after = run(QString());
        QVERIFY2(!after.endsWith(QStringLiteral("killed")), qPrintable(after));
        // Only a kill between commit and delete leaves a file whose digest is already committed,
        // so only then does the second run delete it with a "stored before" line.
        QCOMPARE(after.contains(QStringLiteral("stored before, file deleted")), killAt == QLatin1String("committed"));
        m->IBDatabase1->open();
        m->IBTransaction1->ensureActive();
        // After both runs each of the three messages is stored once, with one link each, and the
        // inbox is empty.
        QCOMPARE(testdb::column(*m, QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL ORDER BY SUBJECT")),
                 (QStringList{"Mail 1", "Mail 2", "Mail 3"}));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM CLICKS")).value(0).toInt(), 3);
        QVERIFY(filesIn(inbox()).isEmpty());
    }

    // What is not an ordinary file of ours stays where it is, told once, never stored.
    void oddEntriesAreLeftAloneAndToldOnce()
    {
        addPtr(5, QStringLiteral("Beta"));
        const QString outside = dir->filePath(QStringLiteral("secret.txt"));
        testfiles::writeFile(outside, "not a message");
        // A link with a message name that points outside the inbox.
        QVERIFY(QFile::link(outside, inbox() + QStringLiteral("/5.1.Linked.ptr")));
        // A named pipe with a message name.
        QCOMPARE(::mkfifo(QFile::encodeName(inbox() + QStringLiteral("/5.2.Pipe.ptr")).constData(), 0600), 0);
        // Byte 0xE9 alone is not valid UTF-8; the file is made with raw open() because a QString
        // name cannot hold that byte.
        const QByteArray latin1 = QFile::encodeName(inbox()) + "/5.3.Caf\xe9.ptr";
        {
            const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "x", 1), 1);
            ::close(fd);
        }
        put(inbox(), QStringLiteral("5.4.Good.ptr"), "good");
        // Two imports: the odd entries must get a line in the first only, while each good file is
        // stored.
        imports::importInbox(*m, inbox(), cheat(), ev);
        put(inbox(), QStringLiteral("5.5.Good.ptr"), "good too");
        imports::importInbox(*m, inbox(), cheat(), ev);
        QCOMPARE(testdb::column(*m, QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL ORDER BY SUBJECT")),
                 (QStringList{"Good", "Good"}));
        const QStringList told = texts().filter(QStringLiteral(" left alone: "));
        // Three lines in all across the two imports, one per odd entry.
        QCOMPARE(told.size(), 3);
        QCOMPARE(told.filter(QStringLiteral("5.1.Linked.ptr left alone: a link")).size(), 1);
        QCOMPARE(told.filter(QStringLiteral("5.2.Pipe.ptr left alone: not an ordinary file")).size(), 1);
        QCOMPARE(told.filter(QStringLiteral("its name is not UTF-8")).size(), 1);
        // The link itself is left in place and its target keeps its content.
        QVERIFY(QFileInfo(inbox() + QStringLiteral("/5.1.Linked.ptr")).isSymLink());
        QFile kept(outside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("not a message"));
        struct stat st {};
        // The file with the non-UTF-8 name still exists after both imports.
        QCOMPARE(::lstat(latin1.constData(), &st), 0);
        ::unlink(latin1.constData()); // beyond the folder's own removal
    }

    // Random names and contents, a fixed series: the reader never stores a file twice, never
    // takes one that is not ours, and leaves nothing half-done.
    void randomFilesReadSafely()
    {
        addPtr(5, QStringLiteral("Beta"));
        // A fixed seed, so every run makes the same 60 names and bodies.
        QRandomGenerator random(20261217);
        // Body bytes come mostly from fragments of names, entities and links the importer treats
        // specially, plus control bytes and multibyte and invalid UTF-8 sequences.
        const QByteArray alphabet = QByteArray("5.ptr") + QByteArray("\x00\x01\r\n&nbsp;&quot;<a href=\"http://run.beta.test/") + "\xc3\xa9\xff\xfe\xe2\x80\xae";
        // Expected distinct messages of program 5, computed with the importer's own digest, an
        // empty origin and Beta's runner prefix.
        QSet<QString> digests; // the distinct messages of ours
        QList<QByteArray> oursLeft, othersLeft;
        for (int i = 0; i < 60; ++i) {
            // Names of odd but valid characters, and now and then one that is not UTF-8.
            static const QString chars = QStringLiteral("5.ptr-_ &;:<>\"'\r\u00e9\u0130\u202e\u200b\U0001F600");
            QString text;
            // Names of 1 to 23 characters.
            const int length = random.bounded(1, 24);
            for (int k = 0; k < length; ++k)
                text += chars.at(random.bounded(int(chars.size())));
            QByteArray name = text.toUtf8();
            // About one name in six gets a 0xFF byte, which makes it invalid UTF-8.
            if (random.bounded(6) == 0)
                name.insert(random.bounded(int(name.size()) + 1), '\xff');
            name.replace('/', '-');
            // Half the names get the "5.<i>." prefix and ".ptr" suffix so that they may parse as
            // messages; i keeps those names apart.
            if (random.bounded(2))
                name = "5." + QByteArray::number(i) + "." + name + ".ptr";
            QByteArray body;
            const int size = random.bounded(0, 400);
            for (int k = 0; k < size; ++k)
                body += random.bounded(3) ? alphabet.at(random.bounded(int(alphabet.size()))) : char(random.bounded(256));
            const QByteArray path = QFile::encodeName(inbox()) + '/' + name;
            // O_EXCL fails on a name made twice, so every body written stays the one the
            // expectations were built from.
            const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0)
                continue; // the name came twice, or is "." or ".."
            QCOMPARE(::write(fd, body.constData(), size_t(body.size())), ssize_t(body.size()));
            ::close(fd);
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString decoded = utf8.decode(name);
            // The expectation follows the importer's rules: an invalid UTF-8 name or a dot-name is
            // never ours, and any other name is ours only if parseInboxFileName accepts it.
            const auto info = utf8.hasError() || name.startsWith('.') ? std::nullopt : ptr::parseInboxFileName(decoded);
            if (info) {
                if (info->ptrId == 5) // of a program that does not exist: only logged
                    digests.insert(imports::inboxDigest(QString(), imports::decodePage(body),
                                                        QStringLiteral("run.beta.test/")));
                // Every parsed file is expected to be gone, whatever its program ID; only ID 5
                // adds to the expected mails.
                oursLeft << path;
            } else {
                othersLeft << path;
            }
        }
        // Guards the fixed series: enough distinct messages and enough foreign files to make the
        // checks meaningful.
        QVERIFY(digests.size() > 10 && othersLeft.size() > 10);
        imports::importInbox(*m, inbox(), cheat(), ev);
        // A second import over what is left must not store anything again.
        imports::importInbox(*m, inbox(), cheat(), ev);
        m->IBDatabase1->close();
        m->IBDatabase1->open();
        // Every file of ours is taken (stored once per message) and gone; the rest stay.
        QCOMPARE(mails(5), int(digests.size()));
        // One digest row per stored message.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM INBOX_DIGESTS")).value(0).toInt(), int(digests.size()));
        struct stat st {};
        for (const QByteArray &p : std::as_const(oursLeft))
            QVERIFY2(::lstat(p.constData(), &st) != 0, p.constData());
        for (const QByteArray &p : std::as_const(othersLeft)) {
            QVERIFY2(::lstat(p.constData(), &st) == 0, p.constData());
            ::unlink(p.constData()); // a name that is not UTF-8 is beyond the folder's own removal
        }
        // Every stored body, however garbled, begins with the import header.
        const QList<QVector<QVariant>> bodies = testdb::rows(*m, QStringLiteral("SELECT BODY FROM RECEIVED_MAIL"));
        for (const QVector<QVariant> &b : bodies)
            QVERIFY(b.value(0).toString().startsWith(QStringLiteral("Download from web site inbox\r\n-* end of header *-\r\n")));
    }

    // ---- Earnings ------------------------------------------------------------------------------

    void reportSetsTheEightFigures()
    {
        addPtr(12, QStringLiteral("Gamma"));
        // A value that the report must overwrite, so a figure left unchanged would show.
        exec(QStringLiteral("UPDATE PTRS SET POINT_DEBITS = 99 WHERE ID = 12"));
        m->CommitAndRefresh();
        // Eight lines of a number then a label, in the order of the eight columns; numbers come
        // with leading blanks, exponents, a minus sign and a bare "1e2".
        put(earnings(), QStringLiteral("12.earn"),
            " 1.23456789000000E+0001 Cash direct earnings\r\n"
            " 4.00000000000000E-0005 Cash downline earnings\r\n"
            "3 Cash credits\r\n"
            "  -1.5 Cash debits\r\n"
            "0 Points direct earnings\r\n"
            "0.00005 Points downline earnings\r\n"
            "0.00015 Points credits\r\n"
            "1e2 Points debits\r\n");
        // A well-formed report for a program that does not exist: it is counted and deleted, but
        // logs no line.
        put(earnings(), QStringLiteral("99.earn"), QByteArray(" 1 a\r\n").repeated(8)); // no program 99
        // Not a report: it is neither counted nor deleted.
        put(earnings(), QStringLiteral("12.txt"), "pattern");
        QCOMPARE(imports::importEarnings(*m, earnings(), ev), 2);
        QCOMPARE(filesIn(earnings()), QStringList{"12.txt"});
        m->IBDatabase1->close();
        m->IBDatabase1->open();
        const auto r = one(QStringLiteral("SELECT DIRECT_EARNING, DOWNLINE_EARNING, CASH_CREDITS, CASH_DEBITS, "
                                          "DIRECT_POINTS, DOWNLINE_POINTS, POINT_CREDITS, POINT_DEBITS FROM PTRS WHERE ID = 12"));
        // The figures at four decimals: 12.3456789 gives 12.3457, 0.00015 gives 0.0002, and 1e2
        // gives 100.
        const QList<double> expected{12.3457, 0.0, 3.0, -1.5, 0.0, 0.0, 0.0002, 100.0};
        for (int i = 0; i < 8; ++i)
            QVERIFY2(qAbs(r.value(i).toDouble() - expected[i]) < 1e-9, qPrintable(QString::number(i)));
        // Only the start marker and the one known program's name are logged.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].text.endsWith(QStringLiteral(" - Downloaded earnings-table")));
        QCOMPARE(lines[1].text, QStringLiteral("Gamma"));
    }

    void damagedReportStays_data()
    {
        QTest::addColumn<QByteArray>("report");
        // Fewer than the eight lines a report needs.
        QTest::newRow("five-lines") << QByteArray("1 a\r\n").repeated(5);
        // Eight lines, but the last puts its label before its number.
        QTest::newRow("label-first") << QByteArray("1 a\r\n").repeated(7) + "Points debits 1\r\n";
    }
    void damagedReportStays()
    {
        QFETCH(QByteArray, report);
        addPtr(12, QStringLiteral("Gamma"));
        exec(QStringLiteral("UPDATE PTRS SET DIRECT_EARNING = 7 WHERE ID = 12"));
        m->CommitAndRefresh();
        put(earnings(), QStringLiteral("12.earn"), report);
        // A damaged report counts for nothing, stays in place, and leaves the stored figure
        // unchanged.
        QCOMPARE(imports::importEarnings(*m, earnings(), ev), 0);
        QCOMPARE(filesIn(earnings()), QStringList{"12.earn"});
        QCOMPARE(one(QStringLiteral("SELECT DIRECT_EARNING FROM PTRS WHERE ID = 12")).value(0).toDouble(), 7.0);
        // The single line reports the damaged file.
        QCOMPARE(lines.size(), 1);
    }

    // The reports go only once the commit holding their figures went through.
    void failedCommitKeepsTheReports()
    {
        addPtr(12, QStringLiteral("Gamma"));
        exec(QStringLiteral("CREATE EXCEPTION REFUSED 'refused by the test'"));
        m->CommitAndRefresh();
        // Deferred to the commit: the update itself goes through.
        exec(QStringLiteral("CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                            "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'REFUSE') = 'Y') THEN EXCEPTION REFUSED; END"));
        m->CommitAndRefresh();
        // Sets the flag in the open transaction, which the import's commit then carries.
        exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN I = RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE', 'Y'); END"));
        put(earnings(), QStringLiteral("12.earn"), QByteArray("1 a\r\n").repeated(8));
        imports::importEarnings(*m, earnings(), ev);
        // The figures could not be committed, so the report is kept for a later import.
        QCOMPARE(filesIn(earnings()), QStringList{"12.earn"});
        QVERIFY2(texts().filter(QStringLiteral("refused by the test")).size() == 1, qPrintable(texts().join('\n')));
        // Nothing of it waits for the next commit either.
        QVERIFY(one(QStringLiteral("SELECT DIRECT_EARNING FROM PTRS WHERE ID = 12")).value(0).isNull());
    }

    // ---- The earnings folder at start ------------------------------------------------------------

    void cleanDeletesPatternsOfGonePrograms()
    {
        addPtr(5, QStringLiteral("Beta"));
        // Only program 5 exists: 12.txt has a numeric name of a program that is gone, 5.txt
        // belongs to a live program, notes.txt has no number, and 12.earn is a report.
        for (const char *n : {"12.txt", "5.txt", "notes.txt", "12.earn"})
            put(earnings(), QString::fromLatin1(n), "x");
        imports::cleanEarningsFolder(*m, earnings());
        // Only the pattern file of the gone program is deleted.
        QCOMPARE(filesIn(earnings()), (QStringList{"12.earn", "5.txt", "notes.txt"}));

        const QString missing = dir->filePath(QStringLiteral("new/Earnings"));
        // A missing earnings folder is created, parents included.
        imports::cleanEarningsFolder(*m, missing);
        QVERIFY(QFileInfo(missing).isDir());
    }

    void cleanDeletesNothingWithoutPtrs()
    {
        put(earnings(), QStringLiteral("12.txt"), "x");
        m->IBDatabase1->close();
        // Points the database at a file that does not exist, so the program list cannot be read.
        m->IBDatabase1->setDatabaseName(dir->filePath(QStringLiteral("missing.fdb")));
        // The failure comes back as an exception, before anything is deleted.
        QVERIFY_THROWS_EXCEPTION(std::exception, imports::cleanEarningsFolder(*m, earnings()));
        // Without a program list, no pattern file is taken as one of a gone program.
        QCOMPARE(filesIn(earnings()), QStringList{"12.txt"});
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestImports)
#include "tst_imports.moc"
