/*
 * Tests how inbox files are named, written and read back. inboxFileName builds a name from an id,
 * a counter and a subject text, then ".ptr". writeInboxMessage stores a body under such a name
 * inside a given folder and returns its path, or an empty string plus an error text.
 * parseInboxFileName reads the id and subject back, or refuses the name. The rows check character
 * replacement, the 255-byte name limit, counters that step past files still waiting for import,
 * that files appear only whole, and the names the parser must refuse.
 */
#include "protocol/earnings.h"
#include "protocol/inbox.h"
#include "tests/support/folderwatch.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace ptr;

// QTest runs each private slot as a test; a slot with a _data twin runs once per row that the twin
// adds.
class TestInbox : public QObject
{
    Q_OBJECT
private slots:
    void fileName_data();
    void fileName();
    void longTextIsCutToTheNameLimit_data();
    void longTextIsCutToTheNameLimit();
    void writeKeepsFilesWaitingForImport();
    void messageAppearsOnlyWhole_data();
    void messageAppearsOnlyWhole();
    void writeStaysInsideTheFolder();
    void writeIntoMissingFolderFails();
    void parseName_data();
    void parseName();
};

void TestInbox::fileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    // Every row is checked with id 17 and counter 3, so each expected name is "17.3.", the cleaned
    // text, then ".ptr".
    QTest::newRow("plain") << "Your bonus" << "17.3.Your bonus.ptr";
    QTest::newRow("empty text") << "" << "17.3..ptr";
    // Backquote, semicolon, both quotes, colon, backslash, bar, slash, '<' and '>' become '-', '*'
    // becomes '.' and '?' becomes '_'.
    QTest::newRow("every replaced character") << "a`b;c\"d'e:f\\g|h/i*j?k<l>m" << "17.3.a-b-c-d-e-f-g-h-i.j_k-l-m.ptr";
    QTest::newRow("address") << "http://x.com/?a=1" << "17.3.http---x.com-_a=1.ptr";
    // Tab, newline, carriage return, NUL, DEL and U+0085 each become one '-', which gives the
    // three dashes after "d".
    QTest::newRow("control characters") << QString("a\tb\nc\rd") + QChar(0) + QChar(0x7f) + QChar(0x85)
                                        << "17.3.a-b-c-d---.ptr";
    // The slashes turn into '-', so the dots stay inside one file name and cannot step to a parent
    // folder.
    QTest::newRow("parent folder") << "../../etc/passwd" << "17.3...-..-etc-passwd.ptr";
    QTest::newRow("non-ASCII kept") << QString::fromUtf8("Grüße € 😀") << QString::fromUtf8("17.3.Grüße € 😀.ptr");
    // A high surrogate with no partner cannot be encoded, so it becomes '-' while the following
    // "x" is kept.
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "x" << "17.3.-x.ptr";
    // A right-to-left override would show "17.3.Bonus exe.jpg.ptr" for this name.
    QTest::newRow("right-to-left override") << QString::fromUtf8("Bonus \u202Egpj.exe") << "17.3.Bonus  gpj.exe.ptr";
    // Each embedding, override, isolate and mark character becomes a single space, so no marker is
    // left to reorder how the name is shown.
    QTest::newRow("every bidi control")
        << QString::fromUtf16(u"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j\u200Ek\u200Fl\u061Cm")
        << "17.3.a b c d e f g h i j k l m.ptr";
}

void TestInbox::fileName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    // The text is the only input that varies, so any difference in the name comes from how the
    // subject is cleaned.
    QCOMPARE(inboxFileName(17, 3, text), name);
}

void TestInbox::longTextIsCutToTheNameLimit_data()
{
    QTest::addColumn<QString>("unit"); // repeated far beyond the limit
    // The units take 1, 2, 3 and 4 bytes in UTF-8, so the cut lands on a character boundary only
    // if the code looks for one.
    QTest::newRow("ASCII") << "a";
    QTest::newRow("two-byte") << QString::fromUtf8("é");
    QTest::newRow("three-byte") << QString::fromUtf8("€");
    QTest::newRow("four-byte") << QString::fromUtf8("😀");
}

void TestInbox::longTextIsCutToTheNameLimit()
{
    QFETCH(QString, unit);
    // The largest int for both id and counter gives a 22-byte prefix and a 4-byte ".ptr", which
    // leaves 229 bytes for the text. For example, 229 'a' give exactly 255 bytes, and 57 copies of
    // "😀" give 228 + 26 = 254.
    const QString name = inboxFileName(2147483647, 2147483647, unit.repeated(300));
    const QByteArray bytes = name.toUtf8();
    QVERIFY(bytes.size() <= 255);
    // The slack of 4 is the longest UTF-8 character, so the cut may drop at most one unit more
    // than the limit forces.
    QVERIFY(bytes.size() > 255 - 4);           // cut no shorter than needed
    // Decoding the bytes again gives the same string only if no multi-byte sequence or surrogate
    // pair was split.
    QCOMPARE(QString::fromUtf8(bytes), name); // no character cut in half
    QVERIFY(name.endsWith(".ptr"));
    QVERIFY(name.startsWith("2147483647.2147483647." + unit));

    // The file system takes it.
    QTemporaryDir dir;
    QString error;
    // Writing with the same text shows that the file system accepts the 255-byte name and that the
    // written file gets exactly the computed name.
    const QString path = writeInboxMessage(dir.path(), 2147483647, 2147483647, unit.repeated(300), "x", &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    QCOMPARE(QFileInfo(path).fileName(), name);
}

void TestInbox::writeKeepsFilesWaitingForImport()
{
    QTemporaryDir dir;
    // Giving the size makes the array keep the bytes after the embedded NUL, so the body is
    // compared as binary data and not as a C string.
    const QByteArray first("<html>first\r\n\0binary</html>", 28);
    const QByteArray second("<html>second</html>");
    QString error;
    // Two links with the same text in one run, then a later run before the import.
    const QString a = writeInboxMessage(dir.path(), 17, 1, "Hello", first, &error);
    const QString b = writeInboxMessage(dir.path(), 17, 2, "Hello", second, &error);
    // Counter 1 is asked for again, but 1 and 2 are already taken on disk, so the write moves on
    // to 3 and does not replace a file still waiting for import.
    const QString c = writeInboxMessage(dir.path(), 17, 1, "Hello", second, &error);
    QCOMPARE(QFileInfo(a).fileName(), QString("17.1.Hello.ptr"));
    QCOMPARE(QFileInfo(b).fileName(), QString("17.2.Hello.ptr"));
    QCOMPARE(QFileInfo(c).fileName(), QString("17.3.Hello.ptr"));

    QCOMPARE(testfiles::readBytes(a), first); // stored exactly as downloaded, never overwritten
    // QDir::Hidden also lists dot names, so a temporary file left behind would show up as an extra
    // entry.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"17.1.Hello.ptr", "17.2.Hello.ptr", "17.3.Hello.ptr"}));
}

void TestInbox::messageAppearsOnlyWhole_data()
{
    QTest::addColumn<bool>("nameTaken");
    QTest::newRow("free name") << false;
    QTest::newRow("name waits for import") << true;
}

void TestInbox::messageAppearsOnlyWhole()
{
    // The import may take a .ptr file at any moment: it must never see one half-written.
    QFETCH(bool, nameTaken);
    QTemporaryDir dir;
    // Taking 4.1.News.ptr first makes the watched write below move on to counter 2.
    if (nameTaken)
        QVERIFY(!writeInboxMessage(dir.path(), 4, 1, "News", "waiting", nullptr).isEmpty());
    // The watch starts after the first write, so its events come only from the write under test.
    testfiles::FolderWatch watch(dir.path());
    QVERIFY(watch.isWatching());

    const QString path = writeInboxMessage(dir.path(), 4, 1, "News", "<html>body</html>", nullptr);

    const QString name = QFileInfo(path).fileName();
    QCOMPARE(name, QString(nameTaken ? "4.2.News.ptr" : "4.1.News.ptr"));
    const auto events = watch.take();
    // placedFrom gives the name from which the final file was put in place; an empty result fails
    // the check and prints every event seen.
    const QString temporary = testfiles::FolderWatch::placedFrom(events, name);
    QVERIFY2(!temporary.isEmpty(), qPrintable(testfiles::FolderWatch::describe(events)));
    QVERIFY2(isTemporaryResultName(temporary), qPrintable(temporary));
    // The parser refuses the temporary name, so an import scanning the folder during the write
    // skips it.
    QVERIFY(!parseInboxFileName(temporary)); // the import passes it over
    QCOMPARE(testfiles::readBytes(path), QByteArray("<html>body</html>"));
    if (nameTaken)
        QCOMPARE(testfiles::readBytes(dir.filePath("4.1.News.ptr")), QByteArray("waiting"));
}

void TestInbox::writeStaysInsideTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("Inbox"));
    const QString inbox = dir.filePath("Inbox");
    // The subject's slashes are replaced, so the file must land directly in Inbox and not in a
    // parent.
    const QString path = writeInboxMessage(inbox, 1, 1, "../../x/../y", "body", nullptr);
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(inbox).absoluteFilePath());
    // The parent holds no file at all, hidden ones included, so not even a temporary file escaped
    // upward.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void TestInbox::writeIntoMissingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    // The missing folder is not created: the write gives an empty path and fills the error text.
    QCOMPARE(writeInboxMessage(dir.filePath("Inbox"), 1, 1, "a", "b", &error), QString());
    QVERIFY(!error.isEmpty());
}

void TestInbox::parseName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id"); // -1: refused
    QTest::addColumn<QString>("subject");
    // The id is read up to the first dot and the counter is skipped; the subject is everything
    // before the final ".ptr", dots included.
    QTest::newRow("subject with dots") << "17.3.Your.bonus.ptr" << 17 << "Your.bonus";
    QTest::newRow("empty subject") << "17.1..ptr" << 17 << "";
    // This round trip through a written name shows that parsing does not undo the replacements
    // ':'→'-' and '?'→'_'.
    QTest::newRow("written name") << inboxFileName(5, 2, "A:B?") << 5 << "A-B_";
    QTest::newRow("largest id") << "2147483647.1.x.ptr" << 2147483647 << "x";
    // One above the int maximum is refused rather than wrapped to a negative id.
    QTest::newRow("id beyond range") << "2147483648.1.x.ptr" << -1 << "";
    QTest::newRow("no leading digit") << "readme.txt" << -1 << "";
    // Only the leading digit run becomes the id; the letters after it do not cause a refusal.
    QTest::newRow("letters after the id") << "17a.3.x.ptr" << 17 << "x";
    QTest::newRow("no counter") << "17.ptr" << -1 << "";
    // The dot after "17" would have to serve both as the counter's field and as part of ".ptr", so
    // the name is refused.
    QTest::newRow("counter overlaps extension") << "17..ptr" << -1 << "";
    QTest::newRow("other extension") << "17.3.notes.txt" << -1 << "";
    // A temporary name starts with '.' and has no leading digit, so the import never takes it.
    QTest::newRow("temporary") << ".ptr-Ab12Cd.tmp" << -1 << "";
}

void TestInbox::parseName()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    QFETCH(QString, subject);
    const auto info = parseInboxFileName(name);
    // Refused names compare as -1, which no accepted row uses as its id.
    QCOMPARE(info ? info->ptrId : -1, id);
    if (info)
        QCOMPARE(info->subject, subject);
}

QTEST_GUILESS_MAIN(TestInbox)
#include "tst_inbox.moc"
