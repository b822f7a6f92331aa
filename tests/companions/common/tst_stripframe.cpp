// Placement, caption and label rules of the companion windows, checked without a screen.
#include <QTest>

#include "clickrally/ptcmain.h"
#include "common/stripgeometry.h"
#include "postcrawl/inboxmain.h"
#include "tallyscope/earningmain.h"

using namespace ptr;

class TestStripFrame : public QObject
{
    Q_OBJECT
private slots:
    void stripStacksUpFromWorkAreaBottom_data();
    void stripStacksUpFromWorkAreaBottom();
    void problemViewGrowsAboveStripAndShrinksBack_data();
    void problemViewGrowsAboveStripAndShrinksBack();
    void captionIsTheHost_data();
    void captionIsTheHost();
    void clickrallyCaptionIsTheHost_data();
    void clickrallyCaptionIsTheHost();
    void postcrawlXClickDependsOnState_data();
    void postcrawlXClickDependsOnState();
    void tallyscopePageTextHasNoBlanksOrBreaks_data();
    void tallyscopePageTextHasNoBlanksOrBreaks();
};

void TestStripFrame::stripStacksUpFromWorkAreaBottom_data()
{
    QTest::addColumn<int>("workAreaHeight");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("top");
    QTest::newRow("slot 0 just below the work area") << 1040 << 0 << 1040;
    QTest::newRow("slot 1") << 1040 << 1 << 1023;
    QTest::newRow("slot 3") << 1040 << 3 << 989;
    QTest::newRow("slot 1 on a small work area") << 600 << 1 << 583;
}

void TestStripFrame::stripStacksUpFromWorkAreaBottom()
{
    QFETCH(int, workAreaHeight);
    QFETCH(int, slot);
    QFETCH(int, top);
    QCOMPARE(stripGeometry(workAreaHeight, slot), QRect(0, top, 250, 17));
}

void TestStripFrame::problemViewGrowsAboveStripAndShrinksBack_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::newRow("slot 1") << 1 << 423 << 1023;
    QTest::newRow("slot 3") << 3 << 389 << 989;
}

void TestStripFrame::problemViewGrowsAboveStripAndShrinksBack()
{
    QFETCH(int, slot);
    QFETCH(int, top);
    QFETCH(int, bottom);
    const QRect strip = stripGeometry(1040, slot);
    const QRect problem = problemGeometry(strip);
    QCOMPARE(problem.left(), 0);
    QCOMPARE(problem.top(), top);
    QCOMPARE(problem.top() + problem.height(), bottom);
    QCOMPARE(problem.width(), 800);
    QCOMPARE(shrunkGeometry(problem), strip);
}

void TestStripFrame::captionIsTheHost_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tallyscope");
    QTest::addColumn<QString>("postcrawl");
    QTest::newRow("http www host path") << "http://www.paidmails.com/members/earn.php?x=1"
                                        << "paidmails.com" << "paidmails.com";
    QTest::newRow("http host path") << "http://ptr.example.org/inbox" << "ptr.example.org"
                                    << "ptr.example.org";
    QTest::newRow("nothing after the host") << "http://www.paidmails.com" << "LOCAL" << "";
    QTest::newRow("path right after the scheme") << "http:///inbox.php" << "LOCAL" << "";
    QTest::newRow("no scheme") << "www.paidmails.com/earn" << "paidmails.com" << "paidmails.com";
    QTest::newRow("host longer than the kept text")
        << "http://www." + QString(120, QLatin1Char('a')) + "/x" << "LOCAL" << "";
}

void TestStripFrame::captionIsTheHost()
{
    QFETCH(QString, address);
    QFETCH(QString, tallyscope);
    QFETCH(QString, postcrawl);
    QCOMPARE(stripCaption(address, QStringLiteral("LOCAL")), tallyscope);
    QCOMPARE(stripCaption(address, QString()), postcrawl);
}

void TestStripFrame::clickrallyCaptionIsTheHost_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::newRow("www") << "http://www.clicks.com/ptc.php" << "clicks.com";
    QTest::newRow("plain") << "http://clicks.com/ptc.php" << "clicks.com";
    QTest::newRow("no path") << "http://www.clicks.com" << "clicks.com";
}

void TestStripFrame::clickrallyCaptionIsTheHost()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QCOMPARE(ptcHostText(address), host);
}

void TestStripFrame::postcrawlXClickDependsOnState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("action");
    QTest::addColumn<QColor>("hover");
    const int close = int(XClickAction::CloseAndEnd);
    const int stop = int(XClickAction::StopWaiting);
    const int nothing = int(XClickAction::Nothing);
    QTest::newRow("PROBLEM") << "PROBLEM" << close << QColor(Qt::gray);
    QTest::newRow("QUITED") << "QUITED" << close << QColor(Qt::black);
    QTest::newRow("EMPTY") << "EMPTY" << close << QColor(Qt::black);
    QTest::newRow("FINISHED") << "FINISHED" << close << QColor(Qt::black);
    QTest::newRow("countdown dots") << "FINISHED." << close << QColor(Qt::gray);
    QTest::newRow("downloading") << "downloading ..." << stop << QColor(Qt::gray);
    QTest::newRow("download count") << "2 of 5" << nothing << QColor(Qt::gray);
    QTest::newRow("selecting") << "selecting ..." << nothing << QColor(Qt::gray);
    QTest::newRow("deleting") << "deleting ..." << nothing << QColor(Qt::gray);
}

void TestStripFrame::postcrawlXClickDependsOnState()
{
    QFETCH(QString, state);
    QFETCH(int, action);
    QFETCH(QColor, hover);
    QCOMPARE(int(inboxXClickAction(state)), action);
    QCOMPARE(inboxXHoverColour(state), hover);
}

void TestStripFrame::tallyscopePageTextHasNoBlanksOrBreaks_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("text");
    QTest::newRow("digit groups and line breaks")
        << "<TD>Cash:\r\n $1 234.56</TD>\n<td>250 Points</td>"
        << "<td>cash:$1234.56</td><td>250points</td>";
    QTest::newRow("nbsp") << "<b>1&nbsp;234</b>&NBSP;x" << "<b>1234</b>x";
    QTest::newRow("empty") << "" << "";
}

void TestStripFrame::tallyscopePageTextHasNoBlanksOrBreaks()
{
    QFETCH(QString, page);
    QFETCH(QString, text);
    QCOMPARE(normalisePageText(page), text);
}

QTEST_APPLESS_MAIN(TestStripFrame)
#include "tst_stripframe.moc"
