// Cost of one Idle tick with 1,000,000 links: the waiting-program count and the status panel,
// through the main window's own tick, against its count query alone (medians of 20, three times). Links are spread over 500 programs; the share of links
// still waiting is varied, as it grows when the member leaves links unclicked.
// Usage: bench_idletick [work folder]   (QT_QPA_PLATFORM=offscreen when there is no display)

#include "main/shell/mForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Programs = 500;
constexpr int Links = 1000000;

void fill(Tdm &d, int waitingPerMille)
{
    d.IBTransaction1->executeImmediate(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN "
                           "WHILE (i < %1) DO BEGIN "
                           "INSERT INTO PTRS(ID, NAME, WWW) VALUES (:i + 1, 'p' || :i, 'w' || :i); i = i + 1; END END")
                .arg(Programs));
    // Waiting links sit in a subset of the programs, the rest are visited or refused.
    d.IBTransaction1->executeImmediate(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN "
                           "WHILE (i < %1) DO BEGIN "
                           "INSERT INTO CLICKS(ID_PTR, ID_MAIL, URL, A) VALUES (MOD(:i, %2) + 1, :i / 10, "
                           "'http://site.example/r?id=' || :i, "
                           "IIF(MOD(:i * 7919, 1000) < %3, 'W', IIF(MOD(:i, 3) = 0, 'D', 'A'))); "
                           "i = i + 1; END END")
                .arg(Links)
                .arg(Programs)
                .arg(waitingPerMille));
    d.IBTransaction1->commit();
    d.IBTransaction1->start();
}

double medianMs(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(const std::function<void()> &f)
{
    QList<double> times;
    QElapsedTimer t;
    for (int i = 0; i < 20; ++i) {
        t.restart();
        f();
        times << t.nsecsElapsed() / 1e6;
    }
    return medianMs(times);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    std::printf("links %d over %d programs, a new database for each row\n", Links, Programs);
    std::printf("%-8s %8s %10s %10s %14s %12s\n", "waiting", "fill s", "tick ms", "count ms", "tick/count x3",
                "links ms");
    for (int perMille : {0, 20, 200}) {
        const QString db = folder + QStringLiteral("/PTR.FDB");
        QFile::remove(db);
        Tdm::CreateDatabase(db);
        Tdm d;
        d.IBDatabase1->setDatabaseName(db);
        d.IBDatabase1->open();
        QElapsedTimer t;
        t.start();
        fill(d, perMille);
        const double fillS = t.elapsed() / 1000.0;
        TMainForm form(folder);
        form.changeStatus(0);
        // Three times each: the tick, and the count query it runs, alone.
        QList<double> ratios;
        double tick = 0, count = 0;
        for (int r = 0; r < 3; ++r) {
            tick = timeMs([&] { form.TimerSecTimer(); });
            count = timeMs([&] { d.CountWaitingPtrs(); });
            ratios << tick / count;
        }
        std::sort(ratios.begin(), ratios.end());
        const QString panel = form.PanelText(1);
        // The count as the links give it, for reference: what the kept counts spare.
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        int fromLinks = 0;
        const double links = timeMs([&] {
            fromLinks = st.selectOne(QStringLiteral("select count(distinct(id_ptr)) from clicks c where c.a='W'"))
                            .value(0)
                            .toInt();
        });
        std::printf("%6.1f%% %8.1f %10.3f %10.3f %6.2f/%.2f/%.2f %12.2f   (%s; %d)\n", perMille / 10.0, fillS, tick, count,
                    ratios[0], ratios[1], ratios[2], links, qPrintable(panel), fromLinks);
        std::fflush(stdout);
        form.TimerSec->stop();
        d.IBDatabase1->close();
    }
    return 0;
}
