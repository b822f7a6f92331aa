// Cost of one Idle tick with 1,000,000 links: the waiting-program count and the status panel,
// through the main window's own tick. Links are spread over 500 programs; the share of links
// still waiting is varied, as it grows when the member leaves links unclicked.
// Usage: bench_idletick [work folder]   (QT_QPA_PLATFORM=offscreen when there is no display)

#include "main/mForm.h"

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
    std::printf("%-8s %8s %16s %18s\n", "waiting", "fill s", "tick ms (median)", "exists ms (median)");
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
        const double tick = timeMs([&] { form.TimerSecTimer(); });
        const QString panel = form.PanelText(1);
        // The same count, probing the (A, ID_PTR) index once per program instead of visiting
        // every waiting link.
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        int viaExists = 0;
        const double exists = timeMs([&] {
            viaExists = st.selectOne(QStringLiteral("select count(*) from ptrs p where exists "
                                                    "(select 1 from clicks c where c.a='W' and c.id_ptr=p.id)"))
                            .value(0)
                            .toInt();
        });
        std::printf("%6.1f%% %8.1f %16.2f %18.2f   (%s; %d)\n", perMille / 10.0, fillS, tick, exists,
                    qPrintable(panel), viaExists);
        std::fflush(stdout);
        form.TimerSec->stop();
        d.IBDatabase1->close();
    }
    return 0;
}
