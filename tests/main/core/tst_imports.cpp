// The imports of the companions' result files on real embedded databases: inbox message files
// as received mails with their links, earnings reports into the programs' figures, and the
// clean-up of the earnings folder.

#include "main/core/imports.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QTemporaryDir>

namespace {

struct Line
{
    QString text;
    int value, count;
    bool flag;
    LogKind kind;
};

} // namespace

class TestImports : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tdm> m;
    std::unique_ptr<QTemporaryDir> dir;
    QList<Line> lines;
    int pumps = 0;
    imports::Events ev;

    QString inbox() const { return dir->filePath(QStringLiteral("Inbox")); }
    QString earnings() const { return dir->filePath(QStringLiteral("Earnings")); }
    QString cheat() const { return dir->filePath(QStringLiteral("Data/Cheat.txt")); }
    void put(const QString &folder, const QString &name, const QByteArray &data)
    {
        testfiles::writeFile(folder + QLatin1Char('/') + name, data);
    }
    QVector<QVariant> one(const QString &sql, const QVariantList &params = {}) { return testdb::one(*m, sql, params); }
    void exec(const QString &sql, const QVariantList &params = {}) { testdb::exec(*m, sql, params); }
    void addPtr(int id, const QString &name, const QString &unique = QStringLiteral("N"))
    {
        exec(QStringLiteral("INSERT INTO PTRS(ID, NAME, WWW, RUNNER_WWW, URL_ADDON, \"UNIQUE\") VALUES (?, ?, ?, ?, ?, ?)"),
             {id, name, name.toLower() + QStringLiteral(".test"), QStringLiteral("run.") + name.toLower(),
              QStringLiteral(".test/"), unique});
        m->CommitAndRefresh();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Line &l : lines)
            out << l.text;
        return out;
    }
    QStringList filesIn(const QString &folder) const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

private slots:
    void init()
    {
        m = std::make_unique<Tdm>();
        m->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        m->IBDatabase1->open();
        m->IBTransaction1->ensureActive();
        dir = std::make_unique<QTemporaryDir>();
        lines.clear();
        pumps = 0;
        ev = {};
        ev.Log = [this](const QString &text, TInteger *o, LogKind kind) {
            lines.append({text, o->Value, o->Count, o->Flag, kind});
            delete o;
        };
        ev.Pump = [this] { ++pumps; };
        testfiles::writeFile(cheat(), "DECOYMARK\r\n");
        QDir().mkpath(inbox());
        QDir().mkpath(earnings());
    }
    void cleanup()
    {
        m.reset();
        dir.reset();
    }

    void messageBecomesAMailOfItsProgram()
    {
        addPtr(17, QStringLiteral("Alpha"));
        put(inbox(), QStringLiteral("17.3.Your.bonus.ptr"),
            "<p>Read&nbsp;this &NBSP;now</p>\r\n<a href=\"http://run.alpha.test/c?x=1\">go</a>\n"
            "<a href=&quot;http://run.alpha.test/c?x=2&quot;>go</a> DECOY-MARK");
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 1);
        QVERIFY(filesIn(inbox()).isEmpty());
        const auto mail = one(QStringLiteral("SELECT ID, ID_PTR, SUBJECT, BODY FROM RECEIVED_MAIL"));
        QCOMPARE(mail.value(1).toInt(), 17);
        QCOMPARE(mail.value(2).toString(), QStringLiteral("Your.bonus"));
        QCOMPARE(mail.value(3).toString(),
                 QStringLiteral("Download from web site inbox\r\n-* end of header *-\r\n<p>Readthis &NBSP;now</p>\r\n"
                                "<a href=\"http://run.alpha.test/c?x=1\">go</a>\r\n"
                                "<a href=http://run.alpha.test/c?x=2>go</a> DECOY-MARK\r\n"));
        const int links = one(QStringLiteral("SELECT COUNT(*) FROM CLICKS WHERE ID_MAIL = ?"), {mail.value(0)}).value(0).toInt();
        QVERIFY(links > 0);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].text.endsWith(QStringLiteral(" - Import downloaded")));
        QCOMPARE(lines[1].text, QStringLiteral("Alpha | Your.bonus"));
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
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 1);
        QVERIFY(filesIn(inbox()).isEmpty());
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 0);
        QCOMPARE(lines[1].text, QStringLiteral("Your.bonus"));
        QCOMPARE(lines[1].value, -1);
        QCOMPARE(lines[1].count, -1);
        QVERIFY(!lines[1].flag);
    }

    void otherFilesStayAndCount_data()
    {
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<int>("counted");
        QTest::newRow("only-readme") << QStringList{"readme.txt"} << -1;
        QTest::newRow("readme-beside-a-message") << QStringList{"readme.txt", "5.1.Hello.ptr"} << 2;
        // Half-written files carry a temporary name until they are complete.
        QTest::newRow("temporary-name") << QStringList{"5.1.Hello.ptr", ".5.2.Late.ptr.tmp"} << 1;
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
        QStringList left = others;
        left.removeAll(QStringLiteral("5.1.Hello.ptr"));
        left.removeIf([](const QString &n) { return n.startsWith(QLatin1Char('.')); });
        QCOMPARE(filesIn(inbox()), left);
        if (counted < 0) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QVERIFY(lines.last().text.endsWith(QStringLiteral(" - Inbox messages:") + QString::number(counted)));
        QCOMPARE(pumps, counted); // window messages run before each file
    }

    void pageTextEncodings_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("stored");
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << u"caf\u00e9 \u20ac"_qs;
        QTest::newRow("windows-1252") << QByteArray("caf\xe9 \x80 \x93x\x94") << u"caf\u00e9 \u20ac \u201cx\u201d"_qs;
    }
    void pageTextEncodings()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, stored);
        addPtr(5, QStringLiteral("Beta"));
        put(inbox(), QStringLiteral("5.1.S.ptr"), page);
        imports::importInbox(*m, inbox(), cheat(), ev);
        QVERIFY(one(QStringLiteral("SELECT BODY FROM RECEIVED_MAIL")).value(0).toString().endsWith(stored + QStringLiteral("\r\n")));
    }

    // A file that cannot be stored stays with a line; nothing of it is kept, and the rest goes in.
    void refusedStoreKeepsItsFile()
    {
        addPtr(5, QStringLiteral("Beta"));
        exec(QStringLiteral("CREATE EXCEPTION REFUSED 'refused by the test'"));
        m->CommitAndRefresh();
        exec(QStringLiteral("CREATE TRIGGER REFUSE_BAD FOR CLICKS BEFORE INSERT AS BEGIN "
                            "IF (NEW.URL LIKE '%bad%') THEN EXCEPTION REFUSED; END"));
        m->CommitAndRefresh();
        put(inbox(), QStringLiteral("5.1.First.ptr"), "<a href=\"http://run.beta.test/ok1\">1</a>");
        put(inbox(), QStringLiteral("5.2.Bad.ptr"),
            "<a href=\"http://run.beta.test/fine\">1</a> <a href=\"http://run.beta.test/bad\">2</a>");
        put(inbox(), QStringLiteral("5.3.Third.ptr"), "<a href=\"http://run.beta.test/ok3\">3</a>");
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 3);
        QCOMPARE(filesIn(inbox()), QStringList{"5.2.Bad.ptr"});
        m->IBDatabase1->close();
        m->IBDatabase1->open();
        QCOMPARE(testdb::column(*m, QStringLiteral("SELECT SUBJECT FROM RECEIVED_MAIL ORDER BY SUBJECT")),
                 (QStringList{"First", "Third"}));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM CLICKS WHERE URL LIKE '%fine%'")).value(0).toInt(), 0);
        QVERIFY2(texts().filter(QStringLiteral("5.2.Bad.ptr")).filter(QStringLiteral("refused by the test")).size() == 1,
                 qPrintable(texts().join(QLatin1Char('\n'))));
    }

    void tooLargeFileStays()
    {
        addPtr(5, QStringLiteral("Beta"));
        put(inbox(), QStringLiteral("5.1.Big.ptr"), QByteArray(imports::MaxInboxFileSize + 1, 'a'));
        QCOMPARE(imports::importInbox(*m, inbox(), cheat(), ev), 1);
        QCOMPARE(filesIn(inbox()), QStringList{"5.1.Big.ptr"});
        QCOMPARE(texts().filter(QStringLiteral("5.1.Big.ptr")).size(), 1);
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt(), 0);
    }

    // ---- Earnings ------------------------------------------------------------------------------

    void reportSetsTheEightFigures()
    {
        addPtr(12, QStringLiteral("Gamma"));
        exec(QStringLiteral("UPDATE PTRS SET POINT_DEBITS = 99 WHERE ID = 12"));
        m->CommitAndRefresh();
        put(earnings(), QStringLiteral("12.earn"),
            " 1.23456789000000E+0001 Cash direct earnings\r\n"
            " 4.00000000000000E-0005 Cash downline earnings\r\n"
            "3 Cash credits\r\n"
            "  -1.5 Cash debits\r\n"
            "0 Points direct earnings\r\n"
            "0.00005 Points downline earnings\r\n"
            "0.00015 Points credits\r\n"
            "1e2 Points debits\r\n");
        put(earnings(), QStringLiteral("99.earn"), QByteArray(" 1 a\r\n").repeated(8)); // no program 99
        put(earnings(), QStringLiteral("12.txt"), "pattern");
        QCOMPARE(imports::importEarnings(*m, earnings(), ev), 2);
        QCOMPARE(filesIn(earnings()), QStringList{"12.txt"});
        m->IBDatabase1->close();
        m->IBDatabase1->open();
        const auto r = one(QStringLiteral("SELECT DIRECT_EARNING, DOWNLINE_EARNING, CASH_CREDITS, CASH_DEBITS, "
                                          "DIRECT_POINTS, DOWNLINE_POINTS, POINT_CREDITS, POINT_DEBITS FROM PTRS WHERE ID = 12"));
        const QList<double> expected{12.3457, 0.0, 3.0, -1.5, 0.0, 0.0, 0.0002, 100.0};
        for (int i = 0; i < 8; ++i)
            QVERIFY2(qAbs(r.value(i).toDouble() - expected[i]) < 1e-9, qPrintable(QString::number(i)));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].text.endsWith(QStringLiteral(" - Downloaded earnings-table")));
        QCOMPARE(lines[1].text, QStringLiteral("Gamma"));
    }

    void damagedReportStays_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::newRow("five-lines") << QByteArray("1 a\r\n").repeated(5);
        QTest::newRow("label-first") << QByteArray("1 a\r\n").repeated(7) + "Points debits 1\r\n";
    }
    void damagedReportStays()
    {
        QFETCH(QByteArray, report);
        addPtr(12, QStringLiteral("Gamma"));
        exec(QStringLiteral("UPDATE PTRS SET DIRECT_EARNING = 7 WHERE ID = 12"));
        m->CommitAndRefresh();
        put(earnings(), QStringLiteral("12.earn"), report);
        QCOMPARE(imports::importEarnings(*m, earnings(), ev), 0);
        QCOMPARE(filesIn(earnings()), QStringList{"12.earn"});
        QCOMPARE(one(QStringLiteral("SELECT DIRECT_EARNING FROM PTRS WHERE ID = 12")).value(0).toDouble(), 7.0);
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
        exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN I = RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE', 'Y'); END"));
        put(earnings(), QStringLiteral("12.earn"), QByteArray("1 a\r\n").repeated(8));
        imports::importEarnings(*m, earnings(), ev);
        QCOMPARE(filesIn(earnings()), QStringList{"12.earn"});
        QVERIFY2(texts().filter(QStringLiteral("refused by the test")).size() == 1, qPrintable(texts().join('\n')));
        // Nothing of it waits for the next commit either.
        QVERIFY(one(QStringLiteral("SELECT DIRECT_EARNING FROM PTRS WHERE ID = 12")).value(0).isNull());
    }

    // ---- The earnings folder at start ------------------------------------------------------------

    void cleanDeletesPatternsOfGonePrograms()
    {
        addPtr(5, QStringLiteral("Beta"));
        for (const char *n : {"12.txt", "5.txt", "notes.txt", "12.earn"})
            put(earnings(), QString::fromLatin1(n), "x");
        imports::cleanEarningsFolder(*m, earnings());
        QCOMPARE(filesIn(earnings()), (QStringList{"12.earn", "5.txt", "notes.txt"}));

        const QString missing = dir->filePath(QStringLiteral("new/Earnings"));
        imports::cleanEarningsFolder(*m, missing);
        QVERIFY(QFileInfo(missing).isDir());
    }

    void cleanDeletesNothingWithoutPtrs()
    {
        put(earnings(), QStringLiteral("12.txt"), "x");
        m->IBDatabase1->close();
        m->IBDatabase1->setDatabaseName(dir->filePath(QStringLiteral("missing.fdb")));
        QVERIFY_THROWS_EXCEPTION(std::exception, imports::cleanEarningsFolder(*m, earnings()));
        QCOMPARE(filesIn(earnings()), QStringList{"12.txt"});
    }
};

QTEST_GUILESS_MAIN(TestImports)
#include "tst_imports.moc"
