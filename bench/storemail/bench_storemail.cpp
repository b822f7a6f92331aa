// Usage: bench_storemail <work folder> [server prefix "host/port:/folder" and password]
//
// 1. StoreMail of a mail with 10 links, UNIQUE on, each followed by CommitAndRefresh as the reader
//    does: time per mail on an empty database and on a year's (1,000,000 links, 20,000 of them
//    waiting, bench/common/bigdb.h); three runs, the same-run ratio of the two.
// 2. Insert-and-commit rate of mails with 5 KB text bodies (StoreMail + CommitAndRefresh), embedded
//    and, when a server is given, over the server.
// Writes only under the work folder.

#include "bench/common/benchdb.h"
#include "bench/common/bigdb.h"
#include "main/core/data.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

QString mailWithLinks(int n, int links, int ptr, int bodyBytes)
{
    QString body = QStringLiteral("From: news@p%1.example\r\nSubject: paid mail %2\r\n-* end of header *-\r\n")
                       .arg(ptr)
                       .arg(n);
    for (int i = 0; i < links; ++i)
        body += QStringLiteral("Click <a href=\"http://www.run.p%1.example/r?m=%2&l=%3\">here</a>\r\n")
                    .arg(ptr)
                    .arg(n)
                    .arg(i);
    while (body.size() < bodyBytes)
        body += QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\r\n");
    return body;
}

struct Result
{
    double msPerMail;      ///< StoreMail alone
    double mailsPerSec;    ///< StoreMail with its commit
    double msPerCommitted() const { return 1000.0 / mailsPerSec; }
};

/// Stores count mails of program 1, each committed; plain commits keep the ToGoUrls refresh of
/// CommitAndRefresh out of the figure when commitAndRefresh is false.
Result storeMails(Tdm &dm, int count, int links, int bodyBytes, bool commitAndRefresh)
{
    const int ptr = 1; // the first program of every bench database
    QElapsedTimer all;
    qint64 storeNs = 0;
    all.start();
    for (int i = 0; i < count; ++i) {
        const QString body = mailWithLinks(i, links, ptr, bodyBytes);
        int id = 0;
        QElapsedTimer t;
        t.start();
        dm.StoreMail(ptr, body, QStringLiteral("paid mail"), QStringLiteral("run.p1.example/r?"), id, true);
        storeNs += t.nsecsElapsed();
        if (commitAndRefresh)
            dm.CommitAndRefresh();
        else
            dm.IBTransaction1->commit();
    }
    return {double(storeNs) / 1e6 / count, count * 1e9 / double(all.nsecsElapsed())};
}

/// Stores 2 x count mails, committing them in turn with CommitAndRefresh and with a plain commit
/// (that starts the next transaction too), so that both see the same disk and the same database:
/// ms per committed mail of each; the difference is the summary's refresh.
QPair<double, double> alternating(Tdm &dm, int count)
{
    qint64 ns[2] = {0, 0};
    for (int i = 0; i < 2 * count; ++i) {
        const QString body = mailWithLinks(100000 + i, 10, 1, 2000);
        int id = 0;
        QElapsedTimer t;
        t.start();
        dm.StoreMail(1, body, QStringLiteral("paid mail"), QStringLiteral("run.p1.example/r?"), id, true);
        if (i % 2 == 0) {
            dm.CommitAndRefresh();
        } else {
            // and the next transaction started, as CommitAndRefresh does: both pay one start
            dm.IBTransaction1->commit();
            dm.IBTransaction1->start();
        }
        ns[i % 2] += t.nsecsElapsed();
    }
    return {ns[0] / 1e6 / count, ns[1] / 1e6 / count};
}

Tdm *open(const QString &name, const QString &password = QString())
{
    auto *m = new Tdm;
    m->IBDatabase1->setDatabaseName(name);
    m->IBDatabase1->setPassword(password);
    m->IBDatabase1->open();
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work folder> [server-prefix password]\n", argv[0]);
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(work);
    const int mails = 300;

    // 1. empty vs. a year's database, each mail with CommitAndRefresh
    std::printf("StoreMail, 10 links, UNIQUE, each with CommitAndRefresh; %d mails a database\n", mails);
    std::printf("%-4s %22s %22s %8s %22s %8s\n", "run", "empty ms/mail (store)", "year ms/mail (store)", "ratio",
                "year, plain commit", "CaR/plain");
    std::printf("(the last two: mails committed in turn with CommitAndRefresh and with a plain commit)\n");
    QList<double> ratios, refreshRatios;
    for (int run = 1; run <= 3; ++run) {
        const QString empty = work + QStringLiteral("/empty.fdb");
        QFile::remove(empty);
        Tdm::CreateDatabase(empty);
        const QString year = bigdb::copyOf(work, bigdb::Shape{}, QStringLiteral("year.fdb"));
        Result e{}, y{}, plain{};
        {
            std::unique_ptr<Tdm> m(open(empty));
            DbStatement st(m->IBDatabase1, m->IBTransaction1);
            st.exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW) VALUES ('p1', 'p1.example')"));
            m->CommitAndRefresh();
            e = storeMails(*m, mails, 10, 2000, true);
        }
        {
            std::unique_ptr<Tdm> m(open(year));
            m->CommitAndRefresh();
            y = storeMails(*m, mails, 10, 2000, true);
            // The same work with plain commits in turn, on the same database: what the refresh adds.
            const QPair<double, double> turn = alternating(*m, mails);
            refreshRatios << turn.first / turn.second;
            plain = {0, 1000.0 / turn.second};
            if (run == 1) {
                // What every commit reopened before: the to-go summary counted from the links.
                DbStatement st(m->IBDatabase1, m->IBTransaction1);
                QElapsedTimer t;
                t.start();
                st.setSql(QStringLiteral("select c.id_ptr,count(c.id),p.name from clicks c, ptrs p where "
                                         "p.id=c.id_ptr and c.a='W' group by c.id_ptr,p.name order by p.name"));
                st.execute();
                int rows = 0;
                while (st.fetch())
                    ++rows;
                std::printf("(the to-go summary counted from the links instead: %.1f ms, %d programs)\n",
                            t.nsecsElapsed() / 1e6, rows);
            }
        }
        QFile::remove(empty);
        QFile::remove(year);
        ratios << y.msPerCommitted() / e.msPerCommitted();
        std::printf("%-4d %13.3f (%.3f) %13.3f (%.3f) %8.2f %22.3f %8.2f\n", run, e.msPerCommitted(), e.msPerMail,
                    y.msPerCommitted(), y.msPerMail, ratios.last(), plain.msPerCommitted(), refreshRatios.last());
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("year vs empty, per committed mail (min / median / max of 3): %.2f / %.2f / %.2f x\n", ratios[0],
                ratios[1], ratios[2]);
    std::sort(refreshRatios.begin(), refreshRatios.end());
    std::printf("year, CommitAndRefresh vs plain commits in turn (min / median / max of 3): %.2f / %.2f / %.2f x\n",
                refreshRatios[0], refreshRatios[1], refreshRatios[2]);

    // 2. insert-and-commit rate
    auto rate = [&](const QString &name, const QString &password, const char *label) {
        std::unique_ptr<Tdm> m(open(name, password));
        DbStatement st(m->IBDatabase1, m->IBTransaction1);
        st.exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW) VALUES ('p1', 'p1.example')"));
        m->CommitAndRefresh();
        const Result r = storeMails(*m, 1000, 10, 5000, true);
        std::printf("Insert-and-commit (StoreMail + CommitAndRefresh), 5 KB mails with 10 links, %s: %.0f mails/s\n",
                    label, r.mailsPerSec);
    };
    const QString embedded = work + QStringLiteral("/rate.fdb");
    QFile::remove(embedded);
    Tdm::CreateDatabase(embedded);
    rate(embedded, QString(), "embedded");
    if (argc >= 4) {
        const QString server = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/rate.fdb");
        const QString password = QString::fromLocal8Bit(argv[3]);
        Tdm::CreateDatabase(server, settings::DefaultUser, password);
        rate(server, password, "server  ");
    }
    return 0;
}
