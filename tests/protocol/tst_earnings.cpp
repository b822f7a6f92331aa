/*
 * Checks the earnings report. Currency figures are qint64 counts of ten-thousandths and are
 * formatted as fixed 23-character exponent text. writeEarningsReport writes eight CRLF lines, four
 * Cash and then four Points figures, to <id>.earn in a folder. readEarningsReport reads the
 * figures back, rounding to the nearest unit with ties to even. The file appears through a rename
 * from a temporary name, which FolderWatch observes, and the result does not depend on the locale.
 * earningsReportId extracts the id from a file name.
 */
#include "protocol/earnings.h"
#include "tests/support/folderwatch.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

using namespace ptr;

class TestEarnings : public QObject
{
    Q_OBJECT
private slots:
    void formatNumber_data();
    void formatNumber();
    void writeReport_data();
    void writeReport();
    void readFigure_data();
    void readFigure();
    void readIncompleteReport_data();
    void readIncompleteReport();
    void rewriteReplacesAndLeavesNoTemporaryFile();
    void reportAppearsOnlyWhole_data();
    void reportAppearsOnlyWhole();
    void writeIntoMissingFolderFails();
    void independentOfLocale();
    void reportId_data();
    void reportId();
};

using testfiles::readBytes;
using testfiles::writeFile;

// Currency is in ten-thousandths: 12345600 is 1234.56 and prints as " 1.23456000000000E+0003".
// That is a sign or blank, one digit, a point, fourteen digits, E, an exponent sign and four
// exponent digits: 23 characters in all.
void TestEarnings::formatNumber_data()
{
    QTest::addColumn<qint64>("currency");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("1234.56") << qint64(12345600) << QByteArray(" 1.23456000000000E+0003");
    QTest::newRow("zero") << qint64(0) << QByteArray(" 0.00000000000000E+0000");
    QTest::newRow("negative") << qint64(-12345600) << QByteArray("-1.23456000000000E+0003");
    // 1 is 0.0001, so the exponent is -0004.
    QTest::newRow("smallest unit") << qint64(1) << QByteArray(" 1.00000000000000E-0004");
    QTest::newRow("12.3457") << qint64(123457) << QByteArray(" 1.23457000000000E+0001");
    QTest::newRow("one") << qint64(10000) << QByteArray(" 1.00000000000000E+0000");
    // More than fifteen significant digits are rounded, with the carry moving the exponent.
    QTest::newRow("rounded carry") << qint64(999999999999999950) << QByteArray(" 1.00000000000000E+0014");
    // The qint64 maximum is 922337203685477.5807, which prints as 9.22337203685478 once rounded to
    // fifteen digits.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QByteArray(" 9.22337203685478E+0014");
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << QByteArray("-9.22337203685478E+0014");
}

void TestEarnings::formatNumber()
{
    QFETCH(qint64, currency);
    QFETCH(QByteArray, text);
    const QByteArray out = formatEarningsNumber(currency);
    QCOMPARE(out, text);
    // Every row, negatives included, is exactly 23 bytes long.
    QCOMPARE(out.size(), 23);
}

// Both rows write the same figures. Without points, the four Points lines hold a plain "0" and
// read back as zero whatever was passed.
void TestEarnings::writeReport_data()
{
    QTest::addColumn<bool>("points");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<EarningsFigures>("readBack");
    QTest::newRow("with points")
        << true
        << QByteArray(" 1.23456000000000E+0003 Cash direct earnings\r\n"
                      " 0.00000000000000E+0000 Cash downline earnings\r\n"
                      " 5.00000000000000E-0004 Cash credits\r\n"
                      "-2.50000000000000E+0000 Cash debits\r\n"
                      " 1.50000000000000E+0002 Points direct earnings\r\n"
                      " 7.00000000000000E+0000 Points downline earnings\r\n"
                      " 1.00000000000000E-0004 Points credits\r\n"
                      " 0.00000000000000E+0000 Points debits\r\n")
        << EarningsFigures{12345600, 0, 5, -25000, 1500000, 70000, 1, 0};
    QTest::newRow("without points")
        << false
        << QByteArray(" 1.23456000000000E+0003 Cash direct earnings\r\n"
                      " 0.00000000000000E+0000 Cash downline earnings\r\n"
                      " 5.00000000000000E-0004 Cash credits\r\n"
                      "-2.50000000000000E+0000 Cash debits\r\n"
                      "0 Points direct earnings\r\n"
                      "0 Points downline earnings\r\n"
                      "0 Points credits\r\n"
                      "0 Points debits\r\n")
        << EarningsFigures{12345600, 0, 5, -25000, 0, 0, 0, 0};
}

void TestEarnings::writeReport()
{
    QFETCH(bool, points);
    QFETCH(QByteArray, expected);
    QFETCH(EarningsFigures, readBack);
    QTemporaryDir dir;
    QString error;
    // Id 42 names the file 42.earn in the given folder; error is filled only on failure.
    QVERIFY(writeEarningsReport(dir.path(), 42, {12345600, 0, 5, -25000, 1500000, 70000, 1, 0}, points, &error));
    const QString path = dir.filePath("42.earn");
    QCOMPARE(readBytes(path), expected);
    const auto figures = readEarningsReport(path);
    QVERIFY(figures);
    QCOMPARE(*figures, readBack);
}

// Only the number at the start of a line is read, and it must be followed by a blank, a tab, a
// carriage return or the end of the line. It is rounded to the nearest ten-thousandth with ties to
// even.
void TestEarnings::readFigure_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("good");
    QTest::addColumn<qint64>("figure");
    QTest::newRow("exponent form") << QByteArray(" 1.23456789000000E+0001 Cash direct earnings") << true << qint64(123457);
    QTest::newRow("below half a unit") << QByteArray("0.00004 Cash") << true << qint64(0);
    // 0.00025 is 2.5 units, and the tie goes to the even 2.
    QTest::newRow("half to even down") << QByteArray("0.00025 Cash") << true << qint64(2);
    // 3.5 units goes to the even 4.
    QTest::newRow("half to even up") << QByteArray("0.00035 Cash") << true << qint64(4);
    // 2.50001 units is above the tie and rounds up to 3.
    QTest::newRow("just above half") << QByteArray("0.000250001") << true << qint64(3);
    // -2.5 units goes to the even -2.
    QTest::newRow("negative half") << QByteArray("-0.00025") << true << qint64(-2);
    QTest::newRow("exponent half") << QByteArray("2.5E-0004") << true << qint64(2);
    QTest::newRow("integer") << QByteArray("5 Cash") << true << qint64(50000);
    QTest::newRow("plus, lower-case e") << QByteArray("+1.5e2 x") << true << qint64(1500000);
    QTest::newRow("leading blanks and tab") << QByteArray("  \t7.25\tlabel") << true << qint64(72500);
    // Digits on either side of the point are enough.
    QTest::newRow("no integer digits") << QByteArray(".5") << true << qint64(5000);
    QTest::newRow("no fraction digits") << QByteArray("5. x") << true << qint64(50000);
    // An exponent this small gives 0 rather than a refusal.
    QTest::newRow("tiny exponent") << QByteArray("1e-999999999999") << true << qint64(0);
    QTest::newRow("many digits") << QByteArray("0.000049999999999999999999999") << true << qint64(0);
    QTest::newRow("carriage return") << QByteArray("3\r") << true << qint64(30000);
    // Exactly the qint64 maximum is accepted; one unit more in the next row is refused.
    QTest::newRow("largest currency") << QByteArray("922337203685477.5807") << true << std::numeric_limits<qint64>::max();
    QTest::newRow("beyond currency") << QByteArray("922337203685477.5808") << false << qint64(0);
    QTest::newRow("huge exponent") << QByteArray("1e30") << false << qint64(0);
    // The comma is not a decimal separator, and the digit before it is glued to it, so the line is
    // refused.
    QTest::newRow("decimal comma") << QByteArray("1,5 Cash") << false << qint64(0);
    QTest::newRow("text") << QByteArray("Cash direct earnings") << false << qint64(0);
    QTest::newRow("empty") << QByteArray("") << false << qint64(0);
    QTest::newRow("sign alone") << QByteArray("- 1") << false << qint64(0);
    QTest::newRow("glued label") << QByteArray("12abc") << false << qint64(0);
    QTest::newRow("exponent without digits") << QByteArray("1e+ x") << false << qint64(0);
    QTest::newRow("two points") << QByteArray("1.2.3") << false << qint64(0);
}

void TestEarnings::readFigure()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, good);
    QFETCH(qint64, figure);
    // The line under test goes first and last, so both ends of the file are covered.
    QTemporaryDir dir;
    const QString path = dir.filePath("1.earn");
    // The tested line is the first and the eighth of eight lines, with six zero lines between
    // them.
    writeFile(path, line + "\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n" + line);
    const auto figures = readEarningsReport(path);
    QCOMPARE(figures.has_value(), good);
    if (good) {
        QCOMPARE((*figures)[0], figure);
        QCOMPARE((*figures)[7], figure);
    }
}

// A report is refused unless all eight lines carry a readable figure.
void TestEarnings::readIncompleteReport_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("five lines") << QByteArray("1 a\r\n2 b\r\n3 c\r\n4 d\r\n5 e\r\n");
    // The eighth line is empty, so the report is refused although the file has eight line breaks.
    QTest::newRow("seven lines and an empty one") << QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n\r\n");
    QTest::newRow("bad fourth line") << QByteArray("1\r\n2\r\n3\r\nx\r\n5\r\n6\r\n7\r\n8\r\n");
    QTest::newRow("empty file") << QByteArray();
}

void TestEarnings::readIncompleteReport()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("3.earn");
    writeFile(path, content);
    QVERIFY(!readEarningsReport(path));
    // A missing file also gives no figures.
    QVERIFY(!readEarningsReport(dir.filePath("missing.earn")));
}

// QDir::Hidden is included so a temporary file with a dot-leading name would be listed.
void TestEarnings::rewriteReplacesAndLeavesNoTemporaryFile()
{
    QTemporaryDir dir;
    QVERIFY(writeEarningsReport(dir.path(), 9, {1, 1, 1, 1, 1, 1, 1, 1}, true, nullptr));
    QVERIFY(writeEarningsReport(dir.path(), 9, {2, 2, 2, 2, 0, 0, 0, 0}, false, nullptr));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"9.earn"});
    QCOMPARE(readEarningsReport(dir.filePath("9.earn")), std::optional(EarningsFigures{2, 2, 2, 2, 0, 0, 0, 0}));
}

void TestEarnings::reportAppearsOnlyWhole_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new report") << false;
    QTest::newRow("replacing a report") << true;
}

void TestEarnings::reportAppearsOnlyWhole()
{
    // The import may take <ID>.earn at any moment: it must never see it half-written.
    QFETCH(bool, replacing);
    QTemporaryDir dir;
    const QString path = dir.filePath("9.earn");
    QFile before(path);
    if (replacing) {
        QVERIFY(writeEarningsReport(dir.path(), 9, {1, 1, 1, 1, 1, 1, 1, 1}, true, nullptr));
        // The handle stays open across the write. After the rename it still reads the old file.
        QVERIFY(before.open(QIODevice::ReadOnly)); // an import in the middle of reading it
    }
    const QByteArray old = readBytes(path);
    // The watch starts after any first write, so only the second write's events are collected.
    testfiles::FolderWatch watch(dir.path());
    QVERIFY(watch.isWatching());

    QVERIFY(writeEarningsReport(dir.path(), 9, {2, 2, 2, 2, 0, 0, 0, 0}, false, nullptr));

    const auto events = watch.take();
    // placedFrom gives the name that was renamed onto 9.earn, or an empty string if the report was
    // written in place.
    const QString temporary = testfiles::FolderWatch::placedFrom(events, "9.earn");
    QVERIFY2(!temporary.isEmpty(), qPrintable(testfiles::FolderWatch::describe(events)));
    QVERIFY2(isTemporaryResultName(temporary), qPrintable(temporary));
    QVERIFY(!earningsReportId(temporary)); // the import passes it over
    QCOMPARE(readEarningsReport(path), std::optional(EarningsFigures{2, 2, 2, 2, 0, 0, 0, 0}));
    if (replacing)
        QCOMPARE(before.readAll(), old); // the reader keeps the whole old report
}

// With a missing folder, the write returns false and fills error; the figures are all zero and
// irrelevant.
void TestEarnings::writeIntoMissingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!writeEarningsReport(dir.filePath("gone"), 9, {}, true, &error));
    QVERIFY(!error.isEmpty());
}

void TestEarnings::independentOfLocale()
{
    // A desktop set to German writes and reads decimal commas in its own number functions.
    const QLocale before;
    // Both the Qt default locale and the C numeric locale are switched, so neither may shape the
    // report's numbers.
    QLocale::setDefault(QLocale(QLocale::German));
    const QByteArray cLocale = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing here; QLocale still changes
    QTemporaryDir dir;
    const bool written = writeEarningsReport(dir.path(), 1, {12345600, 2, 3, 4, 5, 6, 7, 8}, true, nullptr);
    const QByteArray text = readBytes(dir.filePath("1.earn"));
    const auto figures = readEarningsReport(dir.filePath("1.earn"));
    // The locales are restored before any check, because a failing QVERIFY returns early and would
    // otherwise leave German for the later slots.
    QLocale::setDefault(before);
    std::setlocale(LC_NUMERIC, cLocale.constData());

    QVERIFY(written);
    QVERIFY(text.startsWith(" 1.23456000000000E+0003 Cash direct earnings\r\n"));
    QCOMPARE(figures, std::optional(EarningsFigures{12345600, 2, 3, 4, 5, 6, 7, 8}));
}

void TestEarnings::reportId_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id"); // -1: not a report name
    QTest::newRow("plain") << "12.earn" << 12;
    // Leading zeros are accepted, so 0012.earn gives 12.
    QTest::newRow("leading zeros") << "0012.earn" << 12;
    QTest::newRow("pattern file") << "12.txt" << -1;
    QTest::newRow("not a number") << "notes.earn" << -1;
    QTest::newRow("no id") << ".earn" << -1;
    QTest::newRow("negative") << "-1.earn" << -1;
    // 2147483648 is one past the int maximum and is refused.
    QTest::newRow("beyond int") << "2147483648.earn" << -1;
    // A temporary result name is never read as a report id.
    QTest::newRow("temporary") << ".ptr-AbC123.tmp" << -1;
    // The extension must be lower-case.
    QTest::newRow("upper-case extension") << "12.EARN" << -1;
}

void TestEarnings::reportId()
{
    QFETCH(QString, name);
    QFETCH(int, id);
    const auto parsed = earningsReportId(name);
    // value_or(-1) maps a refused name to the -1 used in the table.
    QCOMPARE(parsed.value_or(-1), id);
}

QTEST_GUILESS_MAIN(TestEarnings)
#include "tst_earnings.moc"
