// tallyscope's windowless half: the expression object, the conversion of a figure, the
// pattern file and the pattern building.
#include <QTest>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "tallyscope/earningspattern.h"

using namespace ptr;

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// The pattern building as a plain loop: search the whole page after each appended character.
QString patternBySearch(const QString &page, const QString &format, int position, int length)
{
    QString pattern = format;
    // position is 1-based, as matchPos() returns it, so last is the 1-based place of the figure's
    // final character and its 0-based index is last - 1; page.at(last + k - 1) is therefore the
    // k-th character after the figure.
    const int last = position + length - 1;
    RegExpr re;
    // The bound stops before the page's final character, so it is never appended. For
    // "$1.00ab$1.00a" with the second figure at 8 and length 5, last is 12 and the size is 13, so
    // the loop never runs and the pattern stays the bare format.
    for (int k = 1; last + k < page.size(); ++k) {
        const QChar c = page.at(last + k - 1);
        // Characters in kPatternEscapes get a backslash so the pattern matches them literally; the
        // "dot and dollar escaped" row expects "." and "$" to come out as "\\." and "\\$".
        if (kPatternEscapes.contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
        re.setExpression(pattern);
        // A grown pattern that matches nowhere gives "<nowhere>", the text the random test
        // compares against when buildPattern reports an error.
        if (!re.exec(page))
            return QStringLiteral("<nowhere>");
        // With no second match the pattern occurs once on the page and growing stops; a loop that
        // ends on the page bound instead can leave a pattern that still matches more than once.
        if (!re.execNext())
            break;
    }
    return pattern;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unopenable file reads as empty bytes, so a missing file compares equal to an empty
    // expected file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // QVERIFY in a void helper returns only from the helper on failure; the failure is still
    // recorded, but the calling test goes on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

class TestEarningsPattern : public QObject
{
    Q_OBJECT
private slots:
    void expressionOperations();
    void expressionErrors_data();
    void expressionErrors();
    void figureToCurrency_data();
    void figureToCurrency();
    void readPatternFile_data();
    void readPatternFile();
    void unreadableFileIsNoMissingOne_data();
    void unreadableFileIsNoMissingOne();
    void writtenFileReadsBack();
    void failedWriteReportsError();
    void buildPattern_data();
    void buildPattern();
    void buildPatternEqualsWholePageSearch();
};

void TestEarningsPattern::expressionOperations()
{
    RegExpr re;
    // "." across line breaks, 1-based positions, greedy.
    re.setExpression("a.+c");
    QVERIFY(re.exec("xxa\nbcc"));
    QCOMPARE(re.match(), QStringLiteral("a\nbcc"));
    // matchPos() is 1-based: "a" is the third character of "xxa\nbcc".
    QCOMPARE(re.matchPos(), 3);
    // The greedy ".+" runs to the last "c", so the match "a\nbcc" takes 5 characters.
    QCOMPARE(re.matchLen(), 5);
    // "^" and "$" only at the ends of the whole text; case-sensitive.
    re.setExpression("^b");
    QVERIFY(!re.exec("a\nb"));
    re.setExpression("A");
    QVERIFY(!re.exec("a"));
    // The next match starts after the previous one ends...
    re.setExpression("\\d+");
    QVERIFY(re.exec("12ab345"));
    QVERIFY(re.execNext());
    // "12" ends at 2, so the search resumes at "ab345" and finds "345" at 1-based 5.
    QCOMPARE(re.matchPos(), 5);
    QVERIFY(!re.execNext());
    // ...or one character further after an empty match.
    re.setExpression("x*");
    QVERIFY(re.exec("ab"));
    QCOMPARE(re.matchLen(), 0);
    // x* matches empty at 1, so execNext() moves on one character and matches empty again at 2
    // instead of repeating the same place.
    QVERIFY(re.execNext());
    QCOMPARE(re.matchPos(), 2);
}

void TestEarningsPattern::expressionErrors_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("execNextAfterMiss");
    QTest::newRow("empty") << "" << false;
    // The two adjacent literals join into one expression ending in an unclosed "(".
    QTest::newRow("malformed") << "\\d{1," "(" << false;
    QTest::newRow("next after a miss") << "z" << true;
}

void TestEarningsPattern::expressionErrors()
{
    QFETCH(QString, expression);
    QFETCH(bool, execNextAfterMiss);
    RegExpr re;
    re.setExpression(expression);
    if (execNextAfterMiss) {
        QVERIFY(!re.exec("abc"));
        // execNext() after a failed exec() throws RegExprError rather than returning false.
        QVERIFY_THROWS_EXCEPTION(RegExprError, re.execNext());
    } else {
        QVERIFY_THROWS_EXCEPTION(RegExprError, re.exec("abc"));
    }
}

void TestEarningsPattern::figureToCurrency_data()
{
    QTest::addColumn<QString>("figure");
    QTest::addColumn<std::optional<qint64>>("expected");
    // Currency is scaled by 10,000: $1,234.56 becomes 12345600.
    QTest::newRow("cash with groups") << "$1,234.56" << std::optional<qint64>(12345600);
    QTest::newRow("points in marks") << ">1,234<" << std::optional<qint64>(12340000);
    QTest::newRow("points word") << "250point" << std::optional<qint64>(2500000);
    // The sign is ignored: "$-12.5" gives the same 125000 as 12.5.
    QTest::newRow("minus dropped") << "$-12.5" << std::optional<qint64>(125000);
    // 0.00005 is exactly half a unit, so half-to-even rounds it to 0, while 0.00015 is 1.5 units
    // and rounds up to 2.
    QTest::newRow("half to even, down") << "0.00005" << std::optional<qint64>(0);
    QTest::newRow("half to even, up") << "0.00015" << std::optional<qint64>(2);
    QTest::newRow("above half") << "0.000050001" << std::optional<qint64>(1);
    // 922337203685477.5807 times 10,000 is 9223372036854775807, the largest qint64; one unit more
    // in the next row overflows and yields no value.
    QTest::newRow("largest currency") << "922,337,203,685,477.5807" << std::optional<qint64>(9223372036854775807);
    QTest::newRow("one beyond") << "922337203685477.5808" << std::optional<qint64>();
    QTest::newRow("25 digits") << "1234567890123456789012345" << std::optional<qint64>();
    QTest::newRow("no digits") << "$." << std::optional<qint64>();
}

void TestEarningsPattern::figureToCurrency()
{
    QFETCH(QString, figure);
    QFETCH(std::optional<qint64>, expected);
    // A comma as the decimal separator must not change a figure.
    QLocale::setDefault(QLocale(QLocale::German));
    const auto value = FigureToCurrency(figure);
    // The C locale is restored before QCOMPARE, which returns on failure and would otherwise leave
    // German as the default for later tests.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(value, expected);
}

void TestEarningsPattern::readPatternFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("points");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<int>>("formats");
    QTest::addColumn<QStringList>("patterns");
    // The first line of each file holds the cash, points, cash credit/debit and points
    // credit/debit format indices, in the order of the fields compared below.
    const QByteArray four = "a\r\nb\r\nc\r\nd\r\n";
    QTest::newRow("good, no points") << "2 4 1 1\r\n" + four + "-- host --\r\n" << false << true
                                     << QList<int>{2, 4, 1, 1} << QStringList{"a", "b", "c", "d"};
    // With points the file needs eight pattern lines, and -1 is accepted for both credit/debit
    // formats.
    QTest::newRow("-1 with points") << "3 7 -1 -1\r\n" + four + "e\r\nf\r\ng\r\nh\r\n-- host --\r\n" << true
                                    << true << QList<int>{3, 7, -1, -1}
                                    << QStringList{"a", "b", "c", "d", "e", "f", "g", "h"};
    // Bare LF line ends are accepted, and the closing "-- host --" caption line may be absent.
    QTest::newRow("LF only, no caption line") << QByteArray("0 0 0 0\na\nb\nc\nd\n") << false << true
                                              << QList<int>{0, 0, 0, 0} << QStringList{"a", "b", "c", "d"};
    QTest::newRow("cash index outside") << "4 4 3 1\r\n" + four << false << false << QList<int>() << QStringList();
    QTest::newRow("points index outside") << "3 8 3 1\r\n" + four << false << false << QList<int>() << QStringList();
    QTest::newRow("credit index -2") << "3 4 -2 1\r\n" + four << false << false << QList<int>() << QStringList();
    QTest::newRow("bad first line") << "3,4,3,1\r\n" + four << false << false << QList<int>() << QStringList();
    QTest::newRow("three numbers") << "3 4 3\r\n" + four << false << false << QList<int>() << QStringList();
    QTest::newRow("short file") << QByteArray("3 4 3 1\r\na\r\nb\r\nc\r\n") << false << false << QList<int>()
                                << QStringList();
    // The caption line does not count as a pattern, so a points read with only four pattern lines
    // fails.
    QTest::newRow("points lines missing") << "3 4 3 1\r\n" + four + "-- host --\r\n" << true << false
                                          << QList<int>() << QStringList();
    QTest::newRow("empty") << QByteArray() << false << false << QList<int>() << QStringList();
}

void TestEarningsPattern::readPatternFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, points);
    QFETCH(bool, valid);
    QFETCH(QList<int>, formats);
    QFETCH(QStringList, patterns);
    QTemporaryDir dir;
    const QString path = dir.filePath("7.txt");
    writeFile(path, contents);
    // Qualified with ptr:: because the slot of the same name would otherwise hide the free
    // function.
    const auto read = ptr::readPatternFile(path, points);
    QCOMPARE(read.has_value(), valid);
    if (!valid)
        return;
    // The extra parentheses keep the braced list's commas from splitting the macro arguments.
    QCOMPARE((QList<int>{read->cashFormat, read->pointsFormat, read->cashCdFormat, read->pointsCdFormat}),
             formats);
    QCOMPARE(read->patterns, patterns);
}

// Missing, or not in the program's format: the member teaches new patterns. There but not
// readable: an error the member is told, never a missing file.
void TestEarningsPattern::unreadableFileIsNoMissingOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("error");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("bad format") << "bad" << false;
    QTest::newRow("a folder of that name") << "folder" << true;
    QTest::newRow("no read permission") << "mode000" << true;
}

void TestEarningsPattern::unreadableFileIsNoMissingOne()
{
    QFETCH(QString, kind);
    QFETCH(bool, error);
    QTemporaryDir dir;
    const QString path = dir.filePath("7.txt");
    if (kind == "bad") {
        writeFile(path, "3,4,3,1\r\na\r\nb\r\nc\r\nd\r\n");
    } else if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("7.txt"));
    } else if (kind == "mode000") {
        writeFile(path, "3 4 3 1\r\na\r\nb\r\nc\r\nd\r\n");
        // An empty Permissions value sets mode 000.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        // A user who can still open a mode 000 file (root) cannot test this row, so it is skipped.
        if (QFile f(path); f.open(QIODevice::ReadOnly))
            QSKIP("this user reads a file of mode 000 (root)");
    }
    // why starts non-empty so the test can tell readPatternFile cleared it for a missing or badly
    // formatted file rather than leaving it untouched.
    QString why = "stale";
    QVERIFY(!ptr::readPatternFile(path, false, &why));
    if (error)
        QVERIFY2(why.contains(path), qPrintable(why));
    else
        QCOMPARE(why, QString());
}

void TestEarningsPattern::writtenFileReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("7.txt");
    EarningsPatterns p;
    p.cashFormat = 1;
    p.pointsFormat = 5;
    p.cashCdFormat = -1;
    p.pointsCdFormat = 2;
    p.patterns = QStringList{"\\$x\\.", "b", "", "", "e", "f", "g", "h"};
    // Without points only the first four patterns are written; empty patterns become empty lines,
    // followed by the caption line with the host.
    QVERIFY(writePatternFile(path, p, false, "site.example", nullptr));
    QCOMPARE(readAll(path), QByteArray("1 5 -1 2\r\n\\$x\\.\r\nb\r\n\r\n\r\n-- site.example --\r\n"));
    // Written again with points, all eight lines, including the empty ones and the -1 index, must
    // read back unchanged.
    QVERIFY(writePatternFile(path, p, true, "site.example", nullptr));
    const auto read = ptr::readPatternFile(path, true);
    QVERIFY(read);
    QCOMPARE(read->patterns, p.patterns);
    QCOMPARE(read->cashCdFormat, -1);
}

void TestEarningsPattern::failedWriteReportsError()
{
    QTemporaryDir dir;
    QString error;
    // The "missing" folder does not exist inside the temporary folder, so the file cannot be
    // created and an error text must be set.
    QVERIFY(!writePatternFile(dir.filePath("missing/7.txt"), EarningsPatterns{}, false, "x", &error));
    QVERIFY(!error.isEmpty());
}

void TestEarningsPattern::buildPattern_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("expected");
    // Every row uses cash format 2.
    const QString cash = CashFormats[2].expression;
    QTest::newRow("format plus one character")
        << "<td>$1.50x</td><td>$2.25y</td>" << 2 << "$2.25" << 1 << cash + "y";
    // Both "$1.00" are followed by "<br>paid", so the pattern keeps growing until "c" differs from
    // the first occurrence's "b".
    QTest::newRow("grows until the texts differ")
        << "a$1.00<br>paidb$1.00<br>paidcz" << 2 << "$1.00" << 2 << cash + "<br>paidc";
    QTest::newRow("dot and dollar escaped")
        << "$1.00.$9x$2.00.$8z" << 2 << "$2.00" << 1 << cash + "\\.\\$8";
    QTest::newRow("last character never taken")
        << "$1.00ab$1.00a" << 2 << "$1.00" << 2 << cash;
    // The second figure is followed by "abz", but "z" is the page's final character and is never
    // taken, so "ab" ends the pattern while it still matches twice.
    QTest::newRow("not unique up to the end")
        << "$1.00ab$1.00abz" << 2 << "$1.00" << 2 << cash + "ab";
}

void TestEarningsPattern::buildPattern()
{
    QFETCH(QString, page);
    QFETCH(int, format);
    QFETCH(QString, figure);
    QFETCH(int, occurrence);
    QFETCH(QString, expected);
    qsizetype at = -1;
    for (int i = 0; i < occurrence; ++i)
        at = page.indexOf(figure, at + 1);
    QVERIFY(at >= 0);
    const QString fmt = CashFormats[format].expression;
    // at + 1 turns the 0-based index into the 1-based position buildPattern takes.
    const BuiltPattern built = ptr::buildPattern(page, fmt, int(at) + 1, int(figure.size()));
    QCOMPARE(built.error, QString());
    QCOMPARE(built.pattern, expected);
    QCOMPARE(built.pattern, patternBySearch(page, fmt, int(at) + 1, int(figure.size())));
}

void TestEarningsPattern::buildPatternEqualsWholePageSearch()
{
    // Pages of numbers in few forms with short, often repeated texts between them, where
    // overlapping places and greedy formats decide the count; every candidate of every
    // format must get the pattern the plain loop gives.
    QRandomGenerator rng(15);
    const QStringList pieces{"$", "1", "2", ".", ",", "5", "0", "x", "<", ">", "point", "y"};
    for (int round = 0; round < 30; ++round) {
        QString page;
        for (int i = 0; i < 60; ++i)
            page += pieces.at(rng.bounded(pieces.size()));
        // Indices below kCashFormatCount pick a cash format; the rest index PointFormats after
        // subtracting that count.
        for (int f = 0; f < kCashFormatCount + kPointFormatCount; ++f) {
            const QString fmt = f < kCashFormatCount ? CashFormats[f].expression
                                                     : PointFormats[f - kCashFormatCount].expression;
            RegExpr re;
            re.setExpression(fmt);
            // Every match of the format on the page, found by exec() and then execNext(), is a
            // candidate whose place and length feed both builders.
            for (bool found = re.exec(page); found; found = re.execNext()) {
                const BuiltPattern built = ptr::buildPattern(page, fmt, re.matchPos(), re.matchLen());
                const QString plain = patternBySearch(page, fmt, re.matchPos(), re.matchLen());
                // A build that reports an error is compared as "<nowhere>", the plain loop's
                // result for a pattern that matches nowhere.
                QCOMPARE(built.error.isEmpty() ? built.pattern : QStringLiteral("<nowhere>"), plain);
            }
        }
    }
}

// The test runs without widgets, under a QCoreApplication.
QTEST_GUILESS_MAIN(TestEarningsPattern)
#include "tst_earningspattern.moc"
