/*
 * Checks the splash form: its fixed 228x205 size, frameless stay-on-top flags, the version line
 * built from the build's version macros, label placement, the hidden button, the rounded window
 * mask and the striped background. Then it checks that, once its button is shown, a click on it
 * closes the form as an accepted dialog.
 */
#include "main/splash.h"

#include <QBitmap>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// STR2 turns its argument into text as written, and STR expands a macro first. So
// STR(PTRKELVANE_VERSION_MAJOR) gives the number itself, where STR2 would give the macro's name.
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
        QCOMPARE(f.Label1->geometry(), QRect(55, 81, 118, 27));
        QCOMPARE(f.Label2->geometry(), QRect(56, 83, 118, 27));
        QVERIFY(f.Button1->isHidden());

        // Rounded corners cut from the window; the edges between them stay.
        const QRegion shape = f.mask();
        // On a 228x205 window the last pixel is (227, 204), so these two points are opposite
        // corners that the rounding must cut away.
        QVERIFY(!shape.contains(QPoint(0, 0)));
        QVERIFY(!shape.contains(QPoint(227, 204)));
        // 114 is half of 228 and 102 about half of 205: midpoints of the top and left edges, which
        // lie between the corners and stay in the shape.
        QVERIFY(shape.contains(QPoint(114, 0)));
        QVERIFY(shape.contains(QPoint(0, 102)));

        // White lines on every third row from row 1, money green between them.
        const QImage img = f.grab().toImage();
        // Rows 1, 4, 7 and 10 are 1 + 3k, the white lines; rows 2, 3 and 8 fall between them.
        for (int y : {1, 4, 7, 10})
            QCOMPARE(img.pixelColor(100, y), QColor(Qt::white));
        for (int y : {2, 3, 8})
            QCOMPARE(img.pixelColor(100, y), QColor(192, 220, 192));
    }

    void okButtonClosesTheAboutBox()
    {
        Tsplashform f;
        // The first test shows the button is hidden by default, so it is shown here to take the
        // click.
        f.Button1->show();
        // open() shows the form without blocking, so the test can send the click and then read
        // result().
        f.open();
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QVERIFY(!f.isVisible());
        QCOMPARE(f.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
