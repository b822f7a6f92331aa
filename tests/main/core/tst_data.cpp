// The data module on real embedded databases: its small routines, the settings file, the schema
// upgrade, the mail storage and the cheat test.

#include "platform/db/dberror.h"
#include "tests/support/testmodule.h"

#include <QDir>
#include <QTemporaryDir>

// A fresh module and database for each test: init() opens one before every test function, and
// before every row of a data-driven one, and cleanup() destroys it. m owns the module that every
// helper below works through.
class TestData : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tdm> m;
    // One temporary folder for the whole run, shared by the settings tests. Each test writes its
    // own file name, and the rows of settingsAreClampedAndBadIdsSkipped each overwrite the same
    // clamp.conf.
    QTemporaryDir folder;

    // The database name must be set before open(). Assigning the new module to m destroys the
    // previous one only after the new one is built.
    void openModule(const QString &path)
    {
        m = std::make_unique<Tdm>();
        m->IBDatabase1->setDatabaseName(path);
        m->IBDatabase1->open();
    }

    /// The module on a fresh copy of a database of the older schema.
    void openOlderDatabase()
    {
        // m.reset() destroys the current module first, so the old module is gone before the copy
        // is opened, not after as openModule's assignment alone would leave it.
        m.reset();
        openModule(testdb::freshCopy(testdb::olderTemplate()));
    }

    // Thin forwards to testdb bound to this module: one returns the first row's values, exec runs
    // a statement in the module's transaction.
    QVector<QVariant> one(const QString &sql, const QVariantList &params = {}) { return testdb::one(*m, sql, params); }
    void exec(const QString &sql, const QVariantList &params = {}) { testdb::exec(*m, sql, params); }
    // A program with the given KEEPMAILS, "Y" unless a test asks otherwise; it returns the new
    // program's id.
    int addPtr(const QString &name, const QString &keepMails = QStringLiteral("Y"))
    {
        return testdb::addPtr(*m, name, {{"KEEPMAILS", keepMails}});
    }
    int addMail(int ptr) { return testdb::addMail(*m, ptr); }
    int addClick(int ptr, int mail, const QString &state, const QString &url = QStringLiteral("http://x"))
    {
        return testdb::addClick(*m, ptr, mail, url, state);
    }
    // The table name is pasted into the SQL, so only the fixed table names used here belong in it.
    qint64 count(const QString &table)
    {
        return one(QStringLiteral("SELECT COUNT(*) FROM ") + table).value(0).toLongLong();
    }
    /// The indexes of the link tables, each as "TABLE NAME(COLUMNS)"; a key by its kind.
    QStringList linkIndexes()
    {
        // Keys are named by their constraint type and other indexes by their index name. Ordering
        // by table, name and segment position makes the columns of one index arrive together, in
        // key order.
        DbStatement st(m->IBDatabase1, m->IBTransaction1);
        st.setSql(QStringLiteral(
            "SELECT TRIM(i.RDB$RELATION_NAME), TRIM(COALESCE(c.RDB$CONSTRAINT_TYPE, i.RDB$INDEX_NAME)), "
            "TRIM(s.RDB$FIELD_NAME) FROM RDB$INDICES i JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
            "LEFT JOIN RDB$RELATION_CONSTRAINTS c ON c.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
            "WHERE i.RDB$RELATION_NAME IN ('CLICKS', 'RECEIVED_MAIL', 'STORED_UIDS') ORDER BY 1, 2, s.RDB$FIELD_POSITION"));
        st.execute();
        QStringList indexes;
        QString last;
        // Rows come one per index column. The first column of a name opens "TABLE NAME(COL)" and
        // each later one is inserted before the closing parenthesis. Example: STORED_UIDS PRIMARY
        // KEY yields "(ID_HOST)", then "(ID_HOST,UIDL)", then "(ID_HOST,UIDL,DIGEST)".
        while (st.fetch()) {
            const QString name = st.value(0).toString() + QLatin1Char(' ') + st.value(1).toString();
            if (name != last)
                indexes << name + QLatin1Char('(') + st.value(2).toString() + QLatin1Char(')');
            else
                indexes.last().insert(indexes.last().size() - 1, QLatin1Char(',') + st.value(2).toString());
            last = name;
        }
        return indexes;
    }
    /// What the schema gives the mail and link tables: their keys and the indexes their queries use.
    static QStringList currentLinkIndexes()
    {
        // Listed in the order linkIndexes returns them (table, then name), so the two lists
        // compare with QCOMPARE.
        return {"CLICKS CLICKS_STATE(A,ID_MAIL)",           "CLICKS CLICKS_URL_PTR(URL,ID_PTR)",
                "CLICKS PRIMARY KEY(ID)",                   "RECEIVED_MAIL PRIMARY KEY(ID)",
                "STORED_UIDS FOREIGN KEY(ID_HOST)",         "STORED_UIDS PRIMARY KEY(ID_HOST,UIDL,DIGEST)"};
    }
    /// The triggers (with their texts) and the columns of the mail tables, to compare an upgraded
    /// database with a new one.
    QStringList triggersAndMailColumns()
    {
        // Only user triggers count (system flag 0). Their full source is included, so a trigger of
        // the same name but different text makes the comparison fail.
        QStringList r;
        DbStatement st(m->IBDatabase1, m->IBTransaction1);
        st.setSql(QStringLiteral("SELECT TRIM(RDB$TRIGGER_NAME) || ': ' || RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE "
                                 "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$TRIGGER_NAME"));
        st.execute();
        while (st.fetch())
            r << st.value(0).toString();
        // The statement is closed before it is given the second query. Column names follow the
        // trigger texts in the same list.
        st.close();
        st.setSql(QStringLiteral("SELECT TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                                 "WHERE RDB$RELATION_NAME IN ('RECEIVED_MAIL', 'STORED_UIDS') ORDER BY 1"));
        st.execute();
        while (st.fetch())
            r << st.value(0).toString();
        return r;
    }
    /// Turns a database of the current schema back into the one of the version before, which
    /// kept identities in their own table only and the links' program by foreign keys.
    void makeIdentitiesTableVersion()
    {
        // Each statement is committed before the next runs, so later steps see earlier ones. For
        // example, the new CLICKS_STATE_* indexes come after CLICKS_STATE is dropped, and the
        // identity columns of RECEIVED_MAIL are dropped last.
        for (const char *sql :
             {"DROP TRIGGER RECEIVED_MAIL_KEEP_IDENTITY", "DROP TRIGGER PTRS_DELETE_MAILS", "DROP TRIGGER CLICKS_PTR",
              "DROP TRIGGER RECEIVED_MAIL_PTR", "DROP EXCEPTION NO_SUCH_PTR", "DROP INDEX CLICKS_STATE",
              "CREATE INDEX CLICKS_STATE_MAIL ON CLICKS (A, ID_MAIL)", "CREATE INDEX CLICKS_STATE_PTR ON CLICKS (A, ID_PTR)",
              "ALTER TABLE CLICKS ADD FOREIGN KEY (ID_PTR) REFERENCES PTRS (ID) ON DELETE CASCADE",
              "ALTER TABLE RECEIVED_MAIL ADD FOREIGN KEY (ID_PTR) REFERENCES PTRS (ID) ON DELETE CASCADE",
              "ALTER TABLE RECEIVED_MAIL DROP ID_HOST, DROP UIDL, DROP DIGEST"}) {
            exec(QString::fromLatin1(sql));
            m->IBTransaction1->commit();
        }
    }

    /// The version before the waiting counts: its state index went by program.
    void makeLinksByProgramVersion()
    {
        // The waiting-count triggers are dropped before WAITING_LINKS, the table they feed. The
        // state index is then rebuilt over (A, ID_PTR, ID_MAIL) as that version had it, again
        // committing step by step.
        for (const char *sql : {"DROP TRIGGER CLICKS_WAITING", "DROP TRIGGER CLICKS_NEW_CHANGES",
                                "DROP TRIGGER RECEIVED_MAIL_NEW_CHANGES", "DROP TABLE WAITING_LINKS", "DROP INDEX CLICKS_STATE",
                                "CREATE INDEX CLICKS_STATE ON CLICKS (A, ID_PTR, ID_MAIL)"}) {
            exec(QString::fromLatin1(sql));
            m->IBTransaction1->commit();
        }
    }

private slots:
    void init() { openModule(testdb::freshDatabase()); }
    void cleanup() { m.reset(); }

    // SetNewPtrDefaults fills the row after insert(). NAME and WWW are set by the test itself
    // before post().
    void newProgramDefaults()
    {
        m->PTRS->open();
        m->PTRS->insert();
        m->SetNewPtrDefaults();
        m->PTRS->setValue(QStringLiteral("NAME"), QStringLiteral("P"));
        m->PTRS->setValue(QStringLiteral("WWW"), QStringLiteral("p.example"));
        m->PTRS->post();
        // Column 16 adds up eight earnings columns. Any NULL among them would make the sum NULL,
        // so 0.0 shows all eight were set. The expected list covers only columns 0 to 15.
        const auto row = one(QStringLiteral(
            "SELECT ACT, URL_ADDON, INBOX_PATTERN, PTC_PATTERN, MEMBER_URL_ADDON, INBOX_URL, PTC_URL, REFERAL_LINK, "
            "CASH, DOTWWW, INBOX, POINTS, PTCS, KEEPMAILS, MULTI, \"UNIQUE\", DIRECT_EARNING + DIRECT_POINTS + "
            "DOWNLINE_POINTS + DOWNLINE_EARNING + CASH_CREDITS + CASH_DEBITS + POINT_CREDITS + POINT_DEBITS, "
            "REDEMPTION, RUNNER_WWW, DESCRIPTION FROM PTRS"));
        const QStringList expected = {"Y", "/scripts/runner.php?", "/scripts/runner.php?im=",
                                      "/scripts/runner.php?pa=", "/pages/enter.php?", "/pages/inbox.php",
                                      "/pages/ptc.php", "/pages/index.php?refid=", "Y", "Y", "N", "N", "N", "Y",
                                      "N", "Y"};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(row.value(i).toString(), expected[i]);
        QCOMPARE(row.value(16).toDouble(), 0.0); // not NULL: every earnings column was set
        QVERIFY(row.value(17).isNull());
        QVERIFY(row.value(18).isNull());
        QVERIFY(row.value(19).isNull());
    }

    void lookupsAndTheirDefaults()
    {
        // The lookups' answers when nothing matches: -1 for an unknown link id, '-' for an unknown
        // URL, 0 waiting programs on an empty database.
        QCOMPARE(m->GetClickPtrId(999), -1);
        QCOMPARE(m->GetUrlState(QStringLiteral("http://nowhere")), QLatin1Char('-'));
        QCOMPARE(m->CountWaitingPtrs(), 0);
        const int a = addPtr(QStringLiteral("a")), b = addPtr(QStringLiteral("b"));
        const int ma = addMail(a), mb = addMail(b);
        const int c = addClick(a, ma, QStringLiteral("W"), QStringLiteral("http://shared"));
        addClick(b, mb, QStringLiteral("D"), QStringLiteral("http://shared"));
        addClick(b, mb, QStringLiteral("W"));
        addClick(b, mb, QStringLiteral("W"));
        QCOMPARE(m->GetClickPtrId(c), a);
        QCOMPARE(m->GetUrlState(QStringLiteral("http://shared")), QLatin1Char('W')); // the first row found
        // CountWaitingPtrs counts programs, not links: a has one 'W' link and b has two, which
        // gives 2 rather than 3. The 'D' link of b does not count.
        QCOMPARE(m->CountWaitingPtrs(), 2);

        QString name, base, body;
        // The base GetMailInfo returns joins RUNNER_WWW and URL_ADDON: "run.a" + "/r?" gives
        // "run.a/r?". The name is the program's, and the body is the one the helper's mail was
        // stored with.
        exec(QStringLiteral("UPDATE PTRS SET RUNNER_WWW = 'run.a', URL_ADDON = '/r?' WHERE ID = ?"), {a});
        m->GetMailInfo(ma, name, base, body);
        QCOMPARE(name, QStringLiteral("a"));
        QCOMPARE(base, QStringLiteral("run.a/r?"));
        QCOMPARE(body, QStringLiteral("b"));
    }

    void commitAndRefreshReopensTheWaitingSummary()
    {
        // No transaction is active on a fresh module. CommitAndRefresh still starts one and opens
        // the ToGoUrls summary.
        QVERIFY(!m->IBTransaction1->isActive());
        m->CommitAndRefresh();
        QVERIFY(m->IBTransaction1->isActive());
        QVERIFY(m->ToGoUrls->isActive());
        const int a = addPtr(QStringLiteral("a"));
        addClick(a, addMail(a), QStringLiteral("W"));
        m->PTRS->open();
        m->CommitAndRefresh();
        QVERIFY(!m->PTRS->isActive()); // the commit closed it; only the summary comes back
        // One program with one 'W' link gives one summary row, with columns ID_PTR, COUNT and NAME
        // in that order.
        QCOMPARE(m->ToGoUrls->recordCount(), 1);
        QCOMPARE(m->ToGoUrls->fieldNames(), (QStringList{"ID_PTR", "COUNT", "NAME"}));
        QCOMPARE(m->ToGoUrls->value(QStringLiteral("COUNT")).toInt(), 1);
    }

    /// The to-go summary as its rows read (ID_PTR, count, name), and the Part's own query.
    QStringList toGoShown()
    {
        // Each summary row is formatted as "id count name", the same shape toGoFromLinks builds
        // from CLICKS directly. Any difference in count, order or name shows up in the comparison.
        QStringList out;
        for (int i = 0; i < m->ToGoUrls->recordCount(); ++i)
            out << QStringLiteral("%1 %2 %3").arg(m->ToGoUrls->valueAt(i, 0).toString(), m->ToGoUrls->valueAt(i, 1).toString(),
                                                  m->ToGoUrls->valueAt(i, 2).toString());
        return out;
    }
    QStringList toGoFromLinks()
    {
        // The reference summary, counted straight from the 'W' links and ordered by program name,
        // against which ToGoUrls is checked after each change.
        QStringList out;
        for (const QVector<QVariant> &r :
             testdb::rows(*m, QStringLiteral("select c.id_ptr,count(c.id),p.name from clicks c, ptrs p where p.id=c.id_ptr "
                                             "and c.a='W' group by c.id_ptr,p.name order by p.name")))
            out << QStringLiteral("%1 %2 %3").arg(r[0].toString(), r[1].toString(), r[2].toString());
        return out;
    }
    int waitingProgramsFromLinks()
    {
        // The reference for CountWaitingPtrs: distinct programs that have at least one 'W' link.
        return one(QStringLiteral("select count(distinct(id_ptr)) from clicks c where c.a='W'")).value(0).toInt();
    }

    void waitingSummaryFollowsEveryChange()
    {
        const int a = addPtr(QStringLiteral("alpha")), b = addPtr(QStringLiteral("beta")), c = addPtr(QStringLiteral("gamma"));
        const int ma = addMail(a), mb = addMail(b);
        int id = 0;
        QStringList seen;
        // Each check commits, reopens the summary and compares it, and the waiting-program count,
        // against the figures recomputed from CLICKS. The step name goes into the failure message.
        const auto check = [&](const char *step) {
            m->CommitAndRefresh();
            seen = toGoShown();
            QVERIFY2(seen == toGoFromLinks(), qPrintable(QStringLiteral("%1: %2 / %3").arg(QLatin1String(step),
                                                                                        seen.join(QLatin1Char(',')),
                                                                                        toGoFromLinks().join(QLatin1Char(',')))));
            QVERIFY2(m->CountWaitingPtrs() == waitingProgramsFromLinks(), step);
        };
        const int w1 = addClick(a, ma, QStringLiteral("W"));
        const int n1 = addClick(a, ma, QStringLiteral("N"));
        const int n2 = addClick(b, mb, QStringLiteral("N"));
        addClick(b, mb, QStringLiteral("D"));
        check("links stored in their states");
        QVERIFY(!seen.isEmpty());
        // StoreMail on program c with two links in its text checks that links added through mail
        // storage are counted too.
        m->StoreMail(c, QStringLiteral("http://run.c/r?x=1 http://run.c/r?x=2"), QStringLiteral("s"), QStringLiteral("run.c/r?"),
                     id, false);
        check("a stored mail");
        m->SetClickState(n1, QLatin1Char('W'), true);
        m->SetClickState(n2, QLatin1Char('W'), true);
        check("decisions");
        m->SetClickState(w1, QLatin1Char('A'), true);
        check("a visit (Close)");
        m->ResetMailClicks(mb);
        check("an undo");
        // A bulk update turns every 'N' into 'W' in one statement, so the counts must follow
        // multi-row changes as well as single ones.
        exec(QStringLiteral("UPDATE CLICKS SET A = 'W' WHERE A = 'N'"));
        check("every new link approved at once");
        exec(QStringLiteral("UPDATE CLICKS SET ID_PTR = ? WHERE ID = ?"), {c, n1});
        check("a link moved to another program");
        exec(QStringLiteral("UPDATE PTRS SET NAME = 'zeta' WHERE ID = ?"), {a});
        check("a program renamed");
        m->DeleteReceivedMail(ma);
        check("a mail deleted");
        exec(QStringLiteral("DELETE FROM CLICKS WHERE ID = ?"), {n2});
        check("a link deleted");
        const QStringList before = toGoShown();
        exec(QStringLiteral("UPDATE CLICKS SET A = 'A'"));
        // The rollback undoes the update that set every link to 'A'. The summary after the next
        // commit must equal the one taken before it, with nothing left of the undone change.
        m->IBTransaction1->rollback();
        check("changes rolled back");
        QCOMPARE(seen, before);
        exec(QStringLiteral("DELETE FROM PTRS WHERE ID = ?"), {c});
        check("a program deleted");
        // Program c is inserted again under the same id after its delete, with one new 'W' link.
        // The summary then shows two programs, with nothing left over from the deleted c.
        exec(QStringLiteral("INSERT INTO PTRS(ID, NAME, WWW) VALUES (?, 'again', 'again.example')"), {c});
        addClick(c, mb, QStringLiteral("W"));
        check("a program of the same id again");
        QCOMPARE(seen.size(), 2);
    }

    void theWaitingSummaryReadsNoLink()
    {
        // Every commit opens it again: on a used database it must not visit the waiting links.
        const int a = addPtr(QStringLiteral("alpha"));
        m->IBTransaction1->executeImmediate(
            QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < 3000) DO BEGIN "
                           "INSERT INTO CLICKS(ID_PTR, ID_MAIL, A, URL) VALUES (%1, 1, 'W', 'http://x/' || :i); "
                           "i = i + 1; END END")
                .arg(a));
        m->CommitAndRefresh();
        // Rows read are measured across a second CommitAndRefresh, so the first refresh after the
        // bulk insert is not counted. Fewer than 100 reads for a count of 3000 shows the summary
        // does not visit each link.
        const qint64 before = testdb::rowsRead(*m);
        m->CommitAndRefresh();
        const qint64 read = testdb::rowsRead(*m) - before;
        QVERIFY2(read < 100, qPrintable(QString::number(read)));
        QCOMPARE(toGoShown(), QStringList{QStringLiteral("%1 3000 alpha").arg(a)});
    }

    void decidedMailsAreListedOnceInIdOrder()
    {
        const int p = addPtr(QStringLiteral("p"));
        int mails[12];
        for (int &id : mails)
            id = addMail(p);
        const int c1 = addClick(p, mails[1], QStringLiteral("N"));
        const int c2 = addClick(p, mails[1], QStringLiteral("N"));
        // The later mail (mails[11]) is decided first, so the id ordering of CheckedMails is
        // tested, not the order of decisions.
        const int c3 = addClick(p, mails[11], QStringLiteral("N"));
        const int c4 = addClick(p, mails[2], QStringLiteral("N"));
        m->SetClickState(c3, QLatin1Char('D'), true);
        m->SetClickState(c1, QLatin1Char('W'), true);
        m->SetClickState(c2, QLatin1Char('D'), false);
        m->SetClickState(c4, QLatin1Char('A'), true); // a visit decides nothing
        m->SetClickState(987654, QLatin1Char('W'), true); // no such link
        const QString fmt = QStringLiteral("%1");
        // Mail ids are padded to ten digits with zeros (id 7 becomes "0000000007"). mails[1]
        // appears once although two of its links were decided. mails[2] is absent because its only
        // change was a visit.
        QCOMPARE(m->CheckedMails.items(),
                 (QStringList{fmt.arg(mails[1], 10, 10, QLatin1Char('0')), fmt.arg(mails[11], 10, 10, QLatin1Char('0'))}));
        m->CommitAndRefresh();
        // States by link id: c1 'W', c2 'D', c3 'D', c4 'A', read as "WDDA".
        QCOMPARE(one(QStringLiteral("SELECT LIST(A, '') FROM (SELECT A FROM CLICKS ORDER BY ID)")).value(0).toString(),
                 QStringLiteral("WDDA"));
        // Undoing mails[1] puts only its two links back to 'N' ("NNDA"). The decoy of mails[11]
        // and the visit of mails[2] stay.
        m->ResetMailClicks(mails[1]);
        QCOMPARE(one(QStringLiteral("SELECT LIST(A, '') FROM (SELECT A FROM CLICKS ORDER BY ID)")).value(0).toString(),
                 QStringLiteral("NNDA"));
    }

    void deleteFinishedMail_data()
    {
        QTest::addColumn<QString>("keepMails");
        QTest::addColumn<QString>("states");
        QTest::addColumn<bool>("deleted");
        // A finished mail is deleted only when its program does not keep mails and none of its
        // links is 'W' or 'N'. A mail with no links counts as finished.
        QTest::newRow("all visited or decoy") << "N" << "AD" << true;
        QTest::newRow("no links") << "N" << "" << true;
        QTest::newRow("one waiting") << "N" << "AW" << false;
        QTest::newRow("one new") << "N" << "DN" << false;
        QTest::newRow("program keeps mails") << "Y" << "AD" << false;
    }
    void deleteFinishedMail()
    {
        QFETCH(QString, keepMails);
        QFETCH(QString, states);
        QFETCH(bool, deleted);
        const int p = addPtr(QStringLiteral("p"), keepMails);
        const int mail = addMail(p);
        // One link per character of states, each in that state, all on the one mail.
        for (QChar s : states)
            addClick(p, mail, QString(s));
        // DeleteFinishedMail runs as stored; only the mail count may change.
        m->DeleteFinishedMail->execute();
        QCOMPARE(count(QStringLiteral("RECEIVED_MAIL")), deleted ? 0 : 1);
        QCOMPARE(count(QStringLiteral("CLICKS")), qint64(states.size())); // links outlive their mail
    }

    void deletesThatMustSucceed()
    {
        const int p = addPtr(QStringLiteral("p"));
        const int mail = addMail(p);
        addClick(p, mail, QStringLiteral("W"));
        // A mail with a waiting link is still deleted here, unlike through DeleteFinishedMail.
        m->DeleteReceivedMail(mail);
        QCOMPARE(count(QStringLiteral("RECEIVED_MAIL")), 0);
        m->AddEmailAddress(p, QStringLiteral("news@p.example"));
        // Adding the same address to the same program a second time fails with DbError.
        QVERIFY_THROWS_EXCEPTION(DbError, m->AddEmailAddress(p, QStringLiteral("news@p.example")));
        // Deleting the programs takes their addresses, mails and links with them, leaving all
        // three tables empty.
        exec(QStringLiteral("DELETE FROM PTRS"));
        for (const char *t : {"EMAILS", "RECEIVED_MAIL", "CLICKS"})
            QCOMPARE(count(QString::fromLatin1(t)), 0);
    }

    void settingsDefaultsAndWriteOrder()
    {
        const QString file = folder.filePath(QStringLiteral("defaults.conf"));
        // With no settings file every value takes its default. BrowserSlots is 40 zero bytes,
        // which is wwwX × wwwY = 8 × 5.
        m->LoadSettings(file);
        QCOMPARE(m->MaxInboxes, 5);
        QCOMPARE(m->MaxEarnings, 5);
        QCOMPARE(m->wwwX, 8);
        QCOMPARE(m->wwwY, 5);
        QCOMPARE(m->TimeoutSec, 5);
        QCOMPARE(m->DeleteUponExit, false);
        QCOMPARE(m->BrowserSlots, QByteArray(40, '\0'));
        QCOMPARE(m->InboxSlots, QStringLiteral("00000"));
        QCOMPARE(m->BlockedPTRs.count(), 0);
        QVERIFY(!QFile::exists(file)); // created by the first write
        m->SaveSettings();
        // The write order of keys and sections is fixed. Filename carries the database's path.
        // With no blocked programs, no [Using] section is written.
        QCOMPARE(testfiles::readText(file),
                 QStringLiteral("[General]\nDeleteUponExit=0\nMaxInboxes=5\nMaxEarnings=5\nwwwX=8\nwwwY=5\n\n"
                                "[Mail]\nTimeoutSec=5\n\n[Database]\nFilename=%1\n")
                     .arg(m->IBDatabase1->databaseName()));
    }

    void settingsAreClampedAndBadIdsSkipped_data()
    {
        QTest::addColumn<QString>("general");
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QList<int>>("values"); // MaxInboxes, MaxEarnings, wwwX, wwwY, TimeoutSec
        QTest::addColumn<QString>("blockedOut");
        // Columns: the [General] lines, the Blocked list, TimeoutSec, the expected MaxInboxes,
        // MaxEarnings, wwwX, wwwY and TimeoutSec, and the Blocked list as written back.
        QTest::newRow("in range") << "MaxInboxes=10\nMaxEarnings=1\nwwwX=20\nwwwY=1" << "12,3" << "120"
                                  << QList<int>{10, 1, 20, 1, 120} << "12,3";
        // Out-of-range values are clamped: MaxInboxes 0→1, MaxEarnings 99→10, wwwX -4→1, wwwY
        // 400→20, TimeoutSec -3→0. From the blocked ids, "abc", -1, the empty one, the repeated 3
        // and 0 are dropped, and " 7 " is kept as 7.
        QTest::newRow("beyond") << "MaxInboxes=0\nMaxEarnings=99\nwwwX=-4\nwwwY=400" << "3,abc,-1,,3, 7 ,0"
                                << "-3" << QList<int>{1, 10, 1, 20, 0} << "3,7";
        // Unreadable or empty values, and keys left out, keep their defaults: 5, 5, 8, 5 and a
        // 5-second timeout. A list of blanks yields no ids.
        QTest::newRow("no numbers") << "MaxInboxes=x\nwwwX=" << " , " << "soon" << QList<int>{5, 5, 8, 5, 5} << "";
    }
    void settingsAreClampedAndBadIdsSkipped()
    {
        QFETCH(QString, general);
        QFETCH(QString, blocked);
        QFETCH(QString, timeout);
        QFETCH(QList<int>, values);
        QFETCH(QString, blockedOut);
        const QString file = folder.filePath(QStringLiteral("clamp.conf"));
        testfiles::writeFile(file, QStringLiteral("[General]\n%1\n[Mail]\nTimeoutSec=%2\n[Using]\nBlocked=%3\n")
                                       .arg(general, timeout, blocked)
                                       .toUtf8());
        m->LoadSettings(file);
        QCOMPARE((QList<int>{m->MaxInboxes, m->MaxEarnings, m->wwwX, m->wwwY, m->TimeoutSec}),
                 values);
        QCOMPARE(m->BlockedPTRs.commaText(), blockedOut);
        // The slot strings are sized from the loaded values. In the "beyond" row BrowserSlots
        // holds 1 × 20 = 20 bytes and EarningsSlots ten '0' characters.
        QCOMPARE(m->BrowserSlots.size(), m->wwwX * m->wwwY);
        QCOMPARE(m->EarningsSlots, QString(m->MaxEarnings, QLatin1Char('0')));
    }

    void upgradeOfAnOlderDatabase_data()
    {
        // Statements in alreadyDone are applied to the older template to mimic a partly done
        // upgrade. Two one-word markers instead name a recent version, rebuilt from a new
        // database. URL width follows page size: 815 at 16 KB, 406 at 8 KB, 201 at 4 KB.
        QTest::addColumn<QStringList>("alreadyDone"); // "identities table": the version before, from a new one
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("urlWidth");
        const QStringList columns = {"ALTER TABLE PTRS ADD \"UNIQUE\" YESNO", "DROP TABLE DAILY",
                                     "ALTER TABLE PTRS ADD MULTI YESNO DEFAULT 'N'",
                                     "ALTER TABLE MAILHOSTS ADD NOEXT YESNO DEFAULT 'Y'"};
        QTest::newRow("older schema") << QStringList{} << 16384 << 815;
        QTest::newRow("partly upgraded")
            << QStringList{"ALTER TABLE PTRS ADD MULTI YESNO DEFAULT 'N'", "DROP TABLE DAILY"} << 16384 << 815;
        QTest::newRow("current columns, earlier link indexes") << columns << 16384 << 815;
        QTest::newRow("earlier link indexes, one dropped by hand")
            << columns + QStringList{"DROP INDEX CLICKS_URL"} << 16384 << 815;
        QTest::newRow("older schema, 8 KB pages") << QStringList{} << 8192 << 406;
        QTest::newRow("older schema, 4 KB pages") << QStringList{} << 4096 << 201;
        QTest::newRow("identities in their own table, foreign keys") << QStringList{"identities table"} << 16384 << 815;
        QTest::newRow("links by program, no waiting counts") << QStringList{"no waiting counts"} << 16384 << 815;
    }
    void upgradeOfAnOlderDatabase()
    {
        QFETCH(QStringList, alreadyDone);
        QFETCH(int, pageSize);
        QFETCH(int, urlWidth);
        m.reset();
        openModule(testdb::freshDatabase());
        // The triggers and mail columns of a new database, taken first, are the target the
        // upgraded one must match exactly.
        const QStringList newOne = triggersAndMailColumns();
        const bool identitiesTable = alreadyDone == QStringList{QStringLiteral("identities table")};
        const bool noWaitingCounts = alreadyDone == QStringList{QStringLiteral("no waiting counts")};
        m.reset();
        if (identitiesTable || noWaitingCounts) {
            openModule(testdb::freshDatabase());
            if (identitiesTable)
                makeIdentitiesTableVersion();
            else
                makeLinksByProgramVersion();
            // The marker is not a statement, so it is cleared before the loop below would run it.
            alreadyDone.clear();
        } else {
            openModule(testdb::freshCopy(testdb::olderTemplate(pageSize)));
        }
        for (const QString &s : alreadyDone) {
            exec(s);
            m->IBTransaction1->commit();
        }
        // Until all four column changes are in, opening PTRS fails. With the full set, or on the
        // two recent versions, it opens, so no exception is expected there.
        if (alreadyDone.size() < 4 && !identitiesTable && !noWaitingCounts)
            QVERIFY_THROWS_EXCEPTION(DbError, m->PTRS->open()); // the start-up's probe
        QVERIFY(m->upgradeNeeded());
        // links and mails stored before stay as they were
        const int ptr = one(QStringLiteral("INSERT INTO PTRS(NAME, WWW) VALUES ('p', 'p.example') RETURNING ID"))
                            .value(0)
                            .toInt();
        const int mail = addMail(ptr);
        // An 11-character prefix plus 189 copies of a non-ASCII letter gives a 200-character URL.
        // It must survive the upgrade unchanged.
        const QString oldWidest = QStringLiteral("http://r.x/") + QString(189, QChar(0x00E9));
        addClick(ptr, mail, QStringLiteral("W"), oldWidest);
        addClick(ptr, mail, QStringLiteral("A"));
        m->IBTransaction1->commit();
        // All links as one string, taken before the upgrade and compared after it.
        const QVector<QVariant> before = one(QStringLiteral("SELECT LIST(ID || A || ID_MAIL || URL, '|') FROM CLICKS"));
        m->UpgradeSchema();
        // UpgradeSchema leaves the database closed. The open of PTRS that follows attaches it
        // again.
        QVERIFY(!m->IBDatabase1->isOpen());
        m->PTRS->open(); // attaches again
        m->MailHost->open();
        QCOMPARE(one(QStringLiteral("SELECT LIST(ID || A || ID_MAIL || URL, '|') FROM CLICKS")), before);
        QCOMPARE(count(QStringLiteral("RECEIVED_MAIL")), 1);
        QCOMPARE(linkIndexes(), currentLinkIndexes());
        QCOMPARE(m->urlWidth(), urlWidth);
        QVERIFY(!m->upgradeNeeded());
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'DAILY'"))
                     .value(0)
                     .toInt(),
                 0);
        // A 400-character password is accepted after the upgrade.
        exec(QStringLiteral("INSERT INTO MAILHOSTS(NAME, PSW) VALUES ('m', ?)"), {QString(400, QLatin1Char('p'))});
        QCOMPARE(one(QStringLiteral("SELECT NOEXT FROM MAILHOSTS")).value(0).toString(), QStringLiteral("Y"));
        // NOEXT defaults to 'Y' and rejects any value outside its domain, such as 'X'.
        QVERIFY_THROWS_EXCEPTION(DbError, exec(QStringLiteral("UPDATE MAILHOSTS SET NOEXT = 'X'")));

        QCOMPARE(triggersAndMailColumns(), newOne);
        // the waiting links stored before are counted, and kept counted from here on
        m->CommitAndRefresh();
        QCOMPARE(toGoShown(), QStringList{QStringLiteral("%1 1 p").arg(ptr)});
        // A new link moved from 'N' to 'W' must raise the program's count from 1 to 2, proving the
        // counts kept up after the upgrade.
        m->SetClickState(addClick(ptr, mail, QStringLiteral("N"), QStringLiteral("http://new")), QLatin1Char('W'), false);
        m->CommitAndRefresh();
        QCOMPARE(toGoShown(), toGoFromLinks());
        QCOMPARE(toGoShown(), QStringList{QStringLiteral("%1 2 p").arg(ptr)});
        m->IBTransaction1->commit();
        // The trigger checks also run on the upgraded database. Being a void private slot, the
        // method runs as its own test on a new database as well.
        programsMailsAndIdentities();
    }

    /// What the triggers keep in place of the foreign keys, and the identities a deleted mail
    /// leaves behind.
    void programsMailsAndIdentities()
    {
        // Hosts and programs are cleared first, so the checks start the same whether called after
        // an upgrade or on a new database.
        exec(QStringLiteral("DELETE FROM MAILHOSTS"));
        exec(QStringLiteral("DELETE FROM PTRS"));
        const int host = one(QStringLiteral("INSERT INTO MAILHOSTS(NAME) VALUES ('m') RETURNING ID")).value(0).toInt();
        const int p = addPtr(QStringLiteral("keeps")), gone = addPtr(QStringLiteral("goes"));
        // no mail or link of a program that does not exist
        QVERIFY_THROWS_EXCEPTION(DbError, addMail(gone + 100));
        QVERIFY_THROWS_EXCEPTION(DbError, addClick(gone + 100, 1, QStringLiteral("N")));
        const int mail = addMail(p);
        addClick(p, mail, QStringLiteral("N"));
        QVERIFY_THROWS_EXCEPTION(DbError, exec(QStringLiteral("UPDATE CLICKS SET ID_PTR = ?"), {gone + 100}));
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 exec(QStringLiteral("UPDATE RECEIVED_MAIL SET ID_PTR = ? WHERE ID = ?"), {gone + 100, mail}));
        // a deleted program takes its mails and links along, and only its own
        const int goneMail = addMail(gone);
        addClick(gone, goneMail, QStringLiteral("W"));
        addClick(gone, goneMail, QStringLiteral("A"));
        exec(QStringLiteral("DELETE FROM PTRS WHERE ID = ?"), {gone});
        // Only the kept program's mail remains. LIST over one row yields its id alone.
        QCOMPARE(one(QStringLiteral("SELECT LIST(ID_PTR) FROM RECEIVED_MAIL")).value(0).toInt(), p);
        // One link remains, the 'N' of the kept program. Both links of the deleted program are
        // gone.
        QCOMPARE(one(QStringLiteral("SELECT LIST(DISTINCT ID_PTR), COUNT(*) FROM CLICKS")),
                 (QVector<QVariant>{QString::number(p), 1}));

        // a deleted mail leaves its identity, once, and only while its account exists
        const QString uidl(70, QLatin1Char('u')), digest(32, QLatin1Char('d'));
        // Stores a mail of the kept program carrying an account, a UIDL and the fixed 32-character
        // digest, and returns its id.
        auto identified = [&](int account, const QString &u) {
            return one(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, BODY, ID_HOST, UIDL, DIGEST) VALUES (?, 'b', ?, ?, ?) "
                                      "RETURNING ID"),
                       {p, account, u, digest})
                .value(0)
                .toInt();
        };
        identified(host, uidl);
        identified(host, uidl); // the same message stored twice by hand
        identified(host, QString());
        identified(host + 1, QStringLiteral("no such account"));
        exec(QStringLiteral("DELETE FROM RECEIVED_MAIL"));
        // Sorted and joined with '|', the stored identities are an empty UIDL first, then the
        // 70-character one. The duplicate is stored once, and the mail of the nonexistent account
        // leaves nothing.
        QCOMPARE(one(QStringLiteral("SELECT LIST(UIDL, '|') FROM (SELECT UIDL FROM STORED_UIDS ORDER BY UIDL)")).value(0).toString(),
                 QStringLiteral("|") + uidl);
        // Deleting the account deletes the identities stored for it.
        exec(QStringLiteral("DELETE FROM MAILHOSTS"));
        QCOMPARE(count(QStringLiteral("STORED_UIDS")), 0);
    }

    /// INBOX_DIGESTS as a database sees it: its columns and its keys.
    QStringList inboxDigestsTable()
    {
        // Each column name with its null flag, 1 for NOT NULL. Then the primary and foreign keys,
        // a foreign key with its delete rule. The outer TRIM drops the trailing space when a key
        // has no rule.
        QStringList r = testdb::column(*m, QStringLiteral(
            "SELECT TRIM(RDB$FIELD_NAME) || ' ' || COALESCE(RDB$NULL_FLAG, 0) FROM RDB$RELATION_FIELDS "
            "WHERE RDB$RELATION_NAME = 'INBOX_DIGESTS' ORDER BY RDB$FIELD_POSITION"));
        r << testdb::column(*m, QStringLiteral(
            "SELECT TRIM(TRIM(c.RDB$CONSTRAINT_TYPE) || ' ' || COALESCE(TRIM(r.RDB$DELETE_RULE), '')) FROM "
            "RDB$RELATION_CONSTRAINTS c LEFT JOIN RDB$REF_CONSTRAINTS r ON r.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
            "WHERE c.RDB$RELATION_NAME = 'INBOX_DIGESTS' AND c.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'FOREIGN KEY') "
            "ORDER BY 1"));
        return r;
    }

    // The inbox import's digests come to an older database by an upgrade step of their own.
    void upgradeAddsTheInboxDigests()
    {
        // The table as a new database has it, taken before switching to the older copy, is the
        // target for the upgraded one.
        const QStringList current = inboxDigestsTable();
        QCOMPARE(current, (QStringList{"ID_PTR 1", "DIGEST 1", "FOREIGN KEY CASCADE", "PRIMARY KEY"}));
        openOlderDatabase();
        QVERIFY(inboxDigestsTable().isEmpty());
        QVERIFY(m->upgradeNeeded());
        m->UpgradeSchema();
        // The upgrade leaves the database closed, so it is opened and a transaction started before
        // the catalogue is read.
        m->IBDatabase1->open();
        m->IBTransaction1->ensureActive();
        QCOMPARE(inboxDigestsTable(), current);
        QVERIFY(!m->upgradeNeeded());
    }

    void aDatabaseOfTheCurrentSchemaNeedsNoUpgrade()
    {
        QVERIFY(!m->upgradeNeeded());
        QCOMPARE(linkIndexes(), currentLinkIndexes());
        QCOMPARE(m->urlWidth(), Tdm::MaxUrlLength);
        // MaxUrlLength is also the width computed for 16 KB pages.
        QCOMPARE(Tdm::urlWidthForPageSize(16384), Tdm::MaxUrlLength); // the page size CreateDatabase uses
    }

    void failedUpgradeChangesNothing()
    {
        openOlderDatabase();
        // a view on DAILY makes its drop fail after the first step has run
        exec(QStringLiteral("CREATE VIEW DAILY_VIEW AS SELECT * FROM DAILY"));
        // The view is committed before the upgrade, so the upgrade's own transaction finds the
        // dependency.
        m->IBTransaction1->commit();
        // one() returns an empty row when nothing matches. Neither the UNIQUE column, an early
        // step, nor STORED_UIDS, a later one, exists after the failure, so the steps that ran were
        // undone with the failing one.
        QVERIFY_THROWS_EXCEPTION(DbError, m->UpgradeSchema());
        QVERIFY(one(QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'PTRS' AND "
                                   "RDB$FIELD_NAME = 'UNIQUE'"))
                    .isEmpty());
        QVERIFY(one(QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'STORED_UIDS'")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestData)
#include "tst_data.moc"
