// The settings window's PTR programs page with 1,000 programs, in one run: the window opened at
// the page and shown with its grid painted; a key jump (to the last program's first letter) with
// the grid's repaint; the list by payout shown in the mail view. Each figure: best and median of
// five runs, wall time. Exits non-zero when the window takes 0.5 s or more, a jump 50 ms or more,
// or the list 0.5 s or more.
// Usage: QT_QPA_PLATFORM=offscreen bench_settings
// (FIREBIRD_LOCK may name a lock folder for the embedded engine.)

#include "main/browser/browserprofile.h"
#include "main/core/data.h"
#include "main/mail/dMemo.h"
#include "main/settings/dSettings.h"
#include "platform/db/connection.h"
#include "platform/db/statement.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    browserprofile::prepareApplication(); // the payout list's view embeds the browser
    QApplication app(argc, argv);
    QTemporaryDir dir;
    browserprofile::setStorageFolder(dir.filePath(QStringLiteral("profile")));
    QDir(dir.path()).mkpath(QStringLiteral("Data"));
    TdlgSettings::setProgramFolder(dir.path());
    TdlgMemo::setProgramFolder(dir.path());

    Tdm module;
    const QString db = dir.filePath(QStringLiteral("PTR.FDB"));
    Tdm::CreateDatabase(db);
    module.IBDatabase1->setDatabaseName(db);
    module.IBDatabase1->open();
    {
        module.IBTransaction1->ensureActive();
        DbStatement st(module.IBDatabase1, module.IBTransaction1);
        for (int p = 0; p < 1000; ++p) {
            // Names spread over the letters, so that the jump walks most of the table.
            const QString name = QString(QChar('A' + p % 26)) + QStringLiteral("program %1").arg(p, 4, 10, QChar('0'));
            st.exec(QStringLiteral("INSERT INTO PTRS(NAME, WWW, REFERAL_LINK, REDEMPTION, CASH, ACT, DOTWWW, "
                                   "DIRECT_EARNING, DESCRIPTION) VALUES (?, ?, '/?ref=1', ?, ?, ?, 'Y', ?, ?)"),
                    {name, QStringLiteral("p%1.example").arg(p), double(p % 60), p % 7 ? QStringLiteral("Y") : QStringLiteral("N"),
                     p % 5 ? QStringLiteral("Y") : QStringLiteral("N"), p % 13 * 1.25,
                     QStringLiteral("A program that pays for mails. ").repeated(10)});
        }
        module.CommitAndRefresh();
    }

    Figures open, jump, payout;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        TdlgSettings *w = TdlgSettings::CreateAtPage(4);
        w->show();
        w->DBGrid1->repaint();
        open.add(msSince(t));

        w->DBGrid1->setFocus();
        t.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ShiftModifier, QStringLiteral("Z"));
        QApplication::sendEvent(w->DBGrid1, &press);
        w->DBGrid1->repaint();
        jump.add(msSince(t));
        if (!module.PTRS->value(QStringLiteral("NAME")).toString().startsWith(QLatin1Char('Z')))
            std::fprintf(stderr, "the jump did not move the grid\n");

        // The view is modal: the figure ends once it shows with its list.
        double shownMs = 0;
        QTimer::singleShot(0, [&] {
            auto probe = std::make_shared<QTimer>();
            probe->setInterval(1);
            QObject::connect(probe.get(), &QTimer::timeout, [&, probe] {
                auto *m = qobject_cast<TdlgMemo *>(QApplication::activeModalWidget());
                if (m && m->isVisible() && !m->Memo1->toPlainText().isEmpty()) {
                    probe->stop();
                    shownMs = msSince(t);
                    m->reject();
                }
            });
            probe->start();
        });
        t.restart();
        w->ToolButton6->click();
        payout.add(shownMs);
        w->close();
        QApplication::processEvents();
    }
    std::printf("1,000 programs          best ms   median ms\n");
    std::printf("window at the page     %8.1f  %8.1f\n", open.best(), open.median());
    std::printf("key jump with repaint  %8.1f  %8.1f\n", jump.best(), jump.median());
    std::printf("payout list shown      %8.1f  %8.1f\n", payout.best(), payout.median());
    browserprofile::release();
    const bool ok = open.median() < 500 && jump.median() < 50 && payout.median() < 500;
    return ok ? 0 : 1;
}
