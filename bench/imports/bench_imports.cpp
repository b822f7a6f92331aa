// Usage: bench_imports <work folder> [files, default 1000]
//
// 1,000 inbox message files of about 5 KB with 10 links each, over 50 programs:
//  a. StoreMail + CommitAndRefresh of the same texts, one commit per text (the floor);
//  b. the inbox import of the files, which adds the listing, the name, idPTR, the file read, the
//     cheat test, the log line and the file's deletion.
// Each on a fresh database of its own. Prints the time per file of both, their ratio, and the
// longest gap between two ticks of a one-second timer that runs while the import lets window
// messages through.

#include "main/core/data.h"
#include "main/core/imports.h"
#include "protocol/inbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int Programs = 50;

QByteArray page(int n)
{
    QByteArray body = "<html><body><p>Paid mail number " + QByteArray::number(n) + "</p>\n";
    for (int i = 0; i < 10; ++i)
        body += "<a href=\"http://www.run.p" + QByteArray::number(n % Programs + 1) + ".example/r?m="
                + QByteArray::number(n) + "&amp;l=" + QByteArray::number(i) + "\">Click&nbsp;here</a><br>\n";
    while (body.size() < 5000)
        body += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.</p>\n";
    return body + "</body></html>\n";
}

std::unique_ptr<Tdm> openDatabase(const QString &path)
{
    QFile::remove(path);
    Tdm::CreateDatabase(path);
    auto d = std::make_unique<Tdm>();
    d->IBDatabase1->setDatabaseName(path);
    d->IBDatabase1->open();
    d->IBTransaction1->ensureActive();
    DbStatement st(d->IBDatabase1, d->IBTransaction1);
    for (int p = 1; p <= Programs; ++p)
        st.exec(QStringLiteral("INSERT INTO PTRS(ID, NAME, WWW, RUNNER_WWW, URL_ADDON, \"UNIQUE\") "
                               "VALUES (?, ?, ?, ?, '/r?', 'Y')"),
                {p, QStringLiteral("program %1").arg(p), QStringLiteral("p%1.example").arg(p),
                 QStringLiteral("www.run.p%1.example").arg(p)});
    d->CommitAndRefresh();
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_imports <work folder> [files]\n");
        return 2;
    }
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const int files = argc > 2 ? std::atoi(argv[2]) : 1000;
    QDir().mkpath(work.path());

    // a. The floor: the same texts stored and committed directly.
    double directMs = 0;
    {
        auto d = openDatabase(work.filePath(QStringLiteral("direct.fdb")));
        QElapsedTimer t;
        t.start();
        for (int n = 0; n < files; ++n) {
            const QString body = imports::inboxMailText(imports::decodePage(page(n)));
            int id = 0;
            const int program = n % Programs + 1;
            d->StoreMail(program, body, QStringLiteral("Paid mail"),
                         QStringLiteral("www.run.p%1.example/r?").arg(program), id, true);
            d->CommitAndRefresh();
        }
        directMs = t.nsecsElapsed() / 1e6 / files;
    }

    // b. The import of the same pages as files.
    const QString inbox = work.filePath(QStringLiteral("Inbox"));
    QDir(inbox).removeRecursively();
    QDir().mkpath(inbox);
    for (int n = 0; n < files; ++n)
        ptr::writeInboxMessage(inbox, n % Programs + 1, n + 1, QStringLiteral("Paid mail"), page(n), nullptr);
    auto d = openDatabase(work.filePath(QStringLiteral("import.fdb")));
    QFile cheat(work.filePath(QStringLiteral("Cheat.txt")));
    cheat.open(QIODevice::WriteOnly);
    cheat.write("DECOY-ONE\r\nDECOY-TWO\r\n");
    cheat.close();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (ticks++ > 0)
            longestGap = qMax(longestGap, sinceTick.elapsed());
        sinceTick.restart();
    });
    tick.start();
    sinceTick.start();
    int logged = 0;
    int withLinks = 0;
    imports::Events ev;
    ev.Log = [&logged, &withLinks](const QString &, TInteger *o, LogKind) {
        withLinks += o->Count == 10;
        delete o;
        ++logged;
    };
    ev.Pump = [] { QCoreApplication::processEvents(); };
    QElapsedTimer t;
    t.start();
    const int walked = imports::importInbox(*d, inbox, cheat.fileName(), ev);
    const double importMs = t.nsecsElapsed() / 1e6 / files;
    longestGap = qMax(longestGap, sinceTick.elapsed());
    const int left = int(QDir(inbox).entryList(QDir::Files).size());

    std::printf("files %d (walked %d, left %d, log lines %d, mails with 10 links %d)\n", files, walked, left, logged,
                withLinks);
    std::printf("StoreMail + CommitAndRefresh: %.2f ms per text\n", directMs);
    std::printf("inbox import:                 %.2f ms per file (%.2f x)\n", importMs, importMs / directMs);
    std::printf("ticks during the import: %d, longest gap %lld ms\n", ticks, qint64(longestGap));
    return 0;
}
