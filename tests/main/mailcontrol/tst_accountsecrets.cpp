// Mail account passwords at rest.

#include "main/mailcontrol/accountsecrets.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// Each test names its own subdirectory of one temporary directory, so every test gets its own key
// file, and a key made in one test never reaches another.
class TestAccountSecrets : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // The name becomes a directory that holds the key, which is what lets
    // keyFileIsOwnerOnlyAndKept check the directory's own permissions.
    QString keyFile(const QString &name) const { return m_dir.filePath(name + QStringLiteral("/account.key")); }

private slots:
    void roundTrip_data();
    void roundTrip();
    void clearTextIsStillRead();
    void keyFileIsOwnerOnlyAndKept();
    void alteredValueFails_data();
    void alteredValueFails();
    void tooLongPasswordIsRefused();
};

void TestAccountSecrets::roundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << "s3cret!";
    QTest::newRow("non-ascii") << "pässwörd ✓ 密码";
    QTest::newRow("looks like the prefix") << "{PTRK-GCM1}";
    QTest::newRow("longest that fits") << QString(260, QLatin1Char('x'));
    QTest::newRow("empty stays empty") << "";
}

void TestAccountSecrets::roundTrip()
{
    QFETCH(QString, password);
    // A new key file per row is not needed: every row encrypts and decrypts with the same object,
    // so they share its key.
    const AccountSecrets secrets(keyFile(QStringLiteral("roundtrip")));
    const QString stored = secrets.Encrypt(password);
    QCOMPARE(secrets.Decrypt(stored), password);
    if (password.isEmpty()) {
        QVERIFY(stored.isEmpty());
        return;
    }
    QVERIFY(AccountSecrets::IsEncrypted(stored));
    // Past the prefix the stored text must not hold the password in clear.
    QVERIFY(!stored.mid(AccountSecrets::Prefix.size()).contains(password));
    QVERIFY(stored.size() <= AccountSecrets::MaxStoredLength);
    // Two encryptions of the same password differ, so equal stored values never give away equal
    // passwords.
    QVERIFY(secrets.Encrypt(password) != stored); // a fresh nonce each time
}

void TestAccountSecrets::clearTextIsStillRead()
{
    const AccountSecrets secrets(keyFile(QStringLiteral("legacy")));
    QCOMPARE(secrets.Decrypt(QStringLiteral("oldsecret")), QStringLiteral("oldsecret"));
    QVERIFY(!QFile::exists(secrets.KeyFile())); // reading never makes a key
}

void TestAccountSecrets::keyFileIsOwnerOnlyAndKept()
{
    const QString path = keyFile(QStringLiteral("perm"));
    const QString stored = AccountSecrets(path).Encrypt(QStringLiteral("pw"));
    const QFileInfo key(path);
    // The key file holds the raw key bytes and nothing else.
    QCOMPARE(key.size(), 32);
    QCOMPARE(key.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // In Qt's permission flags, 0x00FF covers the group and other bits, so the key directory must
    // be closed to everyone but its owner.
    QCOMPARE(QFileInfo(key.absolutePath()).permissions() & 0x00FF, QFileDevice::Permissions());

    // A later run reads with the same key, and tightens a key file someone opened up.
    QFile::setPermissions(path, key.permissions() | QFile::ReadOther);
    QCOMPARE(AccountSecrets(path).Decrypt(stored), QStringLiteral("pw"));
    // Decrypting with the key file is enough to take the other-read bit away again.
    QCOMPARE(QFileInfo(path).permissions() & QFile::ReadOther, QFileDevice::Permissions());
}

void TestAccountSecrets::alteredValueFails_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("one character changed") << "flip";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("not base64") << "garbage";
    QTest::newRow("key of another installation") << "otherkey";
}

void TestAccountSecrets::alteredValueFails()
{
    QFETCH(QString, change);
    const AccountSecrets secrets(keyFile(QStringLiteral("alter")));
    QString stored = secrets.Encrypt(QStringLiteral("password123"));
    // A position inside the encoded body. Swapping A and B keeps the text valid base64, so only
    // the authentication check can catch the change.
    const qsizetype p = AccountSecrets::Prefix.size() + 20;
    if (change == QLatin1String("flip"))
        stored[p] = stored[p] == u'A' ? u'B' : u'A';
    else if (change == QLatin1String("cut"))
        stored.truncate(AccountSecrets::Prefix.size() + 16);
    else if (change == QLatin1String("garbage"))
        stored = AccountSecrets::Prefix + QStringLiteral("%%%");
    const AccountSecrets reader(change == QLatin1String("otherkey") ? keyFile(QStringLiteral("other")) : secrets.KeyFile());
    if (change == QLatin1String("otherkey"))
        reader.Encrypt(QStringLiteral("makes the other key"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, reader.Decrypt(stored));
}

void TestAccountSecrets::tooLongPasswordIsRefused()
{
    const AccountSecrets secrets(keyFile(QStringLiteral("long")));
    // 300 characters lie past the 260 that roundTrip shows still fit.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, secrets.Encrypt(QString(300, QLatin1Char('x'))));
}

QTEST_GUILESS_MAIN(TestAccountSecrets)
#include "tst_accountsecrets.moc"
