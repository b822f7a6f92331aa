#include "main/browser/dBrowser.h"

#include "main/browser/browserprofile.h"
#include "main/links/clickmessages.h"
#include "main/core/programpaths.h"

#include "platform/gui/dialogs.h"
#include "platform/gui/sounds.h"
#include "platform/inifile.h"
#include "protocol/contract.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <memory>

namespace {
const QString AdsSection = QStringLiteral("Ads");

/// The copy every window works on: the one the newest ads window loaded.
std::unique_ptr<IniFile> AdsFile;
QList<TDlgBrowser *> g_windows;

/// A menu caption that shows the name exactly: '&' would otherwise mark a hot key.
QString menuCaption(QString name)
{
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QRect screenArea(bool workArea)
{
    QScreen *s = QGuiApplication::primaryScreen();
    if (!s)
        return QRect(0, 0, 1024, 768);
    return workArea ? s->availableGeometry() : s->geometry();
}

/// Writes the ads file; a failure is shown, and the change stays in memory.
void writeAds()
{
    QString error;
    if (!AdsFile->updateFile(&error))
        dialogs::messageBox(QMessageBox::Critical, QString(), error);
}
} // namespace

const QString TDlgBrowser::MsgBadAdName =
    QStringLiteral("An ad name must not contain \"=\" or begin with \"[\" or \";\".");

/// A page whose new-window requests (links with a target, pop-ups) open browser windows with ads.
class BrowserPage : public QWebEnginePage
{
public:
    BrowserPage(QWebEngineProfile *profile, TDlgBrowser *owner) : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        TDlgBrowser *w = TDlgBrowser::createAdsWindow(m_owner->windowTitle());
        w->show();
        return w->WebBrowser1->page();
    }

private:
    TDlgBrowser *m_owner;
};

TDlgBrowser::TDlgBrowser() : QWidget(nullptr), m_modalOwner(QApplication::activeModalWidget())
{
    setAttribute(Qt::WA_DeleteOnClose);

    WebBrowser1 = new QWebEngineView(this);
    auto *page = new BrowserPage(browserprofile::profile(), this);
    WebBrowser1->setPage(page);
    // A window opened by a page learns its address from the page.
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl &u) {
        if (URL.isEmpty())
            URL = u.toString();
    });

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setFixedSize(49, 25);
    Button1->setFont(QFont(QStringLiteral("Arial")));
    QPalette pal = Button1->palette();
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::Link));
    Button1->setPalette(pal);
    connect(Button1, &QPushButton::clicked, this, &TDlgBrowser::Button1Click);

    Button2 = new QPushButton(QStringLiteral("Ads"), this);
    Button2->setFixedSize(25, 25);
    connect(Button2, &QPushButton::clicked, this, &TDlgBrowser::Button2Click);

    PopupMenu1 = new QMenu(this);
    Editadd1 = PopupMenu1->addMenu(QStringLiteral("Edit add"));
    New1 = PopupMenu1->addAction(QStringLiteral("New add"));
    connect(New1, &QAction::triggered, this, &TDlgBrowser::New1Click);
    N1 = PopupMenu1->addSeparator();

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(WebBrowser1, 1);
    layout->addLayout(buttons);

    g_windows.append(this);
}

TDlgBrowser::~TDlgBrowser()
{
    g_windows.removeOne(this);
}

void TDlgBrowser::navigate(const QString &address)
{
    URL = address;
    // Only web pages: an address from a mail or a setting never opens a local file.
    const QUrl u = QUrl::fromUserInput(address);
    if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        WebBrowser1->load(u);
}

TDlgBrowser *TDlgBrowser::createAdsWindow(const QString &Caption)
{
    auto *w = new TDlgBrowser;
    w->setWindowTitle(Caption);
    const QRect screen = screenArea(false);
    w->setBounds(QRect(screen.left() + (screen.width() - 640) / 2, screen.top() + (screen.height() - 480) / 2, 640, 480));
    w->Button2->setVisible(true);

    AdsFile = std::make_unique<IniFile>(AdsFileName());
    w->addAdEntries();
    return w;
}

TDlgBrowser *TDlgBrowser::CreateWithAds(const QString &URL, const QString &Caption)
{
    TDlgBrowser *w = createAdsWindow(Caption);
    w->navigate(URL);
    return w;
}

void TDlgBrowser::addAdEntries()
{
    const QStringList names = AdsFile->keys(AdsSection);
    for (const QString &name : names) {
        QAction *edit = Editadd1->addAction(menuCaption(name));
        edit->setData(name);
        connect(edit, &QAction::triggered, this, [this, edit] { EClick(edit); });
        QAction *copy = PopupMenu1->addAction(menuCaption(name));
        copy->setData(name);
        connect(copy, &QAction::triggered, this, [this, copy] { CClick(copy); });
    }
}

TDlgBrowser *TDlgBrowser::CreateInGrid(const QString &URL, const QString &Caption, int ClickId, int Slot,
                                       QObject *MainWnd, int Rows, int Cols)
{
    auto *w = new TDlgBrowser;
    w->setWindowTitle(Caption);
    w->navigate(URL);
    w->ClickId = ClickId;
    w->ClosedByButton = false;
    w->Slot = Slot;
    w->setBounds(GridCell(screenArea(true), Slot, Rows, Cols));
    w->MainWnd = MainWnd;
    w->Button2->hide();
    return w;
}

QRect TDlgBrowser::GridCell(const QRect &workArea, int Slot, int Rows, int Cols)
{
    Rows = qMax(1, Rows);
    Cols = qMax(1, Cols);
    const int index = qMax(0, Slot - 1);
    const int width = workArea.width() / Cols;
    const int height = workArea.height() / Rows;
    // From the work area's corner, not the screen's: a panel at the top or left would cover
    // the first row or column.
    return QRect(workArea.left() + (index % Cols) * width, workArea.top() + (index / Cols) * height, width, height);
}

void TDlgBrowser::setBounds(const QRect &bounds)
{
    m_bounds = bounds;
    resize(bounds.size());
    move(bounds.topLeft());
}

void TDlgBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchHandle();
    fitFrame();
}

bool TDlgBrowser::event(QEvent *event)
{
    // The window gets its native window at the show, and the embedded browser makes it anew:
    // each new handle is watched, and made the modal window's transient again.
    if (event->type() == QEvent::WinIdChange) {
        watchHandle();
        stayOverModalOwner();
    }
    return QWidget::event(event);
}

void TDlgBrowser::stayOverModalOwner()
{
    // A modal window blocks every window that is not its own, also one opened from inside it (a
    // link of a mail view of the modal mail list), which could then not even be closed. A
    // transient of the modal window is its own: a browser window made while a modal window is up
    // becomes its transient. Not its widget child: the browser window lives on its own and
    // outlives the modal window, whose handle then simply goes.
    QWindow *handle = windowHandle();
    QWindow *owner = m_modalOwner ? m_modalOwner->windowHandle() : nullptr;
    if (handle && owner && handle != owner && handle->transientParent() != owner)
        handle->setTransientParent(owner);
}

void TDlgBrowser::watchHandle()
{
    QWindow *handle = windowHandle();
    if (!handle || handle == m_watchedHandle)
        return;
    m_watchedHandle = handle;
    handle->installEventFilter(this);
}

bool TDlgBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // The window manager frames the window before it first shows it on the screen: its
    // exposure tells when the frame is known.
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        QTimer::singleShot(0, this, &TDlgBrowser::fitFrame);
    return QWidget::eventFilter(watched, event);
}

void TDlgBrowser::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    fitFrame();
}

void TDlgBrowser::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitFrame();
}

void TDlgBrowser::fitFrame()
{
    // The bounds hold the whole window, its title bar included. A window manager frames the
    // window some time after it is shown (the margins are 0 until then) and may frame it anew:
    // each new frame is fitted once, so a window the member moves afterwards stays where it is.
    if (!windowHandle() || !isVisible() || m_bounds.isEmpty())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (m_fitted && frame == m_fittedFrame)
        return;
    m_fitted = true;
    m_fittedFrame = frame;
    resize(m_bounds.size().shrunkBy(frame));
    move(m_bounds.topLeft());
}

void TDlgBrowser::SetProgramFolder(const QString &folder) { ProgramPaths::current().folder = folder; }

QString TDlgBrowser::AdsFileName()
{
    return ProgramPaths::programFolder() + QLatin1Char('/') + ptr::kDataFolder + QLatin1Char('/')
           + ptr::kAdsFileName;
}

void TDlgBrowser::DestroyAll()
{
    // Deleting skips the close query: nothing is asked and nothing posted.
    const QList<TDlgBrowser *> open = g_windows;
    for (TDlgBrowser *w : open)
        delete w;
}

void TDlgBrowser::EndAll()
{
    for (TDlgBrowser *w : std::as_const(g_windows)) {
        w->m_ended = true;
        w->hide();
    }
}

QList<TDlgBrowser *> TDlgBrowser::OpenWindows() { return g_windows; }

void TDlgBrowser::post(int message, qint64 lParam)
{
    if (MainWnd && !m_ended)
        QCoreApplication::postEvent(MainWnd, new ClickMessageEvent(message, lParam));
}

void TDlgBrowser::Button1Click()
{
    if (ClickId > 0 && !ClosedByButton) {
        post(WM_CLICKCLOSED, ClickId);
        ClosedByButton = true;
    }
    close();
}

void TDlgBrowser::closeEvent(QCloseEvent *event)
{
    if (m_closed || m_ended) {
        event->accept();
        return;
    }
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (!CanClose) {
        event->ignore();
        return;
    }
    m_closed = true;
    event->accept(); // freed: WA_DeleteOnClose
}

void TDlgBrowser::FormCloseQuery(bool &CanClose)
{
    if (!ClosedByButton && ClickId > 0 && !m_ended) {
        const auto answer = dialogs::questionBox(QStringLiteral("Confirm"), QStringLiteral("PTR will stay blocked!"),
                                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, this);
        if (answer != QMessageBox::Ok) {
            CanClose = false;
            return;
        }
    }
    if (Slot > 0)
        post(WM_CLICKCANCELLED, Slot);
}

void TDlgBrowser::Button2Click()
{
    const QRect screen = screenArea(false);
    PopupMenu1->popup(QPoint(screen.left() + screen.width() / 2, screen.top() + screen.height() / 2));
}

void TDlgBrowser::New1Click()
{
    const QString clipboardText = QGuiApplication::clipboard()->text();
    QString name;
    if (!dialogs::inputQuery(QStringLiteral("New ad"), QStringLiteral("Name"), name, this) || name.isEmpty())
        return;
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    // The file keeps no blanks around a name; an all-blank name is no name.
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // "=" would end the name early, "[" make a section, ";" a comment: the ad would be lost.
    if (name.contains(QLatin1Char('=')) || name.startsWith(QLatin1Char('[')) || name.startsWith(QLatin1Char(';'))) {
        dialogs::messageBox(QMessageBox::Warning, QString(), MsgBadAdName, QMessageBox::Ok, this);
        return;
    }
    QString text = clipboardText;
    if (!dialogs::inputQuery(QStringLiteral("Add content"), QStringLiteral("Add text"), text, this) || text.isEmpty())
        return;
    text.replace(QLatin1Char('\r'), QStringLiteral("; "));
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    if (!AdsFile)
        AdsFile = std::make_unique<IniFile>(AdsFileName());
    AdsFile->writeString(AdsSection, name, text);
    writeAds();
}

void TDlgBrowser::CClick(QAction *Sender)
{
    if (!AdsFile)
        return;
    const QString text = AdsFile->readString(AdsSection, Sender->data().toString(), QString());
    if (text.isEmpty())
        return;
    sounds::PlaySound(3);
    QGuiApplication::clipboard()->setText(text);
}

void TDlgBrowser::EClick(QAction *Sender)
{
    if (!AdsFile)
        return;
    const QString name = Sender->data().toString();
    QString text = AdsFile->readString(AdsSection, name, QString());
    if (!dialogs::inputQuery(QStringLiteral("New add text:"), name, text, this))
        return;
    if (!text.isEmpty()) {
        AdsFile->writeString(AdsSection, name, text);
        dialogs::messageBox(QMessageBox::NoIcon, QString(), QStringLiteral("Ad ") + name + QStringLiteral(" updated!"),
                            QMessageBox::Ok, this);
    } else {
        AdsFile->deleteKey(AdsSection, name);
        dialogs::messageBox(QMessageBox::NoIcon, QString(), QStringLiteral("Ad ") + name + QStringLiteral(" deleted!"),
                            QMessageBox::Ok, this);
    }
    writeAds();
}
