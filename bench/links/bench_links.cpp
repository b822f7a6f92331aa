// Links mode with 10,000 new links over 2,000 text mails of 20 KB each: the tick, "OK" until the
// next link is shown, and the program's memory against Idle mode. The same is measured with the
// new-link list holding each link's mail text, as a reference.
// Usage: bench_links [work folder [keep]]   (QT_QPA_PLATFORM=offscreen when there is no display)

#include "main/browserprofile.h"
#include "main/mForm.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int Mails = 2000;
constexpr int LinksPerMail = 5;
constexpr int BodyBytes = 20000;

void fill(Tdm &d)
{
    d.IBTransaction1->executeImmediate(QStringLiteral("INSERT INTO PTRS(ID, NAME, WWW) VALUES (1, 'Bench', 'bench.example')"));
    d.IBTransaction1->executeImmediate(
        QStringLiteral("EXECUTE BLOCK AS DECLARE m INTEGER = 1; DECLARE k INTEGER; DECLARE b BLOB SUB_TYPE TEXT; "
                       "DECLARE nl VARCHAR(2); BEGIN nl = ASCII_CHAR(13) || ASCII_CHAR(10); "
                       "WHILE (m <= %1) DO BEGIN "
                       "b = 'From: news@bench.example' || nl || '-* end of header *-' || nl; "
                       "k = 0; WHILE (k < %2) DO BEGIN b = b || RPAD('', 1000, 'your paid mail text ' || nl); "
                       "k = k + 1; END "
                       "k = 1; WHILE (k <= %3) DO BEGIN "
                       "b = b || nl || 'http://bench.example/r?m=' || m || '&k=' || k || nl || RPAD('', 200, 'more '); "
                       "INSERT INTO CLICKS(ID_PTR, ID_MAIL, URL, A) VALUES (1, :m, "
                       "'http://bench.example/r?m=' || :m || '&k=' || :k, 'N'); k = k + 1; END "
                       "INSERT INTO RECEIVED_MAIL(ID, ID_PTR, BODY, SUBJECT) VALUES (:m, 1, :b, 'subject ' || :m); "
                       "m = m + 1; END END")
            .arg(Mails)
            .arg(BodyBytes / 1000 - 1)
            .arg(LinksPerMail));
    d.IBTransaction1->commit();
    d.IBTransaction1->start();
}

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

double medianMs(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeMs(int runs, const std::function<void()> &f)
{
    QList<double> times;
    QElapsedTimer t;
    for (int i = 0; i < runs; ++i) {
        t.restart();
        f();
        times << t.nsecsElapsed() / 1e6;
    }
    return medianMs(times);
}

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
    void beep(int, int) override {}
    void pause(int) override {}
};

void run(const QString &folder, const QString &label, bool withBodies, bool keep)
{
    const QString db = folder + QStringLiteral("/PTR.FDB");
    const bool fresh = !keep || !QFile::exists(db);
    if (fresh) {
        QFile::remove(db);
        Tdm::CreateDatabase(db);
    }
    Tdm d;
    d.IBDatabase1->setDatabaseName(db);
    d.IBDatabase1->open();
    QElapsedTimer t;
    t.start();
    if (fresh)
        fill(d);
    const double fillS = t.elapsed() / 1000.0;
    if (withBodies) {
        d.NewUrls->setSql(QStringLiteral("select c.*, m.body, p.name, m.subject from CLICKS c, PTRS p, received_mail m "
                                         "where p.id=c.id_ptr and m.id=c.id_mail and c.A='N' order by c.id_mail, c.id"));
    }
    TMainForm form(folder);
    form.OnSound = [](int, bool) {};
    form.resize(800, 700);
    form.show();
    form.changeStatus(0);
    QCoreApplication::processEvents();
    const double idle = rssMb();
    t.restart();
    form.changeStatus(1);
    form.TimerSecTimer();
    const double enterMs = t.nsecsElapsed() / 1e6;
    const double tick = timeMs(20, [&] { form.TimerSecTimer(); });
    const QString panel = form.PanelText(1);
    QString shown;
    const double ok = timeMs(20, [&] {
        const QString before = form.DBEdit1->text();
        form.NewLinkOK->trigger();
        if (form.DBEdit1->text() == before || form.Memo3->toPlainText().isEmpty())
            std::printf("  the next link was not shown\n");
        shown = form.DBEdit1->text();
    });
    const double links = rssMb();
    form.changeStatus(0);
    const double reopen = timeMs(5, [&] {
        d.NewUrls->close();
        d.NewUrls->open();
    });
    std::printf("  list reopened alone: %.1f ms\n", reopen);
    std::printf("%-22s %7.1f %9.1f %9.2f %11.1f %9.1f %9.1f   (%s, link %s)\n", qPrintable(label), fillS, enterMs, tick,
                ok, idle, links - idle, qPrintable(panel), qPrintable(shown));
    std::fflush(stdout);
    form.TimerSec->stop();
}

} // namespace

int main(int argc, char **argv)
{
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    browserprofile::setStorageFolder(folder + QStringLiteral("/profile"));
    Quiet quiet;
    dialogs::setProvider(&quiet);
    QDir().mkpath(folder + QStringLiteral("/Data"));
    QFile cheat(folder + QStringLiteral("/Data/Cheat.txt"));
    if (cheat.open(QIODevice::WriteOnly))
        cheat.write("CHEATCODE\nSECRETWORD\nCLICKHEREFIRST\n");
    cheat.close();
    std::printf("%d new links over %d text mails of %d KB; medians of 20\n", Mails * LinksPerMail, Mails, BodyBytes / 1000);
    std::printf("%-22s %7s %9s %9s %11s %9s %9s\n", "new-link list", "fill s", "enter ms", "tick ms", "OK->next ms",
                "idle MB", "+links MB");
    // "keep": measure again on the database of the last run (its links partly decided).
    const bool keep = argc > 2 && qstrcmp(argv[2], "keep") == 0;
    run(folder, QStringLiteral("without mail texts"), false, keep);
    if (!keep)
        run(folder, QStringLiteral("with mail texts (ref)"), true, false);
    dialogs::setProvider(nullptr);
    browserprofile::release();
    return 0;
}
