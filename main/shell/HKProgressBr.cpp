#include "main/shell/HKProgressBr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <optional>
#include <utility>

namespace {
constexpr int FormWidth = 274;
constexpr int FormHeight = 96;
constexpr int ButtonHeight = 23;
constexpr int ScreenMargin = 5;

QPointer<QWidget> s_mainWindow;
} // namespace

// ---------------------------------------------------------------------------------------------
// PaintCoalescer

/**
 * @short Holds the paint requests of the windows while a run pumps window messages at every step.
 *
 * A step changes the progress window, and the work between steps mostly another window too (the
 * reader adds a line to the main window's log per message): painting them at every step of a burst
 * of fast steps was a large share of the reader's time. A window whose last paint is less than the
 * interval ago has its request held (its dirty region stays with Qt, which posts no further request
 * meanwhile) and sent by the timer once the interval is over; every other event, Cancel's click
 * included, goes on at once. Whatever is still held when the run ends is painted right after it.
 */
class PaintCoalescer : public QObject
{
public:
    explicit PaintCoalescer(int intervalMs) : m_interval(intervalMs)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &PaintCoalescer::release);
        qApp->installEventFilter(this);
    }

    ~PaintCoalescer() override
    {
        qApp->removeEventFilter(this);
        // A held window waits for exactly this request: it paints when the event loop next runs.
        for (const Window &w : std::as_const(m_windows))
            if (w.held && w.widget)
                QCoreApplication::postEvent(w.widget, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest || m_releasing || !watched->isWidgetType())
            return false;
        Window &w = m_windows[watched];
        if (w.held)
            return true;
        if (!w.lastPaint.isValid() || w.lastPaint.elapsed() >= m_interval) {
            w.lastPaint.start();
            return false;
        }
        w.held = true;
        w.widget = static_cast<QWidget *>(watched);
        schedule();
        return true;
    }

private:
    struct Window
    {
        QPointer<QWidget> widget;
        QElapsedTimer lastPaint;
        bool held = false;
    };

    /// Sets the timer to the first held window's end of interval (which may have passed already).
    void schedule()
    {
        std::optional<qint64> wait;
        for (const Window &w : std::as_const(m_windows))
            if (w.held)
                wait = qMin(wait.value_or(m_interval), qMax<qint64>(0, m_interval - w.lastPaint.elapsed()));
        if (wait)
            m_timer.start(int(*wait));
    }

    void release()
    {
        QList<QPointer<QWidget>> due;
        for (auto it = m_windows.begin(); it != m_windows.end();) {
            if (it->held && !it->widget) {
                it = m_windows.erase(it); // the window is gone
                continue;
            }
            if (it->held && it->lastPaint.elapsed() >= m_interval) {
                it->held = false;
                it->lastPaint.start();
                due << it->widget;
            }
            ++it;
        }
        m_releasing = true;
        for (const QPointer<QWidget> &w : std::as_const(due)) {
            if (!w)
                continue;
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(w, &request);
        }
        m_releasing = false;
        schedule();
    }

    const int m_interval;
    QHash<QObject *, Window> m_windows;
    QTimer m_timer;
    bool m_releasing = false;
};

// ---------------------------------------------------------------------------------------------
// TProgressForm

TProgressForm::TProgressForm(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ProgressForm"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(9);
    setFont(f);

    lblText = new QLabel(QStringLiteral("text"), this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setGeometry(10, 7, 207, 34);
    lblText->setWordWrap(true);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Right-aligned: the right edge stays where the design's "0%" ended, in line with the bar.
    lblProg = new QLabel(QStringLiteral("0%"), this);
    lblProg->setObjectName(QStringLiteral("lblProg"));
    lblProg->setGeometry(203, 7, 60, 13);
    lblProg->setAlignment(Qt::AlignRight | Qt::AlignTop);

    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("bar"));
    bar->setGeometry(10, 45, 253, 15);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);

    btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(100, 68, 74, 23);
    connect(btnCancel, &QPushButton::clicked, this, &TProgressForm::btnCancelClick);

    setFixedSize(FormWidth, FormHeight);
    FormCreate();
}

void TProgressForm::FormCreate()
{
    m_cancelPressed = false;
}

void TProgressForm::btnCancelClick()
{
    m_cancelPressed = true;
}

void TProgressForm::CloseForFinish()
{
    m_finishing = true;
    close();
}

void TProgressForm::closeEvent(QCloseEvent *event)
{
    if (m_finishing) {
        event->accept();
        return;
    }
    // A close box some window managers add anyway: the work keeps its window, and the wish to stop
    // is recorded as Cancel when Cancel is offered.
    event->ignore();
    if (!btnCancel->isHidden())
        btnCancelClick();
}

// ---------------------------------------------------------------------------------------------
// THKProgressBar

THKProgressBar::THKProgressBar(QObject *AOwner) : QObject(AOwner) {}

THKProgressBar::~THKProgressBar()
{
    if (m_workerThread) {
        m_workerThread->wait();
        delete m_workerThread;
    }
    m_paintCoalescer.reset();
    delete m_progressWindow.data();
}

void THKProgressBar::Apply(const THKProgressSettings &s)
{
    InThread = false;
    ShowDialog = true;
    Caption = QString::fromUtf8(s.Caption);
    TextString = QString::fromUtf8(s.TextString);
    WaitTillFinish = s.WaitTillFinish;
    CanCancel = s.CanCancel;
    UpdateTImes = s.UpdateTImes;
    FormPosition = s.FormPosition;
}

void THKProgressBar::SetApplicationMainWindow(QWidget *w)
{
    s_mainWindow = w;
}

QWidget *THKProgressBar::ApplicationMainWindow()
{
    if (s_mainWindow)
        return s_mainWindow;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

QPoint THKProgressBar::PlaceWindow(TFormPositions pos, QSize screen, QSize window)
{
    const int W = screen.width(), H = screen.height(), w = window.width(), h = window.height();
    switch (pos) {
    case fpTopRight:
        return {W - w - ScreenMargin, ScreenMargin};
    case fpTopLeft:
        return {ScreenMargin, ScreenMargin};
    case fpBottomRight:
        return {W - w - ScreenMargin, H - h - ScreenMargin};
    case fpBottomLeft:
        return {ScreenMargin, H - h - ScreenMargin};
    case fpCenter:
        return {(W - w) / 2, (H - h) / 2};
    }
    return {};
}

QString THKProgressBar::FormatText(const QString &pattern, int value)
{
    // "%" [index ":"] ["-"] [width] ["." precision] type, with one integer argument (index 0).
    QString out;
    int next = 0;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (++i >= n)
            return pattern;
        if (pattern.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        auto readNumber = [&](int &v) {
            bool any = false;
            v = 0;
            while (i < n && pattern.at(i).isDigit() && v < 10000) {
                v = v * 10 + pattern.at(i).digitValue();
                ++i;
                any = true;
            }
            return any;
        };
        int num = 0;
        int index = next;
        bool haveNum = readNumber(num);
        if (haveNum && i < n && pattern.at(i) == QLatin1Char(':')) {
            index = num;
            ++i;
            haveNum = false;
        }
        bool left = false;
        if (!haveNum && i < n && pattern.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        if (haveNum)
            width = num;
        else
            readNumber(width);
        int precision = -1;
        if (i < n && pattern.at(i) == QLatin1Char('.')) {
            ++i;
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= n || index != 0)
            return pattern;
        QString digits;
        bool negative = false;
        switch (pattern.at(i).toLower().unicode()) {
        case 'd':
            negative = value < 0;
            digits = QString::number(qAbs(qint64(value)));
            break;
        case 'u':
            digits = QString::number(quint32(value));
            break;
        case 'x':
            digits = QString::number(quint32(value), 16).toUpper();
            break;
        default:
            return pattern;
        }
        next = index + 1;
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        if (negative)
            digits.prepend(QLatin1Char('-'));
        out += left ? digits.leftJustified(width) : digits.rightJustified(width);
    }
    return out;
}

bool THKProgressBar::Execute(bool ShowBar)
{
    // A window message run from inside StepProgress may reach this component again; a second run
    // nested in the first would share its window and counters.
    if (m_running)
        return false;
    m_textMode = !ShowBar;
    m_stepCount = 0;
    if (!OnProcessItem)
        return true;
    m_running = true;
    CreateProgressForm();

    if (InThread) {
        StartThread();
        if (TProgressForm *f = m_progressWindow) {
            if (WaitTillFinish) {
                f->setWindowModality(Qt::ApplicationModal);
                f->show();
                PlaceProgressForm();
                QPointer<THKProgressBar> self(this);
                QEventLoop loop;
                connect(f, &QObject::destroyed, &loop, &QEventLoop::quit);
                loop.exec();
                if (self && m_threadError)
                    std::rethrow_exception(std::exchange(m_threadError, nullptr));
            } else {
                f->show();
                PlaceProgressForm();
            }
        }
        return true;
    }

    // Enables the main window again on every way out, after Finish.
    struct Reenable
    {
        QPointer<QWidget> w;
        ~Reenable()
        {
            if (w)
                w->setEnabled(true);
        }
    } reenable;
    QPointer<THKProgressBar> self(this);

    if (TProgressForm *f = m_progressWindow) {
        f->show();
        PlaceProgressForm();
        // Draw the window before work that may not call StepProgress at all.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!self)
            return true;
        if (WaitTillFinish) {
            QWidget *mw = ApplicationMainWindow();
            if (mw && mw->isEnabled()) {
                mw->setEnabled(false);
                reenable.w = mw;
            }
        }
    }
    const TProcessItemEvent work = OnProcessItem;
    if (m_progressWindow)
        m_paintCoalescer = std::make_unique<PaintCoalescer>(PaintIntervalMs);
    try {
        work();
    } catch (...) {
        if (self)
            Finish();
        throw;
    }
    if (self)
        Finish();
    return true;
}

void THKProgressBar::CreateProgressForm()
{
    if (!ShowDialog)
        return;
    auto *f = new TProgressForm(nullptr);
    m_progressWindow = f;
    f->lblText->setText(TextString);
    f->setWindowTitle(Caption);
    f->bar->setHidden(m_textMode);
    f->lblProg->setHidden(m_textMode);
    f->btnCancel->setHidden(!CanCancel);
    if (!CanCancel)
        f->setFixedSize(FormWidth, FormHeight - ButtonHeight);
    PlaceProgressForm();
    f->installEventFilter(this);
}

void THKProgressBar::PlaceProgressForm()
{
    TProgressForm *f = m_progressWindow;
    if (!f)
        return;
    QScreen *screen = f->screen() ? f->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The full screen, not the work area; the outer size once the frame is known.
    const QRect g = screen->geometry();
    m_placedOuterSize = f->frameGeometry().size();
    f->move(g.topLeft() + PlaceWindow(FormPosition, g.size(), m_placedOuterSize));
}

bool THKProgressBar::eventFilter(QObject *watched, QEvent *event)
{
    // Some window managers add the frame only after the window is mapped: place it again once its
    // outer size is known, so that a window at the right or bottom stays on the screen.
    if (watched == m_progressWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && m_progressWindow->frameGeometry().size() != m_placedOuterSize)
        PlaceProgressForm();
    return QObject::eventFilter(watched, event);
}

void THKProgressBar::StartThread()
{
    const TProcessItemEvent Work = OnProcessItem;
    m_threadError = nullptr;
    QThread *t = QThread::create([this, Work] {
        try {
            Work();
        } catch (...) {
            m_threadError = std::current_exception();
        }
    });
    m_workerThread = t;
    connect(
        t, &QThread::finished, this,
        [this, t] {
            t->wait();
            delete t;
            m_workerThread = nullptr;
            Finish();
        },
        Qt::QueuedConnection);
    t->start();
}

void THKProgressBar::StepProgress(int Position, int Total)
{
    if (ShowDialog) {
        if (m_stepCount == UpdateTImes) {
            m_stepCount = 0;
            Refresh(Position, Total);
        }
        ++m_stepCount;
    }
    if (!InThread)
        QCoreApplication::processEvents();
}

void THKProgressBar::Refresh(int Position, int Total)
{
    const QPointer<TProgressForm> f = m_progressWindow;
    if (!f)
        return;
    const bool textMode = m_textMode;
    const QString pattern = TextString;
    auto apply = [f, textMode, pattern, Position, Total] {
        if (!f)
            return;
        if (textMode) {
            f->lblText->setText(FormatText(pattern, Position));
        } else if (Total == 0) {
            f->bar->setRange(0, 1);
            f->bar->setValue(1);
            f->lblProg->setText(QStringLiteral("100%"));
        } else {
            f->bar->setRange(0, Total);
            f->bar->setValue(qBound(f->bar->minimum(), Position, f->bar->maximum()));
            // Wide enough that Position * 100 cannot wrap into a negative percentage on long runs.
            f->lblProg->setText(QString::number(qint64(Position) * 100 / Total) + QLatin1Char('%'));
        }
    };
    if (QThread::currentThread() == f->thread())
        apply();
    else
        QMetaObject::invokeMethod(f.data(), apply, Qt::QueuedConnection);
}

bool THKProgressBar::IsCancelled() const
{
    const TProgressForm *f = m_progressWindow;
    return f && f->CancelPressed();
}

void THKProgressBar::Finish()
{
    bool cancelled = false;
    m_paintCoalescer.reset();
    // Closed whenever there is one, so no run leaves its window behind.
    if (TProgressForm *f = m_progressWindow) {
        cancelled = f->CancelPressed();
        m_progressWindow = nullptr;
        f->CloseForFinish();
        delete f;
    }
    m_running = false;
    if (OnEnd) {
        const TProgressEnd end = OnEnd;
        end(cancelled);
    }
}
