// Usage: bench/mailread/run.sh [build folder] [options]   (starts a Dovecot of its own, then runs this)
//        bench_mailread <work folder> [options]            (with PTR_TEST_POP3_PORT, PTR_TEST_MAIL_PASSWORD,
//                                                           PTR_TEST_MAIL_DIR, PTR_TEST_MAIL_UID/GID set)
// Options: --messages 2000,20000  mailbox sizes (half of them PTR mails with 10 links each, half from others)
//          --rounds 3             rounds; each figure is given for every round and as min / median / max
//          --bigdb                also the reader on a database of 1 M links of which 20,000 wait
//          --pwrites              page writes per stored mail by pwrite64 count (strace attached to this
//                                 process), once for the bare store and once for the reader
//          --guard-cost           the reader with its duplicate guard off and on, in turns, five times each
//
// Each round and mailbox size measures, each on a new database and mailbox:
//  (b) the bare work: StoreMail + CommitAndRefresh, one commit each, of the stored texts of the PTR
//      mails, the mails the reader stores;
//  (r) "Read new mail" on the main window, progress window and all, over the mailbox;
//  (R) with --bigdb: (r) on a database that holds 1 M links of which 20,000 wait.
// Goals: (r) / (b) at most 1.11 (the reader at 0.9 of the bare rate or better); at most 10 page writes
// per stored mail; (r) at 20,000 / (r) at 2,000 messages at most 12; (R) / (r) at most 1.2.
// Beside them: curl downloading every message over one connection, once (the POP3 floor); the
// pages the engine says it wrote (MON$IO_STATS); processor seconds; peak memory. TMPDIR chooses the
// disk: run.sh makes its work folder there.

#include "main/shell/HKProgressBr.h"
#include "main/shell/mForm.h"
#include "main/core/mailreader.h"
#include "main/core/mailtext.h"
#include "bench/common/benchdb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <optional>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Programs = 10;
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

/// A database with the programs, their sender addresses and the mail account; with big, also
/// 1 M links over 10,000 older mails, of which 2 % (20,000) wait and 1 % are new. Left closed.
void makeTemplate(const QString &path, bool big)
{
    Tdm d;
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
    if (big) {
        exec(d, QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, SUBJECT, BODY) SELECT 1 + MOD(n, %1), 'old ' || n, "
                               "CAST(RPAD('header ' || n, 1000, ' text') AS BLOB SUB_TYPE TEXT) FROM (%2)")
                     .arg(Programs)
                     .arg(benchdb::numbers(4)));
        exec(d, QStringLiteral("INSERT INTO CLICKS(ID_PTR, ID_MAIL, A, URL) SELECT 1 + MOD(n, %1), "
                               "(SELECT MIN(ID) FROM RECEIVED_MAIL) + MOD(n, 10000), "
                               "CASE WHEN MOD(n, 50) = 7 THEN 'W' WHEN MOD(n, 100) = 3 THEN 'N' "
                               "WHEN MOD(n, 7) = 0 THEN 'D' ELSE 'A' END, "
                               "'http://www.run.p' || (1 + MOD(n, %1)) || '.example/r?old=' || n FROM (%2)")
                     .arg(Programs)
                     .arg(benchdb::numbers(6)));
        d.CommitAndRefresh();
    }
    d.IBDatabase1->close();
}

/// A new database from a template, opened on d.
void openCopy(Tdm &d, const QString &templatePath, const QString &path)
{
    QFile::remove(path);
    if (!QFile::copy(templatePath, path))
        throw std::runtime_error("cannot copy the database template");
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    d.IBDatabase1->setDatabaseName(path);
    d.IBDatabase1->open();
}

/// Counts the pwrite64 calls of this process, every thread of it, while it lives: strace attached
/// from outside.
class PwriteCount
{
public:
    void start()
    {
        m_p.setProcessChannelMode(QProcess::SeparateChannels);
        m_p.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-e"),
                                             QStringLiteral("trace=pwrite64"), QStringLiteral("-p"),
                                             QString::number(::getpid())});
        QByteArray err;
        for (int i = 0; i < 200 && !err.contains("attached"); ++i) {
            m_p.waitForReadyRead(100);
            err += m_p.readAllStandardError();
        }
        if (!err.contains("attached"))
            throw std::runtime_error("strace did not attach: " + err.toStdString());
    }
    qint64 stop()
    {
        ::kill(pid_t(m_p.processId()), SIGINT);
        m_p.waitForFinished(60000);
        for (const QByteArray &line : m_p.readAllStandardError().split('\n')) {
            const QList<QByteArray> t = line.simplified().split(' ');
            if (t.size() >= 5 && t.last() == "pwrite64")
                return t[3].toLongLong();
        }
        return 0;
    }

private:
    QProcess m_p;
};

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

struct Run
{
    double sec = 0;
    double cpu = 0;
    qint64 pages = 0;   ///< the engine's page writes
    qint64 pwrites = 0; ///< pwrite64 calls, when counted
    int stored = 0;
    QString panel;
};

/// "Read new mail" on a window of its own over a new database (a copy of the template) and the
/// mailbox; guard: the account read with the duplicate guard off or on through the same events as
/// the window's own (unset: the window's own handler).
Run readerRun(const QString &templatePath, const QString &path, const QList<QByteArray> &messages,
              std::optional<bool> guard = {}, bool countPwrites = false)
{
    fillMailbox(messages);
    Tdm d;
    openCopy(d, templatePath, path);
    d.TimeoutSec = 60; // Dovecot reads a new mailbox of 20,000 messages before its first answer
    TMainForm form(QFileInfo(path).absolutePath());
    form.show();
    THKProgressBar::SetApplicationMainWindow(&form);
    THKProgressBar *pb = form.ReadPB;
    if (guard) {
        pb->OnProcessItem = [&form, &d, pb, g = *guard] {
            mailaccount::RunSettings s;
            s.TimeoutSec = d.TimeoutSec;
            s.DuplicateGuard = g;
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
    }
    Run r;
    const qint64 pagesBefore = pageWrites(d);
    PwriteCount strace;
    if (countPwrites)
        strace.start();
    QElapsedTimer t;
    const double cpuBefore = cpuSec();
    t.start();
    form.SpeedButton1Click();
    r.sec = t.elapsed() / 1000.0;
    r.cpu = cpuSec() - cpuBefore;
    if (countPwrites)
        r.pwrites = strace.stop();
    r.pages = pageWrites(d) - pagesBefore;
    r.panel = form.PanelText(1);
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    r.stored = st.selectOne(QStringLiteral("SELECT COUNT(*) FROM RECEIVED_MAIL WHERE SUBJECT STARTING WITH 'mail '")).value(0).toInt();
    return r;
}

/// The bare database work of the reader: StoreMail and a commit for each PTR mail of the mailbox,
/// its text as the reader stores it.
Run storeRun(const QString &templatePath, const QString &path, const QList<QByteArray> &messages,
             bool countPwrites = false)
{
    Tdm d;
    openCopy(d, templatePath, path);
    QList<QPair<int, QString>> texts;
    for (int n = 0; n < messages.size(); n += 2)
        texts.append({(n / 2) % Programs + 1,
                      mailtext::composeAccountMail(QString::fromUtf8(messages[n]))});
    Run r;
    const qint64 pagesBefore = pageWrites(d);
    PwriteCount strace;
    if (countPwrites)
        strace.start();
    const double cpuBefore = cpuSec();
    QElapsedTimer t;
    t.start();
    int k = 0;
    for (const auto &[ptr, text] : texts) {
        int mailId = 0;
        // The mail's identity on its account, as the reader keeps it.
        const MessageIdentity identity{1, QStringLiteral("u%1").arg(2 * k),
                                       QString::number(2 * k).rightJustified(32, QLatin1Char('0'))};
        d.StoreMail(ptr, text, QStringLiteral("mail %1").arg(2 * k), QStringLiteral("run.p%1.example/r?").arg(ptr),
                    mailId, true, &identity);
        ++k;
        d.CommitAndRefresh();
    }
    r.sec = t.elapsed() / 1000.0;
    r.cpu = cpuSec() - cpuBefore;
    if (countPwrites)
        r.pwrites = strace.stop();
    r.pages = pageWrites(d) - pagesBefore;
    r.stored = k;
    return r;
}

QList<QByteArray> mailbox(int total)
{
    QList<QByteArray> messages;
    for (int n = 0; n < total; ++n)
        messages << messageOf(n);
    return messages;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void printSpread(const char *what, const QList<double> &v, const char *goal)
{
    if (v.isEmpty())
        return;
    std::printf("%-58s min %.3f  median %.3f  max %.3f   (%s)\n", what, *std::min_element(v.begin(), v.end()),
                median(v), *std::max_element(v.begin(), v.end()), goal);
}

QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mailread <work folder> [--messages 2000,20000] [--rounds 3] [--bigdb] "
                             "[--pwrites] [--guard-cost]\n");
        return 2;
    }
    try {
        const QStringList args = app.arguments();
        const QString work = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(work);
        QList<int> sizes;
        for (const QString &n : option(args, QStringLiteral("--messages"), QStringLiteral("2000")).split(QLatin1Char(',')))
            sizes << n.toInt();
        const int rounds = option(args, QStringLiteral("--rounds"), QStringLiteral("3")).toInt();
        const bool big = args.contains(QStringLiteral("--bigdb"));
        bool ok = true;

        const QString emptyTemplate = work + QStringLiteral("/empty-template.fdb");
        const QString bigTemplate = work + QStringLiteral("/big-template.fdb");
        makeTemplate(emptyTemplate, false);
        if (big) {
            QElapsedTimer t;
            t.start();
            makeTemplate(bigTemplate, true);
            std::printf("big database made in %.1f s (1 M links, 20,000 waiting)\n", t.elapsed() / 1000.0);
        }

        // curl, every message of the first mailbox over one connection (URL globbing reuses it).
        {
            const QList<QByteArray> messages = mailbox(sizes.first());
            fillMailbox(messages);
            QElapsedTimer t;
            t.start();
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-u"),
                        User + QLatin1Char(':') + env("PTR_TEST_MAIL_PASSWORD"),
                        QStringLiteral("pop3://127.0.0.1:%1/[1-%2]").arg(env("PTR_TEST_POP3_PORT")).arg(messages.size()),
                        QStringLiteral("-o"), QStringLiteral("/dev/null")});
            if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
                throw std::runtime_error("curl failed: " + curl.readAllStandardError().toStdString());
            std::printf("curl download of %lld messages: %.2f s\n", qlonglong(messages.size()), t.elapsed() / 1000.0);
        }

        QMap<int, QList<double>> sameWork, readerSec, bigRatio, pagesPerMail;
        for (int round = 1; round <= rounds; ++round) {
            for (const int total : sizes) {
                const QList<QByteArray> messages = mailbox(total);
                const int ptrMails = total / 2;
                const Run b = storeRun(emptyTemplate, work + QStringLiteral("/bare.fdb"), messages);
                const Run r = readerRun(emptyTemplate, work + QStringLiteral("/reader.fdb"), messages);
                ok = ok && r.stored == ptrMails && b.stored == ptrMails;
                std::printf("round %d, %d messages (%d PTR): bare store+commit %.2f s (CPU %.2f, %.1f pages/mail); "
                            "reader %.2f s (CPU %.2f, %.1f pages/mail, %d stored, \"%s\"); reader / bare %.3f\n",
                            round, total, ptrMails, b.sec, b.cpu, double(b.pages) / ptrMails, r.sec, r.cpu,
                            double(r.pages) / ptrMails, r.stored, qUtf8Printable(r.panel), r.sec / b.sec);
                sameWork[total] << r.sec / b.sec;
                readerSec[total] << r.sec;
                pagesPerMail[total] << double(r.pages) / ptrMails;
                if (big) {
                    const Run rb = readerRun(bigTemplate, work + QStringLiteral("/reader-big.fdb"), messages);
                    ok = ok && rb.stored == ptrMails;
                    std::printf("round %d, %d messages: reader on 1 M links %.2f s (CPU %.2f); / empty database %.3f\n",
                                round, total, rb.sec, rb.cpu, rb.sec / r.sec);
                    bigRatio[total] << rb.sec / r.sec;
                }
                std::fflush(stdout);
            }
        }
        std::printf("\n%d rounds:\n", rounds);
        for (const int total : sizes) {
            const QByteArray n = QByteArray::number(total);
            printSpread(("reader / bare store+commit, " + n + " messages").constData(), sameWork[total], "goal <= 1.11");
            printSpread(("engine page writes per stored mail, reader, " + n).constData(), pagesPerMail[total], "");
            if (big)
                printSpread(("reader on 1 M links / on empty database, " + n).constData(), bigRatio[total],
                            "goal <= 1.2");
        }
        if (sizes.size() >= 2) {
            QList<double> scale;
            for (int i = 0; i < rounds; ++i)
                scale << readerSec[sizes.last()][i] / readerSec[sizes.first()][i];
            printSpread(qPrintable(QStringLiteral("reader %1 / %2 messages").arg(sizes.last()).arg(sizes.first())), scale,
                        "goal <= 12 for 20,000 / 2,000");
        }

        if (args.contains(QStringLiteral("--pwrites"))) {
            const QList<QByteArray> messages = mailbox(sizes.first());
            const int ptrMails = sizes.first() / 2;
            const Run b = storeRun(emptyTemplate, work + QStringLiteral("/bare-strace.fdb"), messages, true);
            const Run r = readerRun(emptyTemplate, work + QStringLiteral("/reader-strace.fdb"), messages, {}, true);
            std::printf("pwrite64 calls per stored mail (strace): bare store+commit %.2f, reader %.2f (goal <= 10)\n",
                        double(b.pwrites) / ptrMails, double(r.pwrites) / ptrMails);
        }

        if (args.contains(QStringLiteral("--guard-cost"))) {
            constexpr int guardRounds = 5;
            const QList<QByteArray> messages = mailbox(sizes.first());
            QList<double> wall[2], cpuTime[2]; // off, on
            for (int round = 0; round < guardRounds; ++round) {
                for (const bool guard : {false, true}) {
                    const Run r = readerRun(emptyTemplate, work + QStringLiteral("/guard.fdb"), messages, guard);
                    std::printf("(g)  reader, guard %-3s: %6.2f s, %.2f s CPU, %d stored\n", guard ? "on" : "off", r.sec,
                                r.cpu, r.stored);
                    wall[guard] << r.sec;
                    cpuTime[guard] << r.cpu;
                    ok = ok && r.stored == int(messages.size()) / 2;
                }
            }
            auto best = [](const QList<double> &v) { return *std::min_element(v.begin(), v.end()); };
            std::printf("guard on / off, %d runs each (goal: at most 1.10):\n", guardRounds);
            std::printf("  wall, best %.3f, median %.3f; CPU, best %.3f, median %.3f\n", best(wall[1]) / best(wall[0]),
                        median(wall[1]) / median(wall[0]), best(cpuTime[1]) / best(cpuTime[0]),
                        median(cpuTime[1]) / median(cpuTime[0]));
        }
        std::printf("peak memory (VmHWM): %.1f MB\n", peakRssKb() / 1024.0);
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
