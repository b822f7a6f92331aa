/*
 * Base window of both companions: the constructor lays out caption, state and "x" labels above a
 * body holding the browser, and routes shows and activations through a WindowProcedure into the
 * subclass's FormActivate. LoadPage and WaitLoaded poll with events running until the page
 * completes or m_stop is set; terminateProgram and endAfterClose block further starts before
 * quitting.
 */
#include "common/stripwindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "common/desktophints.h"
#include "common/companionapp.h"
#include "common/procedure.h"
#include "common/stripgeometry.h"
#include "platform/gui/dialogs.h"

namespace ptr {

StripWindow::StripWindow(const QColor &shapeColour, int slot, const QString &xLabelName,
                         QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_shapeColour(shapeColour)
    , m_slot(slot)
{
    // 11-pixel text fits the 15-pixel label height that resizeEvent gives inside the 17-pixel
    // strip.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    // The strip's colour with a text colour of its own: under a dark desktop theme the "x"
    // would be light on a light strip.
    QPalette strip = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        strip.setColor(group, QPalette::Window, shapeColour);
        strip.setColor(group, QPalette::WindowText, Qt::black);
    }
    setPalette(strip);

    Label1 = new ClickLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->setStyleSheet(QStringLiteral("color: red"));

    Label2 = new QLabel(QStringLiteral("downloading ..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setStyleSheet(QStringLiteral("color: navy"));

    xLabel = new ClickLabel(QStringLiteral("x"), this);
    xLabel->setObjectName(xLabelName);
    xLabel->setAlignment(Qt::AlignCenter);

    connect(Label1, &ClickLabel::clicked, this, [this] { captionClicked(); });
    connect(xLabel, &ClickLabel::clicked, this, [this] { xClicked(); });
    connect(xLabel, &ClickLabel::doubleClicked, this, &StripWindow::xDoubleClicked);

    m_body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    WebBrowser1 = new CompanionBrowser(m_body);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    bodyLayout->addWidget(WebBrowser1);

    // Activation starts go through runProcedure, so a show or activation that arrives during a
    // running procedure is dropped rather than nested.
    m_procedure = new WindowProcedure(this, [this] { runProcedure([this] { FormActivate(); }); });
    placeStrip();
    // A running job has no taskbar button.
    keepOutOfTaskbar(this);
}

void StripWindow::placeStrip()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the height is 0 and the strip is placed above the top edge, for
    // example slot 1 at y -17.
    const int workAreaHeight = screen ? screen->availableGeometry().height() : 0;
    setGeometry(stripGeometry(workAreaHeight, m_slot));
}

void StripWindow::growToProblemView()
{
    // Example: a strip with top 1023 becomes an 800 x 600 window with top 423; shrinkToStrip adds
    // the 600 back, so the two undo each other unless the window moved in between.
    setGeometry(problemGeometry(geometry()));
}

void StripWindow::shrinkToStrip()
{
    setGeometry(shrunkGeometry(geometry()));
}

void StripWindow::setCaptionText(const QString &caption)
{
    Label1->setText(caption);
    setWindowTitle(caption);
}

void StripWindow::WaitLoaded()
{
    // Events keep running during each 1 ms pause, so the browser makes progress and an "x" click
    // that sets m_stop is seen; on a stop this returns with the page still incomplete.
    while (WebBrowser1->readyState() != CompanionBrowser::Complete && !m_stop)
        pauseWithEvents(1);
}

QString StripWindow::LoadPage(const QString &address)
{
    WebBrowser1->navigate(address);
    WaitLoaded();
    return WebBrowser1->GetSource();
}

bool StripWindow::procedureRunning() const
{
    return m_procedure->running();
}

bool StripWindow::runProcedure(const std::function<void()> &procedure)
{
    return m_procedure->run(procedure);
}

void StripWindow::terminateProgram()
{
    // m_stop ends any wait in progress and m_ending makes the procedure return after it, because
    // quit only ends the event loop once control gets back there.
    m_stop = true;
    m_ending = true;
    m_procedure->stopStarting();
    hide();
    QCoreApplication::quit();
}

void StripWindow::endAfterClose()
{
    m_ending = true;
    m_procedure->stopStarting();
    QCoreApplication::quit();
}

void StripWindow::xDoubleClicked()
{
    if (confirmTerminate(this))
        terminateProgram();
}

void StripWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::black);
    painter.setBrush(m_shapeColour);
    // Only the top strip rows are painted; the half-pixel offset puts the 1-pixel pen on pixel
    // centres.
    painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, kStripHeight - 1), 4, 4);
}

void StripWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Label1->setGeometry(6, 1, 130, kStripHeight - 2);
    Label2->setGeometry(136, 1, 96, kStripHeight - 2);
    xLabel->setGeometry(234, 1, 12, kStripHeight - 2);
    // At strip height the body gets height 0, and qMax keeps it from going negative.
    m_body->setGeometry(0, kStripHeight, width(), qMax(0, height() - kStripHeight));
}

bool confirmTerminate(QWidget *parent)
{
    return dialogs::questionBox(programTitle(), QStringLiteral("Terminate?"),
                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, parent)
        == QMessageBox::Ok;
}

} // namespace ptr
