// The earnings window in-process, pages served on 127.0.0.1 in the real browser: reading
// with a saved pattern file, and teaching the patterns in the PROBLEM view.
//
// A procedure waits for pages inside nested event loops; the test acts once it has reached
// the PROBLEM view (no procedure runs then) or waits for the end it checks.
#include <QTest>

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QTimer>

#include "common/companionapp.h"
#include "protocol/earnings.h"
#include "tallyscope/earningmain.h"
#include "tallyscope/earningspattern.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/pageserver.h"
#include "tests/support/postedrecorder.h"

using namespace ptr;
using testposted::Posted;

namespace {

// Figures are written in the page's own ways: groups, a blank inside a figure, a minus
// sign, marks around points. "$9.00" comes before "$1,234.56" on the page but after it in
// the sorted combo.
const QByteArray kPage =
    "<html><body><table>\n"
    "<tr><td>Bonus</td><td>$9.00</td></tr>\n"
    "<tr><td>Direct</td><td>$1 ,234.56</td></tr>\n"
    "<tr><td>Downline</td><td>$0.50</td></tr>\n"
    "<tr><td>Credits</td><td>$12.00</td></tr>\n"
    "<tr><td>Debits</td><td>$-3.25</td></tr>\n"
    "<tr><td>PDirect</td><td>250 points</td></tr>\n"
    "<tr><td>PDownline</td><td>1000 points</td></tr>\n"
    "<tr><td>PCredits</td><td>7</td></tr>\n"
    "<tr><td>PDebits</td><td>1,500</td></tr>\n"
    "</table></body></html>";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray expectedReport(const EarningsFigures &figures, bool points)
{
    QTemporaryDir dir;
    writeEarningsReport(dir.path(), 1, figures, points, nullptr);
    return readAll(dir.filePath(earningsReportName(1)));
}

// The member picks a candidate.
void choose(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(combo->objectName() + ": no " + text));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

} // namespace

class TestEarningsWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savedPatternsDecide_data();
    void savedPatternsDecide();
    void teachAndRetry_data();
    void teachAndRetry();
    void failedBuildSavesNothing();
    void unreadablePatternFileStopsTheRun_data();
    void unreadablePatternFileStopsTheRun();
    void problemViewControls();

private:
    TEarningsForm *startForm(int id, bool points);
    QString earningsPath(const QString &name) const
    {
        return QDir(programFolder()).filePath(kEarningsFolder + "/" + name);
    }

    PageServer m_server;
    testposted::Recorder m_posted;
    qint64 m_endpoint = 0;
    QTimer m_watchdog;
    int m_id = 0;
};

void TestEarningsWindow::initTestCase()
{
    QVERIFY(m_server.start());
    m_server.setPage("/earn.html", kPage);
    m_server.setPage("/huge.html", "<html><body><p>$1234567890123456789012345.00x</p></body></html>");
    m_endpoint = QCoreApplication::applicationPid();
    QVERIFY(m_posted.listen(m_endpoint, {WM_EARNINGSFINISHED}));
    // A fault that keeps a page wait going would hang the test inside it: the watchdog
    // closes the windows, which ends every wait, so the test fails instead.
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(120000);
    connect(&m_watchdog, &QTimer::timeout, this, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
    });
}

void TestEarningsWindow::init()
{
    // Every test row has IDs of its own, so no file of an earlier one is read.
    static int next = 91500;
    m_id = next++;
    QDir(QDir(programFolder()).filePath(kEarningsFolder)).mkpath(".");
    m_posted.posted.clear();
    m_watchdog.start();
}

void TestEarningsWindow::cleanup()
{
    m_watchdog.stop();
    const QString patterns = earningsPath(QString::number(m_id) + ".txt");
    QFile::setPermissions(patterns, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().rmdir(patterns);
    QFile::remove(patterns);
    QFile::remove(earningsPath(earningsReportName(m_id)));
}

TEarningsForm *TestEarningsWindow::startForm(int id, bool points)
{
    return new TEarningsForm(TallyscopeArgs{id, points, m_server.url("/earn.html"), m_endpoint, 1});
}

void TestEarningsWindow::savedPatternsDecide_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("points");
    QTest::addColumn<QByteArray>("patternFile");
    QTest::addColumn<QList<qint64>>("expected"); // empty: the PROBLEM view opens
    const QByteArray cash = "3 4 3 1\r\n"
                            "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>down\r\n"
                            "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>cre\r\n"
                            "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>deb\r\n"
                            "\\$[+\\-]?\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>pdi\r\n";
    const QByteArray pointLines = "[+\\-]?\\d+points</td></tr><tr><td>pdow\r\n"
                                  "[+\\-]?\\d+points</td></tr><tr><td>pcre\r\n"
                                  ">[+\\-]?\\d{1,3}(\\,\\d{3})*</td></tr><tr><td>pdeb\r\n"
                                  ">[+\\-]?\\d{1,3}(\\,\\d{3})*</td></tr></tbody>\r\n";
    QTest::newRow("cash") << "/earn.html" << false << cash + "-- 127.0.0.1 --\r\n"
                          << QList<qint64>{12345600, 5000, 120000, 32500, 0, 0, 0, 0};
    QTest::newRow("cash and points") << "/earn.html" << true << cash + pointLines + "-- 127.0.0.1 --\r\n"
                                     << QList<qint64>{12345600, 5000, 120000, 32500, 2500000, 10000000, 70000,
                                                      15000000};
    QByteArray off = cash + pointLines;
    off.replace(0, 7, "3 4 -1 -1");
    // Credits and debits switched off: their lines may hold anything.
    off.replace("\\d{1,3}(\\,\\d{3})*\\.\\d{1,4}</td></tr><tr><td>deb", "nowhere");
    QTest::newRow("credits and debits off") << "/earn.html" << true << off
                                            << QList<qint64>{12345600, 5000, 0, 0, 2500000, 10000000, 0, 0};
    QByteArray badIndex = cash;
    badIndex.replace(0, 7, "3 4 3 9");
    QTest::newRow("index outside its table") << "/earn.html" << false << badIndex << QList<qint64>();
    QTest::newRow("short file") << "/earn.html" << false << cash.left(cash.lastIndexOf("\\$")) << QList<qint64>();
    QTest::newRow("pattern no longer matches")
        << "/earn.html" << false << QByteArray(cash).replace("<td>down", "<td>gone") << QList<qint64>();
    QTest::newRow("figure beyond the currency range")
        << "/huge.html" << false << QByteArray("2 4 -1 1\r\n\\$[+\\-]?\\d+\\.\\d{1,4}x\r\n\\$[+\\-]?\\d+\\.\\d{1,4}x\r\n\r\n\r\n")
        << QList<qint64>();
}

void TestEarningsWindow::savedPatternsDecide()
{
    QFETCH(QString, page);
    QFETCH(bool, points);
    QFETCH(QByteArray, patternFile);
    QFETCH(QList<qint64>, expected);
    {
        QFile f(earningsPath(QString::number(m_id) + ".txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(patternFile);
    }
    auto *form = new TEarningsForm(TallyscopeArgs{m_id, points, m_server.url(page), m_endpoint, 1});
    form->show();
    form->activateWindow();
    if (expected.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 30000);
        QVERIFY(!QFile::exists(earningsPath(earningsReportName(m_id))));
        // The report of zeros cannot be written from the context menu.
        QVERIFY(!form->acSaveEarnings->isEnabled());
        form->acSaveEarnings->trigger();
        QVERIFY(!QFile::exists(earningsPath(earningsReportName(m_id))));
        QVERIFY(m_posted.settle());
        QCOMPARE(m_posted.posted, QList<Posted>{});
        form->close();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
        QCOMPARE(form->Label2->text(), QStringLiteral("downloading ..."));
        EarningsFigures figures{};
        std::copy(expected.begin(), expected.end(), figures.begin());
        QCOMPARE(readAll(earningsPath(earningsReportName(m_id))), expectedReport(figures, points));
    }
    QCOMPARE(form->gbPoints->isVisibleTo(form), points);
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, (QList<Posted>{{WM_EARNINGSFINISHED, 0, 1}}));
    delete form;
}

void TestEarningsWindow::teachAndRetry_data()
{
    QTest::addColumn<bool>("points");
    QTest::addColumn<bool>("cashCredits");
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QList<qint64>>("expected");
    QTest::newRow("cash") << false << true << QByteArray("3 4 3 1") << 6
                          << QList<qint64>{12345600, 5000, 120000, 32500, 0, 0, 0, 0};
    QTest::newRow("cash credits off") << false << false << QByteArray("3 4 -1 1") << 6
                                      << QList<qint64>{12345600, 5000, 0, 0, 0, 0, 0, 0};
    QTest::newRow("with points") << true << true << QByteArray("3 4 3 1") << 10
                                 << QList<qint64>{12345600, 5000, 120000, 32500, 2500000, 10000000, 70000, 15000000};
}

void TestEarningsWindow::teachAndRetry()
{
    QFETCH(bool, points);
    QFETCH(bool, cashCredits);
    QFETCH(QByteArray, firstLine);
    QFETCH(int, lines);
    QFETCH(QList<qint64>, expected);
    TEarningsForm *form = startForm(m_id, points);
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 30000);
    QCOMPARE(form->height(), 600);
    QCOMPARE(form->Memo1->toPlainText(), form->pageText);
    QVERIFY(!form->pageText.contains(' '));
    // Every "$" figure of the page is a candidate of both combos of the pair, sorted.
    const QStringList cashFigures{"$-3.25", "$0.50", "$1,234.56", "$12.00", "$9.00"};
    for (QComboBox *combo : {form->cDir, form->cDow, form->cCre, form->cDeb}) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        QCOMPARE(items, cashFigures);
        QCOMPARE(combo->currentIndex(), -1);
    }
    QVERIFY(!form->Button1->isEnabled());

    // The highlight lands on the figure in the page text, not on the combo's order.
    choose(form->cDir, "$1,234.56");
    const QTextCursor highlight = form->Memo1->textCursor();
    QCOMPARE(highlight.selectedText(), QStringLiteral("$1,234.56"));
    QCOMPARE(highlight.selectionStart(), form->pageText.indexOf("$1,234.56"));
    choose(form->cDow, "$0.50");
    if (cashCredits) {
        choose(form->cCre, "$12.00");
        choose(form->cDeb, "$-3.25");
    } else {
        QTest::mouseClick(form->Ccd, Qt::LeftButton, {}, QPoint(4, form->Ccd->height() / 2));
        QVERIFY(!form->Ccd->isChecked());
        for (QComboBox *combo : {form->cCash1, form->cCre, form->cDeb})
            QVERIFY(!combo->isEnabled());
        QCOMPARE(form->cCre->count(), 0);
        QCOMPARE(form->cDeb->count(), 0);
    }
    if (points) {
        QVERIFY(!form->Button1->isEnabled());
        choose(form->pDir, "250point");
        choose(form->pDow, "1000point");
        // Credits and debits are read as ">1,234<".
        choose(form->pCre, ">7<");
        choose(form->pDeb, ">1,500<");
    }
    QVERIFY(form->Button1->isEnabled());
    QTest::mouseClick(form->Button1, Qt::LeftButton);

    // The retry reads the page with what was saved, writes the report and ends.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    const QList<QByteArray> file = readAll(earningsPath(QString::number(m_id) + ".txt")).split('\n');
    QCOMPARE(file.size(), lines + 1); // the last line ends too
    QCOMPARE(file.first(), firstLine + "\r");
    QCOMPARE(file.at(lines - 1), "-- " + QUrl(m_server.url("/")).authority().toUtf8() + " --\r");
    EarningsFigures figures{};
    std::copy(expected.begin(), expected.end(), figures.begin());
    QCOMPARE(readAll(earningsPath(earningsReportName(m_id))), expectedReport(figures, points));
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, (QList<Posted>{{WM_EARNINGSFINISHED, 0, 1}}));
    delete form;
}

void TestEarningsWindow::failedBuildSavesNothing()
{
    FakeDialogs boxes;
    TEarningsForm *form = startForm(m_id, false);
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 30000);
    choose(form->cDir, "$1,234.56");
    choose(form->cDow, "$0.50");
    choose(form->cCre, "$12.00");
    choose(form->cDeb, "$-3.25");
    // The text under the choices changed: the downline figure's place holds no figure now.
    const qsizetype at = form->pageText.indexOf("$0.50");
    form->pageText.replace(at, 5, "$x.50");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), 2);
    QVERIFY(boxes.boxes.at(0).text.startsWith("ERROR: "));
    QVERIFY(boxes.boxes.at(1).text.contains("Cash Downline"));
    QVERIFY(!QFile::exists(earningsPath(QString::number(m_id) + ".txt")));
    QVERIFY(form->Button1->isVisible());
    QCOMPARE(form->Label2->text(), QStringLiteral("PROBLEM"));
    QCOMPARE(m_server.requestCount("/earn.html") > 0, true);
    form->close();
    QVERIFY(m_posted.settle());
    delete form;
}

// A pattern file that is there but cannot be read is no missing one: the error box, and the run
// stops where it is, the window a strip that reads "downloading ...", until the member ends it.
void TestEarningsWindow::unreadablePatternFileStopsTheRun_data()
{
    QTest::addColumn<bool>("folder"); // a folder of that name, else a file of mode 000
    QTest::newRow("a folder of that name") << true;
    QTest::newRow("no read permission") << false;
}

void TestEarningsWindow::unreadablePatternFileStopsTheRun()
{
    QFETCH(bool, folder);
    const QString path = earningsPath(QString::number(m_id) + ".txt");
    if (folder) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("3 4 3 1\r\na\r\nb\r\nc\r\nd\r\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::Permissions()));
        if (f.open(QIODevice::ReadOnly))
            QSKIP("this user reads a file of mode 000 (root)");
    }
    FakeDialogs boxes;
    TEarningsForm *form = startForm(m_id, false);
    form->show();
    form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.isEmpty() || form->Label2->text() == QLatin1String("PROBLEM"), 30000);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes.boxes[0].text.contains(path), qPrintable(boxes.boxes[0].text));
    QCOMPARE(form->Label2->text(), QStringLiteral("downloading ..."));
    QCOMPARE(form->height(), 17);
    QVERIFY(!QFile::exists(earningsPath(earningsReportName(m_id))));
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, QList<Posted>{});
    // The member's close ends it as every run ends: one finish message, the file left as it was.
    form->close();
    QVERIFY(m_posted.settle());
    QCOMPARE(m_posted.posted, (QList<Posted>{{WM_EARNINGSFINISHED, 0, 1}}));
    QCOMPARE(QFileInfo(path).isDir(), folder);
    delete form;
}

void TestEarningsWindow::problemViewControls()
{
    TEarningsForm *form = startForm(m_id, false);
    form->show();
    form->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(form->Label2->text(), QStringLiteral("PROBLEM"), 30000);
    // The controls on the right moved along when the window grew.
    QCOMPARE(form->Button1->geometry(), QRect(800 - 114, 21 - 17, 114, 25));
    QCOMPARE(form->gbCash->geometry(), QRect(800 - 7 - 187, 55 - 17, 187, 186));
    QVERIFY(!form->gbPoints->isVisible());
    QStringList menu;
    for (QAction *a : form->PopupMenu1->actions())
        menu.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(menu, (QStringList{"FindEarnings", "SaveEarnings", "-", "Show source"}));

    // The browser takes a dragged group box, and nothing else; the drop places the box.
    QMimeData box;
    box.setData(DraggableGroupBox::mimeType(), "gbCash");
    QMimeData text;
    text.setText("gbCash");
    for (const auto &[data, accepted] : {std::pair<QMimeData *, bool>{&box, true}, {&text, false}}) {
        QDragEnterEvent enter(QPoint(40, 60), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(form->WebBrowser1, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
    }
    QDropEvent drop(QPointF(40, 60), Qt::MoveAction, &box, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form->WebBrowser1, &drop);
    QCOMPARE(form->gbCash->pos(), form->WebBrowser1->mapTo(form->gbCash->parentWidget(), QPoint(40, 60)));

    // "Show source" writes the text the patterns are matched against.
    const QString tmp = QDir(programFolder()).filePath("Tmp");
    QDir().mkpath(tmp);
    const QString source = QDir(tmp).filePath("source.txt");
    QFile::remove(source);
    form->Showsource1->trigger();
    QCOMPARE(QString::fromUtf8(readAll(source)), form->pageText);
    QFile::remove(source);
    form->close();
    QVERIFY(m_posted.settle());
    delete form;
}

int main(int argc, char *argv[])
{
    ptr::prepareCompanionApplication(); // as the programs do
    QApplication app(argc, argv);
    TestEarningsWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_earningswindow.moc"
