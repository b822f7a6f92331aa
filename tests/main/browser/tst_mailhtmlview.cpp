// The mail view's HTML in the real embedded browser: shown from memory with the page's scripts
// off, without local files, whole beyond setHtml's limit, and a clicked link opens a browser
// window with ads instead of the mail's view.
#include <QTest>

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "main/browser/browserprofile.h"
#include "main/browser/dBrowser.h"
#include "main/browser/mailhtmlview.h"
#include "tests/support/folderwatch.h"
#include "tests/support/pageserver.h"
#include "tests/support/testfiles.h"

#include <cstdlib>

namespace {
/// Waits for the page's load to end; true when it loaded.
bool waitForLoad(QSignalSpy &spy)
{
    if (!QTest::qWaitFor([&] { return !spy.isEmpty(); }, 60000))
        return false;
    return spy.last().value(0).toBool();
}

/// Runs script in our own world (which runs while the page's own scripts are off) and gives its value.
QVariant evaluate(QWebEngineView &view, const QString &script)
{
    bool done = false;
    QVariant value;
    view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
        value = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        return QStringLiteral("<no answer>");
    return value;
}

// A 2 x 2 red PNG: if a mail could read it, the image would have a width.
QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
} // namespace

class TestMailHtmlView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void mailShowsWithoutScriptsOrLocalFiles_data();
    void mailShowsWithoutScriptsOrLocalFiles();
    void clickedLinkOpensWindowWithAds_data();
    void clickedLinkOpensWindowWithAds();
    void formsAreNeverSubmitted_data();
    void formsAreNeverSubmitted();

private:
    /// The fixture mail: a script, an inline handler, a local image and style sheet, an image
    /// the mail carries itself, and padding bytes of piece repeated before its last paragraph.
    QString fixtureMail(qsizetype padding, const QString &piece, const QString &marker) const;
    /// html shown in view, made in window (titled as a mail's window is), once the engine takes clicks.
    static bool showForClicks(QWidget &window, MailHtmlView *&view, const QString &html);

    QTemporaryDir m_folder; // program folder, local files, browser storage
    QString m_localFiles;
    PageServer m_server;
};

void TestMailHtmlView::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_server.start());
    m_server.setPage("/target.html", "<html><head><title>Target</title></head><body>target</body></html>");
    m_localFiles = m_folder.filePath(QStringLiteral("local"));
    testfiles::writeFile(m_localFiles + QStringLiteral("/local.png"), pngBytes());
    testfiles::writeFile(m_localFiles + QStringLiteral("/local.css"), "#top { color: rgb(1, 2, 3) }");
    QDir().mkpath(m_folder.filePath(QStringLiteral("program/Tmp")));
    QDir().mkpath(m_folder.filePath(QStringLiteral("program/Data")));
    TDlgBrowser::SetProgramFolder(m_folder.filePath(QStringLiteral("program")));
    browserprofile::setStorageFolder(m_folder.filePath(QStringLiteral("browser")));
}

void TestMailHtmlView::cleanup()
{
    TDlgBrowser::DestroyAll();
}

QString TestMailHtmlView::fixtureMail(qsizetype padding, const QString &piece, const QString &marker) const
{
    const QString local = QUrl::fromLocalFile(m_localFiles).toString();
    const QString inlinePng = QString::fromLatin1(pngBytes().toBase64());
    const QString filler = piece.repeated(padding / piece.size());
    return QStringLiteral(
               "<html><head><title>Fixture mail</title>"
               // The mail was decoded already: a charset its head still names changes nothing.
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
               "<link rel=\"stylesheet\" href=\"%1/local.css\"></head>"
               "<body onload=\"document.title='onload ran'\">"
               "<p id=\"top\">Grüße € %2</p>"
               "<img id=\"local\" src=\"%1/local.png\">"
               "<img id=\"relative\" src=\"local.png\">"
               "<img id=\"own\" src=\"data:image/png;base64,%3\">"
               "<script>document.title='script ran';"
               "document.body.setAttribute('data-script','ran');</script>"
               "%4<p id=\"end\">END %2</p></body></html>")
        .arg(local, marker, inlinePng, filler);
}

bool TestMailHtmlView::showForClicks(QWidget &window, MailHtmlView *&view, const QString &html)
{
    window.setWindowTitle(QStringLiteral("Mail of Some PTR"));
    view = new MailHtmlView(&window);
    window.resize(800, 600);
    view->resize(800, 600);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->showMail(html);
    if (!waitForLoad(loaded))
        return false;
    // The engine takes input only once its render widget is there, and a click reaches the page's
    // elements only once the page is laid out, which a busy machine delays.
    return QTest::qWaitFor([view] { return view->focusProxy() != nullptr; }, 30000)
           && QTest::qWaitFor([view] { return !view->page()->contentsSize().isEmpty(); }, 30000);
}

void TestMailHtmlView::mailShowsWithoutScriptsOrLocalFiles_data()
{
    QTest::addColumn<qsizetype>("padding");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<bool>("throughScheme");
    // Markup: most of its bytes take three characters in a data: address (2.2 times its size).
    const QString markup = QStringLiteral("<p class=\"pad\"><b><i> </i></b></p>\n");
    const QString text = QStringLiteral("<p class=\"pad\">%1</p>\n").arg(QStringLiteral("filler ").repeated(300));
    QTest::newRow("small") << qsizetype(0) << markup << false;
    QTest::newRow("900 KB of markup, 2 MB less a little as an address") << qsizetype(900000) << markup << false;
    QTest::newRow("1 MB of markup, over 2 MB as an address") << qsizetype(1000000) << markup << true;
    QTest::newRow("3 MB of text") << qsizetype(3 * 1024 * 1024) << text << true;
}

void TestMailHtmlView::mailShowsWithoutScriptsOrLocalFiles()
{
    QFETCH(qsizetype, padding);
    QFETCH(QString, piece);
    QFETCH(bool, throughScheme);
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString html = fixtureMail(padding, piece, marker);

    const QString tmp = m_folder.filePath(QStringLiteral("program/Tmp"));
    testfiles::FolderWatch tmpWatch(tmp);
    QVERIFY(tmpWatch.isWatching());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Mail view"));
    auto *view = new MailHtmlView(&window);
    window.resize(800, 600);
    view->resize(800, 600);
    window.show();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->showMail(html);
    QVERIFY(waitForLoad(loaded));
    // setHtml shows its base address; a served body its own.
    QCOMPARE(view->url().scheme(), QLatin1String(MailHtmlView::Scheme));
    QCOMPARE(view->url().path() != QStringLiteral("/mail/"), throughScheme);

    // Whole: the last paragraph is there, and every piece of the filler.
    QCOMPARE(evaluate(*view, QStringLiteral("document.getElementById('end').textContent")).toString(),
             QStringLiteral("END ") + marker);
    const qsizetype pieces = html.count(QStringLiteral("class=\"pad\""));
    QCOMPARE(evaluate(*view, QStringLiteral("document.getElementsByClassName('pad').length")).toLongLong(),
             qint64(pieces));
    QCOMPARE(evaluate(*view, QStringLiteral("document.getElementById('top').textContent")).toString(),
             QStringLiteral("Grüße € ") + marker);
    // Not the mail's own scripts.
    QCOMPARE(view->title(), QStringLiteral("Fixture mail"));
    QCOMPARE(evaluate(*view, QStringLiteral("String(document.body.getAttribute('data-script'))")).toString(),
             QStringLiteral("null"));
    // The image it carries shows; none of the local files does.
    QTRY_COMPARE(evaluate(*view, QStringLiteral("document.getElementById('own').naturalWidth")).toInt(), 2);
    QCOMPARE(evaluate(*view, QStringLiteral("document.getElementById('local').naturalWidth")).toInt(), 0);
    QCOMPARE(evaluate(*view, QStringLiteral("document.getElementById('relative').naturalWidth")).toInt(), 0);
    QCOMPARE(evaluate(*view, QStringLiteral("getComputedStyle(document.getElementById('top')).color")).toString(),
             QStringLiteral("rgb(0, 0, 0)"));
    QVERIFY(!evaluate(*view, QStringLiteral("document.baseURI")).toString().startsWith(QStringLiteral("file:")));

    // No file carried the mail on its way: nothing was made in Tmp, and no file of the
    // temporary folder (which holds the program folder and the browser's storage) holds it.
    QCOMPARE(testfiles::FolderWatch::describe(tmpWatch.take()), QString());
    QDirIterator files(QDir::tempPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!testfiles::readBytes(path).contains(marker.toUtf8()), qPrintable(path));
    }
}

void TestMailHtmlView::clickedLinkOpensWindowWithAds_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("link") << QString();
    QTest::newRow("link to a new window") << QStringLiteral(" target=\"_blank\"");
}

void TestMailHtmlView::clickedLinkOpensWindowWithAds()
{
    QFETCH(QString, target);
    const QString link = m_server.url(QStringLiteral("/target.html"));
    const QString html = QStringLiteral("<html><body style=\"margin:0\"><a id=\"go\" href=\"%1\"%2 "
                                        "style=\"display:block;width:400px;height:300px\">the paid link</a>"
                                        "<p>more text</p></body></html>")
                             .arg(link, target);

    QWidget window;
    MailHtmlView *view = nullptr;
    QVERIFY(showForClicks(window, view, html));
    const QUrl shown = view->url();
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(200, 150));

    QTRY_COMPARE_WITH_TIMEOUT(TDlgBrowser::OpenWindows().size(), 1, 30000);
    TDlgBrowser *w = TDlgBrowser::OpenWindows().first();
    QCOMPARE(w->url(), link);
    QCOMPARE(w->windowTitle(), QStringLiteral("Mail of Some PTR"));
    QVERIFY(w->Button2->isVisibleTo(w));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(QStringLiteral("/target.html")) > 0, true, 30000);
    // The mail stays where it was.
    QCOMPARE(view->url(), shown);
    QCOMPARE(evaluate(*view, QStringLiteral("document.getElementById('go').textContent")).toString(),
             QStringLiteral("the paid link"));
    QCOMPARE(TDlgBrowser::OpenWindows().size(), 1);
}

void TestMailHtmlView::formsAreNeverSubmitted_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("GET form to a new window") << QStringLiteral("method=\"get\" target=\"_blank\"");
    QTest::newRow("POST form to a new window") << QStringLiteral("method=\"post\" target=\"_blank\"");
    QTest::newRow("GET form in place") << QStringLiteral("method=\"get\"");
}

// A mail's form, clicked, sends its fields nowhere (a window with ads would send them through
// the member's logged-in profile); a link clicked after it still opens.
void TestMailHtmlView::formsAreNeverSubmitted()
{
    QFETCH(QString, form);
    const QString link = m_server.url(QStringLiteral("/target.html"));
    const QString html =
        QStringLiteral("<html><body style=\"margin:0\"><form action=\"%1\" %2>"
                       "<input type=\"hidden\" name=\"secret\" value=\"s3cret\">"
                       "<input type=\"submit\" value=\"Claim\" style=\"display:block;width:400px;height:300px\">"
                       "</form><a href=\"%3\" target=\"_blank\" style=\"display:block;width:400px;height:200px\">"
                       "the paid link</a></body></html>")
            .arg(m_server.url(QStringLiteral("/form")), form, link);

    QWidget window;
    MailHtmlView *view = nullptr;
    QVERIFY(showForClicks(window, view, html));
    const QUrl shown = view->url();

    const qsizetype earlier = m_server.requests.size();
    const int linkRequests = m_server.requestCount(QStringLiteral("/target.html"));
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(200, 150)); // the form's button
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(200, 400)); // the link below it
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestCount(QStringLiteral("/target.html")) > linkRequests, true, 30000);
    QCOMPARE(TDlgBrowser::OpenWindows().size(), 1);
    QCOMPARE(TDlgBrowser::OpenWindows().first()->url(), link);
    for (const QString &request : m_server.requests.mid(earlier))
        QVERIFY2(!request.startsWith(QStringLiteral("/form")), qPrintable(request));
    QCOMPARE(view->url(), shown);
    QCOMPARE(evaluate(*view, QStringLiteral("document.forms.length")).toInt(), 1);
}

int main(int argc, char *argv[])
{
    // A temporary folder of this run's own, so the check that no file carries a mail sees
    // everything made there.
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/tst_mailhtmlview-XXXXXX"));
    if (!temp.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    browserprofile::prepareApplication(); // as the program does
    QApplication app(argc, argv);
    TestMailHtmlView test;
    const int result = QTest::qExec(&test, argc, argv);
    browserprofile::release();
    return result;
}
#include "tst_mailhtmlview.moc"
