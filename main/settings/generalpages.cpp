#include "main/settings/generalpages.h"

#include "main/core/data.h"
#include "main/core/settingsrules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

void TPreviewBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    painter = &p;
    if (onPaint)
        onPaint();
    painter = nullptr;
}

// ---- General --------------------------------------------------------------------------------

TGeneralPage::TGeneralPage(ActionUpdater &updater) : TSettingsPage("TabSheet1", updater)
{
    MaxInboxes = spin("MaxInboxes", this, settings::MaxInboxes);
    MaxEarnings = spin("MaxEarnings", this, settings::MaxEarnings);
    SpinEdit2 = spin("SpinEdit2", this, settings::TimeoutSec);
    DelOnExit = new QCheckBox(QStringLiteral("Delete unwanted mails upon exit"), this);
    DelOnExit->setObjectName(QStringLiteral("DelOnExit"));
    Label10 = new QLabel(QStringLiteral("If checked PTR-Kelvane will be a little slow on exit!"), this);
    setColor(Label10, QPalette::WindowText, Purple);
    QFont small = Label10->font();
    small.setPointSize(7);
    Label10->setFont(small);
    auto *g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Max. simultaneous inboxes:"), this), 0, 0);
    g->addWidget(MaxInboxes, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Max. simultaneous earnings:"), this), 1, 0);
    g->addWidget(MaxEarnings, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Mail server timeout: "), this), 2, 0);
    g->addWidget(SpinEdit2, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("sec"), this), 2, 2);
    g->addWidget(DelOnExit, 3, 0, 1, 3);
    g->addWidget(Label10, 4, 0, 1, 3);
    g->setRowStretch(5, 1);
    g->setColumnStretch(3, 1);
    connect(MaxInboxes, &QSpinBox::valueChanged, this, [this] { MaxInboxesChange(); });
    connect(MaxEarnings, &QSpinBox::valueChanged, this, [this] { MaxEarningsChange(); });
    connect(SpinEdit2, &QSpinBox::valueChanged, this, [this] { SpinEdit2Change(); });
}

void TGeneralPage::load()
{
    MaxEarnings->setValue(dm->MaxEarnings);
    MaxInboxes->setValue(dm->MaxInboxes);
    DelOnExit->setChecked(dm->DeleteUponExit);
    MaxInboxesChange();
    MaxEarningsChange();
    SpinEdit2->setValue(dm->TimeoutSec);
}

void TGeneralPage::store() { dm->DeleteUponExit = DelOnExit->isChecked(); }

void TGeneralPage::MaxInboxesChange()
{
    dm->InboxSlots = settingsrules::resizeSlots(dm->InboxSlots, MaxInboxes->value());
    dm->MaxInboxes = MaxInboxes->value();
}

void TGeneralPage::MaxEarningsChange()
{
    dm->EarningsSlots = settingsrules::resizeSlots(dm->EarningsSlots, MaxEarnings->value());
    dm->MaxEarnings = MaxEarnings->value();
}

void TGeneralPage::SpinEdit2Change() { dm->TimeoutSec = SpinEdit2->value(); }

// ---- Clicking -------------------------------------------------------------------------------

TClickingPage::TClickingPage(ActionUpdater &updater) : TSettingsPage("TabSheet6", updater)
{
    auto *group4 = new QGroupBox(QStringLiteral("One time browser count"), this);
    wwwX = spin("wwwX", group4, settings::wwwX);
    wwwY = spin("wwwY", group4, settings::wwwY);
    auto *g4 = new QGridLayout(group4);
    g4->addWidget(new QLabel(QStringLiteral("Vertical:"), group4), 0, 0);
    g4->addWidget(wwwX, 0, 1);
    g4->addWidget(new QLabel(QStringLiteral("Horizontal:"), group4), 1, 0);
    g4->addWidget(wwwY, 1, 1);
    auto *group5 = new QGroupBox(QStringLiteral("Preview"), this);
    setColor(group5, QPalette::Window, Qt::white);
    PaintBox1 = new TPreviewBox(group5);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->onPaint = [this] { PaintBox1Paint(); };
    auto *shape1 = new QWidget(group5);
    shape1->setFixedHeight(7);
    setColor(shape1, QPalette::Window, ButtonFace);
    auto *g5 = new QVBoxLayout(group5);
    g5->addWidget(PaintBox1, 1);
    g5->addWidget(shape1);
    Label9 = noteLabel(QStringLiteral("You can set the number of browsers you want PTR-Kelvane to keep open when "
                                      "clicking links. This number of links depends of your wish and quality of "
                                      "Internet connection you have."),
                       this);
    auto *left = new QVBoxLayout;
    left->addWidget(group4);
    left->addWidget(group5, 1);
    auto *l6 = new QHBoxLayout(this);
    l6->addLayout(left, 1);
    l6->addWidget(Label9, 1);
    connect(wwwX, &QSpinBox::valueChanged, this, [this] { wwwYChange(wwwX); });
    connect(wwwY, &QSpinBox::valueChanged, this, [this] { wwwYChange(wwwY); });
    connect(wwwY, &QSpinBox::editingFinished, this, [this] {
        if (m_columnLimitPending) {
            m_columnLimitPending = false;
            wwwY->setMaximum(m_columnLimit);
        }
    });
}

void TClickingPage::load()
{
    wwwY->setValue(dm->wwwY);
    wwwX->setValue(dm->wwwX);
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        // A stored count above the limit shows as stored until the field is changed or left.
        m_columnLimit = settingsrules::maxColumns(screen->availableGeometry().width());
        wwwY->setMaximum(qMax(m_columnLimit, wwwY->value()));
        m_columnLimitPending = true;
    }
}

void TClickingPage::wwwYChange(QObject *Sender)
{
    if (Sender == wwwX)
        dm->wwwX = wwwX->value();
    else if (Sender == wwwY) {
        if (m_columnLimitPending) {
            m_columnLimitPending = false;
            wwwY->setMaximum(m_columnLimit); // runs this handler again when it lowers the value
        }
        dm->wwwY = wwwY->value();
    }
    dm->BrowserSlots = settingsrules::resizeCells(dm->BrowserSlots, dm->wwwX * dm->wwwY);
    PaintBox1->update();
}

void TClickingPage::PaintBox1Paint()
{
    QPainter *p = PaintBox1->painter;
    if (!p)
        return;
    for (const settingsrules::PreviewCell &c :
         settingsrules::previewCells(PaintBox1->width(), PaintBox1->height(), wwwX->value(), wwwY->value())) {
        // A pen of one pixel outlines a rectangle one pixel wider and higher than it names.
        p->setPen(Grey);
        p->setBrush(Qt::white);
        p->drawRect(c.cell.adjusted(0, 0, -1, -1));
        p->setPen(Qt::white);
        p->setBrush(ButtonFace);
        p->drawRect(c.box.adjusted(0, 0, -1, -1));
    }
}
