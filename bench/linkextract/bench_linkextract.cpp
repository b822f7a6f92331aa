// Link extraction of one stored mail against its number of links: n and 10 n links (n is
// 40,000 unless given), all on one line and one per line, for a link base without and with
// a '-' (the search keeps a blanked copy of the line only for the latter).
// Each figure is the best of five runs in thread CPU time, small and large runs taking turns.
// Every run starts with the heap given back to the system, so that small and large runs both
// pay for fresh memory: without that the small runs reuse pages the allocator keeps while
// the large ones do not.
// Prints the figures; exits non-zero when the layouts give other links than each other, when
// n links take 0.2 s or more, or when 10 n links take more than 12 times as long as n.
// Usage: bench_linkextract [n]

#include "main/core/mailtext.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>

using namespace mailtext;

namespace {

const QString Prefixes[] = {QStringLiteral("http://www."), QStringLiteral("http://"), QStringLiteral("http://runner."),
                            QStringLiteral("http://runner.www.")};

// A mail of n links of all four forms, between markup and text as a paid mail has them.
QString makeMail(const QString &base, int n, bool oneLine)
{
    QString m = QStringLiteral("Return-Path: <mailer@ptr.example>\r\nFrom: PTR Mailer <mailer@ptr.example>\r\n"
                               "Subject: Paid mail\r\n-* end of header *-\r\n");
    const QString sep = oneLine ? QStringLiteral(" ") : QStringLiteral("\r\n");
    for (int i = 0; i < n; ++i) {
        const QString link = Prefixes[i % 4] + base + QStringLiteral("KE=%1&m=%2").arg(i).arg(i * 7919 % 100000);
        switch (i % 3) {
        case 0: m += QStringLiteral("<a href=\"%1\">Click here</a>").arg(link); break;
        case 1: m += QStringLiteral("Visit %1 now").arg(link); break;
        default: m += QStringLiteral("<p>%1</p>").arg(link); break;
        }
        m += sep;
    }
    return m;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Run {
    double seconds = 1e9;
    QStringList links;
};

void timeOnce(Run &run, const QString &mail, const QString &base)
{
    malloc_trim(0);
    const double start = threadSeconds();
    QStringList links = extractLinks(mail, base);
    const double s = threadSeconds() - start;
    if (s < run.seconds)
        run = {s, std::move(links)};
}

} // namespace

int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 40000;
    constexpr int Rounds = 5;
    bool ok = true;
    for (const QString &base : {QStringLiteral("ptr.example/scripts/runner.php?"),
                               QStringLiteral("paid-mail.example/scripts/runner.php?")}) {
        std::printf("link base %s\n", qPrintable(base));
        QStringList found[2];
        for (int layout = 0; layout < 2; ++layout) {
            const char *name = layout == 0 ? "on one line" : "one per line";
            const QString mails[2] = {makeMail(base, n, layout == 0), makeMail(base, 10 * n, layout == 0)};
            // Small and large runs take turns, so that both meet the machine's load alike.
            Run runs[2];
            for (int round = 0; round < Rounds; ++round) {
                timeOnce(runs[0], mails[0], base);
                timeOnce(runs[1], mails[1], base);
            }
            const double ratio = runs[1].seconds / runs[0].seconds;
            std::printf("  %7d links %-13s %8.1f KB  %7.3f s\n", n, name, mails[0].size() / 1024.0, runs[0].seconds);
            std::printf("  %7d links %-13s %8.1f KB  %7.3f s  %.1fx the time\n", 10 * n, name,
                        mails[1].size() / 1024.0, runs[1].seconds, ratio);
            for (int k = 0; k < 2; ++k) {
                const int expected = k == 0 ? n : 10 * n;
                if (runs[k].links.size() != expected) {
                    std::printf("  found %d links instead of %d\n", int(runs[k].links.size()), expected);
                    ok = false;
                }
            }
            if (runs[0].seconds >= 0.2) {
                std::printf("  %d links took 0.2 s or more\n", n);
                ok = false;
            }
            if (ratio > 12) {
                std::printf("  10x the links took more than 12x the time\n");
                ok = false;
            }
            found[layout] = runs[0].links;
        }
        if (found[0] != found[1]) {
            std::printf("  the two layouts give different links\n");
            ok = false;
        }
    }
    std::printf(ok ? "ok\n" : "FAILED\n");
    return ok ? 0 : 1;
}
