#include "main/shell/splash.h"
#include "tests/support/readability.h"

#include <QBitmap>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#define STR2(x) #x
#define STR(x) STR2(x)

class TestSplash : public QObject
{
    Q_OBJECT
private slots:
    void layoutShapeAndLines()
    {
        Tsplashform f;
        QCOMPARE(f.size(), QSize(228, 205));
        QVERIFY(f.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(f.Label3->text(), QStringLiteral("Version " STR(PTRKELVANE_VERSION_MAJOR) "." STR(
                                       PTRKELVANE_VERSION_MINOR) " (Build " STR(PTRKELVANE_VERSION_PATCH) ".0)"));
        // The title's box is at least the designed one, on the same centre line, its shadow below right.
        QVERIFY(f.Label1->width() >= 118 && f.Label1->height() >= 27);
        QCOMPARE(f.Label1->y(), 81);
        QVERIFY(qAbs(f.Label1->geometry().center().x() - 113) <= 1);
        QCOMPARE(f.Label2->geometry(), f.Label1->geometry().translated(1, 2));
        QVERIFY(f.Button1->isHidden());

        // Rounded corners cut from the window; the edges between them stay.
        const QRegion shape = f.mask();
        QVERIFY(!shape.contains(QPoint(0, 0)));
        QVERIFY(!shape.contains(QPoint(227, 204)));
        QVERIFY(shape.contains(QPoint(114, 0)));
        QVERIFY(shape.contains(QPoint(0, 102)));

        // White lines on every third row from row 1, money green between them.
        const QImage img = f.grab().toImage();
        for (int y : {1, 4, 7, 10})
            QCOMPARE(img.pixelColor(100, y), QColor(Qt::white));
        for (int y : {2, 3, 8})
            QCOMPARE(img.pixelColor(100, y), QColor(192, 220, 192));
    }

    // The fonts named are often missing here: each text fits its label in the font actually used,
    // and the label fits the window.
    void textsFitInTheFontUsed()
    {
        Tsplashform f;
        for (QLabel *l : {f.Label1, f.Label2, f.Label3}) {
            const QFontMetrics fm = l->fontMetrics();
            const QString what = l->text() + QStringLiteral(" in ") + QFontInfo(l->font()).family();
            QVERIFY2(l->contentsRect().width() >= fm.horizontalAdvance(l->text()), qPrintable(what));
            QVERIFY2(l->contentsRect().height() >= fm.height(), qPrintable(what));
            QVERIFY2(f.rect().contains(l->geometry()), qPrintable(what));
        }
    }

    void darkThemeKeepsTextsReadable()
    {
        const readability::DarkTheme dark;
        Tsplashform f;
        const QStringList unreadable = readability::unreadablePairs(&f, {f.Label2}); // the title's shadow
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QLatin1Char('\n'))));
    }

    void okButtonClosesTheAboutBox()
    {
        Tsplashform f;
        f.Button1->show();
        f.open();
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QVERIFY(!f.isVisible());
        QCOMPARE(f.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
