// Mail account passwords that an earlier version stored in clear text: sealed at their first use,
// against the test mail services.

#include "main/core/mailreader.h"
#include "main/core/replysender.h"
#include "main/mailcontrol/accountsecrets.h"
#include "tests/main/mailcontrol/testmailbox.h"
#include "tests/support/testmodule.h"

#include <QTemporaryDir>
#include <QTest>

using namespace mailaccount;

class TestMailAccount : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Tdm> m_dm;

    RunSettings runSettings() const
    {
        RunSettings s;
        s.KeyFile = m_dir->filePath(QStringLiteral("account.key"));
        s.CaFile = testmail::caFile();
        s.SmtpPort = testmail::port("PTR_TEST_SMTP_PORT");
        return s;
    }
    void exec(const QString &sql, const QVariantList &params)
    {
        m_dm->IBTransaction1->ensureActive();
        DbStatement st(m_dm->IBDatabase1, m_dm->IBTransaction1);
        st.exec(sql, params);
    }
    /// Each row's PSW as committed, read on a connection of its own.
    QStringList committedPasswords()
    {
        DbConnection other;
        other.setDatabaseName(m_dm->IBDatabase1->databaseName());
        other.open();
        DbTransaction tr(&other);
        tr.start();
        DbStatement st(&other, &tr);
        st.setSql(QStringLiteral("SELECT PSW FROM MAILHOSTS ORDER BY ID"));
        st.execute();
        QStringList out;
        while (st.fetch())
            out << st.row().value(0).toString();
        tr.commit();
        other.close();
        return out;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_dm = std::make_unique<Tdm>();
        m_dm->IBDatabase1->setDatabaseName(testdb::freshDatabase());
        m_dm->IBDatabase1->open();
    }
    void cleanup()
    {
        m_dm.reset();
        m_dir.reset();
    }

    void passwordSealedAtFirstUse_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("stored"); // "clear", "sealed" or "empty"
        QTest::addColumn<bool>("reachable");
        QTest::newRow("read-clear-text") << "pop3" << "clear" << true;
        QTest::newRow("send-clear-text") << "smtp" << "clear" << true;
        QTest::newRow("clear-text-server-down") << "pop3" << "clear" << false;
        QTest::newRow("already-sealed-untouched") << "pop3" << "sealed" << true;
        QTest::newRow("empty-untouched") << "pop3" << "empty" << false;
    }
    void passwordSealedAtFirstUse()
    {
        QFETCH(QString, service);
        QFETCH(QString, stored);
        QFETCH(bool, reachable);
        const RunSettings s = runSettings();
        const AccountSecrets secrets(s.KeyFile);
        const QString password = testmail::password();
        const QString before = stored == QLatin1String("clear")    ? password
                               : stored == QLatin1String("sealed") ? secrets.Encrypt(password)
                                                                   : QString();
        const bool pop3 = service == QLatin1String("pop3");
        const int port = !reachable ? 1 : pop3 ? testmail::port("PTR_TEST_POP3_PORT") : 0;
        exec(QStringLiteral("INSERT INTO MAILHOSTS (NAME, HOST, PORT, USERNAME, PSW, A, SECURE) "
                            "VALUES ('Box', 'localhost', ?, 'sealing', ?, 'Y', 'N')"),
             {port, before});
        // An account that is not used keeps its clear text.
        exec(QStringLiteral("INSERT INTO MAILHOSTS (NAME, HOST, PORT, USERNAME, PSW, A, SECURE) "
                            "VALUES ('Other', 'localhost', 1, 'other', 'other-clear', 'N', 'N')"),
             {});
        m_dm->CommitAndRefresh();
        testmail::fillMailbox(QStringLiteral("sealing"), {"From: a@b.test\nSubject: s\n\nHello\n"});

        // One run as the main window makes it: accounts copied, the account used, a closing commit.
        QStringList log;
        RunEvents ev;
        ev.Log = [&log](const QString &text, TInteger *o, LogKind) {
            log << text;
            delete o;
        };
        const auto run = [&] {
            const Account a = LoadAccounts(m_dm->MailHost).value(0);
            TInternetMail m;
            try {
                if (pop3) {
                    mailreader::ReadMailbox(m, a, *m_dm, s, ev);
                } else {
                    int outbox = 0;
                    replysender::SendReplies(m, a, m_dir->filePath(QStringLiteral("Outbox")), outbox, s, ev);
                }
            } catch (const std::exception &e) {
                log << QString::fromUtf8(e.what());
                m_dm->CommitAndRefresh();
                return false;
            }
            m_dm->CommitAndRefresh();
            return true;
        };
        QCOMPARE(run(), reachable);

        const QStringList after = committedPasswords();
        QCOMPARE(after.value(1), QStringLiteral("other-clear"));
        if (stored == QLatin1String("clear")) {
            QVERIFY2(AccountSecrets::IsEncrypted(after.value(0)), qPrintable(log.join(QLatin1Char('\n'))));
            QCOMPARE(secrets.Decrypt(after.value(0)), password);
        } else {
            QCOMPARE(after.value(0), before);
        }
        for (const QString &line : std::as_const(log))
            QVERIFY(password.isEmpty() || !line.contains(password));
        QCOMPARE(testdb::one(*m_dm, QStringLiteral("SELECT COUNT(*) FROM MAILHOSTS WHERE PSW CONTAINING ?"),
                             {password})
                     .value(0)
                     .toInt(),
                 0);

        // The next run connects with the sealed password and leaves it as it is.
        if (reachable) {
            QVERIFY2(run(), qPrintable(log.join(QLatin1Char('\n'))));
            QCOMPARE(committedPasswords().value(0), after.value(0));
        }
    }
};

QTEST_GUILESS_MAIN(TestMailAccount)
#include "tst_mailaccount.moc"
