// The mail view of a 2 MB one-line HTML mail with 2,000 links: the time from CreateForMail until
// the window is shown with every link listed (the links' states looked up in a database whose
// CLICKS holds half of them, the cheat test run against 500 identifiers and 20 disregard texts),
// and, for information, the switch to the Cheat status page, whose memo holds the whole text.
// Then the view's link listing alone on a body with 2,000 links against one with 200 (bodies of
// the same make, 10 times the size). Each figure: best and median of five runs, wall time.
// Exits non-zero when the view takes 1 s or more, or 2,000 links take more than 12 times as
// long as 200.
// Usage: QT_QPA_PLATFORM=offscreen bench_mailview

#include "main/browser/browserprofile.h"
#include "main/core/data.h"
#include "main/core/mailview.h"
#include "main/mail/dMemo.h"
#include "platform/gui/pagecontrol.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString Base = QStringLiteral("run.ex.com/r.php?");

QString link(int i)
{
    return (i % 2 ? QStringLiteral("http://www.") : QStringLiteral("http://")) + Base
           + QStringLiteral("KE=%1&Id=M%2").arg(i).arg(i * 7919 % 100000);
}

// One line of HTML: n links in anchors, padded with text to about bytes characters.
QString htmlLine(int n, int bytes)
{
    QString m = QStringLiteral("<html><body><p>");
    const int pad = std::max(0, bytes / n - 120);
    const QString filler = QStringLiteral("Read this offer carefully and earn points today. ").repeated(pad / 49 + 1).left(pad);
    for (int i = 0; i < n; ++i)
        m += QStringLiteral("<a href=\"%1\">Click here</a> %2 ").arg(link(i), filler);
    m += QStringLiteral("</p></body></html>");
    return m;
}

struct Figures
{
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    browserprofile::prepareApplication(); // as the program does: the view embeds the browser
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Data"));
    {
        // 500 identifiers, none of which occurs in the mail.
        QFile f(dir.filePath(QStringLiteral("Data/Cheat.txt")));
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 500; ++i)
            f.write("CHEATWORD" + QByteArray(1, char('A' + i / 26 % 26)) + QByteArray(1, char('A' + i % 26)) + "\r\n");
    }
    TdlgMemo::setProgramFolder(dir.path());

    const QString db = dir.filePath(QStringLiteral("PTR.FDB"));
    Tdm::CreateDatabase(db);
    Tdm module;
    module.IBDatabase1->setDatabaseName(db);
    module.IBDatabase1->open();
    module.IBTransaction1->ensureActive();
    DbStatement st(module.IBDatabase1, module.IBTransaction1);
    const int ptr = st.selectOne(QStringLiteral("INSERT INTO PTRS(NAME, WWW, RUNNER_WWW, URL_ADDON) VALUES "
                                                "('Bench', 'ex.com', 'run.ex.com', '/r.php?') RETURNING ID"))
                        .value(0)
                        .toInt();
    const QString states = QStringLiteral("ADNW");
    for (int i = 0; i < 2000; i += 2)
        st.exec(QStringLiteral("INSERT INTO CLICKS(ID_PTR, URL, A, ID_MAIL) VALUES (?, ?, ?, 0)"),
                {ptr, link(i), QString(states[i / 2 % 4])});
    for (int i = 0; i < 20; ++i)
        st.exec(QStringLiteral("INSERT INTO ANTICHEAT(TXT) VALUES (?)"), {QStringLiteral("harmless phrase %1").arg(i)});

    const QString big = htmlLine(2000, 2150000);
    const QString stored = QStringLiteral("From: Bench <b@ex.com>\r\nSubject: Paid mail\r\n-* end of header *-\r\n") + big
                           + QStringLiteral("\r\n");
    const int mail = st.selectOne(QStringLiteral("INSERT INTO RECEIVED_MAIL(ID_PTR, BODY, SUBJECT) VALUES (?, ?, 's') "
                                                 "RETURNING ID"),
                                  {ptr, stored})
                         .value(0)
                         .toInt();
    module.CommitAndRefresh();
    std::printf("mail: %lld characters on one line, 2000 links\n", qlonglong(big.size()));

    Figures view, cheatPage;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        TdlgMemo *v = TdlgMemo::CreateForMail(mail);
        v->show();
        QCoreApplication::processEvents();
        if (!v->isVisible() || v->URLS->rowCount() != 2000) {
            std::printf("view not shown with its 2000 links (%d)\n", v->URLS->rowCount());
            return 1;
        }
        view.add(double(t.nsecsElapsed()) / 1e6);
        // For information: the Cheat status page lays out the whole text when first shown.
        t.restart();
        v->PageControl1->setCurrentPage(v->TabSheet2);
        QCoreApplication::processEvents();
        cheatPage.add(double(t.nsecsElapsed()) / 1e6);
        delete v;
        QCoreApplication::processEvents();
    }
    std::printf("view shown with every link listed: best %.1f ms, median %.1f ms\n", view.best(), view.median());
    std::printf("then the Cheat status page shown: best %.1f ms, median %.1f ms\n", cheatPage.best(), cheatPage.median());

    const QString small = htmlLine(200, 215000);
    Figures f200, f2000;
    for (int run = 0; run < 5; ++run) {
        for (auto [body, fig, n] : {std::tuple{&small, &f200, 200}, std::tuple{&big, &f2000, 2000}}) {
            QElapsedTimer t;
            t.start();
            const QStringList links = mailview::extractLinks(*body, Base);
            fig->add(double(t.nsecsElapsed()) / 1e6);
            if (links.size() != n) {
                std::printf("%d links instead of %d\n", int(links.size()), n);
                return 1;
            }
        }
    }
    const double ratio = f2000.best() / f200.best();
    std::printf("ExtractLinks, 200 links (%lld chars): best %.2f ms, median %.2f ms\n", qlonglong(small.size()),
                f200.best(), f200.median());
    std::printf("ExtractLinks, 2000 links (%lld chars): best %.2f ms, median %.2f ms\n", qlonglong(big.size()),
                f2000.best(), f2000.median());
    std::printf("ratio 2000/200: %.2f (target at most 12)\n", ratio);
    return view.best() < 1000 && ratio <= 12 ? 0 : 1;
}
