// tallyscope on an earnings page whose normalised text is 1 MB with 20,000 numbers, in one
// window: FindEarnings with eight saved patterns (goal under 100 ms), collecting the
// candidates of all four formats into their combos (under 1 s), and building the eight
// patterns of "Save PATTERNS!" for figures whose following text becomes unique only after
// 500 characters (under 1 s; the pattern file's write is timed with it, the retry's page
// load is not). Each figure: best and median of five runs, wall time. Exits non-zero when a
// goal is missed.
// Usage: QT_QPA_PLATFORM=offscreen bench_tallyscope

#include "bench/common/benchfolder.h"
#include "common/companionapp.h"
#include "tallyscope/earningmain.h"
#include "tallyscope/earningspattern.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ptr;

namespace {

constexpr int kId = 990015;

// The eight figures in the default formats: cash "$1,234.56", points "1234point",
// credits/debits ">1,234<" for points.
const char *const kFigures[8] = {"$4,321.01", "$765.43", "$12.50", "$3.25", "4711point", "815point", ">42<", ">1,001<"};

// Filler rows, each holding one number in one of the page's forms.
QString fillerRow(int i)
{
    switch (i % 3) {
    case 0:
        return QStringLiteral("<tr><td>item</td><td>$%1.%2</td></tr>").arg(i % 997).arg(i % 89, 2, 10, QLatin1Char('0'));
    case 1:
        return QStringLiteral("<tr><td>item</td><td>%1point</td></tr>").arg(i % 4999);
    default:
        return QStringLiteral("<tr><td>item</td><td>>%1<</td></tr>").arg(i % 999);
    }
}

// Each figure appears twice, both times followed by the same 500 characters; the second
// place, the chosen one, differs after them.
QString page(int *figurePositions)
{
    QString text = QStringLiteral("<html><body><table>");
    const QString common = QStringLiteral("</td></tr><tr><td>") + QString(482, QLatin1Char('q'));
    const int numbers = 20000 - 16;
    const int perGap = numbers / 17;
    int row = 0;
    for (int f = 0; f < 8; ++f) {
        for (int copy = 0; copy < 2; ++copy) {
            for (int i = 0; i < perGap; ++i)
                text += fillerRow(row++);
            text += QStringLiteral("<tr><td>");
            if (copy == 1)
                figurePositions[f] = int(text.size()) + 1;
            text += QString::fromLatin1(kFigures[f]) + common + (copy ? QStringLiteral("z%1").arg(f) : QStringLiteral("y%1").arg(f)) + QStringLiteral("</td></tr>");
        }
    }
    while (row < numbers)
        text += fillerRow(row++);
    text += QStringLiteral("</table></body></html>");
    // Pad to 1 MB with text that holds no number.
    text.insert(text.size() - 22, QString(qMax<qsizetype>(0, 1000000 - text.size()), QLatin1Char('w')));
    return text;
}

struct Figure {
    double best;
    double median;
};

Figure measure(const std::function<void()> &setup, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        setup();
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[2]};
}

void selectAt(QComboBox *combo, int position)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i, Qt::UserRole).value<TInfoPos>().position == position) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    std::fprintf(stderr, "no candidate at %d in %s\n", position, qPrintable(combo->objectName()));
    std::exit(2);
}

} // namespace

Q_DECLARE_METATYPE(ptr::TInfoPos)

int main(int argc, char *argv[])
{
    if (const int copied = benchfolder::runAsTemporaryCopy(argc, argv); copied >= 0)
        return copied;
    prepareCompanionApplication();
    QApplication app(argc, argv);
    int positions[8] = {};
    const QString text = page(positions);
    RegExpr counter;
    int numbers = 0;
    counter.setExpression(QStringLiteral("\\d+(?:[.,]\\d+)*"));
    for (bool hit = counter.exec(text); hit; hit = counter.execNext())
        ++numbers;
    std::printf("page text: %lld characters, %d numbers\n", qlonglong(text.size()), numbers);

    TEarningsForm form(TallyscopeArgs{kId, true, QStringLiteral("about:blank"), 0, 1});
    form.pageText = text;
    const QString patternFile = form.patternFileName;
    const QString report = QDir(programFolder()).filePath(kEarningsFolder + QStringLiteral("/%1.earn").arg(kId));

    // Collecting the candidates, in TryProcedure's order.
    // Run as TryProcedure does, in the strip: Memo1 gets the page text when the PROBLEM view
    // opens (timed on its own below).
    const Figure collect = measure([] {}, [&] {
        for (QComboBox *format : {form.cPoints1, form.cCash1, form.cPoints, form.cCash})
            form.collectCandidates(format);
    });
    std::printf("candidates: cDir %d, pDir %d, pCre %d items\n", form.cDir->count(), form.pDir->count(),
                form.pCre->count());

    const Figure memo = measure([&] { form.Memo1->clear(); }, [&] { form.Memo1->setPlainText(text); });

    // Building the eight patterns and writing the file.
    const std::array<QComboBox *, 8> combos{form.cDir, form.cDow, form.cCre, form.cDeb,
                                            form.pDir, form.pDow, form.pCre, form.pDeb};
    for (int f = 0; f < 8; ++f)
        selectAt(combos[f], positions[f]);
    int longest = 0;
    const Figure build = measure([] {}, [&] {
        EarningsPatterns file;
        for (int f = 0; f < 8; ++f) {
            const auto pattern = form.BuildPattern(combos[f], f >= 4, f % 4 >= 2);
            if (!pattern)
                std::exit(2);
            file.patterns.append(*pattern);
            longest = std::max(longest, int(pattern->size()));
        }
        writePatternFile(patternFile, file, true, QStringLiteral("bench"), nullptr);
    });
    std::printf("longest pattern: %d characters\n", longest);

    // Reading with the saved patterns; every figure is found, so the report is written too.
    int found = 0;
    const Figure find = measure([&] { QFile::remove(report); }, [&] { found = form.FindEarnings(); });
    std::printf("found %d of 8; report %s\n", found, QFile::exists(report) ? "written" : "MISSING");

    std::printf("FindEarnings with eight patterns:   best %8.1f ms, median %8.1f ms (goal < 100 ms)\n", find.best, find.median);
    std::printf("candidates of all four formats:     best %8.1f ms, median %8.1f ms (goal < 1000 ms)\n", collect.best, collect.median);
    std::printf("Memo1 filled when the view opens:   best %8.1f ms, median %8.1f ms (once per PROBLEM view)\n", memo.best, memo.median);
    std::printf("eight patterns built and saved:     best %8.1f ms, median %8.1f ms (goal < 1000 ms)\n", build.best, build.median);
    QFile::remove(patternFile);
    QFile::remove(report);
    const bool ok = found == 8 && find.median < 100 && collect.median < 1000 && build.median < 1000;
    return ok ? 0 : 1;
}
