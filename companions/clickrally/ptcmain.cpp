#include "clickrally/ptcmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>

#include "common/companionapp.h"
#include "common/linkscan.h"
#include "common/procedure.h"
#include "platform/gui/dialogs.h"

namespace ptr {

namespace {
// A page that is still loading after this long is shown as far as it has come (and a page that
// the hold missed is not kept hidden longer).
constexpr qint64 kHoldAtMostMs = 1000;
} // namespace

QString ptcHostText(const QString &pageAddress)
{
    QString text = pageAddress;
    if (text.contains(QLatin1String("http://www.")))
        text = text.mid(11, 100);
    if (text.contains(QLatin1String("http://")))
        text = text.mid(7, 100);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        text = text.left(slash);
    return text;
}

TMainPTC::TMainPTC(const ClickrallyArgs &args, QWidget *parent)
    : QWidget(parent)
    , sitePrefix(args.sitePrefix)
    , pagePaths(args.pagePaths)
    , linkPattern(args.linkPattern)
{
    setFont(QFont(QStringLiteral("Verdana")));
    resize(468, 131);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->geometry().center());
        move(frame.topLeft());
    }

    WebBrowser1 = new CompanionBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    connect(WebBrowser1, &CompanionBrowser::documentComplete, this,
            &TMainPTC::WebBrowser1DocumentComplete);

    Button2 = new QPushButton(QStringLiteral("Next"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->resize(41, 62);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    Button1 = new QPushButton(QStringLiteral("Clear"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("Clearing of the history of clicked PTC banners!"));
    Button1->resize(41, 17);
    connect(Button1, &QPushButton::clicked, this, [this] { Clearvisited1Click(); });

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->resize(143, ComboBox1->sizeHint().height());
    QFont small = ComboBox1->font();
    small.setPointSize(7);
    ComboBox1->setFont(small);
    ComboBox1->setStyleSheet(QStringLiteral("color: gray"));
    ComboBox1->hide();
    connect(ComboBox1, &QComboBox::activated, this, &TMainPTC::ComboBox1Change);

    m_procedure = new WindowProcedure(this, [this] {
        m_procedure->run([this] { FormActivate(); });
    });
}

void TMainPTC::FormCreate()
{
    closing = false;
    visited.clear();
    if (pagePaths.size() <= 1) {
        ComboBox1->hide();
        pageAddress = sitePrefix + pagePaths.value(0);
    } else {
        ComboBox1->clear();
        ComboBox1->addItems(pagePaths);
        ComboBox1->show();
        ComboBox1->setCurrentIndex(0);
        pageAddress = sitePrefix + pagePaths.first();
    }
    hostText = ptcHostText(pageAddress);
    setWindowTitle(hostText);
    loadCounter = 1;
    WebBrowser1->navigate(QStringLiteral("about:blank"));
}

void TMainPTC::FormActivate()
{
    FormCreate();
    loadCounter = 1;
    WebBrowser1->navigate(QStringLiteral("about:blank"));
    while (loadCounter < 2 && !closing)
        pauseWithEvents(100);
    if (closing)
        return;
    Button2Click();
}

void TMainPTC::WebBrowser1DocumentComplete()
{
    if (loadCounter == 1 || loadCounter == 2)
        ++loadCounter;
}

QString TMainPTC::GetSource()
{
    if (closing)
        return QString();
    return WebBrowser1->watchedSource();
}

void TMainPTC::Button2Click()
{
    setWindowTitle(hostText + QStringLiteral(" (") + QString::number(visited.size())
                   + QLatin1Char(')'));
    ShowHtml(WebBrowser1, QStringLiteral("Looking for another ..."));
    loadCounter = 1;
    // The page is read as soon as it is parsed; it is laid out and shown only when it holds
    // no unvisited link (a shown link replaces it anyway).
    WebBrowser1->holdLayout();
    WebBrowser1->navigate(pageAddress);
    foundLink.clear();
    QElapsedTimer searching;
    searching.start();
    // The same text with the same visited list gives the same answer: a page that stays as
    // it is costs neither a whole read nor a scan per pass. (The first read is always a new
    // text: "unchanged" needs an earlier read of the same document.)
    quint64 scannedVersion = 0;
    QStringList scannedVisited;
    // A "Next" pressed during this search runs inside it: when that one finds a link, this
    // one ends too.
    while (!closing) {
        const QString text = GetSource();
        if (!foundLink.isEmpty())
            break; // a "Next" pressed while the page was read has shown a link
        if (WebBrowser1->watchedSourceVersion() != scannedVersion || visited != scannedVisited) {
            scannedVersion = WebBrowser1->watchedSourceVersion();
            scannedVisited = visited;
            if (const std::optional<PtcLink> link = findUnvisitedPtcLink(text, linkPattern, visited)) {
                foundLink = link->address;
                visited.append(link->address);
                WebBrowser1->releaseLayout(false);
                ShowHtml(WebBrowser1, link->page);
            }
        }
        if (foundLink.isEmpty() && WebBrowser1->layoutHeld()
            && (WebBrowser1->heldPageLoaded() || searching.elapsed() >= kHoldAtMostMs))
            WebBrowser1->releaseLayout(true);
        pauseWithEvents(10);
        if (!foundLink.isEmpty())
            break;
    }
}

void TMainPTC::ShowHtml(CompanionBrowser *browser, const QString &text)
{
    const QString html = removeTargetAttributes(text);
    browser->navigate(QStringLiteral("about:blank"));
    while (browser->readyState() < CompanionBrowser::Interactive && !closing)
        pauseWithEvents(1);
    if (closing)
        return;
    // From memory with a blank base: the shown text can reach no local file.
    browser->setHtml(splitPageLines(html).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
                     QUrl(QStringLiteral("about:blank")));
}

void TMainPTC::Clearvisited1Click()
{
    if (dialogs::questionBox(programTitle(), QStringLiteral("Clearing the history?"),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this)
        == QMessageBox::Ok)
        visited.clear();
}

void TMainPTC::ComboBox1Change(int index)
{
    pageAddress = sitePrefix + pagePaths.value(index);
    Button2Click();
}

void TMainPTC::closeEvent(QCloseEvent *event)
{
    closing = true;
    m_procedure->stopStarting();
    event->accept();
    QCoreApplication::quit();
}

void TMainPTC::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    WebBrowser1->setGeometry(rect());
    Button2->move(width() - Button2->width(), height() - Button2->height());
    Button1->move(width() - Button1->width(), Button2->y() - Button1->height());
    ComboBox1->move(width() - ComboBox1->width(), 0);
    Button2->raise();
    Button1->raise();
    ComboBox1->raise();
}

int runClickrally(const QStringList &args)
{
    setProgramTitle(QStringLiteral("KESTO PTC"));
    return runCompanionWindow<TMainPTC>(parseClickrallyArgs(args), kClickrallyUsage);
}

} // namespace ptr
