/*
 * Builds the start-up splash window, which is also the About box, entirely in code: a frameless,
 * always-on-top dialog of fixed size, with its own green palette and a rounded mask cutting its
 * corners. The constructor creates the children in stacking order: an outline, a logo drawn into a
 * pixmap, a grey title with a navy copy above it as its shadow, the version line and a hidden OK
 * button. FormCreate then masks the window, fills in the version and centres it on the primary
 * screen, and paintEvent draws white lines over the background on every third row. ShowAboutBox
 * shows the OK button and runs the window modally.
 */
#include "main/shell/splash.h"

#include "main/core/version.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

namespace {
const QColor kMoneyGreen(192, 220, 192);

/// The rounded outline over the whole window.
class RoundOutline : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(Qt::gray, 1));
        p.setBrush(Qt::NoBrush);
        // The corner radius is an eighth of the shorter side, so 228×205 gives 205 / 8 = 25.625;
        // the rectangle is inset half a pixel so the 1-pixel pen falls on whole pixels.
        const qreal corner = qMin(width(), height()) / 8.0;
        p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), corner, corner);
    }
};

/// The product logo, drawn here rather than shipped as a picture.
QPixmap productLogo()
{
    // The pixmap is transparent apart from a gradient-filled circle with a white letter centred in
    // it and the name drawn to its right.
    QPixmap pm(164, 28);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 28);
    g.setColorAt(0, QColor(0, 96, 0));
    g.setColorAt(1, QColor(0, 48, 96));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, 24, 24));
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(2, 2, 24, 24), Qt::AlignCenter, QStringLiteral("O"));
    p.setPen(QColor(0, 64, 32));
    p.drawText(QRectF(32, 0, 132, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ORLENTA"));
    return pm;
}

/// A label's designed box, grown about its centre line to hold its text in the font actually used
/// (the fonts named here are often missing, and their stand-ins wider).
void placeLabel(QLabel *l, const QRect &design)
{
    const QFontMetrics fm = l->fontMetrics();
    const int w = qMax(design.width(), fm.horizontalAdvance(l->text()));
    const int h = qMax(design.height(), fm.height());
    // Keeps the design box's centre: QRect(16,112,193,13) has centre x 112, and a 211-pixel text
    // gives x = 112 + 1 − 106 = 7, a box spanning 7 to 217 with the same centre 112; a text that
    // fits leaves x at 16.
    l->setGeometry(design.center().x() + 1 - (w + 1) / 2, design.y(), w, h);
}

QLabel *titleLabel(QWidget *parent, int x, int y, const QColor &colour)
{
    auto *l = new QLabel(QStringLiteral("PTR Kelvane"), parent);
    QFont f(QStringLiteral("Arial Black"));
    f.setPixelSize(19);
    f.setWeight(QFont::Black);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    placeLabel(l, QRect(x, y, 118, 27));
    return l;
}
} // namespace

Tsplashform::Tsplashform(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("splashform"));
    setFixedSize(ClientWidth, ClientHeight);
    // Texts of its own colour on its own background, whatever the desktop's theme.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kMoneyGreen);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSize(8);
    setFont(f);

    // Created bottom to top: the outline, the logo, the shadow, the title, the version, the button.
    Shape1 = new RoundOutline(this);
    Shape1->setGeometry(0, 0, ClientWidth, ClientHeight);
    // The outline covers the whole window and lies lowest, and it lets mouse events pass through
    // it.
    Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image25 = new QLabel(this);
    Image25->setPixmap(productLogo());
    Image25->setGeometry(32, 14, 164, 28);
    // Label2 is created first, so it lies under Label1 as a grey copy one pixel right and two
    // pixels down, forming its shadow.
    Label2 = titleLabel(this, 56, 83, QColor(192, 192, 192));
    Label1 = titleLabel(this, 55, 81, QColor(0, 0, 128));
    Label3 = new QLabel(this);
    Label3->setGeometry(16, 112, 193, 13);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(79, 152, 79, 26);
    // The OK button stays hidden for the splash; ShowAboutBox shows it.
    Button1->hide();
    connect(Button1, &QPushButton::clicked, this, &Tsplashform::Button1Click);

    FormCreate();
}

void Tsplashform::FormCreate()
{
    QCoreApplication::processEvents();
    QBitmap region(size());
    // In the mask color0 is cut away and color1 is kept, so only the rounded rectangle with radius
    // 20 stays visible.
    region.fill(Qt::color0);
    {
        // The painter is scoped so it has ended before setMask uses the bitmap.
        QPainter p(&region);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::color1);
        p.drawRoundedRect(QRect(0, 0, width(), height()), 20, 20);
    }
    setMask(region);
    Label3->setText(VersionString(QCoreApplication::applicationFilePath()));
    // The version label is placed after its text is set, because its width comes from that text.
    placeLabel(Label3, QRect(16, 112, 193, 13));
    // Without a primary screen the window stays where it is.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void Tsplashform::paintEvent(QPaintEvent *) { FormPaint(); }

void Tsplashform::FormPaint()
{
    QPainter p(this);
    p.setPen(Qt::white);
    // White lines on y = 1, 4, …, 202, so 68 lines at the 205-pixel height, painted on the dialog
    // beneath its children.
    for (int y = 1; y < height(); y += 3)
        p.drawLine(1, y, width(), y);
}

void Tsplashform::Button1Click()
{
    setResult(QDialog::Accepted);
    accept();
}

void ShowAboutBox(QWidget *owner)
{
    Tsplashform about(owner);
    about.Button1->show();
    about.exec();
}
