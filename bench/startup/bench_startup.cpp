// Usage: bench_startup <work folder> [runs]
//
// For an empty database and one with 100,000 mails and 1,000,000 links, starts a fresh process per
// run that goes through the program's start-up in a program folder of its own and reports:
// the time from the process start (as the system counts it) to the main window shown in Idle mode,
// and the resident memory after five seconds of idle ticks.

#include "bench/common/benchdb.h"
#include "main/core/data.h"
#include "main/shell/mForm.h"
#include "main/shell/startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

/// Milliseconds since this process was started by the system.
double msSinceProcessStart()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Skips past the last ')' and the space after it, since the command name may hold spaces or
    // ')'; the list then starts at field 3, so index 19 is field 22, the start time in clock ticks
    // since boot.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22: starttime
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Both terms are milliseconds since boot, so their difference is the process age; the start
    // time is converted from ticks with the system's tick rate.
    return (now.tv_sec + now.tv_nsec / 1e9) * 1000.0 - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Resident set size in kB from the VmRSS line, or -1 when the file or the line is missing.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs in the fresh process that main starts with "--child <folder>"; exit code 2 marks a failed
// start, which the parent reports as a failed run.
int child(int argc, char **argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (!StartProgram(folder))
        return 2;
    const double shown = msSinceProcessStart();
    const double shownSinceMain = sinceMain.nsecsElapsed() / 1e6;
    // Five seconds of event loop before the memory is read, so the figure is taken after idle
    // ticks rather than straight after start-up.
    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    QApplication::exec();
    const long rss = rssKb();
    MainForm->close();
    FinishProgram();
    // Three space-separated numbers on one line: the format main splits and parses after each run.
    std::printf("%.1f %.1f %ld\n", shown, shownSinceMain, rss);
    return 0;
}

void makeDatabase(const QString &path, bool big)
{
    Tdm::CreateDatabase(path);
    if (!big)
        return;
    DbConnection db;
    db.setDatabaseName(path);
    db.open();
    DbTransaction tr(&db);
    benchdb::populate(&db, &tr, 20, 5, 6);
    db.close();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_startup <work folder> [runs]\n");
        return 1;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    // At least one run; a non-numeric count gives atoi's 0, so one run, and no count gives three.
    const int runs = argc > 2 ? qMax(1, atoi(argv[2])) : 3;
    std::printf("%-34s %14s %14s %10s\n", "database", "shown (ms)", "after main", "idle RSS");
    for (bool big : {false, true}) {
        const QString folder = work + (big ? QStringLiteral("/big") : QStringLiteral("/empty"));
        QDir().mkpath(folder);
        const QString db = folder + QStringLiteral("/PTR.FDB");
        // An existing database is reused, so only the first invocation pays for building it.
        if (!QFile::exists(db)) {
            QElapsedTimer t;
            t.start();
            makeDatabase(db, big);
            std::fprintf(stderr, "made %s in %.1f s\n", qPrintable(db), t.elapsed() / 1000.0);
        }
        // Removed once before the runs, not between them.
        QFile::remove(folder + QStringLiteral("/ptrkelvane.conf"));
        QList<double> shown, sinceMain, rss;
        for (int r = 0; r < runs; ++r) {
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), folder});
            // The first run that times out after 120 s or exits non-zero ends the whole benchmark.
            if (!p.waitForFinished(120000) || p.exitCode() != 0) {
                std::fprintf(stderr, "run failed: %s\n", p.readAllStandardError().constData());
                return 1;
            }
            const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
            shown << v.value(0).toDouble();
            sinceMain << v.value(1).toDouble();
            rss << v.value(2).toDouble();
        }
        auto median = [](QList<double> l) {
            std::sort(l.begin(), l.end());
            // The element at size/2 of the sorted copy: with 3 runs index 1, with 4 runs index 2,
            // the upper middle.
            return l[l.size() / 2];
        };
        std::printf("%-34s %14.1f %14.1f %7.0f MB\n",
                    big ? "100,000 mails, 1,000,000 links" : "empty", median(shown), median(sinceMain),
                    median(rss) / 1024.0);
    }
    return 0;
}
