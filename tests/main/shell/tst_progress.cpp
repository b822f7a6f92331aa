/*
 * Tests for THKProgressBar and its TProgressForm window: the placement arithmetic, the window's
 * shape, how often StepProgress refreshes the labels, FormatText, the cancel paths, exceptions,
 * nested calls, threaded work and paint throttling. Most tests set the component's public fields,
 * put the checks in an OnProcessItem lambda (the progress window only exists while Execute runs
 * it), and after Execute returns they check the OnEnd calls, that the window has been closed and
 * that the main window is enabled again. init runs before each test and fails if an earlier test
 * left a progress window open.
 */
#include "main/shell/HKProgressBr.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {
// Counts top-level TProgressForm windows, so a test can tell whether Execute opened one and
// whether it closed it again.
int openProgressForms()
{
    int n = 0;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        n += qobject_cast<TProgressForm *>(w) != nullptr;
    return n;
}

// The three ways the cancel test triggers cancellation: a queued button click, a direct click
// before the step, and a queued close of the window.
enum CancelBy { ButtonFromTimer, ButtonInsideStep, CloseBox };

/// Counts the paints of a widget and keeps what it showed at the last one.
class PaintProbe : public QObject
{
public:
    // Installs itself as an event filter on the widget; m_shown is read at each paint so the probe
    // records what the user actually saw, not the latest value set.
    PaintProbe(QWidget *w, std::function<QString()> shown) : m_shown(std::move(shown)) { w->installEventFilter(this); }
    int paints = 0;
    QString lastPainted;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            lastPainted = m_shown();
        }
        // Returning false lets the paint go on normally; the probe only observes.
        return false;
    }

private:
    std::function<QString()> m_shown;
};
} // namespace
// Registers the types so that QTest::addColumn and QFETCH accept them.
Q_DECLARE_METATYPE(TFormPositions)
Q_DECLARE_METATYPE(CancelBy)

class tst_progress : public QObject
{
    Q_OBJECT
private slots:
    void init() { QCOMPARE(openProgressForms(), 0); }

    void placement_data();
    void placement();
    void windowShape_data();
    void windowShape();
    void refreshSchedule_data();
    void refreshSchedule();
    void formatText_data();
    void formatText();
    void withoutWorkOrWindow();
    void cancel_data();
    void cancel();
    void exceptionInWork_data();
    void exceptionInWork();
    void reentrantExecuteRefused();
    void threadedRun();
    void burstOfStepsIsPaintedTogether();
};

void tst_progress::placement_data()
{
    QTest::addColumn<TFormPositions>("pos");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QPoint>("expected");
    // With a 1024x768 screen and a 300x120 window, centre is ((1024-300)/2, (768-120)/2) = (362,
    // 324), and corners keep a 5 pixel margin, e.g. 1024-300-5 = 719.
    const QSize s(1024, 768);
    QTest::newRow("center") << fpCenter << s << QPoint(362, 324);
    QTest::newRow("bottom-right") << fpBottomRight << s << QPoint(719, 643);
    QTest::newRow("top-right") << fpTopRight << s << QPoint(719, 5);
    QTest::newRow("top-left") << fpTopLeft << s << QPoint(5, 5);
    QTest::newRow("bottom-left") << fpBottomLeft << s << QPoint(5, 643);
    // (1025-300)/2 = 362.5 and (769-120)/2 = 324.5 both truncate, giving the same point as the
    // even screen.
    QTest::newRow("center-odd-halves-truncate") << fpCenter << QSize(1025, 769) << QPoint(362, 324);
    // A window larger than the screen gives negative halves: (200-300)/2 = -50 and (100-120)/2 =
    // -10.
    QTest::newRow("center-oversized-toward-zero") << fpCenter << QSize(200, 100) << QPoint(-50, -10);
}

void tst_progress::placement()
{
    QFETCH(TFormPositions, pos);
    QFETCH(QSize, screen);
    QFETCH(QPoint, expected);
    // PlaceWindow returns an offset from the screen's top-left corner; windowShape adds
    // screen.topLeft() to it.
    QCOMPARE(THKProgressBar::PlaceWindow(pos, screen, QSize(300, 120)), expected);
}

void tst_progress::windowShape_data()
{
    QTest::addColumn<bool>("showBar");
    QTest::addColumn<bool>("canCancel");
    QTest::addColumn<bool>("waitTillFinish");
    QTest::addColumn<TFormPositions>("pos");
    QTest::newRow("bar-cancel-top-right-waits") << true << true << true << fpTopRight;
    QTest::newRow("text-no-cancel-center") << false << false << false << fpCenter;
    QTest::newRow("bar-no-cancel-bottom-left") << true << false << false << fpBottomLeft;
}

void tst_progress::windowShape()
{
    QFETCH(bool, showBar);
    QFETCH(bool, canCancel);
    QFETCH(bool, waitTillFinish);
    QFETCH(TFormPositions, pos);

    QMainWindow mw;
    mw.show();
    THKProgressBar pb;
    // With InThread false the lambda runs on the test's own thread, so it can read widgets
    // directly; threadedRun covers the default.
    pb.InThread = false;
    pb.Caption = QStringLiteral("Fetching mail ...");
    pb.TextString = QStringLiteral("Account %d");
    pb.CanCancel = canCancel;
    pb.WaitTillFinish = waitTillFinish;
    pb.FormPosition = pos;
    bool ran = false;
    pb.OnProcessItem = [&] {
        ran = true;
        TProgressForm *f = pb.ProgressWindow();
        QVERIFY(f && f->isVisible());
        QCOMPARE(f->windowTitle(), QStringLiteral("Fetching mail ..."));
        QCOMPARE(f->lblText->text(), QStringLiteral("Account %d"));
        QCOMPARE(f->bar->isVisible(), showBar);
        QCOMPARE(f->lblProg->isVisible(), showBar);
        QCOMPARE(f->btnCancel->isVisible(), canCancel);
        // The Cancel button adds 23 pixels of height: 96 with it, 73 without.
        QCOMPARE(f->size(), QSize(274, canCancel ? 96 : 73));
        // The window has no close box in its title bar.
        QVERIFY(!(f->windowFlags() & Qt::WindowCloseButtonHint));
        const QRect screen = f->screen()->geometry();
        QCOMPARE(f->frameGeometry().topLeft(),
                 screen.topLeft() + THKProgressBar::PlaceWindow(pos, screen.size(), f->frameGeometry().size()));
        // WaitTillFinish disables the main window for the whole run; it must be enabled again
        // after Execute (checked below).
        QCOMPARE(mw.isEnabled(), !waitTillFinish);
    };
    QVERIFY(pb.Execute(showBar));
    QVERIFY(ran);
    // TextMode reports the opposite of the showBar argument given to Execute.
    QCOMPARE(pb.TextMode(), !showBar);
    QVERIFY(!pb.ProgressWindow());
    QCOMPARE(openProgressForms(), 0);
    QVERIFY(mw.isEnabled());
}

void tst_progress::refreshSchedule_data()
{
    QTest::addColumn<bool>("showBar");
    QTest::addColumn<int>("updateTimes");
    QTest::addColumn<QString>("textString");
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("shown"); // lblProg in bar mode, lblText in text mode, after each call
    QTest::addColumn<QPoint>("barEnd");     // value, maximum after the last call

    const QString t = QStringLiteral("Please wait");
    // With UpdateTImes 1 the first call leaves "0%" and each later call refreshes; 2 of 3 shows
    // 2*100/3 = 66, truncated.
    QTest::newRow("every-call-but-first") << true << 1 << t << QList<int>{1, 2, 3} << 3
                                          << QStringList{"0%", "66%", "100%"} << QPoint(3, 3);
    QTest::newRow("one-step-stays-at-0") << true << 1 << t << QList<int>{1} << 1 << QStringList{"0%"}
                                         << QPoint(0, 100);
    // With UpdateTImes 2 only the 3rd and 5th calls refresh: 3*100/5 = 60 and 100.
    QTest::newRow("every-second-call") << true << 2 << t << QList<int>{1, 2, 3, 4, 5} << 5
                                       << QStringList{"0%", "0%", "60%", "60%", "100%"} << QPoint(5, 5);
    // With 0 only the first call refreshes, so 1 of 4 shows 25% and the bar keeps value 1 and
    // maximum 4.
    QTest::newRow("zero-refreshes-first-only") << true << 0 << t << QList<int>{1, 2, 3} << 4
                                               << QStringList{"25%", "25%", "25%"} << QPoint(1, 4);
    // 200 calls would be needed before a refresh, so three calls leave the initial 0% and the bar
    // at 0 of 100.
    QTest::newRow("default-200") << true << 200 << t << QList<int>{1, 2, 3} << 3
                                 << QStringList{"0%", "0%", "0%"} << QPoint(0, 100);
    // A total of 0 counts as complete: 100% and a full bar of 1 of 1.
    QTest::newRow("total-0-full-bar") << true << 0 << t << QList<int>{0} << 0 << QStringList{"100%"} << QPoint(1, 1);
    // 30000000*100 = 3,000,000,000 exceeds the 32-bit int range, so the percentage must be
    // computed without overflowing to still show 100%.
    QTest::newRow("large-counts-no-wrap") << true << 0 << t << QList<int>{30000000} << 30000000
                                          << QStringList{"100%"} << QPoint(30000000, 30000000);
    // In text mode the pattern is only formatted with the position at a refresh, so the first call
    // shows it unformatted.
    QTest::newRow("text-unformatted-until-refresh")
        << false << 1 << QStringLiteral("Item %d of many") << QList<int>{1, 2, 3} << 3
        << QStringList{"Item %d of many", "Item 2 of many", "Item 3 of many"} << QPoint(0, 100);
    QTest::newRow("text-without-placeholder") << false << 0 << t << QList<int>{7} << 0 << QStringList{t}
                                              << QPoint(0, 100);
}

void tst_progress::refreshSchedule()
{
    QFETCH(bool, showBar);
    QFETCH(int, updateTimes);
    QFETCH(QString, textString);
    QFETCH(QList<int>, positions);
    QFETCH(int, total);
    QFETCH(QStringList, shown);
    QFETCH(QPoint, barEnd);

    THKProgressBar pb;
    pb.InThread = false;
    // Used with the member name as spelled in the component.
    pb.UpdateTImes = updateTimes;
    pb.TextString = textString;
    QStringList seen;
    QPoint bar;
    pb.OnProcessItem = [&] {
        TProgressForm *f = pb.ProgressWindow();
        for (int p : positions) {
            pb.StepProgress(p, total);
            seen << (showBar ? f->lblProg->text() : f->lblText->text());
        }
        bar = QPoint(f->bar->value(), f->bar->maximum());
    };
    pb.Execute(showBar);
    QCOMPARE(seen, shown);
    // The bar is hidden in text mode, so its end values are only checked in bar mode.
    if (showBar)
        QCOMPARE(bar, barEnd);
}

void tst_progress::formatText_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");
    // FormatText fills a single integer into a format pattern; the rows cover width, left
    // alignment, precision with a sign, upper-case hex, unsigned and an explicit argument index.
    QTest::newRow("plain") << "Item %d done" << 12 << "Item 12 done";
    QTest::newRow("width") << "%5d|" << 42 << "   42|";
    QTest::newRow("left") << "%-4d|" << 7 << "7   |";
    QTest::newRow("precision-negative") << "%.3d" << -7 << "-007";
    QTest::newRow("hex-upper") << "%x" << 255 << "FF";
    // -1 read as an unsigned 32-bit value is 2^32 - 1 = 4294967295.
    QTest::newRow("unsigned") << "%u" << -1 << "4294967295";
    QTest::newRow("percent-sign") << "%d%%" << 100 << "100%";
    QTest::newRow("index-reused") << "%0:d/%0:d" << 3 << "3/3";
    // Patterns the integer does not fit stay as they are.
    QTest::newRow("string-type") << "%s" << 1 << "%s";
    QTest::newRow("second-argument") << "%d of %d" << 1 << "%d of %d";
    QTest::newRow("stray-percent") << "50% off" << 1 << "50% off";
    QTest::newRow("trailing-percent") << "wait %" << 1 << "wait %";
}

void tst_progress::formatText()
{
    QFETCH(QString, pattern);
    QFETCH(int, value);
    QFETCH(QString, expected);
    QCOMPARE(THKProgressBar::FormatText(pattern, value), expected);
}

void tst_progress::withoutWorkOrWindow()
{
    THKProgressBar pb;
    pb.InThread = false;
    QList<bool> ends;
    // Records the cancelled flag of each OnEnd call, one entry per finished run.
    pb.OnEnd = [&](bool c) { ends << c; };

    QVERIFY(pb.Execute(true)); // no work: nothing at all
    QVERIFY(ends.isEmpty());

    // Without a dialog the work still runs, but no window is created.
    pb.ShowDialog = false;
    bool timerRan = false, cancelledSeen = true;
    pb.OnProcessItem = [&] {
        QVERIFY(!pb.ProgressWindow());
        QCOMPARE(openProgressForms(), 0);
        // A zero-delay timer fires only if something processes events, which proves StepProgress
        // does so even without a window.
        QTimer::singleShot(0, [&] { timerRan = true; });
        pb.StepProgress(1, 1); // still lets window messages run
        cancelledSeen = pb.IsCancelled();
    };
    pb.Execute(true);
    QVERIFY(timerRan);
    QVERIFY(!cancelledSeen);
    // Exactly one OnEnd, not cancelled, for the run that had work.
    QCOMPARE(ends, QList<bool>{false});
}

void tst_progress::cancel_data()
{
    QTest::addColumn<CancelBy>("by");
    QTest::addColumn<bool>("canCancel");
    QTest::addColumn<bool>("polls");
    QTest::addColumn<int>("itemsDone");
    QTest::addColumn<bool>("cancelled");
    // When the work polls, cancellation requested during step 2 is seen by the check at i = 3, so
    // two items are done; without polling all five run, yet OnEnd still reports the cancel.
    QTest::newRow("button-from-timer-polled") << ButtonFromTimer << true << true << 2 << true;
    QTest::newRow("button-in-step-never-polled") << ButtonInsideStep << true << false << 5 << true;
    QTest::newRow("close-box-polled") << CloseBox << true << true << 2 << true;
    QTest::newRow("close-box-never-polled") << CloseBox << true << false << 5 << true;
    // Without CanCancel, closing the window does not cancel the run.
    QTest::newRow("close-box-without-cancel-ignored") << CloseBox << false << true << 5 << false;
}

void tst_progress::cancel()
{
    QFETCH(CancelBy, by);
    QFETCH(bool, canCancel);
    QFETCH(bool, polls);
    QFETCH(int, itemsDone);
    QFETCH(bool, cancelled);

    THKProgressBar pb;
    // Starts from the ReadPB preset; CanCancel is then overridden by the row.
    pb.Apply(ProgressInstances::ReadPB);
    pb.CanCancel = canCancel;
    QList<bool> ends;
    pb.OnEnd = [&](bool c) { ends << c; };
    int done = 0;
    // Cleared before the second run, so only the first run cancels.
    bool cancelOnce = true;
    pb.OnProcessItem = [&] {
        for (int i = 1; i <= 5; ++i) {
            if (polls && pb.IsCancelled())
                return;
            ++done;
            TProgressForm *f = pb.ProgressWindow();
            QVERIFY(f && f->isVisible()); // the work never loses its window
            if (i == 2 && cancelOnce) {
                // A queued click or close reaches the window during the next StepProgress's event
                // processing; mouseClick clicks at once, before the step.
                if (by == ButtonFromTimer)
                    QTimer::singleShot(0, f->btnCancel, &QPushButton::click);
                else if (by == ButtonInsideStep)
                    QTest::mouseClick(f->btnCancel, Qt::LeftButton);
                else
                    QTimer::singleShot(0, f, &QWidget::close);
            }
            pb.StepProgress(i, 5);
        }
    };
    pb.Execute(true);
    // done counts the items started before the loop stopped polling or ran out.
    QCOMPARE(done, itemsDone);
    QCOMPARE(ends, QList<bool>{cancelled});
    QCOMPARE(openProgressForms(), 0);

    // Nothing of a run carries over to the next.
    cancelOnce = false;
    done = 0;
    // A fresh run must start uncancelled and finish all five items.
    pb.Execute(true);
    QCOMPARE(done, 5);
    QCOMPARE(ends.last(), false);
}

void tst_progress::exceptionInWork_data()
{
    QTest::addColumn<bool>("showDialog");
    QTest::newRow("with-window") << true;
    QTest::newRow("without-window") << false;
}

void tst_progress::exceptionInWork()
{
    QFETCH(bool, showDialog);
    QMainWindow mw;
    mw.show();
    THKProgressBar pb;
    pb.Apply(ProgressInstances::SendPB);
    pb.ShowDialog = showDialog;
    QList<bool> ends;
    pb.OnEnd = [&](bool c) { ends << c; };
    pb.OnProcessItem = [&] {
        // Clicks Cancel only when a window exists, so without a dialog the run is not cancelled
        // and OnEnd reports false.
        if (TProgressForm *f = pb.ProgressWindow())
            f->btnCancel->click();
        pb.StepProgress(1, 3);
        if (pb.IsCancelled() || !showDialog)
            throw std::runtime_error("User cancelled!");
    };
    // Execute lets the work's exception through, but still calls OnEnd and tears down the window
    // first.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, pb.Execute(true));
    QCOMPARE(ends, QList<bool>{showDialog});
    QCOMPARE(openProgressForms(), 0);
    QVERIFY(!pb.ProgressWindow());
    // The main window is re-enabled and Running is false even though the run ended by an
    // exception.
    QVERIFY(mw.isEnabled());
    QVERIFY(!pb.Running());

    // The component runs again afterwards.
    pb.OnProcessItem = [&] { pb.StepProgress(1, 1); };
    // The exception leaves no busy state behind, so a new Execute succeeds and calls OnEnd once
    // more.
    QVERIFY(pb.Execute(true));
    QCOMPARE(ends.size(), 2);
}

void tst_progress::reentrantExecuteRefused()
{
    THKProgressBar pb;
    pb.Apply(ProgressInstances::ReadPB);
    int runs = 0, ends = 0, formsInside = 0;
    // Starts true so that the check below proves the nested Execute returned false rather than
    // never running.
    bool nested = true;
    pb.OnEnd = [&](bool) { ++ends; };
    pb.OnProcessItem = [&] {
        ++runs;
        // Reaches the component the way a second "Read new mail" click would: as a window message.
        QTimer::singleShot(0, [&] { nested = pb.Execute(true); });
        pb.StepProgress(1, 2);
        // Taken after the nested call had its chance to run, so a second window would show up
        // here.
        formsInside = openProgressForms();
        pb.StepProgress(2, 2);
    };
    QVERIFY(pb.Execute(true));
    QVERIFY(!nested);
    QCOMPARE(runs, 1);
    QCOMPARE(ends, 1);
    QCOMPARE(formsInside, 1);
    QCOMPARE(openProgressForms(), 0);
}

void tst_progress::threadedRun()
{
    THKProgressBar pb; // InThread stays at its initial True
    pb.WaitTillFinish = true;
    // With 0 the first StepProgress(1, 4) refreshes, showing the "25%" the watcher waits for.
    pb.UpdateTImes = 0;
    QSemaphore shown;
    QThread *workThread = nullptr, *endThread = nullptr;
    bool cancelSeen = false;
    QList<bool> ends;
    pb.OnEnd = [&](bool c) {
        ends << c;
        endThread = QThread::currentThread();
    };
    pb.OnProcessItem = [&] {
        workThread = QThread::currentThread();
        pb.StepProgress(1, 4);
        // The worker waits until the interface side has seen the refresh; after 60 s it gives up,
        // so a failure cannot hang the test.
        if (!shown.tryAcquire(1, 60000))
            return;
        const QDeadlineTimer deadline(60000);
        // Polls IsCancelled until the interface thread's click is seen, or 60 s pass.
        while (!cancelSeen && !deadline.hasExpired()) {
            cancelSeen = pb.IsCancelled();
            QThread::msleep(10);
        }
    };
    // The user-interface side: wait for the refresh, then press Cancel.
    QTimer watcher;
    // Runs on the interface thread while Execute shows the window modally.
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        TProgressForm *f = pb.ProgressWindow();
        if (f && f->lblProg->text() == QLatin1String("25%")) {
            watcher.stop();
            // Released before the click so the worker is already polling when cancellation
            // arrives.
            shown.release();
            f->btnCancel->click();
        }
    });
    watcher.start();
    QVERIFY(pb.Execute(true)); // shown modally: returns after Finish
    QVERIFY(workThread && workThread != QThread::currentThread());
    QVERIFY(cancelSeen);
    QCOMPARE(ends, QList<bool>{true});
    // OnEnd runs on the thread that called Execute, not on the worker.
    QCOMPARE(endThread, QThread::currentThread());
    QCOMPARE(openProgressForms(), 0);
}

// A step sets the window's values and lets window messages run, but a burst of fast steps paints
// each window (the progress window and the main window's log, which changes at every message too)
// about once per interval, and the last state once the interval is over.
void tst_progress::burstOfStepsIsPaintedTogether()
{
    QMainWindow mw;
    auto *log = new QListWidget(&mw);
    mw.setCentralWidget(log);
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));
    // Records the list's item count at each paint of its viewport.
    PaintProbe logPaints(log->viewport(), [log] { return QString::number(log->count()); });
    THKProgressBar pb;
    pb.Apply(ProgressInstances::ReadPB);
    constexpr int Steps = 50;
    qint64 burstMs = 0;
    int percentPaints = 0, listPaints = 0;
    pb.OnProcessItem = [&] {
        TProgressForm *f = pb.ProgressWindow();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        PaintProbe percent(f->lblProg, [f] { return f->lblProg->text(); });
        const int listBefore = logPaints.paints;
        QElapsedTimer t;
        t.start();
        for (int i = 1; i <= Steps; ++i) {
            log->addItem(QString::number(i));
            log->setCurrentRow(i - 1);
            pb.StepProgress(i, Steps);
            if (i > 1) // refreshed at every step after the first
                QCOMPARE(f->lblProg->text(), QString::number(i * 100 / Steps) + QLatin1Char('%'));
        }
        burstMs = t.elapsed();
        percentPaints = percent.paints;
        listPaints = logPaints.paints - listBefore;
        // Once the throttling interval has passed, the final state must be painted.
        QTRY_COMPARE_WITH_TIMEOUT(percent.lastPainted, QStringLiteral("100%"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(logPaints.lastPainted, QString::number(Steps), 5000);
        log->addItem(QString::number(Steps + 1)); // held when the run ends: painted after it
        for (int i = 0; i < 3; ++i)
            pb.StepProgress(Steps, Steps);
    };
    pb.Execute(true);
    // The burst may paint about once per PaintIntervalMs plus two: a burst lasting three intervals
    // allows five paints.
    const int allowed = 2 + int(burstMs / THKProgressBar::PaintIntervalMs);
    QVERIFY2(percentPaints <= allowed, qPrintable(QStringLiteral("%1 paints in %2 ms").arg(percentPaints).arg(burstMs)));
    QVERIFY2(listPaints <= allowed, qPrintable(QStringLiteral("%1 paints in %2 ms").arg(listPaints).arg(burstMs)));
    // The item added at the end of the work, held during the run, is painted once Execute returns.
    QTRY_COMPARE_WITH_TIMEOUT(logPaints.lastPainted, QString::number(Steps + 1), 5000);
    // after the run the main window paints at once again
    log->addItem(QStringLiteral("after"));
    // Steps + 2 = 52 items: painting follows the change promptly now that no run is active.
    QTRY_COMPARE_WITH_TIMEOUT(logPaints.lastPainted, QString::number(Steps + 2), 5000);
}

QTEST_MAIN(tst_progress)
#include "tst_progress.moc"
