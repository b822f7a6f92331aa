/*
 * Checks IniFile, which reads and writes sectioned key=value settings files. Each slot writes
 * fixture bytes into the object's temporary folder through writeFixture, opens an IniFile on the
 * path, and compares either the values read or the raw file bytes returned by contents. readRules
 * is driven by a table of file text, key, kind and expected text. The write slots check several
 * behaviours. updateFile keeps every untouched line byte for byte, replaces the file through a
 * rename, and merges recorded changes into the file as it stands when written. The write-through
 * kind, selected by a second constructor argument of true, writes on each change. A third argument
 * of true makes the file owner-only.
 */
#include "platform/inifile.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class TestIniFile : public QObject
{
    Q_OBJECT

private:
    // Shared by every slot of one test object, so fixtures with the same name overwrite each
    // other; slots that need a fresh file remove it first or choose their own name.
    QTemporaryDir m_dir;

    // Overwrites any earlier fixture of that name and returns its path so an IniFile can be opened
    // on it.
    QString writeFixture(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        testfiles::writeFile(path, content);
        return path;
    }

    // Raw bytes, so line endings, blanks and a missing final line break are compared exactly.
    static QByteArray contents(const QString &path) { return testfiles::readBytes(path); }

private slots:
    void readRules_data();
    void readRules();
    void orderAndCaseKeptAcrossLoadAndWrite();
    void writeKeepsEveryOtherLine_data();
    void writeKeepsEveryOtherLine();
    void eraseAndDelete();
    void updateFileReplacesTheFileWhole();
    void writeThroughWritesEveryChange();
    void lineBreakInValueCannotAddLines();
    void writeMergesIntoTheFileAsItIsNow();
    void ownerOnlyFileIsTheOwnersAlone();
};

// Every row is looked up in section General, and the expected result is text so that string,
// integer and boolean reads share one column. The defaults "<def>", -99 and true make a missing or
// rejected value show up as the default rather than a read value.
void TestIniFile::readRules_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<char>("kind"); // 's' string, 'i' integer (def -99), 'b' boolean (def true)
    QTest::addColumn<QString>("expected");

    const QByteArray g = "[General]\n";
    QTest::newRow("plain") << g + "Name=value\n" << "Name" << 's' << "value";
    QTest::newRow("blanks-around-key-and-value") << g + "  Name =  a b  \n" << "Name" << 's' << "a b";
    QTest::newRow("equals-in-value") << g + "Name=a=b\n" << "Name" << 's' << "a=b";
    // An empty value still counts as present and returns an empty string rather than the default.
    QTest::newRow("empty-value-is-not-missing") << g + "Name=\n" << "Name" << 's' << "";
    QTest::newRow("missing-key") << g + "Other=1\n" << "Name" << 's' << "<def>";
    QTest::newRow("missing-section") << QByteArray("[Main]\nName=1\n") << "Name" << 's' << "<def>";
    // A key above the first header belongs to no section, so it is not found in General.
    QTest::newRow("key-before-any-section") << "Name=1\n" + g << "Name" << 's' << "<def>";
    QTest::newRow("comment-line") << g + ";Name=1\n" << "Name" << 's' << "<def>";
    QTest::newRow("crlf-file") << QByteArray("[General]\r\nName=v\r\nNext=w\r\n") << "Name" << 's' << "v";
    QTest::newRow("bom") << "\xEF\xBB\xBF" + g + "Name=v\n" << "Name" << 's' << "v";
    QTest::newRow("utf8-value") << g + "Name=C:/Programme/K\xC3\xB6ln\n" << "Name" << 's' << u"C:/Programme/K\u00f6ln"_qs;
    QTest::newRow("case-insensitive") << QByteArray("[GENERAL]\nnAmE=v\n") << "Name" << 's' << "v";
    // When a key repeats, the first line wins: "Name=1\nName=2" reads 1.
    QTest::newRow("duplicate-key-first-wins") << g + "Name=1\nName=2\n" << "Name" << 's' << "1";
    // A section that appears twice is read as one, so Name=3 from the second General block is
    // found even though Main stands between them.
    QTest::newRow("duplicate-section-merged") << g + "A=1\n[Main]\nB=2\n" + g + "Name=3\n" << "Name" << 's' << "3";

    QTest::newRow("int") << g + "Name=42\n" << "Name" << 'i' << "42";
    QTest::newRow("int-signs") << g + "Name=-7\n" << "Name" << 'i' << "-7";
    QTest::newRow("int-plus") << g + "Name=+5\n" << "Name" << 'i' << "5";
    // Both 0x and 0X prefixes are read as hexadecimal: 0x1F gives 31.
    QTest::newRow("int-hex") << g + "Name=0x1F\n" << "Name" << 'i' << "31";
    QTest::newRow("int-hex-capital-x") << g + "Name=0X1f\n" << "Name" << 'i' << "31";
    QTest::newRow("int-hex-without-digits") << g + "Name=0x\n" << "Name" << 'i' << "-99";
    // 0x80000000 is 2147483648, one past the largest int, so the default comes back instead of a
    // wrapped negative value.
    QTest::newRow("int-hex-overflow") << g + "Name=0x80000000\n" << "Name" << 'i' << "-99";
    // The whole value must be a number; trailing text, an inner blank or an empty value all give
    // the default.
    QTest::newRow("int-trailing-text") << g + "Name=12px\n" << "Name" << 'i' << "-99";
    QTest::newRow("int-inner-blank") << g + "Name=1 2\n" << "Name" << 'i' << "-99";
    QTest::newRow("int-empty") << g + "Name=\n" << "Name" << 'i' << "-99";
    QTest::newRow("int-max") << g + "Name=2147483647\n" << "Name" << 'i' << "2147483647";
    QTest::newRow("int-min") << g + "Name=-2147483648\n" << "Name" << 'i' << "-2147483648";
    // 2147483648 is one above the int maximum in row int-max and is refused rather than clamped.
    QTest::newRow("int-overflow") << g + "Name=2147483648\n" << "Name" << 'i' << "-99";
    QTest::newRow("int-missing") << g << "Name" << 'i' << "-99";

    QTest::newRow("bool-one") << g + "Name=1\n" << "Name" << 'b' << "1";
    QTest::newRow("bool-zero") << g + "Name=0\n" << "Name" << 'b' << "0";
    // Booleans are read as integers, where any non-zero value is true and 0 or 0x0 is false.
    QTest::newRow("bool-any-non-zero") << g + "Name=-3\n" << "Name" << 'b' << "1";
    QTest::newRow("bool-hex-zero") << g + "Name=0x0\n" << "Name" << 'b' << "0";
    // A word is not a number, so "false" falls back to the default true.
    QTest::newRow("bool-word-is-no-number") << g + "Name=false\n" << "Name" << 'b' << "1";
    QTest::newRow("bool-missing") << g << "Name" << 'b' << "1";
}

void TestIniFile::readRules()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(char, kind);
    QFETCH(QString, expected);

    // The IniFile is const here, so all three readers must work on a const object.
    const IniFile ini(writeFixture(QStringLiteral("read.conf"), file));
    QString got;
    // kind selects the reader, and each result is turned into text so it can be compared with
    // expected.
    if (kind == 's')
        got = ini.readString(QStringLiteral("General"), key, QStringLiteral("<def>"));
    else if (kind == 'i')
        got = QString::number(ini.readInteger(QStringLiteral("General"), key, -99));
    else
        got = ini.readBool(QStringLiteral("General"), key, true) ? QStringLiteral("1") : QStringLiteral("0");
    QCOMPARE(got, expected);
}

// Sections and keys are listed in file order with their spelling as written, while lookups ignore
// case. A write into an existing key keeps the file's spelling of it, a new key goes after the
// last key of its section, and a new section is appended after a blank line. New lines use the
// file's CRLF endings.
void TestIniFile::orderAndCaseKeptAcrossLoadAndWrite()
{
    const QString path = writeFixture(QStringLiteral("order.conf"),
                                      "[Using]\r\nBlocked=12,3\r\n\r\n; member's note\r\n"
                                      "[General]\r\nwwwY=5\r\nMaxInboxes=5\r\nodd line\r\nwwwX=8\r\n");
    IniFile ini(path);
    QCOMPARE(ini.sections(), (QStringList{"Using", "General"}));
    // "odd line" has no equals sign, so it is kept in the file but not listed as a key.
    QCOMPARE(ini.keys(QStringLiteral("general")), (QStringList{"wwwY", "MaxInboxes", "wwwX"}));

    ini.writeInteger(QStringLiteral("GENERAL"), QStringLiteral("maxinboxes"), 3); // in place, spelling kept
    ini.writeBool(QStringLiteral("General"), QStringLiteral("DeleteUponExit"), true); // end of its section
    ini.writeBool(QStringLiteral("Main"), QStringLiteral("Off"), false); // new section at the end
    // The string is written exactly as given, blanks included, even though reading trims blanks
    // around values.
    ini.writeString(QStringLiteral("Using"), QStringLiteral("Blocked"), QStringLiteral("  as is  "));
    QVERIFY(ini.updateFile());

    // Only MaxInboxes' line changes; DeleteUponExit follows wwwX=8, and a blank line separates the
    // new Main section.
    QCOMPARE(contents(path), QByteArray("[Using]\r\nBlocked=  as is  \r\n\r\n; member's note\r\n"
                                        "[General]\r\nwwwY=5\r\nMaxInboxes=3\r\nodd line\r\nwwwX=8\r\nDeleteUponExit=1\r\n"
                                        "\r\n[Main]\r\nOff=0\r\n"));
    const IniFile again(path);
    QCOMPARE(again.sections(), (QStringList{"Using", "General", "Main"}));
    QCOMPARE(again.readInteger(QStringLiteral("general"), QStringLiteral("MAXINBOXES"), 0), 3);
}

// change is a small command split on blanks by writeKeepsEveryOtherLine; expected is the exact
// file after the change has been written.
void TestIniFile::writeKeepsEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("change"); // "none", "set <section> <key> <value>", "delete <section> <key>", "erase <section>"
    QTest::addColumn<QByteArray>("expected");

    // A file a member edited by hand: notes, a line of an older version, spacing of their own.
    const QByteArray edited = "; PTR-Kelvane settings\n"
                              "; keep a copy before editing\n"
                              "\n"
                              "[General]\n"
                              "; how many browsers side by side\n"
                              "wwwX = 8\n"
                              "wwwY=5\n"
                              "OldOption\n"
                              "wwwY=6\n"
                              "\n"
                              "; the database\n"
                              "[Database]\n"
                              "  Filename=/home/me/PTR.FDB  \n";
    QTest::newRow("untouched") << edited << "none" << edited;
    // Writing the value the key already holds records no change, so "wwwX = 8" keeps its spacing.
    QTest::newRow("same-value-keeps-the-spacing") << edited << "set General wwwX 8" << edited;
    // A changed value rewrites only that line, as key=value with the key spelt as in the file
    // (wwwX, not WWWX) and the blanks dropped.
    QTest::newRow("changed-value-only-its-line")
        << edited << "set general WWWX 4" << QByteArray(edited).replace("wwwX = 8\n", "wwwX=4\n");
    // The new key lands after wwwY=6, the last key line of General, and before the blank line and
    // the note that precede Database.
    QTest::newRow("new-key-after-the-last-key-of-its-section")
        << edited << "set General MaxInboxes 3" << QByteArray(edited).replace("wwwY=6\n", "wwwY=6\nMaxInboxes=3\n");
    QTest::newRow("new-section-at-the-end")
        << edited << "set Main top 10" << edited + "\n[Main]\ntop=10\n";
    // Deleting a key removes every line for it, including the repeated wwwY=6 that reads never
    // see.
    QTest::newRow("delete-takes-the-repeated-line-too")
        << edited << "delete General wwwY" << QByteArray(edited).replace("wwwY=5\n", "").replace("wwwY=6\n", "");
    // The header and every line down to the section's last key line go, including the note inside
    // it and OldOption. The blank line and the note above the next header stay.
    QTest::newRow("erase-takes-the-lines-inside-only")
        << edited << "erase General"
        << QByteArray("; PTR-Kelvane settings\n; keep a copy before editing\n\n\n; the database\n[Database]\n"
                      "  Filename=/home/me/PTR.FDB  \n");

    const QByteArray crlf = "; note\r\n[General]\r\nwwwX=8\r\n\r\n[Main]\r\ntop=1\r\n";
    QTest::newRow("crlf-untouched") << crlf << "none" << crlf;
    // The new line takes the file's CRLF ending.
    QTest::newRow("crlf-kept-for-new-lines")
        << crlf << "set General wwwY 2" << QByteArray(crlf).replace("wwwX=8\r\n", "wwwX=8\r\nwwwY=2\r\n");
    // updateFile rewrites the file even with no change recorded, and the last line gains a break.
    QTest::newRow("last-line-without-break") << QByteArray("[General]\n;end") << "none"
                                             << QByteArray("[General]\n;end\n");
}

void TestIniFile::writeKeepsEveryOtherLine()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, change);
    QFETCH(QByteArray, expected);
    // Both kinds: the in-memory one written at the close, the write-through one of the start-up.
    for (const bool writeThrough : {false, true}) {
        const QString path = writeFixture(QStringLiteral("kept.conf"), file);
        IniFile ini(path, writeThrough);
        const QStringList words = change.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("set"))
            ini.writeString(words[1], words[2], words[3]);
        else if (words[0] == QLatin1String("delete"))
            ini.deleteKey(words[1], words[2]);
        else if (words[0] == QLatin1String("erase"))
            ini.eraseSection(words[1]);
        // The write-through kind already wrote on the change, so updateFile is called only for the
        // in-memory kind. It is also called for "none", where no change caused a write and the
        // last-line row needs updateFile to add the final break.
        if (!writeThrough || words[0] == QLatin1String("none"))
            QVERIFY(ini.updateFile());
        QCOMPARE(contents(path), expected);
    }
}

// A missing file reads as empty; sections, keys and writes all work in memory.
void TestIniFile::eraseAndDelete()
{
    IniFile ini(m_dir.filePath(QStringLiteral("absent.conf")));
    QVERIFY(ini.sections().isEmpty());
    ini.writeString(QStringLiteral("Ads"), QStringLiteral("One"), QStringLiteral("1"));
    ini.writeString(QStringLiteral("Ads"), QStringLiteral("Two"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("Other"), QStringLiteral("X"), QStringLiteral("x"));

    // Section and key names are matched without regard to case when deleting.
    ini.deleteKey(QStringLiteral("ADS"), QStringLiteral("one"));
    QVERIFY(!ini.valueExists(QStringLiteral("Ads"), QStringLiteral("One")));
    QCOMPARE(ini.keys(QStringLiteral("Ads")), QStringList{"Two"});
    ini.deleteKey(QStringLiteral("Nowhere"), QStringLiteral("Two")); // no effect, no failure

    // Erasing one section leaves other sections and their keys in place.
    ini.eraseSection(QStringLiteral("other"));
    QVERIFY(!ini.sectionExists(QStringLiteral("Other")));
    QVERIFY(ini.sectionExists(QStringLiteral("ads")));
    QVERIFY(ini.keys(QStringLiteral("Other")).isEmpty());
    QVERIFY(!QFile::exists(ini.fileName())); // the in-memory kind waits for updateFile
}

// The link created before the write keeps the old inode. If updateFile wrote in place, the link
// would also show wwwX=4.
void TestIniFile::updateFileReplacesTheFileWhole()
{
    const QString path = writeFixture(QStringLiteral("whole.conf"), "[General]\nwwwX=8\n");
    // A hard link still shows the old text after the write: the file was replaced by a rename,
    // never truncated and rewritten in place where a crash would leave half of it.
    const QString link = m_dir.filePath(QStringLiteral("whole.link"));
    // link fails if the name already exists, so any earlier link is removed first.
    QFile::remove(link);
    // POSIX link returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    IniFile ini(path);
    ini.writeInteger(QStringLiteral("General"), QStringLiteral("wwwX"), 4);
    QString error;
    // On failure, the text updateFile stored in error is shown in the test log.
    QVERIFY2(ini.updateFile(&error), qPrintable(error));

    QCOMPARE(contents(path), QByteArray("[General]\nwwwX=4\n"));
    QCOMPARE(contents(link), QByteArray("[General]\nwwwX=8\n"));
    // The temporary file used for the rename would also start with the fixture's name, so it would
    // show up in this list.
    const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("whole*")}, QDir::Files);
    QCOMPARE(left, (QStringList{"whole.conf", "whole.link"})); // no temporary file stays behind

    // A file in a folder that does not exist cannot be written: updateFile returns false and fills
    // error.
    IniFile nowhere(m_dir.filePath(QStringLiteral("no-such-folder/x.conf")));
    nowhere.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    QVERIFY(!nowhere.updateFile(&error));
    QVERIFY(!error.isEmpty());
}

// Each change is checked by opening a second, independent IniFile on the path, which proves the
// write happened at once without any updateFile call.
void TestIniFile::writeThroughWritesEveryChange()
{
    const QString path = m_dir.filePath(QStringLiteral("direct.conf"));
    QFile::remove(path);
    IniFile direct(path, true);
    direct.writeString(QStringLiteral("Database"), QStringLiteral("Filename"), QStringLiteral("/p/PTR.FDB"));
    QVERIFY(direct.lastError().isEmpty());
    QCOMPARE(IniFile(path).readString(QStringLiteral("Database"), QStringLiteral("Filename"), QString()),
             QStringLiteral("/p/PTR.FDB"));
    direct.deleteKey(QStringLiteral("Database"), QStringLiteral("Filename"));
    QVERIFY(!IniFile(path).valueExists(QStringLiteral("Database"), QStringLiteral("Filename")));

    // When a write-through write fails, lastError is set but the change stays in memory, so the
    // read at the end still returns 2.
    IniFile broken(m_dir.filePath(QStringLiteral("no-such-folder/direct.conf")), true);
    broken.writeInteger(QStringLiteral("General"), QStringLiteral("Language"), 2);
    QVERIFY(!broken.lastError().isEmpty());
    QCOMPARE(broken.readInteger(QStringLiteral("General"), QStringLiteral("Language"), -1), 2);
}

// Each carriage return and line feed in a value becomes a blank. "a\r\n[Database]\nFilename=/evil"
// reads back as "a", two blanks, "[Database]", a blank and the rest, and no Database section
// appears.
void TestIniFile::lineBreakInValueCannotAddLines()
{
    const QString path = m_dir.filePath(QStringLiteral("breaks.conf"));
    QFile::remove(path);
    IniFile ini(path);
    ini.writeString(QStringLiteral("Ads"), QStringLiteral("Name"), QStringLiteral("a\r\n[Database]\nFilename=/evil"));
    QVERIFY(ini.updateFile());
    const IniFile again(path);
    QCOMPARE(again.sections(), QStringList{"Ads"});
    QCOMPARE(again.readString(QStringLiteral("Ads"), QStringLiteral("Name"), QString()),
             QStringLiteral("a  [Database] Filename=/evil"));
}

void TestIniFile::writeMergesIntoTheFileAsItIsNow()
{
    // The program read the file; the member edited it meanwhile; the program's write changes
    // only what the program changed.
    const QString path = writeFixture(QStringLiteral("merge.conf"),
                                      "[General]\nwwwX=8\nwwwY=5\nOld=1\n[Gone]\nA=1\n");
    // The changes are recorded against the file as first read; updateFile then applies them to
    // whatever the file holds at that moment.
    IniFile program(path);
    program.writeInteger(QStringLiteral("General"), QStringLiteral("wwwX"), 4);
    // Writing the value as loaded records no change.
    program.writeInteger(QStringLiteral("General"), QStringLiteral("wwwY"), 5); // as it stood: no change
    program.deleteKey(QStringLiteral("General"), QStringLiteral("Old"));
    program.eraseSection(QStringLiteral("Gone"));
    program.writeString(QStringLiteral("Mail"), QStringLiteral("TimeoutSec"), QStringLiteral("9"));
    testfiles::writeFile(path, "[General]\nwwwX=7\nwwwY=6\nOld=1\n[Gone]\nA=1\n[Mail]\nCAFile=/my/ca.pem\n");
    // wwwX takes the program's 4 over the edited 7, and wwwY keeps the edited 6 because the
    // program changed nothing there. Old and Gone are removed as the program asked, and TimeoutSec
    // joins the Mail section the edit added.
    QVERIFY(program.updateFile());
    QCOMPARE(contents(path), QByteArray("[General]\nwwwX=4\nwwwY=6\n[Mail]\nCAFile=/my/ca.pem\nTimeoutSec=9\n"));
    // After updateFile, the in-memory view holds the merged file, including CAFile, which the
    // program never wrote.
    QCOMPARE(program.readString(QStringLiteral("Mail"), QStringLiteral("CAFile"), QString()),
             QStringLiteral("/my/ca.pem"));

    // Once written, a change is not replayed over a later edit.
    testfiles::writeFile(path, "[General]\nwwwX=3\n");
    // Only this change is applied; the earlier wwwX=4 was written once and is not applied again
    // over the later wwwX=3.
    program.writeInteger(QStringLiteral("General"), QStringLiteral("wwwY"), 2);
    QVERIFY(program.updateFile());
    QCOMPARE(contents(path), QByteArray("[General]\nwwwX=3\nwwwY=2\n"));

    // The same number written in another form is no change.
    testfiles::writeFile(path, "[General]\nwwwX = 0x0A\nDeleteUponExit=0\n");
    IniFile same(path);
    // 10 equals 0x0A and false equals the stored 0, so nothing is recorded and both lines keep
    // their own form.
    same.writeInteger(QStringLiteral("General"), QStringLiteral("wwwX"), 10);
    same.writeBool(QStringLiteral("General"), QStringLiteral("DeleteUponExit"), false);
    QVERIFY(same.updateFile());
    QCOMPARE(contents(path), QByteArray("[General]\nwwwX = 0x0A\nDeleteUponExit=0\n"));
}

void TestIniFile::ownerOnlyFileIsTheOwnersAlone()
{
    // Only these owner and group/other bits are compared, so bits such as the owner's execute bit
    // do not affect the result.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const QString created = m_dir.filePath(QStringLiteral("secret.conf"));
    QFile::remove(created);
    // Third argument true: the file created by the first write-through write has only owner read
    // and write among the checked bits.
    IniFile fresh(created, true, true);
    fresh.writeString(QStringLiteral("Database"), QStringLiteral("Password"), QStringLiteral("x"));
    QCOMPARE(QFile::permissions(created) & (ownerOnly | others), ownerOnly);

    const QString existing = writeFixture(QStringLiteral("open.conf"), "[Database]\nPassword=x\n");
    QVERIFY(QFile::setPermissions(existing, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // An existing file readable by group and others is tightened when the IniFile is constructed,
    // before any write.
    IniFile tightened(existing, false, true);
    QCOMPARE(QFile::permissions(existing) & (ownerOnly | others), ownerOnly);
    tightened.writeString(QStringLiteral("Database"), QStringLiteral("Password"), QStringLiteral("y"));
    QVERIFY(tightened.updateFile());
    // The file replaced by updateFile's rename stays owner-only.
    QCOMPARE(QFile::permissions(existing) & (ownerOnly | others), ownerOnly);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
