/*
 * Checks the helpers that hide passwords. Scramble and Unscramble must undo each other for any key
 * and length. EncodeBase64 and DecodeBase64 must round-trip bytes and match fixed groups, and
 * EncodeText and DecodeText must round-trip strings. The tests also pin how the scrambler chains,
 * how the decoder treats stray input, and how SettingsKey falls back to the PasswordKey default.
 */
#include "main/core/uEncrypt.h"
#include "main/core/settings.h"
#include "platform/inifile.h"
#include "tests/support/testfiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

class TestEncrypt : public QObject
{
    Q_OBJECT
private slots:
    void roundTripOverRandomBytesAndKeys()
    {
        // A fixed seed makes all 500 rounds the same on every run, so a failing case can be
        // repeated.
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 500; ++round) {
            // bounded(65536) yields 0 to 65535, the whole quint16 range. The data is 0 to 39 bytes
            // long, since bounded(0, 40) excludes 40, so empty input is covered too.
            const quint16 key = quint16(rng.bounded(65536));
            QByteArray data(int(rng.bounded(0, 40)), Qt::Uninitialized);
            for (char &c : data)
                c = char(rng.bounded(256));
            const QByteArray scrambled = Scramble(data, key);
            QCOMPARE(scrambled.size(), data.size());
            QCOMPARE(Unscramble(scrambled, key), data);
            QCOMPARE(DecodeBase64(EncodeBase64(data)), data);
        }
    }

    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        // Keys travel as int in the data column and are cast to quint16 in the test. The values 0,
        // 0xFFFF and 0x8000 reach the key's edges and its top bit.
        QTest::newRow("empty") << QString() << 0x4B1D;
        QTest::newRow("password") << QStringLiteral("masterkey") << 0;
        QTest::newRow("all-ones-key") << QStringLiteral("s3cr3t pass") << 0xFFFF;
        QTest::newRow("non-ascii") << QStringLiteral("Pässwörd ✓ 密码") << 0x1234;
        QTest::newRow("equals-and-semicolon") << QStringLiteral("a=b;c") << 0x8000;
    }
    void textRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        const QString encoded = EncodeText(text, quint16(key));
        QCOMPARE(DecodeText(encoded, quint16(key)), text);
        // Only non-empty text must look different once encoded; an empty string is checked by the
        // round-trip alone.
        if (!text.isEmpty())
            QVERIFY(encoded != text);
        // Safe to keep as a settings value: only the alphabet's characters.
        for (QChar c : encoded)
            QVERIFY(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('/'));
    }

    // Each group writes one character more than its bytes; the bits go little-endian.
    void groups_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("chars");
        QTest::newRow("none") << QByteArray() << QString();
        // Take A as 0, B as 1, E as 4 and / as 63, and read six bits at a time from the low end.
        // 0x01 gives 1 then 0, "BA". Bytes 00 01 read as 256, giving 0, 4, 0, "AEA". Four bytes
        // split into a group of three ("/AAA") and a group of one ("BA").
        QTest::newRow("one") << QByteArray("\x01", 1) << QStringLiteral("BA");
        QTest::newRow("two") << QByteArray("\x00\x01", 2) << QStringLiteral("AEA");
        QTest::newRow("three") << QByteArray("\xFF\xFF\xFF", 3) << QStringLiteral("////");
        QTest::newRow("four") << QByteArray("\x3F\x00\x00\x01", 4) << QStringLiteral("/AAABA");
        QTest::newRow("five") << QByteArray("abcde", 5) << QStringLiteral("hJ2YkVG");
    }
    void groups()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, chars);
        QCOMPARE(EncodeBase64(bytes), chars);
        QCOMPARE(DecodeBase64(chars), bytes);
    }

    void decodeToleratesStrayText()
    {
        // A stray character counts as 0; a last group of one character adds nothing.
        QCOMPARE(DecodeBase64(QStringLiteral("B*")), QByteArray("\x01", 1));
        // Three characters make two bytes, as in the "two" row. In "////B" the first four
        // characters give three 0xFF bytes and the lone B is dropped, as DecodeGroup shows
        // directly.
        QCOMPARE(DecodeBase64(QStringLiteral("BAA")), QByteArray("\x01\x00", 2));
        QCOMPARE(DecodeBase64(QStringLiteral("////B")), QByteArray("\xFF\xFF\xFF", 3));
        QCOMPARE(DecodeGroup(u"B"), QByteArray());
    }

    void scramblerChainsOnTheScrambledByte()
    {
        // The first byte meets the key's high byte; a change in one byte alters every later one.
        const QByteArray a = Scramble(QByteArray("\x00\x00\x00\x00", 4), 0x4B1D);
        // 0x00 combined with 0x4B stays 0x4B, and 0x01 gives 0x4A, so the first byte is XORed with
        // the key's high byte alone.
        QCOMPARE(uchar(a[0]), uchar(0x4B));
        const QByteArray b = Scramble(QByteArray("\x01\x00\x00\x00", 4), 0x4B1D);
        QCOMPARE(uchar(b[0]), uchar(0x4A));
        QVERIFY(a.mid(1) != b.mid(1));
        // Keys 1 and 2 share a high byte of zero, so by the rule above their first output bytes
        // agree; the difference must come from a later byte.
        QVERIFY(Scramble("secret", 1) != Scramble("secret", 2));
    }

    void keyComesFromTheSettings_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("key");
        // Each row writes a [Database] section holding Filename and the row's line. Decimal or 0x
        // values up to 65535 are taken (4660 is 0x1234), and anything else gives the PasswordKey
        // default.
        QTest::newRow("missing") << QString() << settings::PasswordKey.Default;
        QTest::newRow("decimal") << QStringLiteral("PasswordKey=4660") << 4660;
        QTest::newRow("hex") << QStringLiteral("PasswordKey=0xFFFF") << 0xFFFF;
        QTest::newRow("too-big") << QStringLiteral("PasswordKey=65536") << settings::PasswordKey.Default;
        QTest::newRow("negative") << QStringLiteral("PasswordKey=-1") << settings::PasswordKey.Default;
        QTest::newRow("no-number") << QStringLiteral("PasswordKey=abc") << settings::PasswordKey.Default;
    }
    void keyComesFromTheSettings()
    {
        QFETCH(QString, line);
        QFETCH(int, key);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("ptrkelvane.conf"));
        testfiles::writeFile(file, ("[Database]\nFilename=PTR.FDB\n" + line + "\n").toUtf8());
        QCOMPARE(int(SettingsKey(IniFile(file))), key);
    }
};

QTEST_GUILESS_MAIN(TestEncrypt)
#include "tst_uencrypt.moc"
