// Links mode over a backlog of 1,000, 10,000 and 100,000 new links (text mails of 2 KB, 5 links
// each): "OK" until the next link is shown, the Links tick, and the program's memory against Idle
// mode. Three runs, each on fresh copies; the figure that matters is the same-run ratio of "OK"
// at 100,000 to "OK" at 1,000.
// Usage: bench_links [work folder]   (QT_QPA_PLATFORM=offscreen when there is no display)
// Writes only under the work folder (a temporary one by default).

#include "bench/common/bigdb.h"
#include "main/browser/browserprofile.h"
#include "main/shell/mForm.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Reads the resident size in kB from VmRSS and turns it into MB: "VmRSS:   204800 kB" becomes
// "204800 kB" after mid(6) and trimmed(), its first word is 204800, and 204800 / 1024 gives 200.
// Returns 0 when the file cannot be opened or has no such line.
double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Sorts its own copy and takes index size / 2, which is the upper of the two middle values for an
// even count: with 60 runs that is index 30. The list must not be empty.
double medianMs(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The median of the runs; quartile, when given, gets the lower quartile (a busy machine only adds
/// time, so it shows the work's own cost where other programs load the machine).
double timeMs(int runs, const std::function<void()> &f, double *quartile = nullptr)
{
    QList<double> times;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        f();
        times << t.nsecsElapsed() / 1e6;
    }
    if (quartile) {
        QList<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        *quartile = sorted[sorted.size() / 4];
    }
    return medianMs(times);
}

// Answers every message and question with Ok, refuses input and password, and makes beep and pause
// do nothing, so that no dialog waits for a person while the form is timed.
struct Quiet : dialogs::Provider
{
    QMessageBox::StandardButton message(QMessageBox::Icon, const QString &, const QString &,
                                        QMessageBox::StandardButtons, QWidget *) override
    {
        return QMessageBox::Ok;
    }
    QMessageBox::StandardButton question(const QString &, const QString &, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton, QWidget *) override
    {
        return QMessageBox::Ok;
    }
    bool input(const QString &, const QString &, QString &, QWidget *) override { return false; }
    bool password(const QString &, const QString &, QString &, QWidget *) override { return false; }
    void beep(int, int) override {}
    void pause(int) override {}
};

struct Figures
{
    // enterMs covers the switch to Links mode together with its first tick. memMb is the growth of
    // resident memory over the Idle reading.
    double enterMs = 0, tickMs = 0, okMs = 0, okQuartileMs = 0, memMb = 0;
};

// Each call builds its own database copy with fresh new links and none waiting. The inner scope
// destroys the form and the data module before the file is removed at the end.
Figures run(const QString &folder, qint64 fresh, int runNo)
{
    bigdb::Shape shape;
    shape.links = fresh;
    shape.waiting = 0;
    shape.fresh = fresh;
    shape.linksPerMail = 5;
    shape.bodyBytes = 2000;
    const QString db = bigdb::copyOf(folder, shape, QStringLiteral("links-run%1.fdb").arg(runNo));
    Figures f;
    {
        Tdm d;
        d.IBDatabase1->setDatabaseName(db);
        d.IBDatabase1->open();
        TMainForm form(folder);
        form.OnSound = [](int, bool) {};
        form.resize(800, 700);
        form.show();
        form.changeStatus(0);
        // Lets the shown window settle before Idle memory is read, so that memMb holds only what
        // Links mode adds.
        QCoreApplication::processEvents();
        const double idle = rssMb();
        QElapsedTimer t;
        t.start();
        form.changeStatus(1);
        form.TimerSecTimer();
        f.enterMs = t.nsecsElapsed() / 1e6;
        f.tickMs = timeMs(5, [&] { form.TimerSecTimer(); });
        const QString expected = QStringLiteral("%1 to review").arg(fresh);
        if (form.PanelText(1) != expected)
            std::printf("  the panel shows \"%s\", not \"%s\"\n", qPrintable(form.PanelText(1)), qPrintable(expected));
        // Each of the 60 runs confirms one link. It counts as a failure when DBEdit1 keeps its
        // text or Memo3 is left empty after the trigger.
        f.okMs = timeMs(60, [&] {
            const QString before = form.DBEdit1->text();
            form.NewLinkOK->trigger();
            if (form.DBEdit1->text() == before || form.Memo3->toPlainText().isEmpty())
                std::printf("  the next link was not shown\n");
        }, &f.okQuartileMs);
        f.memMb = rssMb() - idle;
        // The 60 OK decisions must lower the count by 60. For example, 1000 fresh links must read
        // "940 to review" after this tick.
        form.TimerSecTimer();
        if (form.PanelText(1) != QStringLiteral("%1 to review").arg(fresh - 60))
            std::printf("  after 60 decisions the panel shows \"%s\"\n", qPrintable(form.PanelText(1)));
        form.changeStatus(0);
        form.TimerSec->stop();
        d.IBDatabase1->close();
    }
    QFile::remove(db);
    return f;
}

// For the three ratios of each list this prints the smallest, the middle and the largest, in that
// order.
QString spread(QList<double> v, const char *format)
{
    std::sort(v.begin(), v.end());
    return QString::asprintf(format, v.first()) + QStringLiteral(" / ") + QString::asprintf(format, v[v.size() / 2])
           + QStringLiteral(" / ") + QString::asprintf(format, v.last());
}

} // namespace

int main(int argc, char **argv)
{
    // prepareApplication is called before the QApplication is built, and release is called only
    // after the dialog provider has been cleared.
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(folder);
    browserprofile::setStorageFolder(folder + QStringLiteral("/profile"));
    Quiet quiet;
    // The provider stays set for every run and is cleared at the end while quiet still exists.
    dialogs::setProvider(&quiet);
    QDir().mkpath(folder + QStringLiteral("/Data"));
    // The cheat file goes under Data in the work folder and holds three words, one per line.
    QFile cheat(folder + QStringLiteral("/Data/Cheat.txt"));
    if (cheat.open(QIODevice::WriteOnly))
        cheat.write("CHEATCODE\nSECRETWORD\nCLICKHEREFIRST\n");
    cheat.close();
    // The order matters: ok[0], ok[1] and ok[2] below stand for 1,000, 10,000 and 100,000 links.
    const QList<qint64> sizes = {1000, 10000, 100000};
    std::printf("new links over text mails of 2 KB, 5 links a mail; medians of 60 decisions, 5 ticks\n");
    std::printf("%-4s %8s %10s %9s %12s %12s %10s\n", "run", "new", "enter ms", "tick ms", "OK->next ms", "(quartile)",
                "+links MB");
    QList<double> ratios, ratios10, ratiosQ;
    for (int r = 1; r <= 3; ++r) {
        QList<double> ok, okQ;
        for (const qint64 n : sizes) {
            const Figures f = run(folder, n, r);
            std::printf("%-4d %8lld %10.1f %9.2f %12.2f %12.2f %10.1f\n", r, n, f.enterMs, f.tickMs, f.okMs,
                        f.okQuartileMs, f.memMb);
            std::fflush(stdout);
            ok << f.okMs;
            okQ << f.okQuartileMs;
        }
        // The ratio is taken within the same run, e.g. OK times of 2.0 and 3.1 ms give 1.55.
        ratios << ok[2] / ok[0];
        ratios10 << ok[1] / ok[0];
        ratiosQ << okQ[2] / okQ[0];
    }
    std::printf("OK->next, 10,000 vs 1,000 new links (min / median / max of 3): %s x\n",
                qPrintable(spread(ratios10, "%.2f")));
    std::printf("OK->next, 100,000 vs 1,000 new links (min / median / max of 3): %s x\n",
                qPrintable(spread(ratios, "%.2f")));
    std::printf("the same by lower quartiles (min / median / max of 3): %s x\n", qPrintable(spread(ratiosQ, "%.2f")));
    dialogs::setProvider(nullptr);
    browserprofile::release();
    return 0;
}
