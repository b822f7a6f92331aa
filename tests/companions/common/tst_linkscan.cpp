// The link scans of postcrawl and clickrally on page texts.
#include <QtTest>

#include "common/linkscan.h"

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
