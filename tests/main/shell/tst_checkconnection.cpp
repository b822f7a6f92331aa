/*
 * Tests CheckDatabaseConnection, the start-up check that reads the settings file, tries the
 * database it names and, when that fails, shows boxes through FakeDialogs until a connection works
 * or the member cancels. Each test gets a fresh temporary folder and data module from init. It
 * writes the settings file and sometimes the database, scripts the fake's answers, then checks the
 * boxes, beeps and pauses, what went back into the settings file, and that IBDatabase1 is left
 * closed. Two tests need a Firebird server named by environment variables; the others use a local
 * copy of a template database.
 */
#include "tests/support/fakedialogs.h"
#include "main/shell/CheckConnection.h"
#include "main/core/data.h"
#include "main/core/uEncrypt.h"
#include "tests/support/testmodule.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using testfiles::writeFile;

class TestCheckConnection : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    // Made anew for each test, so every test inspects its own IBDatabase1 after the check returns.
    std::unique_ptr<Tdm> m_dm;

    QString folder() const { return m_folder->path(); }
    // The settings file lives in the temporary folder, so each test starts from its own file or
    // from none.
    QString conf() const { return m_folder->filePath(settings::FileName); }
    // The location the tests expect as the default: PTR.FDB beside the settings file, as the
    // empty-location and default-database tests show.
    QString dbPath() const { return m_folder->filePath(QStringLiteral("PTR.FDB")); }
    // QVERIFY inside a void helper only returns from the helper, so the calling test goes on even
    // if the copy failed.
    void putDatabase() { QVERIFY(QFile::copy(testdb::templateFile(QStringLiteral("t.fdb"), QString()), dbPath())); }
    void writeConf(const QByteArray &text) { writeFile(conf(), text); }
    // Reads Filename back from disk, so the tests see what the check wrote, not what it held in
    // memory.
    QString confFilename() const { return settings::DatabaseFile.read(IniFile(conf())); }

private slots:
    // ResetConnectionMessages puts back the default message texts, so texts loaded by a
    // languageFile row do not carry into the next test.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_dm = std::make_unique<Tdm>();
        ResetConnectionMessages();
    }
    void cleanup()
    {
        // The data module goes before the folder that holds the files it may have used.
        m_dm.reset();
        m_folder.reset();
    }

    void isLocalDatabasePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("local");
        // A drive letter, a relative path with a separator and a path starting with a slash are
        // local, even when a colon follows the slash; a name before a colon (host, host/port or
        // alias), a bare file name and an empty name are not.
        QTest::newRow("drive-path") << QStringLiteral("C:\\data\\PTR.FDB") << true;
        QTest::newRow("drive-forward-slashes") << QStringLiteral("d:/data/PTR.FDB") << true;
        QTest::newRow("server-and-drive-path") << QStringLiteral("server:C:\\data\\PTR.FDB") << false;
        QTest::newRow("bare-name") << QStringLiteral("PTR.FDB") << false;
        QTest::newRow("relative-path") << QStringLiteral("data/PTR.FDB") << true;
        QTest::newRow("backslash-relative") << QStringLiteral("data\\PTR.FDB") << true;
        QTest::newRow("absolute-linux") << QStringLiteral("/home/me/PTR-Kelvane/PTR.FDB") << true;
        QTest::newRow("absolute-with-colon") << QStringLiteral("/home/me/a:b/PTR.FDB") << true;
        QTest::newRow("host-linux-path") << QStringLiteral("dbhost:/srv/ptr/PTR.FDB") << false;
        QTest::newRow("host-port-linux-path") << QStringLiteral("127.0.0.1/3050:/srv/PTR.FDB") << false;
        QTest::newRow("host-alias") << QStringLiteral("dbhost:ptr") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void isLocalDatabasePath()
    {
        QFETCH(QString, name);
        QFETCH(bool, local);
        QCOMPARE(IsLocalDatabasePath(name), local);
    }

    void connectsToTheDefaultDatabase()
    {
        putDatabase();
        // The password is encoded with the default key. No Filename is given, so the check must
        // fall back to the default location and write it back.
        writeConf("[Database]\nUser=SYSDBA\nPassword=" + EncodeText(QStringLiteral("pw"), quint16(settings::PasswordKey.Default)).toUtf8()
                  + "\n");
        FakeDialogs fake;
        QVERIFY(CheckDatabaseConnection(conf()));
        QCOMPARE(fake.boxes.size(), 0);
        QCOMPARE(fake.beeps, 0);
        QVERIFY(!m_dm->IBDatabase1->isOpen());
        // The data module is left naming the database, but not connected to it.
        QCOMPARE(m_dm->IBDatabase1->databaseName(), dbPath());
        QCOMPARE(confFilename(), dbPath());
    }

    // The default location is on disk before the first attempt fails.
    void emptyLocationWrittenBeforeFirstAttempt_data()
    {
        QTest::addColumn<QByteArray>("confText");
        QTest::newRow("no-file") << QByteArray();
        // Besides the empty value, a [General] key checks that writing Filename keeps the other
        // settings in the file.
        QTest::newRow("empty-value") << QByteArray("[Database]\nFilename=\n[General]\nwwwX=3\n");
    }
    void emptyLocationWrittenBeforeFirstAttempt()
    {
        QFETCH(QByteArray, confText);
        if (!confText.isEmpty())
            writeConf(confText);
        FakeDialogs fake;
        QString onDisk;
        // onShow reads the file at the moment the box appears, which proves the default was
        // written before the first failed attempt, not after.
        fake.onShow = [&](const FakeDialogs::Box &) { onDisk = confFilename(); };
        QVERIFY(!CheckDatabaseConnection(conf()));
        QCOMPARE(onDisk, dbPath());
        QCOMPARE(fake.boxes.size(), 1);
        QCOMPARE(fake.boxes[0].value, dbPath());
        // Only the row with a file had wwwX=3 to keep.
        if (!confText.isEmpty())
            QCOMPARE(settings::wwwX.read(IniFile(conf())), 3);
        // The file holds the database password: the member's alone, made so or left so.
        QCOMPARE(QFile::permissions(conf()) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A missing file is asked for again after each OK; only Cancel ends the loop.
    void missingFileRetriesUntilCancel()
    {
        writeConf("[Database]\nFilename=" + dbPath().toUtf8() + "\n");
        FakeDialogs fake;
        // Two OKs with the same missing path, then Cancel: three boxes, each after one beep and a
        // 1000 ms pause.
        fake.answers = {FakeDialogs::ok(), FakeDialogs::ok(), FakeDialogs::button(QMessageBox::Cancel)};
        QVERIFY(!CheckDatabaseConnection(conf()));
        QCOMPARE(fake.boxes.size(), 3);
        for (const auto &b : fake.boxes) {
            QCOMPARE(b.kind, QStringLiteral("input"));
            QCOMPARE(b.caption, QStringLiteral("Connection with database failed!"));
            QCOMPARE(b.text, QStringLiteral("Database file doesn't exist!"));
        }
        QCOMPARE(fake.beeps, 3);
        QCOMPARE(fake.pauses, QList<int>({1000, 1000, 1000}));
        QVERIFY(!m_dm->IBDatabase1->isOpen());
    }

    void correctedLocationConnectsAndIsKept()
    {
        // A path under a folder that does not exist, so the first attempt fails with the
        // missing-file box.
        const QString wrong = m_folder->filePath(QStringLiteral("old/PTR.FDB"));
        writeConf("[Database]\nFilename=" + wrong.toUtf8() + "\n");
        putDatabase();
        FakeDialogs fake;
        fake.answers = {FakeDialogs::okWith(dbPath())};
        QVERIFY(CheckDatabaseConnection(conf()));
        QCOMPARE(fake.boxes.size(), 1);
        // The box is filled with the stored location, and the corrected one replaces it in the
        // settings file.
        QCOMPARE(fake.boxes[0].value, wrong);
        QCOMPARE(confFilename(), dbPath());
        QCOMPARE(m_dm->IBDatabase1->databaseName(), dbPath());
        QVERIFY(!m_dm->IBDatabase1->isOpen());
    }

    // A file that is there but is no database: the engine's words, and the member may stop.
    void existingFileThatCannotBeOpened()
    {
        // 8192 bytes of 'x' make a file that exists but that the engine cannot open, so the
        // message box, not the missing-file box, is shown.
        writeFile(dbPath(), QByteArray(8192, 'x'));
        FakeDialogs fake;
        fake.answers = {FakeDialogs::button(QMessageBox::Retry), FakeDialogs::button(QMessageBox::Cancel)};
        QVERIFY(!CheckDatabaseConnection(conf()));
        QCOMPARE(fake.boxes.size(), 2);
        for (const auto &b : fake.boxes) {
            QCOMPARE(b.kind, QStringLiteral("message"));
            QCOMPARE(b.buttons, QMessageBox::Retry | QMessageBox::Cancel);
            QVERIFY(!b.text.isEmpty());
            // The text comes from the engine, so the test only checks that it is there and is not
            // the missing-file text.
            QVERIFY(b.text != MsgFileMissing);
        }
        QCOMPARE(fake.beeps, 2);
        // A file that exists keeps its location even when the member cancels.
        QCOMPARE(confFilename(), dbPath());
    }

    // No control panel to start here: the box that asks for the server's name comes at once, and
    // a corrected name connects and is kept.
    void unreachableServerAsksForItsName_data()
    {
        QTest::addColumn<bool>("correct");
        QTest::newRow("corrected") << true;
        QTest::newRow("cancelled") << false;
    }
    void unreachableServerAsksForItsName()
    {
        QFETCH(bool, correct);
        const QString prefix = qEnvironmentVariable("PTR_TEST_FB_SERVER");
        const QString password = qEnvironmentVariable("PTR_TEST_FB_PASSWORD");
        // The server prefix and password come from the environment, so both server tests fail at
        // once when run outside the test command.
        QVERIFY2(!prefix.isEmpty(), "the test command starts a Firebird server; run the tests through it");
        // A port nobody listens on: taken from the system, then given back.
        QTcpServer probe;
        // Listening on port zero lets the system pick a free port. Closing it leaves a port that
        // refuses connections.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        // Host, port, colon, path: the remote form that IsLocalDatabasePath reports as not local.
        const QString unreachable = QStringLiteral("localhost/%1:/x.fdb").arg(closedPort);
        // The process id keeps the name apart from databases made by other test runs on the same
        // server.
        const QString reachable = prefix + QStringLiteral("/moved-%1.fdb").arg(QCoreApplication::applicationPid());
        // Only the corrected row needs a database to connect to; the cancelled row must keep the
        // unreachable name.
        if (correct)
            Tdm::CreateDatabase(reachable, settings::DefaultUser, password);
        writeConf("[Database]\nFilename=" + unreachable.toUtf8() + "\nUser=SYSDBA\nPassword="
                  + EncodeText(password, quint16(settings::PasswordKey.Default)).toUtf8() + "\n");

        FakeDialogs fake;
        fake.answers = {correct ? FakeDialogs::okWith(reachable) : FakeDialogs::button(QMessageBox::Cancel)};
        QCOMPARE(CheckDatabaseConnection(conf()), correct);
        QCOMPARE(fake.boxes.size(), 1);
        QCOMPARE(fake.boxes[0].kind, QStringLiteral("input"));
        QCOMPARE(fake.boxes[0].caption, MsgRemoteFailed);
        // The box says what the member can check, then what the connection itself said.
        QVERIFY2(fake.boxes[0].text.startsWith(MsgCheckServer + QStringLiteral("\n\n"))
                     && fake.boxes[0].text.size() > MsgCheckServer.size() + 10,
                 qPrintable(fake.boxes[0].text));
        QCOMPARE(fake.boxes[0].value, unreachable);
        QCOMPARE(fake.beeps, 1);
        // Cancelling leaves the stored name unchanged.
        QCOMPARE(confFilename(), correct ? reachable : unreachable);
        QVERIFY(!m_dm->IBDatabase1->isOpen());
    }

    // A server that refuses the login: its words are shown, the member gives the user name and
    // password in the start-up's boxes, and they are kept (the password encoded) for the next start.
    void refusedLoginIsAskedForAndKept()
    {
        const QString prefix = qEnvironmentVariable("PTR_TEST_FB_SERVER");
        const QString password = qEnvironmentVariable("PTR_TEST_FB_PASSWORD");
        QVERIFY2(!prefix.isEmpty(), "the test command starts a Firebird server; run the tests through it");
        const QString name = prefix + QStringLiteral("/login-%1.fdb").arg(QCoreApplication::applicationPid());
        Tdm::CreateDatabase(name, settings::DefaultUser, password);
        // The right user with a wrong password, so the server refuses the login rather than being
        // unreachable.
        writeConf("[Database]\nFilename=" + name.toUtf8() + "\nUser=SYSDBA\nPassword="
                  + EncodeText(QStringLiteral("wrong"), quint16(settings::PasswordKey.Default)).toUtf8() + "\n");

        FakeDialogs fake;
        // OK on the failure box, then the user name, then the password: three boxes in that order.
        fake.answers = {FakeDialogs::ok(), FakeDialogs::okWith(QStringLiteral("SYSDBA")), FakeDialogs::okWith(password)};
        QVERIFY(CheckDatabaseConnection(conf()));
        QCOMPARE(fake.boxes.size(), 3);
        QCOMPARE(fake.boxes[0].caption, MsgRemoteFailed);
        QVERIFY2(fake.boxes[0].text.contains(QLatin1String("user name and password")), qPrintable(fake.boxes[0].text));
        QCOMPARE(fake.boxes[1].text, QStringLiteral("User name:"));
        QCOMPARE(fake.boxes[1].value, QStringLiteral("SYSDBA"));
        QCOMPARE(fake.boxes[1].kind, QStringLiteral("input"));
        QCOMPARE(fake.boxes[2].text, QStringLiteral("Password:"));
        QCOMPARE(fake.boxes[2].kind, QStringLiteral("password"));
        // The password box starts empty, so the refused password is not shown back to the member.
        QCOMPARE(fake.boxes[2].value, QString());

        const IniFile ini(conf());
        QCOMPARE(settings::DatabaseUser.read(ini), QStringLiteral("SYSDBA"));
        // The stored password is decoded with the key read from the file itself, which need not be
        // the default key used to write it.
        QCOMPARE(DecodeText(settings::DatabasePassword.read(ini), SettingsKey(ini)), password);
        // The plain password must not appear anywhere in the file's bytes.
        QVERIFY(!testfiles::readBytes(conf()).contains(password.toUtf8()));
        // The next start connects without a box.
        FakeDialogs again;
        QVERIFY(CheckDatabaseConnection(conf()));
        QCOMPARE(again.boxes.size(), 0);
    }

    void languageFile_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("fileNumber");
        QTest::addColumn<QByteArray>("fileText");
        QTest::addColumn<QStringList>("expected"); // empty: the defaults
        // Lines are taken in order as the five messages; a short file leaves the rest empty, and a
        // sixth line is ignored. CRLF endings give the same texts as LF.
        QTest::newRow("three-lines") << 2 << 2 << QByteArray("Eins\r\nZwei\r\nDrei\r\n")
                                     << QStringList{"Eins", "Zwei", "Drei", "", ""};
        QTest::newRow("six-lines") << 1 << 1 << QByteArray("a\nb\nc\nd\ne\nf\n") << QStringList{"a", "b", "c", "d", "e"};
        // Language 0 and a negative language keep the defaults even when a file is there; language
        // 3 with only file 2 on disk also keeps them.
        QTest::newRow("language-0") << 0 << 0 << QByteArray("x\ny\n") << QStringList();
        QTest::newRow("language-minus-1") << -1 << 2 << QByteArray("x\ny\n") << QStringList();
        QTest::newRow("file-missing") << 3 << 2 << QByteArray("x\ny\n") << QStringList();
    }
    void languageFile()
    {
        QFETCH(int, language);
        QFETCH(int, fileNumber);
        QFETCH(QByteArray, fileText);
        QFETCH(QStringList, expected);
        writeFile(m_folder->filePath(QStringLiteral("Lang/CheckConnection%1.txt").arg(fileNumber)), fileText);
        writeConf("[General]\nLanguage=" + QByteArray::number(language) + "\n");
        const QStringList defaults{MsgConnectionFailed, MsgFileMissing, MsgFirebirdMissing, MsgRemoteFailed,
                                   MsgCheckServer};
        if (expected.isEmpty())
            expected = defaults;
        FakeDialogs fake;
        // No database is in the folder, so the check fails and the first box shows the loaded
        // caption and missing-file text.
        QVERIFY(!CheckDatabaseConnection(conf()));
        QCOMPARE((QStringList{MsgConnectionFailed, MsgFileMissing, MsgFirebirdMissing, MsgRemoteFailed,
                              MsgCheckServer}),
                 expected);
        // value(0) gives an empty box when none was shown, so a missing box fails the comparison
        // instead of reading out of range.
        QCOMPARE(fake.boxes.value(0).caption, expected[0]);
        QCOMPARE(fake.boxes.value(0).text, expected[1]);
    }
};

QTEST_MAIN(TestCheckConnection)
#include "tst_checkconnection.moc"
