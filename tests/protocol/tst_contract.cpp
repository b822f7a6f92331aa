/*
 * Checks ptr's command-line contract. parseDecimalArgument handles a single number. The argument
 * lists of postcrawl, tallyscope and clickrally are parsed into their fields. splitJobLine splits
 * a job line into words, and SitePrefix builds a site address. describe turns each parse result
 * into one pipe-separated text, so a single expected column covers every field, and refusal
 * becomes "refused". splitJobLine is also used to build argument lists from job lines with an
 * empty field.
 */
#include "protocol/contract.h"

#include <QTest>

using namespace ptr;

class TestContract : public QObject
{
    Q_OBJECT
private slots:
    void decimalArgument_data();
    void decimalArgument();
    void companionArguments_data();
    void companionArguments();
    void jobLineSplit_data();
    void jobLineSplit();
    void sitePrefix();
};

// Each text is parsed with the range 0 to the qint64 maximum. Only decimal digits with at most one
// leading sign are accepted.
void TestContract::decimalArgument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("value");
    const qint64 max = std::numeric_limits<qint64>::max();
    QTest::newRow("zero") << "0" << true << qint64(0);
    QTest::newRow("leading zeros") << "007" << true << qint64(7);
    QTest::newRow("plus") << "+7" << true << qint64(7);
    // -0 is zero and inside the range, so it is accepted.
    QTest::newRow("minus zero") << "-0" << true << qint64(0);
    QTest::newRow("negative") << "-1" << false << qint64(0); // below the range of these tests
    QTest::newRow("largest") << "9223372036854775807" << true << max;
    // One above the qint64 maximum is refused rather than wrapped.
    QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
    QTest::newRow("huge") << "123456789012345678901234567890" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign alone") << "+" << false << qint64(0);
    QTest::newRow("two signs") << "+-1" << false << qint64(0);
    // Only plain decimal is read; hex and $ prefixes, fractions and exponents are refused.
    QTest::newRow("hex") << "0x10" << false << qint64(0);
    QTest::newRow("pascal hex") << "$10" << false << qint64(0);
    QTest::newRow("fraction") << "1.0" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("blank inside") << "1 2" << false << qint64(0);
    QTest::newRow("trailing text") << "12abc" << false << qint64(0);
    // Only ASCII 0 to 9 count as digits.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0661") << false << qint64(0);
}

void TestContract::decimalArgument()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, value);
    const auto parsed = parseDecimalArgument(text, 0, std::numeric_limits<qint64>::max());
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(*parsed, value);
}

// A parse result as one comparable text; "refused" when the arguments are refused.
static QString describe(const QString &program, const QStringList &args)
{
    // Fields in order: ptrId, inboxUrl, linkPattern, endpoint, slot. The two-argument arg fills %2
    // and %3 in one call.
    if (program == QLatin1String("postcrawl")) {
        const auto a = parsePostcrawlArgs(args);
        return a ? QStringLiteral("%1|%2|%3|%4|%5").arg(a->ptrId).arg(a->inboxUrl, a->linkPattern).arg(a->endpoint).arg(a->slot)
                 : QStringLiteral("refused");
    }
    if (program == QLatin1String("tallyscope")) {
        const auto a = parseTallyscopeArgs(args);
        // points is shown as Y or N, the same letters the argument list uses.
        return a ? QStringLiteral("%1|%2|%3|%4|%5").arg(a->ptrId).arg(a->points ? "Y" : "N", a->earningsUrl).arg(a->endpoint).arg(a->slot)
                 : QStringLiteral("refused");
    }
    // Any other program name is parsed as clickrally. Page paths are joined with '#' so the split
    // on commas can be seen in the expected text.
    const auto a = parseClickrallyArgs(args);
    return a ? a->sitePrefix + QLatin1Char('|') + a->pagePaths.join(QLatin1Char('#')) + QLatin1Char('|') + a->linkPattern
             : QStringLiteral("refused");
}

void TestContract::companionArguments_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    const QString url = "http://www.site.com/inbox.php";

    QTest::newRow("postcrawl ok") << "postcrawl" << QStringList{"17", url, "site.com/read.php?id=", "4242", "3"}
                                  << "17|" + url + "|site.com/read.php?id=|4242|3";
    // Endpoint and slot may be 0, unlike the id in row "postcrawl id 0".
    QTest::newRow("postcrawl slot and handle 0") << "postcrawl" << QStringList{"1", url, "p", "0", "0"} << "1|" + url + "|p|0|0";
    // 4294967295 is accepted although it is above the int maximum, so the endpoint field is wider
    // than the id.
    QTest::newRow("postcrawl large handle") << "postcrawl" << QStringList{"1", url, "p", "4294967295", "1"}
                                            << "1|" + url + "|p|4294967295|1";
    QTest::newRow("postcrawl too few") << "postcrawl" << QStringList{"1", url, "p", "0"} << "refused";
    QTest::newRow("postcrawl too many") << "postcrawl" << QStringList{"1", url, "p", "0", "1", "x"} << "refused";
    QTest::newRow("postcrawl none") << "postcrawl" << QStringList{} << "refused";
    QTest::newRow("postcrawl id 0") << "postcrawl" << QStringList{"0", url, "p", "0", "1"} << "refused";
    // The id is limited to int: 2147483648, one past the maximum, is refused.
    QTest::newRow("postcrawl id beyond int") << "postcrawl" << QStringList{"2147483648", url, "p", "0", "1"} << "refused";
    QTest::newRow("postcrawl negative handle") << "postcrawl" << QStringList{"1", url, "p", "-1", "1"} << "refused";
    QTest::newRow("postcrawl negative slot") << "postcrawl" << QStringList{"1", url, "p", "0", "-1"} << "refused";
    QTest::newRow("postcrawl slot not a number") << "postcrawl" << QStringList{"1", url, "p", "0", "one"} << "refused";
    // A value containing a blank is refused even when the count of arguments is right.
    QTest::newRow("postcrawl blank in a value") << "postcrawl" << QStringList{"1", "http://my site.com/", "p", "0", "1"} << "refused";
    // splitJobLine merges the double blank, so the empty pattern field disappears and only four
    // words remain, which is too few.
    QTest::newRow("postcrawl empty pattern field") << "postcrawl" << ptr::splitJobLine("1 " + url + "  0 1") << "refused";

    QTest::newRow("tallyscope Y") << "tallyscope" << QStringList{"5", "Y", url, "77", "2"} << "5|Y|" + url + "|77|2";
    QTest::newRow("tallyscope N") << "tallyscope" << QStringList{"5", "N", url, "0", "0"} << "5|N|" + url + "|0|0";
    // The points flag must be exactly upper-case Y or N.
    QTest::newRow("tallyscope lower-case y") << "tallyscope" << QStringList{"5", "y", url, "77", "2"} << "refused";
    QTest::newRow("tallyscope YES") << "tallyscope" << QStringList{"5", "YES", url, "77", "2"} << "refused";
    // As with postcrawl, the empty points field vanishes in the split and leaves four words.
    QTest::newRow("tallyscope empty points field") << "tallyscope" << ptr::splitJobLine("5  " + url + " 77 2") << "refused";
    QTest::newRow("tallyscope too many") << "tallyscope" << QStringList{"5", "N", url, "77", "2", "9"} << "refused";
    QTest::newRow("tallyscope blank in a value") << "tallyscope" << QStringList{"5", "N", "http://a.com/my page", "77", "2"} << "refused";
    QTest::newRow("tallyscope id negative") << "tallyscope" << QStringList{"-5", "N", url, "77", "2"} << "refused";

    QTest::newRow("clickrally one path") << "clickrally" << QStringList{"http://www.site.com", "/ptc.php", "site.com/click"}
                                         << "http://www.site.com|/ptc.php|site.com/click";
    // The second argument is split on commas into pagePaths.
    QTest::newRow("clickrally several paths") << "clickrally" << QStringList{"http://site.com", "/a.php,/b.php", "p"}
                                              << "http://site.com|/a.php#/b.php|p";
    QTest::newRow("clickrally two") << "clickrally" << QStringList{"http://site.com", "/a.php"} << "refused";
    QTest::newRow("clickrally four") << "clickrally" << QStringList{"http://site.com", "/a.php", "p", "q"} << "refused";
    QTest::newRow("clickrally blank in a value") << "clickrally" << QStringList{"http://site.com", "/a b.php", "p"} << "refused";
}

void TestContract::companionArguments()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(describe(program, args), expected);
}

void TestContract::jobLineSplit_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("single blanks") << "12 Y http://a.com/e.php" << QStringList{"12", "Y", "http://a.com/e.php"};
    // Runs of blanks and tabs count as one separator, and leading or trailing ones yield no empty
    // words.
    QTest::newRow("runs of blanks") << "  12   Y\t\thttp://a.com  " << QStringList{"12", "Y", "http://a.com"};
    // Quotes do not group words, and the semicolon stays as plain text.
    QTest::newRow("quotes are plain text") << "1 \"a b\" ;rm" << QStringList{"1", "\"a", "b\"", ";rm"};
    // An empty line gives an empty list.
    QTest::newRow("empty") << "" << QStringList{};
}

void TestContract::jobLineSplit()
{
    QFETCH(QString, line);
    QFETCH(QStringList, parts);
    QCOMPARE(ptr::splitJobLine(line), parts);
}

void TestContract::sitePrefix()
{
    QCOMPARE(SitePrefix(true, "site.com"), QString("http://www.site.com"));
    QCOMPARE(SitePrefix(false, "site.com"), QString("http://site.com"));
    // The flag alone chooses the prefix, whatever WWW holds.
    QCOMPARE(SitePrefix(false, "www.site.com"), QString("http://www.site.com"));
    QCOMPARE(SitePrefix(true, "www.site.com"), QString("http://www.www.site.com"));
}

QTEST_GUILESS_MAIN(TestContract)
#include "tst_contract.moc"
