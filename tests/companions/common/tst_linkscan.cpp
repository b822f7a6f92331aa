// The link scans of postcrawl and clickrally on page texts.
#include <QTest>

#include "common/linkscan.h"

#include <QRandomGenerator>

using namespace ptr;

namespace {
const QString kPattern = QStringLiteral("p.com/read.php?id=");
}

class TestLinkScan : public QObject
{
    Q_OBJECT
private slots:
    void inboxLinks_data();
    void inboxLinks();
    void inboxLinesKeepTheirCleaning();
    void ptcLink_data();
    void ptcLink();
    void linksWholeAmongWideCharacters_data();
    void linksWholeAmongWideCharacters();
    void randomTextsNeverShiftALink();
    void targetsRemoved_data();
    void targetsRemoved();
};

void TestLinkScan::inboxLinks_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("one link") << "<a href=\"http://p.com/read.php?id=12\">Mail 12</a>" << kPattern
                              << QStringList{"http://p.com/read.php?id=12"} << QStringList{"Mail 12"};
    QTest::newRow("leftmost form first")
        << "<a href=\"http://p.com/read.php?id=1\">one</a> <a href=\"http://www.runner.p.com/read.php?id=2\">two</a>"
        << kPattern << QStringList{"http://p.com/read.php?id=1", "http://www.runner.p.com/read.php?id=2"}
        << QStringList{"one", "two"};
    QTest::newRow("trailing = dropped") << "<a href=\"http://www.p.com/read.php?id=7=\">x</a>" << kPattern
                                        << QStringList{"http://www.p.com/read.php?id=7"} << QStringList{"x"};
    QTest::newRow("&amp; replaced") << "<a href=\"http://p.com/read.php?id=3&amp;k=9\">y</a>" << kPattern
                                    << QStringList{"http://p.com/read.php?id=3&k=9"} << QStringList{"y"};
    QTest::newRow("inner markup gives empty text")
        << "<a href=\"http://p.com/read.php?id=4\"><b>Bold</b></a>" << kPattern
        << QStringList{"http://p.com/read.php?id=4"} << QStringList{""};
    QTest::newRow("link ends at > and blank")
        << "see http://runner.p.com/read.php?id=5 now <a href=http://p.com/read.php?id=6>six</a>" << kPattern
        << QStringList{"http://runner.p.com/read.php?id=5", "http://p.com/read.php?id=6"}
        << QStringList{"six", "six"};
    QTest::newRow("three links on one line")
        << "<td><a href=\"http://p.com/read.php?id=1\">a</a></td><td><a href=\"http://p.com/read.php?id=2\">b</a>"
           "</td><td><a href=\"http://p.com/read.php?id=3\">c</a></td>"
        << kPattern
        << QStringList{"http://p.com/read.php?id=1", "http://p.com/read.php?id=2", "http://p.com/read.php?id=3"}
        << QStringList{"a", "b", "c"};
    QTest::newRow("repeated address counts once")
        << "<a href=\"http://p.com/read.php?id=8\">first</a>\n<a href=\"http://p.com/read.php?id=8\">again</a>"
        << kPattern << QStringList{"http://p.com/read.php?id=8"} << QStringList{"first"};
    QTest::newRow("capital pattern matches lower page")
        << "<a href=\"http://www.p.com/read.php?id=9\">nine</a>" << "P.COM/READ.PHP?ID="
        << QStringList{"http://www.p.com/read.php?id=9"} << QStringList{"nine"};
    QTest::newRow("other site") << "<a href=\"http://q.com/read.php?id=1\">q</a>" << kPattern
                                << QStringList{} << QStringList{};
}

void TestLinkScan::inboxLinks()
{
    QFETCH(QString, page);
    QFETCH(QString, pattern);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, texts);
    QStringList lines = splitPageLines(page);
    QStringList gotAddresses, gotTexts;
    for (const InboxLink &link : scanInboxLines(lines, pattern)) {
        gotAddresses << link.address;
        gotTexts << link.text;
    }
    QCOMPARE(gotAddresses, addresses);
    QCOMPARE(gotTexts, texts);
}

void TestLinkScan::inboxLinesKeepTheirCleaning()
{
    QStringList lines = splitPageLines(" \t<b>a&amp;b</b>\r\n\r x \n");
    scanInboxLines(lines, kPattern);
    QCOMPARE(lines, (QStringList{"<b>a&b</b>", "", "x", ""}));
}

void TestLinkScan::ptcLink_data()
{
    const QString pattern = QStringLiteral("c.com/view.php?ad=");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("visited");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain link") << "x <a href=\"http://c.com/view.php?ad=1\" target=_blank>Ad 1</a> y" << pattern
                                << QStringList{} << "http://c.com/view.php?ad=1"
                                << "<html><body><a href=\"http://c.com/view.php?ad=1\" target=_blank>Ad 1</a></body></html>";
    QTest::newRow("first form in order")
        << "<a href=\"http://c.com/view.php?ad=1\">1</a><a href=\"http://www.c.com/view.php?ad=2\">2</a>" << pattern
        << QStringList{} << "http://www.c.com/view.php?ad=2"
        << "<html><body><a href=\"http://www.c.com/view.php?ad=2\">2</a></body></html>";
    QTest::newRow("onclick script first")
        << "<a href=\"http://www.c.com/view.php?ad=1\">1</a><a href=\"#\" onclick=\"javascript:open(5)\">5</a>"
        << pattern << QStringList{} << "open(5)"
        << "<html><body><a href=\"#\" onclick=\"javascript:open(5)\">5</a></body></html>";
    QTest::newRow("trailing = and &amp;")
        << "<a href=\"http://c.com/view.php?ad=3&amp;u=4=\">3</a>" << pattern << QStringList{}
        << "http://c.com/view.php?ad=3&u=4" << "<html><body><a href=\"http://c.com/view.php?ad=3&u=4=\">3</a></body></html>";
    QTest::newRow("visited skipped across case, next link on the line")
        << "<a href=\"http://c.com/view.php?ad=A\">a</a> <a href=\"http://c.com/view.php?ad=B\">b</a>" << pattern
        << QStringList{"HTTP://C.COM/VIEW.PHP?AD=a"} << "http://c.com/view.php?ad=B"
        << "<html><body><a href=\"http://c.com/view.php?ad=B\">b</a></body></html>";
    QTest::newRow("all visited") << "<a href=\"http://c.com/view.php?ad=1\">1</a>" << pattern
                                 << QStringList{"http://c.com/view.php?ad=1"} << QString() << QString();
    QTest::newRow("pattern in a script string ignored")
        << "<script>go('c.com/view.php?ad=')</script> http://c.com/view.php?ad='x" << pattern << QStringList{}
        << QString() << QString();
    QTest::newRow("pattern with capitals") << "<a href=\"http://c.com/view.php?ad=9\">9</a>"
                                           << "C.com/View.php?ad=" << QStringList{}
                                           << "http://c.com/view.php?ad=9"
                                           << "<html><body><a href=\"http://c.com/view.php?ad=9\">9</a></body></html>";
    QTest::newRow("later line") << "<p>none</p>\n  <a href='http://c.com/view.php?ad=7'>7</a>" << pattern
                                << QStringList{} << "http://c.com/view.php?ad=7'"
                                << "<html><body><a href='http://c.com/view.php?ad=7'>7</a></body></html>";
    QTest::newRow("empty page") << "" << pattern << QStringList{} << QString() << QString();
    // The address inside an onclick script is that script's link, not a second ad.
    QTest::newRow("address in an onclick script, script visited")
        << "<a href=\"#\" onclick=\"javascript:window.open('http://c.com/view.php?ad=9')\">9</a>" << pattern
        << QStringList{"window.open('http://c.com/view.php?ad=9')"} << QString() << QString();
    QTest::newRow("address in an onclick script with blanks, script visited")
        << "<a onclick=\"javascript:go( 'http://www.c.com/view.php?ad=9', 1)\">9</a>" << pattern
        << QStringList{"go("} << QString() << QString();
    QTest::newRow("plain link beside a visited onclick script")
        << "<a onclick=\"javascript:window.open('http://c.com/view.php?ad=9')\">9</a> "
           "<a href=\"http://c.com/view.php?ad=10\">10</a>"
        << pattern << QStringList{"window.open('http://c.com/view.php?ad=9')"} << "http://c.com/view.php?ad=10"
        << "<html><body><a href=\"http://c.com/view.php?ad=10\">10</a></body></html>";
}

void TestLinkScan::ptcLink()
{
    QFETCH(QString, page);
    QFETCH(QString, pattern);
    QFETCH(QStringList, visited);
    QFETCH(QString, address);
    QFETCH(QString, shown);
    const std::optional<PtcLink> link = findUnvisitedPtcLink(page, pattern, visited);
    QCOMPARE(link.has_value(), !address.isEmpty());
    if (link) {
        QCOMPARE(link->address, address);
        QCOMPARE(link->page, shown);
    }
}

namespace {

// One line holding two links, with filler before, inside and between them: the texts a page
// may hold that lower-case into more or fewer code units than they have.
QString wideLine(const QString &filler, const QStringList &addresses)
{
    QString line = filler;
    for (qsizetype i = 0; i < addresses.size(); ++i)
        line += QStringLiteral("<td>%1<a href=\"%2\">%1 m%3</a>%1</td>").arg(filler, addresses[i]).arg(i + 1);
    return line;
}

} // namespace

void TestLinkScan::linksWholeAmongWideCharacters_data()
{
    QTest::addColumn<QString>("filler");
    QTest::newRow("dotted capital I") << QStringLiteral(u"\u0130");
    QTest::newRow("long run of dotted capital I") << QStringLiteral(u"\u0130").repeated(5000);
    QTest::newRow("capital sharp s") << QStringLiteral(u"\u1E9E\u00DF");
    QTest::newRow("ligatures") << QStringLiteral(u"\uFB01\uFB00\uFB03\u0149");
    QTest::newRow("combining marks") << QStringLiteral(u"e\u0301\u0130\u0307\u0345\u0301");
    QTest::newRow("final sigma") << QStringLiteral(u"\u039F\u03A3\u03A3");
    QTest::newRow("outside the basic plane") << QStringLiteral(u"\U00010400\U0001E900\U0001F600");
    QTest::newRow("lone surrogates") << QString(QChar(0xDC00)) + QLatin1Char('x') + QChar(0xD800);
    QTest::newRow("kelvin and long s") << QStringLiteral(u"\u212A\u017F\u2126");
}

// Every link of a one-line page (a minified page is one line) found whole, with its text,
// however many characters before it change their length when lower-cased.
void TestLinkScan::linksWholeAmongWideCharacters()
{
    QFETCH(QString, filler);
    const QStringList inbox{"http://p.com/read.php?id=1" + filler, "HTTP://WWW.P.COM/READ.PHP?ID=2" + filler};
    QStringList lines{wideLine(filler, inbox)};
    QStringList addresses, texts;
    for (const InboxLink &link : scanInboxLines(lines, kPattern)) {
        addresses << link.address;
        texts << link.text;
    }
    QCOMPARE(addresses, inbox);
    QCOMPARE(texts, (QStringList{filler + " m1", filler + " m2"}));

    const QStringList ads{"http://c.com/view.php?ad=1" + filler, "http://c.com/view.php?ad=2" + filler};
    const QString page = wideLine(filler, ads);
    QStringList visited;
    for (qsizetype i = 0; i < ads.size(); ++i) {
        const std::optional<PtcLink> link = findUnvisitedPtcLink(page, "C.com/view.php?ad=", visited);
        QVERIFY(link);
        QCOMPARE(link->address, ads[i]);
        QCOMPARE(link->page, QStringLiteral("<html><body><a href=\"%1\">%2 m%3</a></body></html>")
                                 .arg(ads[i], filler).arg(i + 1));
        visited << link->address;
    }
    QVERIFY(!findUnvisitedPtcLink(page, "c.com/view.php?ad=", visited));
}

// Pages of random non-ASCII text with links at random places, over random lines: both scans
// find every link whole and in their order. Fixed seed.
void TestLinkScan::randomTextsNeverShiftALink()
{
    QRandomGenerator rng(20261217);
    const QStringList pieces{u"\u0130"_qs, u"\u1E9E"_qs, u"\u00DF"_qs, u"\uFB01"_qs, u"\u0301"_qs, u"e\u0301"_qs,
                             u"\u03A3"_qs, u"\u212A"_qs, u"\u017F"_qs, u"\U00010400"_qs, u"\U0001F600"_qs,
                             QString(QChar(0xD800)), QString(QChar(0xDC00)), u"\u0149"_qs, u"\u1F88"_qs,
                             "x", "P.COM", "<b>", "&amp;", "=", "'", "\n", "\r\n"};
    // Each address matches exactly one form; the runner finds them form by form.
    const QStringList forms{"http://www.", "http://", "http://www.runner.", "http://runner."};
    const QString inboxPattern = QStringLiteral("p.com/read.php?id=");
    const QString adPattern = QStringLiteral("c.com/view.php?ad=");
    // In an address or a link text: no line break, no markup, nothing the scans treat apart.
    const QStringList plainPieces = pieces.mid(0, pieces.indexOf("P.COM") + 1);
    auto filler = [&](int most, const QStringList &from) {
        QString f;
        for (int n = int(rng.bounded(most + 1)); n > 0; --n)
            f += from[int(rng.bounded(qsizetype(from.size())))];
        return f;
    };
    auto casing = [&](const QString &s) { return rng.bounded(2) ? s.toUpper() : s; };
    int found = 0;
    for (int round = 0; round < 2000; ++round) {
        QString inboxPage, adPage;
        QStringList inboxLinks, texts;
        QList<QStringList> adsByForm(forms.size());
        for (int k = int(rng.bounded(6)); k > 0; --k) {
            const QString id = QString::number(round) + "_" + QString::number(k) + filler(3, plainPieces);
            const int form = int(rng.bounded(qsizetype(forms.size())));
            const QString text = filler(4, plainPieces);
            const QString inboxAddress = casing(forms[form]) + casing(inboxPattern) + id;
            const QString adAddress = casing(forms[form]) + casing(adPattern) + id;
            const QString before = filler(rng.bounded(4) == 0 ? 300 : 8, pieces);
            inboxPage += before + "<a href=\"" + inboxAddress + "\">" + text + "</a>";
            adPage += before + "<a href=\"" + adAddress + "\">" + text + "</a>";
            inboxLinks << inboxAddress;
            texts << text;
            adsByForm[form] << adAddress;
        }
        QStringList lines = splitPageLines(inboxPage);
        QStringList gotLinks, gotTexts;
        for (const InboxLink &link : scanInboxLines(lines, inboxPattern)) {
            gotLinks << link.address;
            gotTexts << link.text;
        }
        QCOMPARE(gotLinks, inboxLinks);
        QCOMPARE(gotTexts, texts);

        // The runner takes a line's links form by form, and the lines in their order.
        QStringList expectedAds, visited;
        for (const QString &line : splitPageLines(adPage)) {
            for (qsizetype form = 0; form < forms.size(); ++form)
                for (const QString &ad : std::as_const(adsByForm[form]))
                    if (line.contains(ad))
                        expectedAds << ad;
        }
        while (const std::optional<PtcLink> link = findUnvisitedPtcLink(adPage, adPattern, visited))
            visited << link->address;
        QCOMPARE(visited, expectedAds);
        found += int(visited.size());
    }
    QVERIFY(found > 2000);
}

void TestLinkScan::targetsRemoved_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << "<a href=\"x\">x</a>" << "<a href=\"x\">x</a>";
    QTest::newRow("any case") << "<a TARGET=\"_blank\" href=\"x\">x</a>" << "<a  href=\"x\">x</a>";
    QTest::newRow("several values") << "<a target=_top>a</a><a Target=_new>b</a><a target=_top>c</a>"
                                    << "<a >a</a><a >b</a><a >c</a>";
    QTest::newRow("at the end") << "<a target=" << "<a ";
}

void TestLinkScan::targetsRemoved()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(removeTargetAttributes(html), expected);
}

QTEST_APPLESS_MAIN(TestLinkScan)
#include "tst_linkscan.moc"
