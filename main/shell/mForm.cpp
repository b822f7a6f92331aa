#include "main/shell/mForm.h"

#include "main/shell/HKProgressBr.h"
#include "main/widgets/imagelist.h"
#include "main/browser/dBrowser.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/sounds.h"
#include "platform/db/dberror.h"
#include "platform/errortext.h"
#include "platform/inifile.h"
#include "protocol/contract.h"
#include "protocol/showntext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTime>
#include <QToolTip>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <exception>

TMainForm *MainForm = nullptr;

static void initSoundResources() { Q_INIT_RESOURCE(sounds); }

// ---------------------------------------------------------------------------------------------

namespace mainform {

Bounds LoadIdleBounds(const IniFile *ini, const QRect &workArea)
{
    // C++ division truncates toward zero, as the default position needs for a small work area.
    const int defTop = (workArea.height() - DefaultHeight) / 2;
    const int defLeft = (workArea.width() - DefaultWidth) / 2;
    if (!ini)
        return {defTop, DefaultWidth, DefaultHeight, defLeft};
    return {settings::WindowTop.read(*ini, defTop), settings::WindowWidth.read(*ini, DefaultWidth),
            settings::WindowHeight.read(*ini, DefaultHeight), settings::WindowLeft.read(*ini, defLeft)};
}

Bounds FitBounds(const Bounds &b, const QRect &workArea, const QMargins &frame, const QSize &minSize)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    Bounds r;
    r.width = qMax(minSize.width(), qMin(b.width, workArea.width() - frameWidth));
    r.height = qMax(minSize.height(), qMin(b.height, workArea.height() - frameHeight));
    // Right and bottom first: a window larger than the area keeps its title bar in view.
    const qint64 lastLeft = qint64(workArea.x()) + workArea.width() - r.width - frameWidth;
    const qint64 lastTop = qint64(workArea.y()) + workArea.height() - r.height - frameHeight;
    r.left = int(qMax<qint64>(workArea.x(), qMin<qint64>(b.left, lastLeft)));
    r.top = int(qMax<qint64>(workArea.y(), qMin<qint64>(b.top, lastTop)));
    return r;
}

Qt::Key WheelKey(int distance) { return distance > 0 ? Qt::Key_Up : Qt::Key_Down; }

LogLineStyle StyleOfLogLine(const TInteger &o, bool selectedOrFocused)
{
    LogLineStyle s;
    s.bold = o.Count == 0;
    if (o.Value == -1) {
        s.indent = 2;
        s.text = Grey;
        s.bold = false;
        s.italic = true;
    } else if (o.Value == 0) {
        s.indent = 2;
        s.text = Grey;
    } else {
        s.indent = 8;
        s.text = o.Flag ? Red : Navy;
    }
    s.limeBackground = selectedOrFocused;
    return s;
}

QPalette ShellPalette(QPalette pal)
{
    // A dark desktop theme brings light texts; on the light backgrounds set here they would
    // vanish, so every background set comes with its own text colour.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = group == QPalette::Disabled ? DisabledText : QColor(Qt::black);
        pal.setColor(group, QPalette::Window, MoneyGreen);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Button, ButtonFace);
        pal.setColor(group, QPalette::ButtonText, text);
    }
    return pal;
}

int DetailsPanelWidth(int statusBarWidth, int panel0Width, int panel2Width)
{
    return statusBarWidth - panel0Width - panel2Width - 20;
}

int CountOutboxFiles(const QString &outboxFolder)
{
    return int(QDir(outboxFolder).entryList({QStringLiteral("*.pmsg")}, QDir::Files).size());
}

QString ModeText(int mode)
{
    static const QString texts[3] = {QStringLiteral("doing nothing"), QStringLiteral("checking links ..."),
                                     QStringLiteral("clicking ...")};
    return mode >= 0 && mode < 3 ? texts[mode] : QString();
}

} // namespace mainform

using namespace mainform;

// ---------------------------------------------------------------------------------------------

namespace {

constexpr int PanelWidths[4] = {95, 130, 50, 50};

/// Widens a panel to what it needs for the widest of texts, with its frame and indent.
void fitPanel(QLabel *panel, const QStringList &texts)
{
    const QString kept = panel->text();
    int need = panel->width();
    for (const QString &t : texts) {
        panel->setText(t);
        need = qMax(need, panel->sizeHint().width());
    }
    panel->setText(kept);
    panel->setFixedWidth(need);
}

constexpr int LogItemHeight = 12;
constexpr int LogDesignHeight = 86;

} // namespace

// ---------------------------------------------------------------------------------------------

TLogList::TLogList(QWidget *parent) : QListWidget(parent)
{
    setUniformItemSizes(true); // only the lines in view are measured and drawn
    // The lines have colours of their own, chosen for a white background, whatever the theme's.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    setItemDelegate(new TLogDelegate(this));
    m_showHeld.setSingleShot(true);
    connect(&m_showHeld, &QTimer::timeout, this, &TLogList::ShowHeld);
}

TLogList::~TLogList() { qDeleteAll(m_objects); }

bool TLogList::holdChanges()
{
    if (m_held)
        return true;
    if (!isVisible() || !m_lastShown.isValid() || m_lastShown.elapsed() >= ShowIntervalMs) {
        m_lastShown.start();
        return false;
    }
    m_held = true;
    setUpdatesEnabled(false);
    m_showHeld.start(int(qMax<qint64>(0, ShowIntervalMs - m_lastShown.elapsed())));
    return true;
}

void TLogList::ShowHeld()
{
    m_showHeld.stop();
    if (!m_held)
        return;
    m_held = false;
    addItems(m_heldTexts);
    m_heldTexts.clear();
    if (m_selectHeld && count() > 0)
        setCurrentRow(count() - 1);
    m_selectHeld = false;
    setUpdatesEnabled(true);
    m_lastShown.start();
}

int TLogList::AddObject(const QString &text, TInteger *o, LogKind kind)
{
    m_objects.append(o);
    m_kinds.append(kind);
    // Lines carry subjects and link texts from strangers: none may reorder what it shows.
    const QString shown = ptr::blankBidiControls(text);
    if (holdChanges())
        m_heldTexts << shown;
    else
        addItem(shown);
    return Count() - 1;
}

TInteger *TLogList::Objects(int index) const
{
    return index >= 0 && index < m_objects.size() ? m_objects[index] : nullptr;
}

LogKind TLogList::Kinds(int index) const { return m_kinds.value(index, LogKind::Note); }

void TLogList::SelectLast()
{
    if (holdChanges())
        m_selectHeld = true;
    else if (count() > 0)
        setCurrentRow(count() - 1);
}

void TLogList::DrawItem(QPainter *painter, int Index, const QRect &Rect, bool selectedOrFocused) const
{
    const TInteger *o = Objects(Index);
    const LogLineStyle s = StyleOfLogLine(o ? *o : TInteger(0, 0, false), selectedOrFocused);
    QFont f = font();
    f.setBold(s.bold);
    f.setItalic(s.italic);
    painter->save();
    painter->fillRect(Rect, s.limeBackground ? Lime : palette().color(QPalette::Base));
    painter->setFont(f);
    painter->setPen(s.text);
    const QListWidgetItem *line = item(Index);
    painter->drawText(Rect.adjusted(s.indent, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      line ? line->text() : QString());
    painter->restore();
}

TLogDelegate::TLogDelegate(TLogList *list) : QStyledItemDelegate(list), m_list(list) {}

void TLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    m_list->DrawItem(painter, index.row(), option.rect, selected);
}

QSize TLogDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), LogItemHeight};
}

bool TLogDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont bold = m_list->font();
    bold.setBold(true); // the widest a line is drawn
    if (QFontMetrics(bold).horizontalAdvance(text) + 16 <= view->viewport()->width()) {
        QToolTip::hideText();
        return true;
    }
    // As rich text a tool tip wraps; the line's text is a sender's to choose, so it is escaped.
    QToolTip::showText(event->globalPos(), QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()), view);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool TAppMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    auto *we = static_cast<QWheelEvent *>(event);
    const QPoint d = we->angleDelta();
    // Tilting the wheel sideways and a touchpad's begin and end markers are no wheel steps.
    if ((d.y() == 0 && d.x() != 0) || we->phase() == Qt::ScrollBegin || we->phase() == Qt::ScrollEnd)
        return false;
    QObject *target = QApplication::focusWidget();
    if (!target) {
        if (auto *w = qobject_cast<QWindow *>(watched))
            target = w->focusObject();
        else
            target = watched;
    }
    if (!target)
        return false;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, WheelKey(d.y()), Qt::NoModifier));
    return true;
}

// ---------------------------------------------------------------------------------------------

TMainForm::TMainForm(const QString &programFolder, QWidget *parent)
    : QMainWindow(parent),
      m_programFolder(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    initSoundResources();
    if (!MainForm) {
        MainForm = this;
        // The windows find the program's files through the run's paths, not through this window.
        ProgramPaths::current() = ProgramPaths{m_programFolder, QString()};
    }
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("PTR - Kelvane"));
    // A normal top-level window: a tool window has no task bar entry on Linux, so once
    // minimised it could not be brought back.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setMinimumSize(200, 300);
    setPalette(ShellPalette(palette()));
    setAutoFillBackground(true);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    setFont(f);

    AppMessage = new TAppMessage(this);
    TimerSec = new QTimer(this);
    TimerSec->setInterval(1000);
    connect(TimerSec, &QTimer::timeout, this, &TMainForm::TimerSecTimer);
    ActionList1Updater = new ActionUpdater(this);
    InternetMail1 = new TInternetMail(this);
    InternetMail1->setObjectName(QStringLiteral("InternetMail1"));
    ReadPB = new THKProgressBar(this);
    ReadPB->setObjectName(QStringLiteral("ReadPB"));
    ReadPB->Apply(ProgressInstances::ReadPB);
    ReadPB->OnProcessItem = [this] { ReadPBProcessItem(); };
    SendPB = new THKProgressBar(this);
    SendPB->setObjectName(QStringLiteral("SendPB"));
    SendPB->Apply(ProgressInstances::SendPB);
    SendPB->OnProcessItem = [this] { SendPBProcessItem(); };

    createActions();
    createLayout();
    createMenus();
    createPtrCommands();
    createJobCommands();
    createLinkCommands();
    FormCreate();
}

TMainForm::~TMainForm()
{
    FormDestroy();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::createActions()
{
    auto mk = [this](QAction *&a, const char *name, const QString &caption, const QString &hint = QString(),
                     const QKeySequence &key = QKeySequence()) {
        a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        ActionList1.append(a);
    };
    const auto SC = Qt::SHIFT | Qt::CTRL;
    mk(NewLinkOK, "NewLinkOK", QStringLiteral("OK"));
    mk(NewLinkOKpossibleDecoy, "NewLinkOKpossibleDecoy", QStringLiteral("OK, false alarm"));
    mk(NewLinkDecoy, "NewLinkDecoy", QStringLiteral("No-no"));
    mk(NewLinkOpenMail, "NewLinkOpenMail", QStringLiteral("Open mail"));
    mk(ReadEmail, "ReadEmail", QStringLiteral("Read new mail"), QStringLiteral("Read e-mails from mail accounts"));
    mk(ReceivedMails, "ReceivedMails", QStringLiteral("Recieved daily mail"),
       QStringLiteral("List daily received paid mails"));
    mk(Earnings, "Earnings", QStringLiteral("Earnings"));
    mk(Inbox, "Inbox", QStringLiteral("Inbox"));
    mk(PTC, "PTC", QStringLiteral("PTC"));
    mk(ReadFileMsg, "ReadFileMsg", QStringLiteral("Import downloaded "), QString(), QKeySequence(SC | Qt::Key_I));
    mk(ReadInboxPTR, "ReadInboxPTR", QStringLiteral("Download ALL"), QString(), QKeySequence(Qt::CTRL | Qt::Key_I));
    mk(ReadEarningsURL, "ReadEarningsURL", QStringLiteral("Read ALL"), QString(),
       QKeySequence(Qt::CTRL | Qt::Key_M));
    mk(ReadFileEarnings, "ReadFileEarnings", QStringLiteral("Import extracted earnings"), QString(),
       QKeySequence(SC | Qt::Key_M));
    mk(ReadEarningsPTR, "ReadEarningsPTR", QStringLiteral("Read selected"));
    mk(VisitPTR, "VisitPTR", QStringLiteral("Visit PTR earnings table"));
    mk(UndoMailCheck, "UndoMailCheck", QStringLiteral("Undo mail check"), QString(),
       QKeySequence(Qt::ALT | Qt::Key_Backspace));
    mk(Set1, "Set1", QStringLiteral("General settings"));
    mk(Set2, "Set2", QStringLiteral("PTR programs"), QString(), QKeySequence(Qt::CTRL | Qt::Key_P));
    mk(Set3, "Set3", QStringLiteral("Email accounts"));
    mk(Set4, "Set4", QStringLiteral("Payment processors"));
    mk(Set5, "Set5", QStringLiteral("Search engines"));
    mk(Statistics, "Statistics", QStringLiteral("Statistics"), QString(), QKeySequence(Qt::CTRL | Qt::Key_S));
    mk(ConnectAddress, "ConnectAddress", QStringLiteral("Connect address with PTR"));
    mk(DownloadPostcrawl, "DownloadPostcrawl", QStringLiteral("Download selected"));
    mk(PTRedit, "PTRedit", QStringLiteral("Edit PTR data"), QString(), QKeySequence(Qt::CTRL | Qt::Key_E));
    mk(PTRadd, "PTRadd", QStringLiteral("Add new PTR"), QString(), QKeySequence(Qt::CTRL | Qt::Key_A));
    mk(PTRMail, "PTRMail", QStringLiteral("PTR mail"));
    mk(UpdateActive, "UpdateActive", QStringLiteral("Update active PTRs"));
    mk(VistiPTR, "VistiPTR", QStringLiteral("Visit PTR on the web"), QString(), QKeySequence(Qt::CTRL | Qt::Key_W));
    mk(ToggleWait, "ToggleWait", QStringLiteral("Toggle block state"));
    mk(ClearWait, "ClearWait", QStringLiteral("Clear wait state for all"));
    mk(DoPTC, "DoPTC", QStringLiteral("Do regular"), QString(), QKeySequence(Qt::CTRL | Qt::Key_C));
    mk(DoPTC1, "DoPTC1", QStringLiteral("Do selected"), QString(), QKeySequence(SC | Qt::Key_C));
    mk(SendMail, "SendMail", QStringLiteral("Send mail"));
    mk(Idle, "Idle", QStringLiteral("Idle"), QStringLiteral("Not bound state"));
    mk(Links, "Links", QStringLiteral("Links"), QStringLiteral("Bound to resolving links"));
    mk(Clicks, "Clicks", QStringLiteral("Clicks"), QStringLiteral("Clicking procedure"));
    mk(ReadOnlyPossibleCheatMails, "ReadOnlyPossibleCheatMails", QStringLiteral("Auto-accept links!!!"));
    mk(ToggleBlockingStateForAll, "ToggleBlockingStateForAll", QStringLiteral("Toggle block state for all"));
    // Shortcuts of actions without a place work while the window has the focus.
    addActions(ActionList1);

    ActionUpdater &u = *ActionList1Updater;
    u.bind(Idle, [this] { IdleExecute(); }, [this] { IdleUpdate(); });
    u.bind(Links, [this] { LinksExecute(); }, [this] { LinksUpdate(); });
    u.bind(Clicks, [this] { ClicksExecute(); }, [this] { ClicksUpdate(); });
    u.bind(ReadEmail, [this] { guarded([this] { SpeedButton1Click(); }); }, [this] { ReadEmailUpdate(); });
    u.bind(SendMail, [this] { guarded([this] { SendMailExecute(); }); }, [this] { SendMailUpdate(); });
}

void TMainForm::createMenus()
{
    auto plain = [this](QAction *&a, const char *name, const QString &caption) {
        a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
    };
    plain(Exit1, "Exit1", QStringLiteral("Exit"));
    plain(Deleteunwantedmails1, "Deleteunwantedmails1", QStringLiteral("Delete unwanted mails"));
    plain(Help1, "Help1", QStringLiteral("Help"));
    plain(About1, "About1", QStringLiteral("About"));
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);

    QMenuBar *bar = menuBar();
    PaidToRead1 = bar->addMenu(QStringLiteral("Paid-to-Read"));
    PaidToRead1->addActions({PTRadd, PTRedit, PTRMail, VistiPTR});
    PaidToRead1->addSeparator();
    PaidToRead1->addActions({Statistics, Exit1});

    Action1 = bar->addMenu(QStringLiteral("Action"));
    Action1->addActions({ReadEmail, ReadOnlyPossibleCheatMails, ReceivedMails});
    Action1->addSeparator();
    PTRSiteInbox1 = Action1->addMenu(QStringLiteral("PTR Site Inbox"));
    PTRSiteInbox1->addAction(ReadInboxPTR);
    PTRSiteInbox1->addSeparator();
    PTRSiteInbox1->addAction(DownloadPostcrawl);
    PTRSiteEarnings1 = Action1->addMenu(QStringLiteral("PTR Site Earnings"));
    PTRSiteEarnings1->addAction(ReadEarningsURL);
    PTRSiteEarnings1->addSeparator();
    PTRSiteEarnings1->addAction(ReadEarningsPTR);
    PTRPaid2Click1 = Action1->addMenu(QStringLiteral("PTR Paid2Click (PTC)"));
    PTRPaid2Click1->addActions({DoPTC, DoPTC1});
    Action1->addSeparator();
    Servis1 = Action1->addMenu(QStringLiteral("Servis"));
    Servis1->addActions({UpdateActive, Deleteunwantedmails1});
    Action1->addAction(SendMail);
    Action1->addSeparator();
    Action1->addAction(UndoMailCheck);

    Settings1 = bar->addMenu(QStringLiteral("Settings"));
    Settings1->addActions({Set1, Set2, Set3, Set4, Set5});
    Settings1->addSeparator();
    Settings1->addActions({Help1, About1});

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(VisitPTR);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({ToggleWait, ToggleBlockingStateForAll, ClearWait});
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addActions({Set1, Set2, Set3, Set4, Set5});
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    PopupMenu3->addAction(ConnectAddress);

    ToolButton1->setMenu(PopupMenu2);
    DBGrid4->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid4, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid4->viewport()->mapToGlobal(p)); });
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu3->popup(Memo1->viewport()->mapToGlobal(p)); });
}

void TMainForm::createLayout()
{
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setMovable(false);
    ToolBar2->setFloatable(false);
    // Image buttons of the shared image list, so that all fit the window's default width.
    ToolBar2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar2->setIconSize(QSize(16, 16));
    const std::pair<QAction *, int> images[] = {{Idle, 12}, {Links, 13}, {Clicks, 14}, {ReadEmail, 15}, {SendMail, 16}};
    for (const auto &[action, image] : images)
        action->setIcon(ImageList1::icon(image));
    ToolBar2->addActions({Idle, Links, Clicks});
    ToolBar2->addSeparator();
    ToolBar2->addActions({ReadEmail, ReceivedMails});
    ToolButton1 = new QToolButton(ToolBar2);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Properties"));
    ToolButton1->setToolTip(QStringLiteral("PTR Kelvane parameters and settings"));
    ToolButton1->setIcon(ImageList1::icon(11));
    ToolButton1->setPopupMode(QToolButton::InstantPopup);
    ToolBar2->addWidget(ToolButton1);
    for (QAction *a : ToolBar2->actions()) {
        if (auto *b = qobject_cast<QToolButton *>(ToolBar2->widgetForAction(a)))
            b->setFixedSize(ToolButtonSize);
    }
    addToolBar(Qt::TopToolBarArea, ToolBar2);

    // Stacked pages: tabs whose headers are never shown.
    PageControl3 = new QStackedWidget(this);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    TabSheet5 = new QWidget(PageControl3);
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    TabSheet6 = new QWidget(PageControl3);
    TabSheet6->setObjectName(QStringLiteral("TabSheet6"));
    PageControl3->addWidget(TabSheet5);
    PageControl3->addWidget(TabSheet6);
    PageControl3->setCurrentWidget(TabSheet6);
    setCentralWidget(PageControl3);

    auto *sheet6 = new QVBoxLayout(TabSheet6);
    sheet6->setContentsMargins(0, 0, 0, 0);
    Panel3 = new QWidget(TabSheet6);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    sheet6->addWidget(Panel3);
    auto *panel3 = new QVBoxLayout(Panel3);
    panel3->setContentsMargins(0, 0, 0, 0);
    Splitter2 = new QSplitter(Qt::Vertical, Panel3);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    panel3->addWidget(Splitter2);

    DBGrid4 = new QTableView(Splitter2);
    DBGrid4->setObjectName(QStringLiteral("DBGrid4"));
    DBGrid4->verticalHeader()->hide();
    Memo1 = new TLogList(Splitter2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameShape(QFrame::NoFrame);
    QFont mf(QStringLiteral("Verdana"));
    mf.setPixelSize(9);
    Memo1->setFont(mf);
    connect(Memo1, &QListWidget::itemDoubleClicked, this, [this] { Memo1DblClick(); });
    Splitter2->addWidget(DBGrid4);
    Splitter2->addWidget(Memo1);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    Splitter2->setSizes({DefaultHeight, LogDesignHeight});

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    QFont sf(QStringLiteral("Microsoft Sans Serif"));
    sf.setPixelSize(11);
    StatusBar1->setFont(sf);
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(StatusBar1);
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panels[i]->setFixedWidth(PanelWidths[i]);
        StatusBar1->addWidget(m_panels[i]);
    }
    // The font named above is often missing and its stand-in wider: the panels with known texts
    // grow to hold them in the font actually used.
    QStringList modes{ClosingText};
    for (int mode = 0; mode < 3; ++mode)
        modes << ModeText(mode);
    fitPanel(m_panels[0], modes);
    const QFontMetrics fm = m_panels[2]->fontMetrics();
    QChar widest = QLatin1Char('0');
    for (char16_t d = u'1'; d <= u'9'; ++d) {
        if (fm.horizontalAdvance(QChar(d)) > fm.horizontalAdvance(widest))
            widest = QChar(d);
    }
    fitPanel(m_panels[2], {QTime(0, 0).toString(ClockFormat).replace(QLatin1Char('0'), widest)});
    setStatusBar(StatusBar1);
}

// ---------------------------------------------------------------------------------------------

QRect TMainForm::WorkArea() const
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QScreen *TMainForm::screenOf(const Bounds &b)
{
    // The centre decides; a window too large for any screen goes by its top left corner.
    auto at = [](qint64 x, qint64 y) {
        const auto clamped = [](qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); };
        return QGuiApplication::screenAt(QPoint(clamped(x), clamped(y)));
    };
    QScreen *s = at(qint64(b.left) + b.width / 2, qint64(b.top) + b.height / 2);
    if (!s)
        s = at(b.left, b.top);
    return s ? s : QGuiApplication::primaryScreen();
}

void TMainForm::fitIdleBounds(const Bounds &b)
{
    // Bounds from another screen, another scale or a hand-edited file are fitted into the work
    // area of the screen they fall on, so the whole window, close box included, is in view.
    QScreen *screen = screenOf(b);
    const QRect area = screen ? screen->availableGeometry() : WorkArea();
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    m_fittedFrame = frame;
    IdleBounds = FitBounds(b, area, frame, minimumSize());
    if (IdleBounds != b || currentBounds() != b)
        setBounds(IdleBounds);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The frame is known only once the window is shown: the Idle bounds are fitted again with it.
    if (m_status == 0)
        fitIdleBounds(currentBounds());
}

void TMainForm::setBounds(const Bounds b)
{
    // The position is the frame's and the size the window's own, as Qt moves and sizes a window:
    // so bounds read back and set again are the same, whatever the window manager's frame.
    move(b.left, b.top);
    resize(b.width, b.height);
}

Bounds TMainForm::currentBounds() const { return {y(), width(), height(), x()}; }

void TMainForm::FormCreate()
{
    const QString folder = QDir(m_programFolder).absolutePath();
    if (dm) {
        // Reads the settings, sizes the browser cells, slot strings and job queues.
        dm->LoadSettings(folder + QLatin1Char('/') + settings::FileName);
    }
    fitIdleBounds(LoadIdleBounds(dm ? dm->SettingsFile.get() : nullptr, WorkArea()));

    const QString outbox = folder + QLatin1Char('/') + ptr::kOutboxFolder;
    QDir().mkpath(outbox);
    if (dm)
        dm->OutboxCount = CountOutboxFiles(outbox);
    CleanEarningsFolder();
}

void TMainForm::changeStatus(quint8 Mode)
{
    if (m_status == 0)
        IdleBounds = currentBounds();
    m_status = Mode;
    if (Mode == 0)
        setBounds(IdleBounds);
    DBGrid4->setVisible(Mode == 0);
    if (dm) {
        if (dm->IBDatabase1->isOpen() && !DBGrid4->isHidden())
            dm->ToGoUrls->open();
        else
            dm->ToGoUrls->close();
    }
    switch (Mode) {
    case 0:
        PageControl3->setCurrentWidget(TabSheet6);
        runImports();
        break;
    case 1: {
        DBEdit1Change();
        // The frame, where the window manager has drawn one, fills the work area too.
        const QRect wa = WorkArea();
        const QSize frame = frameGeometry().size() - size();
        setBounds({0, wa.width() - frame.width(), wa.height() - frame.height(), 0});
        PageControl3->setCurrentWidget(TabSheet5);
        break;
    }
    case 2:
        ShowClickingWindow();
        hide();
        break;
    default:
        break;
    }
    SetPanelText(0, ModeText(Mode));
    // The status bar spans the window. Its own width lags until the next layout (and before the
    // first show it has none), and it never shrinks below its panels, so take the window's.
    m_panels[1]->setFixedWidth(qMax(0, DetailsPanelWidth(width(), m_panels[0]->width(), m_panels[2]->width())));
    QCoreApplication::processEvents();
}

void TMainForm::runImports()
{
    if (InLongWork()) {
        // An import waits for the long work: it commits, which would close what that work walks.
        if (!m_importsPending) {
            m_importsPending = true;
            RunAfterLongWork([this] {
                m_importsPending = false;
                runImports();
            });
        }
        return;
    }
    ReadFileMsgExecute();
    ReadFileEarningsExecute();
}

void TMainForm::TimerSecTimer()
{
    // A step that lets window messages run must not start a second tick inside this one.
    if (m_inTick)
        return;
    m_inTick = true;
    auto step = [this](const std::function<void()> &f) {
        try {
            f();
        } catch (...) {
            // Shown in the status bar: a message box every second would bury the window.
            const QString text = errorText(std::current_exception());
            qWarning("Tick: %s", qUtf8Printable(text));
            SetPanelText(1, text);
        }
    };
    switch (m_status) {
    case 0:
        step([this] {
            if (dm)
                SetPanelText(1, QStringLiteral("To go PTRs: %1").arg(dm->CountWaitingPtrs()));
        });
        break;
    case 1:
        step([this] { TimerURLTimer(); });
        break;
    case 2:
        step([this] { TimerWWWTimer(); });
        break;
    default:
        break;
    }
    step([this] { StartQueuedJobs(); });
    SetPanelText(2, QTime::currentTime().toString(ClockFormat));
    m_inTick = false;
}

void TMainForm::IdleUpdate() { Idle->setEnabled(m_status != 0); }
void TMainForm::LinksUpdate() { Links->setEnabled(m_status != 1); }
void TMainForm::ClicksUpdate() { Clicks->setEnabled(m_status != 2); }
void TMainForm::ReadEmailUpdate() { ReadEmail->setEnabled(m_status == 0 && !InLongWork()); }

void TMainForm::Exit1Click() { close(); }

void TMainForm::Memo1DblClick()
{
    // Updated first: the click may have just selected the line.
    ActionList1Updater->run(ConnectAddress);
}

void TMainForm::FormResize()
{
    // The review panel's lower pane keeps the height the member gives it with its splitter;
    // the browser above it fills its page, so nothing is sized here.
}

void TMainForm::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // A window manager puts its frame around the window after the show, and at another scale
    // its size differs: the Idle bounds are fitted again once it is known. Only a move the
    // window system reports counts (the window manager's or the member's), and only its
    // position: the program's own move arrives here at once, before the size that goes with it,
    // and a window manager may report a size it is about to change.
    if (m_status == 0 && event->spontaneous() && isVisible() && windowHandle()
        && windowHandle()->frameMargins() != m_fittedFrame)
        fitIdleBounds({y(), IdleBounds.width, IdleBounds.height, x()});
}

void TMainForm::keyPressEvent(QKeyEvent *event)
{
    // Keys reach the window when the focused control leaves them, wherever the focus was left
    // by the way Links mode was entered (tool button, menu, a read, a decision).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_status == 1) {
        event->accept();
        ActionList1Updater->run(NewLinkOK);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

// ---------------------------------------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_closing || InLongWork()) {
        // Closing under running work would free what it uses; the close follows when it ends.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    m_closing = true;
    bool canClose = true;
    FormCloseQuery(canClose);
    m_closing = false;
    m_closed = true;
    event->accept();
    if (MainForm == this) {
        // The program ends here. Open browser windows go without their question, also one that
        // is asking right now; the loops end without the platform's quit, which would ask every
        // window to close first and give up at the first that refuses.
        TDlgBrowser::EndAll();
        QCoreApplication::exit(0);
    }
}

void TMainForm::FormCloseQuery(bool &CanClose)
{
    CanClose = true;
    QStringList errors;
    auto step = [&errors](const std::function<void()> &f) {
        try {
            f();
        } catch (...) {
            errors << errorText(std::current_exception());
        }
    };
    step([this] { changeStatus(0); });
    if (dm && dm->DeleteUponExit) {
        step([this] {
            SetPanelText(0, ClosingText);
            SetPanelText(1, QStringLiteral("Deleting mails ..."));
            QCoreApplication::processEvents();
            dm->IBTransaction1->ensureActive();
            dm->DeleteFinishedMail->execute();
        });
    }
    if (dm) {
        // The data module's values, the window's bounds and the blocked list, then one write.
        step([] { dm->WriteSettings(); });
        step([this] {
            if (!dm->SettingsFile)
                return;
            IniFile &ini = *dm->SettingsFile;
            // The bounds Idle mode was just given, whether or not the window manager has
            // applied them yet.
            const Bounds b = IdleBounds;
            settings::WindowTop.write(ini, b.top);
            settings::WindowLeft.write(ini, b.left);
            settings::WindowWidth.write(ini, b.width);
            settings::WindowHeight.write(ini, b.height);
            settings::Blocked.write(ini, dm->BlockedPTRs.commaText());
        });
        step([] {
            const auto release = qScopeGuard([] { dm->SettingsFile.reset(); });
            dm->UpdateSettingsFile();
        });
        step([] { dm->CommitAndRefresh(); });
        step([] { dm->IBDatabase1->close(); });
    }
    TimerSec->stop();
    for (const QString &e : std::as_const(errors))
        qWarning("Close: %s", qUtf8Printable(e));
}

void TMainForm::FormDestroy()
{
    // Help opens in the desktop's browser and there is no task bar window to restore.
    if (dm) {
        dm->InboxQueue.clear();
        dm->EarningsQueue.clear();
    }
}

// ---------------------------------------------------------------------------------------------

TMainForm::LongWork::LongWork(TMainForm *form) : m_form(form)
{
    ++m_form->m_longWork;
}

TMainForm::LongWork::~LongWork() { m_form->endLongWork(); }

void TMainForm::endLongWork()
{
    if (--m_longWork > 0)
        return;
    // Out of the destructor: what waited may raise errors or let messages run.
    QTimer::singleShot(0, this, [this] {
        if (InLongWork())
            return;
        // one at a time: a waiting step may start long work of its own, and the rest wait again
        while (!m_afterLongWork.isEmpty() && !InLongWork()) {
            const std::function<void()> f = m_afterLongWork.takeFirst();
            try {
                f();
            } catch (...) {
                ReportError(errorText(std::current_exception()));
            }
        }
        if (m_closeRequested && !InLongWork()) {
            m_closeRequested = false;
            close();
        }
    });
}

void TMainForm::RunAfterLongWork(std::function<void()> f)
{
    if (!InLongWork()) {
        f();
        return;
    }
    m_afterLongWork.append(std::move(f));
}

void TMainForm::ReportError(const QString &text)
{
    // A box nobody may be there to answer (the end of the session) would hold the close.
    if (m_closeRequested) {
        qWarning("%s", qUtf8Printable(text));
        return;
    }
    dialogs::messageBox(QMessageBox::Critical, QString(), text, QMessageBox::Ok, this);
}

void TMainForm::guarded(const std::function<void()> &f)
{
    try {
        f();
    } catch (...) {
        ReportError(errorText(std::current_exception()));
    }
}

// ---------------------------------------------------------------------------------------------

void TMainForm::SetPanelText(int panel, const QString &text) { m_panels[panel]->setText(text); }

QString TMainForm::PanelText(int panel) const { return m_panels[panel]->text(); }
