#include "platform/gui/pagecontrol.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

class TestPageControl : public QObject
{
    Q_OBJECT

private slots:
    void pagesCoverTheControl();
    void hiddenHeadersKeepTheirPages();
};

void TestPageControl::pagesCoverTheControl()
{
    PageControl pc;
    pc.resize(400, 300);
    for (const char *l : {"One", "Two"})
        pc.addPage(new QLabel(QLatin1String(l)), QLatin1String(l));
    pc.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pc));

    // With headers: the page spans the whole width and everything below the headers.
    QVERIFY(pc.tabBar()->isVisible());
    auto placed = [&] { return QRect(pc.currentPage()->mapTo(&pc, QPoint(0, 0)), pc.currentPage()->size()); };
    const QRect g = placed();
    QCOMPARE(g.left(), 0);
    QCOMPARE(g.width(), pc.width());
    QCOMPARE(g.top(), pc.tabBar()->geometry().bottom() + 1);
    QCOMPARE(g.bottom(), pc.height() - 1);

    // Without any header: the page is the whole control.
    pc.setTabHeaderVisible(0, false);
    pc.setTabHeaderVisible(1, false);
    QTRY_VERIFY(!pc.tabBar()->isVisible());
    QTRY_COMPARE(placed(), pc.rect());
}

void TestPageControl::hiddenHeadersKeepTheirPages()
{
    PageControl pc;
    for (const char *l : {"One", "Two", "Three"})
        pc.addPage(new QLabel(QLatin1String(l)), QLatin1String(l));
    QSignalSpy changed(&pc, &PageControl::currentChanged);

    pc.setCurrentIndex(1);
    QCOMPARE(changed.count(), 1);
    // Hiding the shown page's header leaves the page shown.
    pc.setTabHeaderVisible(1, false);
    QCOMPARE(pc.currentIndex(), 1);
    QVERIFY(!pc.isTabHeaderVisible(1));
    QCOMPARE(changed.count(), 1);

    // A page whose header is hidden can still be shown from code; a header click shows its page.
    pc.setCurrentIndex(0);
    pc.setCurrentIndex(1);
    QCOMPARE(pc.currentIndex(), 1);
    pc.tabBar()->setCurrentIndex(2);
    QCOMPARE(pc.currentIndex(), 2);
    QCOMPARE(qobject_cast<QLabel *>(pc.currentPage())->text(), QStringLiteral("Three"));
}

QTEST_MAIN(TestPageControl)
#include "tst_pagecontrol.moc"
