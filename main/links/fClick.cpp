/*
 * A small frameless tool window kept above other windows while clicking runs: two labels the main
 * window fills with counts, and a stop button that hands control back to the main window. The
 * first instance made becomes the global fClicking and clears it when destroyed. Its shape is a
 * rounded square cut out by a mask and outlined in paintEvent, and a left press on the window or
 * on either label starts a system move, so it can be dragged without a title bar.
 */
#include "main/links/fClick.h"

#include "main/shell/mForm.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWindow>

TfClicking *fClicking = nullptr;

namespace {
constexpr int Side = 40;
constexpr int Corner = 8;
} // namespace

TfClicking::TfClicking(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fClicking"));
    if (!fClicking)
        fClicking = this;
    // Opacity runs from 0 to 1, so 100/255 makes the badge about 39 percent opaque.
    setWindowOpacity(100.0 / 255.0);
    setPalette(mainform::ShellPalette(palette()));
    setAutoFillBackground(true);
    setFont(QFont(QStringLiteral("Verdana")));

    Label1 = new QLabel(QStringLiteral(" -----"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f1(QStringLiteral("Verdana"));
    f1.setPixelSize(8);
    f1.setBold(true);
    Label1->setFont(f1);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(3, 2, 33, 10);
    Label2 = new QLabel(QStringLiteral(" -----"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont f2(QStringLiteral("Verdana"));
    f2.setPixelSize(9);
    Label2->setFont(f2);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(3, 11, 33, 10);
    // Labels receive mouse presses before the window does; filtering them lets a press on the text
    // drag the badge too, and their translucent background lets the window's fill show through.
    for (QLabel *l : {Label1, Label2}) {
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->installEventFilter(this);
    }
    Button1 = new QPushButton(QStringLiteral("stop"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    QFont fb(QStringLiteral("Verdana"));
    fb.setPixelSize(9);
    fb.setBold(true);
    Button1->setFont(fb);
    Button1->setGeometry(4, 21, 32, 18);
    connect(Button1, &QPushButton::clicked, this, &TfClicking::Button1Click);
    FormCreate();
}

TfClicking::~TfClicking()
{
    if (fClicking == this)
        fClicking = nullptr;
}

void TfClicking::FormCreate()
{
    setFixedSize(Side, Side);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, Side, Side), Corner / 2.0, Corner / 2.0);
    // The mask clips the window to the rounded square with radius 4, converted to an integer
    // polygon, so its curved corners are approximated by straight segments.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// windowHandle is null until the window exists natively, and only a left press starts the move.
void TfClicking::FormMouseDown(Qt::MouseButton button)
{
    // The badge has no title bar: the window system moves it with the mouse.
    if (button == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TfClicking::Button1Click()
{
    // With a main window, it is shown before the badge hides and then IdleExecute runs; without
    // one the badge only hides.
    if (MainForm) {
        MainForm->show();
        hide();
        MainForm->IdleExecute();
    } else {
        hide();
    }
}

void TfClicking::placeOnce(const QRect &mainWindow)
{
    // Only the first call places the badge; later shows keep wherever the member dragged it.
    if (m_placed)
        return;
    m_placed = true;
    QRect r(0, 0, Side, Side);
    r.moveCenter(mainWindow.center());
    move(r.topLeft());
}

void TfClicking::mousePressEvent(QMouseEvent *event)
{
    FormMouseDown(event->button());
    QWidget::mousePressEvent(event);
}

bool TfClicking::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && (watched == Label1 || watched == Label2)) {
        FormMouseDown(static_cast<QMouseEvent *>(event)->button());
        // The press is consumed so the label does not also handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfClicking::paintEvent(QPaintEvent *)
{
    // The outline: a rounded rectangle two pixels wide, without fill.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::NoBrush);
    // Drawn one pixel in and two pixels smaller, the 2-pixel pen lies entirely within the 40-pixel
    // window.
    p.drawRoundedRect(QRectF(1, 1, Side - 2, Side - 2), Corner / 2.0, Corner / 2.0);
}
