#include "tests/support/fakedialogs.h"
#include "tests/support/runfixture.h"
#include "main/browser/browserprofile.h"
#include "main/core/data.h"
#include "main/core/uEncrypt.h"
#include "main/shell/mForm.h"
#include "main/links/fClick.h"
#include "main/shell/splash.h"
#include "main/shell/startup.h"
#include "platform/gui/closesignals.h"
#include "tests/support/testmodule.h"
#include "tests/support/whenmodal.h"
#include "tests/support/windows.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The start-up run in this process, with its boxes answered by the test.
class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;

    QString folder() const { return m_folder->path(); }
    QString dbPath() const { return m_folder->filePath(QStringLiteral("PTR.FDB")); }
    QString conf() const { return m_folder->filePath(settings::FileName); }

    static QString oldTemplate() { return testdb::olderTemplate(); }
    void putDatabase(const QString &templ) { QVERIFY(QFile::copy(templ, dbPath())); }
    static void execOn(const QString &db, const QString &sql)
    {
        DbConnection c;
        c.setDatabaseName(db);
        c.open();
        DbTransaction tr(&c);
        tr.start();
        tr.executeImmediate(sql);
        tr.commit();
        c.close();
    }
    static bool splashAlive() { return !testwindows::topLevels<Tsplashform>().isEmpty(); }
    /// A start that ends leaves neither window nor data module behind.
    static void verifyEnded()
    {
        QVERIFY(!MainForm);
        QVERIFY(!dm);
        QVERIFY(!splashAlive());
    }

private slots:
    void init() { m_folder = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        FinishProgram();
        m_folder.reset();
    }

    void freshFolderStartsInIdleAndWritesSettingsAtClose()
    {
        putDatabase(testdb::templateFile(QStringLiteral("t.fdb"), QString()));
        FakeDialogs fake;
        QVERIFY(StartProgram(folder()));
        QCOMPARE(fake.boxes.size(), 0);
        QVERIFY(MainForm && dm);
        QVERIFY(MainForm->isVisible());
        QCOMPARE(int(MainForm->Status()), 0);
        QVERIFY(MainForm->TimerSec->isActive());
        QVERIFY(dm->IBDatabase1->isOpen());
        QVERIFY(!splashAlive());

        QVERIFY(MainForm->close());
        const IniFile ini(conf());
        QCOMPARE(settings::DatabaseFile.read(ini), dbPath());
        QCOMPARE(ini.readInteger(settings::Main, QStringLiteral("width"), 0), 300);
        QCOMPARE(ini.readInteger(settings::Main, QStringLiteral("height"), 0), 350);
        QVERIFY(!MainForm->TimerSec->isActive());
        FinishProgram();
        verifyEnded();
    }

    void olderDatabaseIsUpgradedAndTheNextStartRuns_data()
    {
        QTest::addColumn<QString>("lacks"); // objects dropped from a current database, ';' between; empty: older schema
        QTest::addColumn<QStringList>("alreadyDone");
        QTest::newRow("older schema") << QString() << QStringList{};
        // PTRS opens; only the later table is missing
        QTest::newRow("without-stored-identities")
            << "TRIGGER RECEIVED_MAIL_KEEP_IDENTITY;TABLE STORED_UIDS" << QStringList{};
        // PTRS opens, yet the link storage is still the earlier one
        QTest::newRow("current columns, earlier link storage")
            << QString()
            << QStringList{"ALTER TABLE PTRS ADD \"UNIQUE\" YESNO", "DROP TABLE DAILY",
                           "ALTER TABLE PTRS ADD MULTI YESNO DEFAULT 'N'",
                           "ALTER TABLE MAILHOSTS ADD NOEXT YESNO DEFAULT 'Y'",
                           "ALTER TABLE MAILHOSTS ALTER PSW TYPE VARCHAR(400)"};
    }
    void olderDatabaseIsUpgradedAndTheNextStartRuns()
    {
        QFETCH(QString, lacks);
        QFETCH(QStringList, alreadyDone);
        if (lacks.isEmpty()) {
            putDatabase(oldTemplate());
            for (const QString &sql : alreadyDone)
                execOn(dbPath(), sql);
        } else {
            putDatabase(testdb::templateFile(QStringLiteral("t.fdb"), QString()));
            for (const QString &object : lacks.split(QLatin1Char(';')))
                execOn(dbPath(), QStringLiteral("DROP ") + object);
        }
        {
            FakeDialogs fake;
            QVERIFY(!StartProgram(folder()));
            QCOMPARE(fake.boxes.size(), 1);
            QCOMPARE(fake.boxes[0].text, QStringLiteral("Database structure updated!\nRestart program, please!"));
            QCOMPARE(fake.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            verifyEnded();
        }
        FakeDialogs fake;
        QVERIFY(StartProgram(folder()));
        QCOMPARE(fake.boxes.size(), 0);
        QCOMPARE(int(MainForm->Status()), 0);
    }

    // "Updated" only when it is true: otherwise the database's own words, and the program ends.
    void failedUpgradeShowsTheDatabaseError_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("breakIt");
        QTest::addColumn<QString>("inMessage");
        // a view on DAILY makes the upgrade's drop fail
        QTest::newRow("upgrade-fails") << "old" << "CREATE VIEW DAILY_VIEW AS SELECT * FROM DAILY" << "DAILY";
        // nothing for the upgrade to do, yet PTRS still cannot be opened
        QTest::newRow("upgrade-cannot-help") << "current" << "ALTER TABLE PTRS DROP PTCS" << "PTCS";
    }
    void failedUpgradeShowsTheDatabaseError()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, breakIt);
        QFETCH(QString, inMessage);
        putDatabase(templateName == QLatin1String("old") ? oldTemplate()
                                                        : testdb::templateFile(QStringLiteral("t.fdb"), QString()));
        execOn(dbPath(), breakIt);
        for (int start = 0; start < 2; ++start) {
            FakeDialogs fake;
            QVERIFY(!StartProgram(folder()));
            QCOMPARE(fake.boxes.size(), 1);
            QCOMPARE(fake.boxes[0].icon, QMessageBox::Critical);
            QVERIFY2(fake.boxes[0].text.contains(inMessage), qPrintable(fake.boxes[0].text));
            QVERIFY(!fake.boxes[0].text.contains(QStringLiteral("updated")));
            verifyEnded();
        }
    }

    // The splash stays on top of everything: while a box of the start-up is shown it steps aside,
    // so the box's buttons can be reached.
    void boxesAreNeverUnderTheSplash_data()
    {
        QTest::addColumn<QString>("database"); // "missing" or "old"
        QTest::newRow("missing-database") << "missing";
        QTest::newRow("upgrade-message") << "old";
    }
    void boxesAreNeverUnderTheSplash()
    {
        QFETCH(QString, database);
        if (database == QLatin1String("old"))
            putDatabase(oldTemplate());
        FakeDialogs fake;
        int shown = 0;
        fake.onShow = [&](const FakeDialogs::Box &box) {
            ++shown;
            QVERIFY(splashAlive());
            for (Tsplashform *w : testwindows::topLevels<Tsplashform>())
                QVERIFY2(!w->isVisible(), qPrintable(box.text));
        };
        QVERIFY(!StartProgram(folder()));
        QCOMPARE(shown, 1);
        verifyEnded();
    }

    // A server that refuses the login: the start-up's boxes ask for the user name in clear and for
    // the password masked, with the splash out of the way; the password typed there connects.
    // Recorded by the test's provider, and shown in the program's own boxes.
    void refusedServerLoginAsksForAMaskedPassword_data()
    {
        QTest::addColumn<bool>("widgetBoxes");
        QTest::newRow("recorded boxes") << false;
        QTest::newRow("widget boxes") << true;
    }
    void refusedServerLoginAsksForAMaskedPassword()
    {
        QFETCH(bool, widgetBoxes);
        static int databases = 0;
        const QString prefix = qEnvironmentVariable("PTR_TEST_FB_SERVER");
        const QString password = qEnvironmentVariable("PTR_TEST_FB_PASSWORD");
        QVERIFY2(!prefix.isEmpty(), "the test command starts a Firebird server; run the tests through it");
        const QString name =
            prefix + QStringLiteral("/startup-login-%1-%2.fdb").arg(QCoreApplication::applicationPid()).arg(++databases);
        Tdm::CreateDatabase(name, settings::DefaultUser, password);
        testfiles::writeFile(conf(), "[Database]\nFilename=" + name.toUtf8() + "\nUser=SYSDBA\nPassword="
                                         + EncodeText(QStringLiteral("wrong"), quint16(settings::PasswordKey.Default)).toUtf8()
                                         + "\n");

        if (widgetBoxes) {
            // A main window closed by an earlier test ended the loops with no application loop
            // running, which leaves every later loop (a box's too) ending at once: one round of
            // the application's own loop clears that, so the boxes wait for their answers.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
            // The server's name as it is, the user name as proposed, then the password.
            struct Seen
            {
                QStringList prompts;
                QLineEdit::EchoMode passwordEcho = QLineEdit::Normal;
            };
            auto seen = std::make_shared<Seen>();
            whenModal<QInputDialog>([seen, password](QInputDialog *server) {
                seen->prompts << server->labelText();
                whenModal<QInputDialog>([seen, password](QInputDialog *user) {
                    seen->prompts << user->labelText();
                    whenModal<QInputDialog>([seen, password](QInputDialog *box) {
                        seen->prompts << box->labelText();
                        seen->passwordEcho = box->textEchoMode();
                        box->setTextValue(password);
                        box->accept();
                    });
                    user->accept();
                });
                server->accept();
            });
            QVERIFY(StartProgram(folder()));
            QCOMPARE(seen->prompts.size(), 3);
            QCOMPARE(seen->prompts[1], QStringLiteral("User name:"));
            QCOMPARE(seen->prompts[2], QStringLiteral("Password:"));
            QCOMPARE(seen->passwordEcho, QLineEdit::Password);
        } else {
            FakeDialogs fake;
            fake.answers = {FakeDialogs::ok(), FakeDialogs::okWith(QStringLiteral("SYSDBA")),
                            FakeDialogs::okWith(password)};
            fake.onShow = [&](const FakeDialogs::Box &box) {
                for (Tsplashform *w : testwindows::topLevels<Tsplashform>())
                    QVERIFY2(!w->isVisible(), qPrintable(box.text));
            };
            QVERIFY(StartProgram(folder()));
            QCOMPARE(fake.boxes.size(), 3);
            QCOMPARE(fake.boxes[1].text, QStringLiteral("User name:"));
            QCOMPARE(fake.boxes[1].kind, QStringLiteral("input"));
            QCOMPARE(fake.boxes[2].text, QStringLiteral("Password:"));
            QCOMPARE(fake.boxes[2].kind, QStringLiteral("password"));
        }
        QVERIFY(MainForm && dm->IBDatabase1->isOpen());
    }

    // A close request from outside (SIGTERM, Ctrl+C) closes the main window by its close rules,
    // also while Clicks mode keeps it hidden: settings written, database committed and closed.
    void closeRequestClosesTheMainWindow_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("idle-shown") << 0;
        QTest::newRow("clicks-hidden") << 2;
    }
    void closeRequestClosesTheMainWindow()
    {
        QFETCH(int, mode);
        putDatabase(testdb::templateFile(QStringLiteral("t.fdb"), QString()));
        FakeDialogs fake;
        QVERIFY(StartProgram(folder()));
        closesignals::install(qApp, RequestClose);
        MainForm->changeStatus(quint8(mode));
        QCOMPARE(MainForm->isVisible(), mode != 2);
        testdb::exec(*dm, QStringLiteral("INSERT INTO PTRS (NAME, WWW) VALUES ('kept', 'kept.test')"));

        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!dm->IBDatabase1->isOpen(), 10000);
        QVERIFY(!MainForm->TimerSec->isActive());
        const IniFile ini(conf());
        QCOMPARE(ini.readInteger(settings::Main, QStringLiteral("width"), 0), 300);
        QCOMPARE(settings::DatabaseFile.read(ini), dbPath());
        FinishProgram();
        Tdm check;
        check.IBDatabase1->setDatabaseName(dbPath());
        check.IBDatabase1->open();
        QCOMPARE(testdb::one(check, QStringLiteral("SELECT COUNT(*) FROM PTRS WHERE NAME = 'kept'")).value(0).toInt(), 1);
        check.IBDatabase1->close();
    }

    // In Clicks mode the main window is hidden and the badge a tool window: the last grid window
    // closed leaves the program running. "Close" makes the visit durable at once.
    void lastGridWindowClosedKeepsTheProgram_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("staysBlocked");
        QTest::newRow("close-button") << true << QStringLiteral("A") << false;
        QTest::newRow("close-box-ok") << false << QStringLiteral("W") << true;
    }
    void lastGridWindowClosedKeepsTheProgram()
    {
        QFETCH(bool, byButton);
        QFETCH(QString, state);
        QFETCH(bool, staysBlocked);
        const QList<int> links = runfixture::prepareFolder(*m_folder, 1, 2, 2);
        QCOMPARE(links.size(), 1);
        FakeDialogs fake;
        fake.answers = {FakeDialogs::ok()};
        bool lived = false;
        QString afterClose;
        const runfixture::Run run = runfixture::runScripted(folder(), [&] {
            MainForm->Clicks->trigger();
            QVERIFY(!MainForm->isVisible());
            MainForm->TimerSecTimer();
            QTRY_COMPARE(runfixture::shownWindows().size(), 1);
            TDlgBrowser *w = runfixture::shownWindows().first();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            if (byButton)
                w->Button1->click();
            else
                w->close();
            QTRY_COMPARE(dm->OpenBrowsers, 0);
            afterClose = runfixture::committedStates(dbPath(), links);
            // A quit after the last window is posted: the pending events bring it.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            lived = !runfixture::loopsEnding() && MainForm && dm->IBDatabase1->isOpen();
            MainForm->close();
        });
        QVERIFY(run.scriptDone);
        QVERIFY(!run.watchdog);
        QVERIFY(lived);
        QCOMPARE(afterClose, state);
        QCOMPARE(fake.boxes.size(), byButton ? 0 : 1);
        // The main window's close ran: the blocked list is in the settings file.
        const IniFile ini(conf());
        QVERIFY(ini.readString(settings::Using, QStringLiteral("Blocked"), QStringLiteral("?")) != QStringLiteral("?"));
        QCOMPARE(!settings::Blocked.read(ini).isEmpty(), staysBlocked);
        verifyEnded();
    }

    // The end of the program with grid windows open asks nothing, ends the loop and keeps the
    // links waiting and their programs blocked.
    void endWithGridWindowsOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("exit") << QStringLiteral("exit");
        QTest::newRow("sigterm") << QStringLiteral("sigterm");
        QTest::newRow("session-end") << QStringLiteral("quit");
        QTest::newRow("exit-while-asking") << QStringLiteral("asking");
    }
    void endWithGridWindowsOpen()
    {
        QFETCH(QString, how);
        const QList<int> links = runfixture::prepareFolder(*m_folder, 3, 2, 2);
        QCOMPARE(links.size(), 3);
        FakeDialogs fake;
        closesignals::install(qApp, RequestClose);
        const runfixture::Run run = runfixture::runScripted(folder(), [&] {
            MainForm->Clicks->trigger();
            MainForm->TimerSecTimer();
            QTRY_COMPARE(runfixture::shownWindows().size(), 3);
            if (how == QLatin1String("exit")) {
                MainForm->Exit1->trigger();
            } else if (how == QLatin1String("sigterm")) {
                ::raise(SIGTERM);
            } else if (how == QLatin1String("quit")) {
                QCoreApplication::quit();
            } else {
                // A grid window's question is open when the program ends.
                fake.onShow = [](const FakeDialogs::Box &) { MainForm->Exit1->trigger(); };
                fake.answers = {FakeDialogs::ok()};
                runfixture::shownWindows().first()->close();
            }
        });
        QVERIFY(run.scriptDone);
        QVERIFY(!run.watchdog);
        QCOMPARE(run.result, 0);
        QCOMPARE(fake.boxes.size(), how == QLatin1String("asking") ? 1 : 0);
        QVERIFY(TDlgBrowser::OpenWindows().isEmpty());
        verifyEnded();
        QCOMPARE(runfixture::committedStates(dbPath(), links), QStringLiteral("WWW"));
        const IniFile ini(conf());
        QCOMPARE(settings::Blocked.read(ini).split(QLatin1Char(',')).size(), 3);
    }

    // A close request (a signal) that comes while the member answers a start-up box ends the
    // start there: the connection check's next round shows no further box.
    void closeRequestDuringStartUpShowsNoFurtherBox()
    {
        FakeDialogs fake; // no database: the input box comes; it is answered OK, unchanged
        fake.answers = {FakeDialogs::ok(), FakeDialogs::ok()};
        fake.onShow = [](const FakeDialogs::Box &) { RequestClose(); };
        QVERIFY(!StartProgram(folder()));
        QCOMPARE(fake.boxes.size(), 1);
        QVERIFY(fake.pauses.isEmpty());
        verifyEnded();
    }

    void cancelledConnectionEndsSilently()
    {
        FakeDialogs fake; // no database in the folder: the input box comes and is cancelled
        QVERIFY(!StartProgram(folder()));
        QCOMPARE(fake.boxes.size(), 1);
        QCOMPARE(fake.boxes[0].kind, QStringLiteral("input"));
        verifyEnded();
    }
};

int main(int argc, char *argv[])
{
    browserprofile::prepareApplication(); // as the program does: grid windows embed the browser
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
