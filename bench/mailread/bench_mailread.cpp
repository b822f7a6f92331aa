// Usage: bench/mailread/run.sh [build folder] [--guard-cost]   (starts a Dovecot of its own, then runs this)
//        bench_mailread <work folder> [--guard-cost]           (with PTR_TEST_POP3_PORT, PTR_TEST_MAIL_PASSWORD,
//                                                               PTR_TEST_MAIL_DIR, PTR_TEST_MAIL_UID/GID set)
//
// 2,000 messages (1,000 from PTR senders with 10 links each, 1,000 from others) in one POP3 mailbox:
//  (a) curl downloads every message over one connection;
//  (b) StoreMail + CommitAndRefresh of the stored texts of the same 2,000 mails, one commit each;
//  (b') the same for only the 1,000 PTR mails, the database work the reader itself does;
//  (r) "Read new mail" on the main window, progress window and all, over the same mailbox.
// Goal: the reader's messages a second at least 0.9 of the slower rate of (a) and (b), and at most
// 10 pages written per stored mail. The reader does the work of (a) and (b') together, so the
// second figure, the slower of their times against the reader's, shows what the rest of the reader
// costs. Processor seconds beside the times (the machine may be busy with other work); the pages
// the engine wrote (MON$IO_STATS, synchronous with forced writes) per stored mail; peak memory
// (VmHWM) after the reader run. TMPDIR chooses the disk: run.sh makes its work folder there.
// --guard-cost: then the reader on the same window with its duplicate guard off and on, in turns,
// five times each (a new mailbox and database every time); the best and the median of each, wall
// and CPU time, and their ratios. Goal: the guard costs at most 10 %.

#include "main/HKProgressBr.h"
#include "main/mForm.h"
#include "main/core/mailreader.h"
#include "main/core/mailtext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Programs = 10;
constexpr int PtrMails = 1000;
constexpr int OtherMails = 1000;
constexpr int LinksPerMail = 10;
const QString User = QStringLiteral("benchreader");

QString env(const char *name)
{
    const QString v = qEnvironmentVariable(name);
    if (v.isEmpty())
        throw std::runtime_error(std::string(name) + " is not set: start the bench with bench/mailread/run.sh");
    return v;
}

QByteArray messageOf(int n)
{
    const bool ptr = n % 2 == 0;
    const int p = (n / 2) % Programs + 1;
    QByteArray m = ptr ? "From: Program " + QByteArray::number(p) + " <news@p" + QByteArray::number(p) + ".example>\n"
                       : "From: Someone <person" + QByteArray::number(n) + "@elsewhere.example>\n";
    m += "To: member@example.org\nSubject: mail " + QByteArray::number(n) + "\nContent-Type: text/plain\n\n";
    if (ptr)
        for (int l = 0; l < LinksPerMail; ++l)
            m += "Click http://www.run.p" + QByteArray::number(p) + ".example/r?m=" + QByteArray::number(n) + "&l="
                 + QByteArray::number(l) + "\n";
    while (m.size() < 2000)
        m += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n";
    return m;
}

void fillMailbox(const QList<QByteArray> &messages)
{
    QByteArray mbox;
    for (const QByteArray &m : messages)
        mbox += "From sender@example.com Mon Jan  1 00:00:00 2024\n" + m + '\n';
    const QString dir = env("PTR_TEST_MAIL_DIR") + QLatin1Char('/') + User;
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/mbox"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the mailbox");
    f.write(mbox);
    f.close();
    if (::geteuid() == 0) {
        const uid_t uid = uid_t(env("PTR_TEST_MAIL_UID").toUInt());
        const gid_t gid = gid_t(env("PTR_TEST_MAIL_GID").toUInt());
        if (::chown(QFile::encodeName(dir).constData(), uid, gid) != 0
            || ::chown(QFile::encodeName(f.fileName()).constData(), uid, gid) != 0)
            throw std::runtime_error("cannot hand the mailbox to the mail user");
    }
}

void exec(Tdm &d, const QString &sql, const QVariantList &params = {})
{
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.exec(sql, params);
}

/// A database with the programs, their sender addresses and the mail account.
void prepare(Tdm &d, const QString &path)
{
    Tdm::CreateDatabase(path);
    d.IBDatabase1->setDatabaseName(path);
    d.IBDatabase1->open();
    for (int p = 1; p <= Programs; ++p) {
        exec(d, QStringLiteral("INSERT INTO PTRS (ID, NAME, WWW, RUNNER_WWW, URL_ADDON, \"UNIQUE\") "
                               "VALUES (?, ?, ?, ?, '/r?', 'Y')"),
             {p, QStringLiteral("Program %1").arg(p), QStringLiteral("p%1.example").arg(p),
              QStringLiteral("run.p%1.example").arg(p)});
        exec(d, QStringLiteral("INSERT INTO EMAILS (ID_PTR, EMAIL) VALUES (?, ?)"),
             {p, QStringLiteral("news@p%1.example").arg(p)});
    }
    exec(d, QStringLiteral("INSERT INTO MAILHOSTS (NAME, HOST, PORT, USERNAME, PSW, A, SECURE) "
                           "VALUES ('Bench', '127.0.0.1', ?, ?, ?, 'Y', 'N')"),
         {env("PTR_TEST_POP3_PORT").toInt(), User, env("PTR_TEST_MAIL_PASSWORD")});
    d.CommitAndRefresh();
}

/// Pages the engine has written to this database so far (all attachments, the cache writer too).
/// The monitoring tables are a snapshot per transaction: read in one of its own.
qint64 pageWrites(Tdm &d)
{
    if (d.IBTransaction1->isActive())
        d.IBTransaction1->commit();
    d.IBTransaction1->start();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    const qint64 n = st.selectOne(QStringLiteral("SELECT io.MON$PAGE_WRITES FROM MON$DATABASE db JOIN MON$IO_STATS io "
                                                 "ON io.MON$STAT_ID = db.MON$STAT_ID"))
                         .value(0)
                         .toLongLong();
    d.IBTransaction1->commit();
    return n;
}

/// Processor seconds of this process so far (the embedded engine works inside it).
double cpuSec()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

/// User and system time of this process (the embedded database engine runs in it).
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// "Read new mail" on a window of its own over a new database and mailbox, the account read with
/// the guard on or off through the same events as the window's own; seconds.
double readerRun(const QString &path, const QList<QByteArray> &messages, bool guard, int &stored, double &cpu)
{
    fillMailbox(messages);
    Tdm d;
    prepare(d, path);
    TMainForm form(QFileInfo(path).absolutePath());
    form.show();
    THKProgressBar::SetApplicationMainWindow(&form);
    THKProgressBar *pb = form.ReadPB;
    pb->OnProcessItem = [&form, &d, pb, guard] {
        mailaccount::RunSettings s;
        s.TimeoutSec = d.TimeoutSec;
        s.DuplicateGuard = guard;
        mailaccount::RunEvents ev;
        ev.Log = [&form](const QString &text, TInteger *o, LogKind kind) {
            form.Memo1->AddObject(text, o, kind);
            form.Memo1->SelectLast();
        };
        ev.Details = [&form](const QString &text) { form.SetPanelText(1, text); };
        ev.Pump = [] { QCoreApplication::processEvents(); };
        ev.Cancelled = [pb] { return pb->IsCancelled(); };
        ev.Step = [pb](int position, int total) { pb->StepProgress(position, total); };
        mailreader::ReadMailbox(*form.InternetMail1, form.ReadAccount, d, s, ev);
    };
    QElapsedTimer t;
    const double cpuBefore = cpuSeconds();
    t.start();
    form.SpeedButton1Click();
    const double sec = t.elapsed() / 1000.0;
    cpu = cpuSeconds() - cpuBefore;
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    stored = st.selectOne(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt();
    return sec;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mailread <work folder>\n");
        return 2;
    }
    try {
        const QString work = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(work);
        QList<QByteArray> messages;
        for (int n = 0; n < PtrMails + OtherMails; ++n)
            messages << messageOf(n);
        fillMailbox(messages);
        const int total = int(messages.size());

        // (a) curl, every message over one connection (URL globbing reuses it).
        QElapsedTimer t;
        t.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-u"),
                    User + QLatin1Char(':') + env("PTR_TEST_MAIL_PASSWORD"),
                    QStringLiteral("pop3://127.0.0.1:%1/[1-%2]").arg(env("PTR_TEST_POP3_PORT")).arg(total),
                    QStringLiteral("-o"), QStringLiteral("/dev/null")});
        if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
            throw std::runtime_error("curl failed: " + curl.readAllStandardError().toStdString());
        const double curlSec = t.elapsed() / 1000.0;

        // (r) the reader on the main window.
        double readerSec = 0, readerCpu = 0, storeCpu = 0;
        qint64 readerWrites = 0, storeWrites = 0;
        long rssKb = 0;
        int stored = 0, leftOnServer = 0;
        {
            Tdm d;
            prepare(d, work + QStringLiteral("/reader.fdb"));
            TMainForm form(work);
            form.show();
            THKProgressBar::SetApplicationMainWindow(&form);
            const qint64 writesBefore = pageWrites(d);
            const double cpuBefore = cpuSec();
            t.restart();
            form.SpeedButton1Click();
            readerSec = t.elapsed() / 1000.0;
            readerCpu = cpuSec() - cpuBefore;
            readerWrites = pageWrites(d) - writesBefore;
            rssKb = peakRssKb();
            d.IBTransaction1->ensureActive();
            DbStatement st(d.IBDatabase1, d.IBTransaction1);
            stored = st.selectOne(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL")).value(0).toInt();
            const QString panel = form.PanelText(1);
            std::printf("reader panel: %s\n", qUtf8Printable(panel));
            leftOnServer = total - stored;
        }

        // (b) the bare database work on the same mails: all 2,000, and the 1,000 the reader stores.
        auto storeRate = [&](const QString &name, int step) {
            Tdm d;
            prepare(d, work + QLatin1Char('/') + name);
            QList<QPair<int, QString>> texts;
            for (int n = 0; n < total; n += step)
                texts.append({(n / 2) % Programs + 1, mailtext::composeAccountMail(QString::fromUtf8(messages[n]))});
            const qint64 writesBefore = pageWrites(d);
            const double cpuBefore = cpuSec();
            QElapsedTimer st;
            st.start();
            int k = 0;
            for (const auto &[ptr, text] : texts) {
                int mailId = 0;
                d.StoreMail(ptr, text, QStringLiteral("mail %1").arg(k++), QStringLiteral("run.p%1.example/r?").arg(ptr),
                            mailId, true);
                d.CommitAndRefresh();
            }
            const double sec = st.elapsed() / 1000.0;
            storeCpu = cpuSec() - cpuBefore;
            storeWrites = pageWrites(d) - writesBefore;
            return sec;
        };
        const double storeAllSec = storeRate(QStringLiteral("store-all.fdb"), 1);
        const qint64 storeAllWrites = storeWrites;
        const double storeAllCpu = storeCpu;
        const double storePtrSec = storeRate(QStringLiteral("store-ptr.fdb"), 2);

        const double curlRate = total / curlSec, storeRateAll = total / storeAllSec, readerRate = total / readerSec;
        std::printf("messages: %d (%d PTR, %d links each; %d others)\n", total, PtrMails, LinksPerMail, OtherMails);
        std::printf("(a)  curl download of all:        %6.2f s  %6.0f messages/s\n", curlSec, curlRate);
        std::printf("(b)  store and commit of all:     %6.2f s  %6.0f mails/s     (processor %5.2f s)\n", storeAllSec,
                    storeRateAll, storeAllCpu);
        std::printf("(b') store and commit of the PTR: %6.2f s  %6.0f mails/s     (processor %5.2f s)\n", storePtrSec,
                    PtrMails / storePtrSec, storeCpu);
        std::printf("(r)  reader, with window:         %6.2f s  %6.0f messages/s  (processor %5.2f s), %d stored, "
                    "%d left on the server\n",
                    readerSec, readerRate, readerCpu, stored, leftOnServer);
        std::printf("reader rate / slower of (a) and (b): %.2f (goal: at least 0.90)\n",
                    readerRate / qMin(curlRate, storeRateAll));
        std::printf("same work: slower of (a) and (b') time / reader time: %.2f\n", qMax(curlSec, storePtrSec) / readerSec);
        std::printf("page writes per PTR mail: reader %.1f, (b') %.1f; per mail of (b) %.1f (goal: reader at most 10)\n",
                    double(readerWrites) / PtrMails, double(storeWrites) / PtrMails, double(storeAllWrites) / total);
        std::printf("peak memory (VmHWM) after the reader run: %.1f MB\n", rssKb / 1024.0);
        bool ok = stored == PtrMails;

        if (app.arguments().contains(QStringLiteral("--guard-cost"))) {
            constexpr int rounds = 5;
            QList<double> wall[2], cpuTime[2]; // off, on
            for (int round = 0; round < rounds; ++round) {
                for (const bool guard : {false, true}) {
                    int n = 0;
                    double cpu = 0;
                    const double sec = readerRun(work + QStringLiteral("/guard%1-%2.fdb").arg(int(guard)).arg(round),
                                                 messages, guard, n, cpu);
                    std::printf("(g)  reader, guard %-3s:             %6.2f s  %6.0f messages/s, %.2f s CPU, %d stored\n",
                                guard ? "on" : "off", sec, total / sec, cpu, n);
                    wall[guard] << sec;
                    cpuTime[guard] << cpu;
                    ok = ok && n == PtrMails;
                }
            }
            auto median = [](QList<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            auto best = [](const QList<double> &v) { return *std::min_element(v.begin(), v.end()); };
            std::printf("guard on / off, %d runs each (goal: at most 1.10):\n", rounds);
            std::printf("  wall, best:   %6.2f s / %6.2f s = %.3f\n", best(wall[1]), best(wall[0]), best(wall[1]) / best(wall[0]));
            std::printf("  wall, median: %6.2f s / %6.2f s = %.3f\n", median(wall[1]), median(wall[0]),
                        median(wall[1]) / median(wall[0]));
            std::printf("  CPU, best:    %6.2f s / %6.2f s = %.3f\n", best(cpuTime[1]), best(cpuTime[0]),
                        best(cpuTime[1]) / best(cpuTime[0]));
            std::printf("  CPU, median:  %6.2f s / %6.2f s = %.3f\n", median(cpuTime[1]), median(cpuTime[0]),
                        median(cpuTime[1]) / median(cpuTime[0]));
        }
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
