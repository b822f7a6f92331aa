// The mail lists and the statistics window on a year of mail: 100,000 mails of about 5 KB over
// 50 programs (one of them holding 20,000), 300 a day, and 1,000,000 links, filled inside the
// engine. Figures (best and median of five runs, wall time):
//  - ShowDay on a day of 300 mails, against the same on a database of 1,000 mails;
//  - the mail list of the program with 20,000 mails, from CreateForPTR until it is filled;
//  - the word search, against one read of every BODY through the database layer;
//  - the statistics window, against its two grouped queries alone.
// Exits non-zero when a bound is missed.
// Usage: QT_QPA_PLATFORM=offscreen bench_maillists [folder for the databases [reuse]]
// With "reuse", the databases a run left in the folder are measured again without a new fill.

#include "../common/benchdb.h"
#include "main/lists/DAYMAY.h"
#include "main/browser/browserprofile.h"
#include "main/core/data.h"
#include "main/core/maillists.h"
#include "main/lists/dRecMail.h"
#include "main/lists/dStats.h"
#include "platform/db/dataset.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Figures
{
    std::vector<double> ms;
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

Figures measure(const std::function<void()> &f, int runs = 5)
{
    Figures r;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        r.ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return r;
}

void print(const char *what, const Figures &f)
{
    std::printf("%-58s best %9.1f ms  median %9.1f ms\n", what, f.best(), f.median());
}

/// Answers the search's input box with the word.
struct Answers : dialogs::WidgetProvider
{
    QString word;
    bool input(const QString &, const QString &, QString &value, QWidget *) override
    {
        value = word;
        return true;
    }
};

const QDateTime Start(QDate(2025, 1, 1), QTime(0, 0));

/// mails mails, 288 s apart (300 a day) from Start, in ID order; every fifth of the first
/// program; one in 1,000 holds the word "bonanza". links links over the programs and mails.
void fill(Tdm &d, int mails, int mailDigits, int links, int linkDigits)
{
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    d.IBTransaction1->ensureActive();
    for (int p = 1; p <= 50; ++p)
        st.exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW, RUNNER_WWW, URL_ADDON, CASH, ACT, DIRECT_EARNING, REDEMPTION) "
                               "VALUES (?, ?, ?, '/r?', 'Y', 'Y', ?, 10)"),
                {QStringLiteral("program %1").arg(p, 2, 10, QLatin1Char('0')), QStringLiteral("p%1.example").arg(p),
                 QStringLiteral("run.p%1.example").arg(p), p * 0.37});
    const int first = st.selectOne(QStringLiteral("SELECT MIN(ID) FROM PTRS")).value(0).toInt();
    st.exec(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, SUBJECT, WHAN, BODY) "
                           "SELECT CASE WHEN MOD(n, 5) = 0 THEN %1 ELSE %1 + 1 + MOD(n, 49) END, 'mail ' || n, "
                           "DATEADD(n * 288 SECOND TO CAST(? AS TIMESTAMP)), "
                           "CAST(RPAD('From: x@p.example' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'mail ' || n "
                           "|| CASE WHEN MOD(n, 1000) = 1 THEN ' Bonanza offer ' ELSE ' ' END, 5000, "
                           "' read this offer and earn http://run.p1.example/r?id=1 ') AS BLOB SUB_TYPE TEXT) "
                           "FROM (%2) WHERE n < %3 ORDER BY n")
                .arg(first)
                .arg(benchdb::numbers(mailDigits))
                .arg(mails),
            {Start});
    const int firstMail = st.selectOne(QStringLiteral("SELECT MIN(ID) FROM RECEIVED_MAIL")).value(0).toInt();
    if (links > 0)
        st.exec(QStringLiteral("INSERT INTO CLICKS(ID_PTR, ID_MAIL, A, URL, WHAN) SELECT %1 + MOD(n, 50), %2 + MOD(n, %3), "
                               "CASE WHEN MOD(n, 100) = 3 THEN 'N' WHEN MOD(n, 7) = 0 THEN 'D' ELSE 'A' END, "
                               "'http://www.run.p' || (1 + MOD(n, 50)) || '.example/r?id=' || n, "
                               "DATEADD(CAST(n * 28.8 AS BIGINT) SECOND TO CAST(? AS TIMESTAMP)) FROM (%4) WHERE n < %5")
                    .arg(first)
                    .arg(firstMail)
                    .arg(mails)
                    .arg(benchdb::numbers(linkDigits))
                    .arg(links),
                {Start});
    d.IBTransaction1->commit();
}

/// Opens the database in a fresh data module.
std::unique_ptr<Tdm> openModule(const QString &path)
{
    auto d = std::make_unique<Tdm>();
    d->IBDatabase1->setDatabaseName(path);
    d->IBDatabase1->open();
    d->IBTransaction1->ensureActive();
    return d;
}

Figures showDay(QDate day)
{
    TdlgReceivedMails w;
    Figures f;
    for (int i = 0; i < 5; ++i) {
        w.DateTimePicker1->setDate(day.addDays(-1 - i)); // another day first, so each run reads anew
        QElapsedTimer t;
        t.start();
        w.DateTimePicker1->setDate(day);
        f.ms.push_back(t.nsecsElapsed() / 1e6);
        if (w.Label2->text().toInt() < 250)
            std::fprintf(stderr, "unexpected day size %s\n", qPrintable(w.Label2->text()));
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    browserprofile::prepareApplication();
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    Answers answers;
    dialogs::setProvider(&answers);
    bool ok = true;
    const bool reuse = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("reuse");

    // The small database first: 1,000 mails, 10,000 links.
    const QString smallPath = folder + QStringLiteral("/small.fdb");
    if (!reuse) {
        QFile::remove(smallPath);
        Tdm::CreateDatabase(smallPath);
    }
    Figures smallDay;
    {
        auto d = openModule(smallPath);
        if (!reuse)
            fill(*d, 1000, 3, 10000, 4);
        smallDay = showDay(Start.date().addDays(1));
    }

    const QString bigPath = folder + QStringLiteral("/year.fdb");
    if (!reuse) {
        QFile::remove(bigPath);
        Tdm::CreateDatabase(bigPath);
        QElapsedTimer fillTime;
        fillTime.start();
        auto d = openModule(bigPath);
        fill(*d, 100000, 5, 1000000, 6);
        std::printf("filled 100,000 mails and 1,000,000 links in %.1f s\n", fillTime.elapsed() / 1000.0);
    }
    auto d = openModule(bigPath);
    DbStatement st(d->IBDatabase1, d->IBTransaction1);
    std::printf("mails of the first program: %d\n",
                st.selectOne(QStringLiteral("SELECT count(*) FROM RECEIVED_MAIL WHERE ID_PTR = (SELECT MIN(ID) FROM PTRS)"))
                    .value(0)
                    .toInt());

    // The day list.
    const Figures bigDay = showDay(Start.date().addDays(180));
    print("ShowDay, 300 mails of 1,000", smallDay);
    print("ShowDay, 300 mails of 100,000", bigDay);
    const Figures castQuery = measure([&] {
        DbQuery q(d->IBDatabase1, d->IBTransaction1);
        q.setSql(QStringLiteral("SELECT m.ID, m.WHAN, m.SUBJECT,P.NAME FROM RECEIVED_MAIL M, PTRS P "
                                "WHERE P.ID=M.ID_PTR and CAST(WHAN as Date)=? ORDER BY M.WHAN"));
        q.setParams({Start.date().addDays(180)});
        q.open();
    });
    print("  for comparison: the day by CAST(WHAN as Date) alone", castQuery);
    if (bigDay.median() >= 300 || bigDay.median() > 2 * smallDay.median()) {
        std::printf("  BOUND MISSED: under 0.3 s and at most 2 x the small database\n");
        ok = false;
    }

    // The program with 20,000 mails.
    const int first = st.selectOne(QStringLiteral("SELECT MIN(ID) FROM PTRS")).value(0).toInt();
    const Figures ptrList = measure([&] { delete TdlgReceivedMailPTR::CreateForPTR(first); });
    print("mail list of the program with 20,000 mails", ptrList);
    if (ptrList.median() >= 1000) {
        std::printf("  BOUND MISSED: under 1 s\n");
        ok = false;
    }

    // The word search against one read of every BODY.
    const Figures bodies = measure(
        [&] {
            DbStatement b(d->IBDatabase1, d->IBTransaction1);
            b.setSql(QStringLiteral("SELECT BODY FROM RECEIVED_MAIL"));
            b.execute();
            qint64 chars = 0;
            while (b.fetch())
                chars += b.value(0).toString().size();
            if (chars < 100000LL * 4000)
                std::fprintf(stderr, "bodies too short\n");
        },
        3);
    TdlgReceivedMails search;
    answers.word = QStringLiteral("bonanza");
    const Figures words = measure(
        [&] {
            search.ContainsWordExecute();
            if (search.Contains->recordCount() != 100)
                std::fprintf(stderr, "unexpected result count %d\n", search.Contains->recordCount());
        },
        3);
    print("one read of every BODY", bodies);
    print("word search", words);
    std::printf("  ratio %.2f\n", words.median() / bodies.median());
    if (words.median() > 1.5 * bodies.median()) {
        std::printf("  BOUND MISSED: at most 1.5 x\n");
        ok = false;
    }

    // The statistics window against its two grouped queries.
    const Figures grouped = measure([&] {
        for (const QString &sql : {maillists::MailsSql, maillists::ClicksSql}) {
            DbStatement g(d->IBDatabase1, d->IBTransaction1);
            g.setSql(sql);
            g.execute();
            while (g.fetch()) {
            }
        }
    });
    const Figures stats = measure([&] { delete new TdlgStats; });
    print("the two grouped queries", grouped);
    print("statistics window", stats);
    std::printf("  ratio %.2f\n", stats.median() / grouped.median());
    if (stats.median() >= 2000 || stats.median() > 1.3 * grouped.median()) {
        std::printf("  BOUND MISSED: under 2 s and at most 1.3 x\n");
        ok = false;
    }
    dialogs::setProvider(nullptr);
    browserprofile::release();
    return ok ? 0 : 1;
}
