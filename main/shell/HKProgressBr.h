#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class PaintCoalescer;

/// Where the progress window is placed on the screen.
enum TFormPositions : quint8 { fpTopRight, fpTopLeft, fpBottomRight, fpBottomLeft, fpCenter };

/// Called by Finish at the end of every run; Cancelled is true when Cancel was pressed during it.
using TProgressEnd = std::function<void(bool Cancelled)>;
/// The work procedure.
using TProcessItemEvent = std::function<void()>;

/**
 * @short The small progress window of one run: caption, text, bar with percentage, Cancel.
 *
 * It offers no close box. Where a window manager shows one anyway, closing acts as Cancel and the
 * window stays until its run ends, so the work never loses its window.
 */
class TProgressForm : public QWidget
{
    Q_OBJECT
public:
    explicit TProgressForm(QWidget *parent = nullptr);

    QLabel *lblText;
    QLabel *lblProg;
    QProgressBar *bar;
    QPushButton *btnCancel;

    bool CancelPressed() const { return m_cancelPressed.load(); }
    /// Closes and lets the window go; only the owning run ends it this way.
    void CloseForFinish();

    void FormCreate();
    void btnCancelClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Read from the worker thread in the threaded mode, hence atomic.
    std::atomic<bool> m_cancelPressed{false};
    bool m_finishing = false;
};

/// Settings of one placed instance, applied with THKProgressBar::Apply.
struct THKProgressSettings
{
    const char *Caption;
    const char *TextString;
    bool WaitTillFinish;
    bool CanCancel;
    int UpdateTImes;
    TFormPositions FormPosition;
    bool ShowBar; ///< the argument its users pass to Execute
};

/**
 * The instances the windows place. All run on the user-interface thread (InThread false) with a
 * window (ShowDialog true).
 *  - ReadPB, SendPB: on the main window; TextString is replaced by the mail account's NAME before
 *    each run; bar mode, one StepProgress per message / reply file.
 *  - DailyDays (HKProgressBar2, work opens DAYS) and DailyContains (HKProgressBar1, work opens
 *    Contains): on the daily mail list; text mode, no steps.
 *  - Statistics (HKProgressBar1): on the statistics window; text mode, no steps.
 */
namespace ProgressInstances {
inline constexpr THKProgressSettings ReadPB{"Fetching mail ...", "Reading mail", true, true, 1, fpTopRight, true};
inline constexpr THKProgressSettings SendPB{"Sending mail ...", "Sending mail", true, true, 1, fpTopRight, true};
inline constexpr THKProgressSettings DailyDays{"Processing...", "Please wait (daily mail)", true, false, 200,
                                               fpCenter, false};
inline constexpr THKProgressSettings DailyContains{"Processing...", "Please wait (mail containing)", false, false,
                                                   200, fpCenter, false};
inline constexpr THKProgressSettings Statistics{"Processing...", "Please wait", false, false, 200, fpCenter, false};
} // namespace ProgressInstances

/**
 * @short Runs one piece of long work behind a progress window.
 *
 * Execute calls OnProcessItem while the window shows; the work reports each item with StepProgress
 * (which also lets window messages run) and polls IsCancelled. Finish closes the window and calls
 * OnEnd. The properties below are plain values: assigning one has no side effect.
 *
 * Execute while a run of the same component is still going (a window message reaching it from
 * inside StepProgress) is refused: it returns false at once, without window, work or OnEnd.
 */
class THKProgressBar : public QObject
{
    Q_OBJECT
public:
    explicit THKProgressBar(QObject *AOwner = nullptr);
    ~THKProgressBar() override;

    TProgressEnd OnEnd;
    TProcessItemEvent OnProcessItem;
    bool InThread = true;
    QString Caption = QStringLiteral("Processing...");
    bool ShowDialog = true;
    bool WaitTillFinish = false;
    bool CanCancel = true;
    QString TextString = QStringLiteral("Please wait");
    int UpdateTImes = 200;
    TFormPositions FormPosition = fpBottomRight;

    /// Sets the placed settings of an instance, InThread false and ShowDialog true.
    void Apply(const THKProgressSettings &s);

    /// Runs the work: ShowBar true for bar mode, false for text mode. Without a worker thread it
    /// returns when the work and Finish are done; an exception of the work reaches the caller after
    /// the window is closed and the main window enabled again. Returns false when the run was
    /// refused because one is already going.
    bool Execute(bool ShowBar);
    void StepProgress(int Position, int Total);
    bool IsCancelled() const;
    void Finish();

    bool Running() const { return m_running; }
    bool TextMode() const { return m_textMode; }
    int StepCount() const { return m_stepCount; }
    /// The window of the current run; null between runs.
    TProgressForm *ProgressWindow() const { return m_progressWindow; }

    /// The window that WaitTillFinish disables. When none is set, the first top-level QMainWindow.
    static void SetApplicationMainWindow(QWidget *w);
    static QWidget *ApplicationMainWindow();

    /// Top-left corner of a window of outer size `window` on a screen of size `screen`.
    static QPoint PlaceWindow(TFormPositions pos, QSize screen, QSize window);
    /// The text of a text-mode refresh: pattern formatted with one integer argument. A pattern the
    /// integer does not fit is shown unchanged rather than failing the work.
    static QString FormatText(const QString &pattern, int value);

    /// While a run without a worker thread goes on, each window is painted at most this often:
    /// the steps still set the values and let window messages run every time, and a window's last
    /// state is painted once its interval is over.
    static constexpr int PaintIntervalMs = 100;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateProgressForm();
    void StartThread();
    void Refresh(int Position, int Total);
    void PlaceProgressForm();

    bool m_textMode = false;
    bool m_running = false;
    int m_stepCount = 0;
    QPointer<TProgressForm> m_progressWindow;
    QSize m_placedOuterSize;
    QThread *m_workerThread = nullptr;
    std::exception_ptr m_threadError;
    std::unique_ptr<PaintCoalescer> m_paintCoalescer;
};
