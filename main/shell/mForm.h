#pragma once

#include "main/core/data.h"
#include "main/core/jobs.h"
#include "main/core/linkreview.h"
#include "protocol/postedmessages.h"
#include "main/core/mailreader.h"
#include "main/core/programpaths.h"
#include "main/core/replysender.h"

#include <QAction>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QListWidget>
#include <QMainWindow>
#include <QMargins>
#include <QPalette>
#include <QRect>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWebEngineView;
class DbRowBinder;
class MailHtmlView;
class PageControl;
class QMenu;
class QScreen;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;
class ActionUpdater;
class THKProgressBar;
class IniFile;

// ---------------------------------------------------------------------------------------------
// Window-free rules of the main window, kept apart so they can be checked on their own.

namespace mainform {

/// Position and size of the window in Idle mode.
struct Bounds
{
    int top = 0;
    int width = 0;
    int height = 0;
    int left = 0;
    bool operator==(const Bounds &) const = default;
};

inline constexpr int DefaultWidth = 300;
/// The tool bar's image buttons.
inline constexpr QSize ToolButtonSize{26, 28};
inline constexpr int DefaultHeight = 350;

/// The Idle bounds from section Main, or centred in the work area (halves truncated toward zero).
Bounds LoadIdleBounds(const IniFile *ini, const QRect &workArea);

/// Bounds fitted into a screen's work area: the size at most the area less the frame (never below
/// minSize), the position so that the whole window with its frame lies inside. As with
/// QWidget::move, the position is the frame's and the size the window's own.
Bounds FitBounds(const Bounds &b, const QRect &workArea, const QMargins &frame, const QSize &minSize);

/// Each wheel step becomes one key press: Up when the distance is above 0, else Down.
Qt::Key WheelKey(int distance);

/// How one activity-log line is drawn.
struct LogLineStyle
{
    bool bold = false;
    bool italic = false;
    int indent = 0;
    QColor text;
    bool limeBackground = false; // selected or focused; otherwise the list's own background
};
LogLineStyle StyleOfLogLine(const TInteger &o, bool selectedOrFocused);

inline const QColor Grey{128, 128, 128};
inline const QColor Navy{0, 0, 128};
inline const QColor Red{255, 0, 0};
inline const QColor Lime{0, 255, 0};
inline const QColor MoneyGreen{192, 220, 192};
inline const QColor ButtonFace{240, 240, 240};
inline const QColor DisabledText{110, 110, 110};

/// The window's palette: its money green background and the text and button colours that go
/// with it, whatever the desktop's theme.
QPalette ShellPalette(QPalette base);

/// Width of the details panel after a mode change.
int DetailsPanelWidth(int statusBarWidth, int panel0Width, int panel2Width);

/// Number of "*.pmsg" files in the folder (0 when it does not exist).
int CountOutboxFiles(const QString &outboxFolder);

/// Texts of panel 0 by mode.
QString ModeText(int mode);
/// Panel 0 while the window closes.
inline const QString ClosingText = QStringLiteral("Closing (wait!)");
/// Panel 2's clock.
inline const QString ClockFormat = QStringLiteral("hh:mm:ss");

} // namespace mainform

// ---------------------------------------------------------------------------------------------

/// The activity log: an owner-drawn list whose lines each carry a TInteger that lives
/// until the list is destroyed.
class TLogList : public QListWidget
{
    Q_OBJECT
public:
    explicit TLogList(QWidget *parent = nullptr);
    ~TLogList() override;
    /// Appends a line of the given kind; the list takes o. Returns the line's index.
    int AddObject(const QString &text, TInteger *o, LogKind kind = LogKind::Note);
    /// Lines, held ones included.
    int Count() const { return int(m_objects.size()); }
    TInteger *Objects(int index) const;
    /// What line index stands for (Note outside the list).
    LogKind Kinds(int index) const;
    /// Selects the last line, which scrolls it into view.
    void SelectLast();
    /// Draws line Index by mainform::StyleOfLogLine of its object.
    void DrawItem(QPainter *painter, int Index, const QRect &Rect, bool selectedOrFocused) const;
    /// During a burst of lines (a mail run logs one per message) the list takes in, lays out,
    /// draws and scrolls at most once per this interval: a line's object is there at once (see
    /// Objects), its text and the last selection follow within the interval. The list lays out
    /// all its lines for every insertion, and drawing each line cost more than reading its mail.
    static constexpr int ShowIntervalMs = 100;
    /// Shows a held burst now.
    void ShowHeld();

private:
    /// True when the list was shown within the interval: then changes are held until it ends.
    bool holdChanges();
    QList<TInteger *> m_objects;
    QElapsedTimer m_lastShown;
    QTimer m_showHeld;
    bool m_held = false;
    bool m_selectHeld = false;
    QStringList m_heldTexts;
    QList<LogKind> m_kinds;
};

/// Draws the lines of the TLogList it belongs to.
class TLogDelegate : public QStyledItemDelegate
{
public:
    explicit TLogDelegate(TLogList *list);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    /// A line wider than the log shows whole, wrapped, on hover.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    TLogList *m_list;
};

/// The application-wide message hook: install with qApp->installEventFilter(MainForm->AppMessage).
class TAppMessage : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

/**
 * @short The main window: working modes, the one-second tick, the activity log, the menus and
 * actions of the main program, and the shutdown.
 */
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    /// Runs FormCreate. programFolder: where ptrkelvane.conf and Outbox/ live (default: the
    /// folder of the executable).
    explicit TMainForm(const QString &programFolder = QString(), QWidget *parent = nullptr);
    /// Runs FormDestroy.
    ~TMainForm() override;

    QString ProgramFolder() const { return m_programFolder; }
    /// The screen's desktop area without panels.
    QRect WorkArea() const;

    // Modes
    void changeStatus(quint8 Mode);
    quint8 Status() const { return m_status; }
    bool PossibleDecoy = false;
    mainform::Bounds IdleBounds;

    // Handlers
    void FormCreate();
    void FormResize();
    /// Always lets the window close; each step runs even when an earlier one failed.
    void FormCloseQuery(bool &CanClose);
    void FormDestroy();
    /// The close has run: the program is ending.
    bool Closed() const { return m_closed; }
    void TimerSecTimer();
    void IdleExecute() { changeStatus(0); }
    void LinksExecute() { changeStatus(1); }
    void ClicksExecute() { changeStatus(2); }
    void IdleUpdate();
    void LinksUpdate();
    void ClicksUpdate();
    void ReadEmailUpdate();
    /// "Read new mail": every active account, one progress window each.
    void SpeedButton1Click();
    /// Reads the account of the current run (ReadAccount).
    void ReadPBProcessItem();
    /// Sends the waiting replies over the first active account.
    void SendMailExecute();
    void SendMailUpdate();
    void SendPBProcessItem();
    void Exit1Click();
    void Memo1DblClick();

    // PTR commands and address linking (mFormPtr.cpp)
    /// Enables Sender exactly while the data module's PTRS is closed.
    void StatisticsUpdate(QAction *Sender);
    void ConnectAddressUpdate();
    void ConnectAddressExecute();
    void PTReditExecute();
    void PTRaddExecute();
    void VistiPTRExecute();
    void UpdateActiveExecute();
    void Deleteunwantedmails1Click();
    void About1Click();
    /// Opens the help page of the program folder in the desktop's browser.
    void Help1Click();
    /// The help page shipped in the program folder.
    static inline const QString HelpFileName = QStringLiteral("PTR-KELVANE.html");

    // The settings window at its General, Programs, Accounts, Payment and Search pages
    // (mFormSettings.cpp).
    virtual void Set1Execute();
    virtual void Set2Execute();
    virtual void Set3Execute();
    virtual void Set4Execute();
    virtual void Set5Execute();
    // The mail lists and the statistics window (mFormLists.cpp).
    virtual void StatisticsExecute();
    virtual void ReceivedMailsExecute();
    virtual void ReceivedMailsUpdate();
    virtual void PTRMailExecute();

    // Steps the tick and the start-up call (mFormJobs.cpp).
    /// Job-start step: at most one queued inbox job, then at most one earnings job.
    virtual void StartQueuedJobs();
    virtual void ReadFileMsgExecute();
    virtual void ReadFileEarningsExecute();
    virtual void CleanEarningsFolder();

    // Companion jobs and result imports (mFormJobs.cpp)
    void InboxExecute();
    void EarningsExecute();
    void EarningsUpdate();
    void PTCExecute();
    void ReadInboxPTRExecute();
    void ReadEarningsURLExecute();
    void DoPTCExecute();
    void DownloadPostcrawlExecute();
    void ReadEarningsPTRExecute();
    void DoPTC1Execute();
    /// Finish messages 1025 and 1026: lParam is the job slot, peerPid the poster (0: unknown);
    /// wParam of 1025 tells how the run left the site's inbox (ptr::InboxEnd).
    void InboxFinished(qint64 lParam, qint64 peerPid = 0, qint64 wParam = 0);
    void EarningsFinished(qint64 lParam, qint64 peerPid = 0);
    /// Starts the companions; a test may point it at a launcher of its own (not owned).
    void SetLauncher(jobs::Launcher *l);
    /// The queues' scheduler (null without a data module).
    jobs::Scheduler *Jobs();
    /// Where the finish messages arrive.
    ptr::PostedMessageListener *FinishListener = nullptr;

    // Link review and the click grid (mFormLinks.cpp)
    /// Fills the review panel from the current new link.
    void DBEdit1Change();
    /// Links mode's work of the tick.
    void TimerURLTimer();
    /// Clicks mode's work of the tick.
    void TimerWWWTimer();
    /// Shows the clicking window (Clicks mode).
    void ShowClickingWindow();
    /// The cheat test of the current link's mail; writes Label1; true when an identifier was found.
    bool CheckCurrentLink();
    void ScrollBrowser(QWebEngineView *Browser);
    void BeforeDocumentComplete();
    void DBText8DblClick();
    void NewLinkOKExecute();
    void NewLinkOKUpdate();
    void NewLinkOKpossibleDecoyUpdate();
    void NewLinkDecoyExecute();
    void NewLinkDecoyUpdate();
    void NewLinkOpenMailExecute();
    void UndoMailCheckExecute();
    void UndoMailCheckUpdate();
    void ReadOnlyPossibleCheatMailsExecute();
    void ReadOnlyPossibleCheatMailsUpdate();
    /// Opens one link in the grid unless its program is blocked or the link is open already.
    void OpenClickWindow(int PtrId, int ClickId, const QString &URL, const QString &PtrName, bool Multi);
    void ClickClosed(qint64 ClickId);
    void ClickCancelled(qint64 Slot);
    void DBGrid4DblClick();
    void VisitPTRUpdate(QAction *Sender);
    void VisitPTRExecute();
    void ToggleWaitExecute();
    void ToggleBlockingStateForAllExecute();
    void ClearWaitUpdate();
    void ClearWaitExecute();
    /// Plays the review's sounds; a test may take them instead (number, yield to one playing).
    std::function<void(int, bool)> OnSound;
    /// The review panel (TabSheet5).
    QGroupBox *GroupBox2 = nullptr;
    PageControl *PageControl1 = nullptr, *PageControl2 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr;
    MailHtmlView *Before = nullptr, *After = nullptr; ///< made with the first HTML mail shown
    QPlainTextEdit *Memo2 = nullptr, *Memo3 = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *DBText8 = nullptr, *DBText9 = nullptr, *Label1 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *Button1 = nullptr, *Button2 = nullptr;
    QLineEdit *DBEdit1 = nullptr;
    QSplitter *Splitter1 = nullptr;

    // Long work that lets window messages run (progress window, walks, imports). While it runs,
    // a close of the window and the imports wait until it ends, and a second "Read new mail"
    // is disabled.
    class LongWork
    {
    public:
        explicit LongWork(TMainForm *form);
        ~LongWork();
        LongWork(const LongWork &) = delete;
        LongWork &operator=(const LongWork &) = delete;

    private:
        TMainForm *m_form;
    };
    bool InLongWork() const { return m_longWork > 0; }
    /// Runs f now, or once the long work has ended.
    void RunAfterLongWork(std::function<void()> f);

    /// Shows the text of an error that no caller can take, in an error box of the dialogs provider;
    /// while a close waits for long work, on the standard error output instead.
    void ReportError(const QString &text);

    // Status bar
    void SetPanelText(int panel, const QString &text);
    QString PanelText(int panel) const;
    QLabel *Panel(int panel) const { return m_panels[panel]; }

    // Components
    QToolBar *ToolBar2;
    QToolButton *ToolButton1;
    QStackedWidget *PageControl3;
    QWidget *TabSheet5; // review panel of Links mode
    QWidget *TabSheet6; // Idle page
    QWidget *Panel3;
    QTableView *DBGrid4;
    QSplitter *Splitter2;
    TLogList *Memo1;
    QStatusBar *StatusBar1;
    QTimer *TimerSec;
    /// The mail control; a test may point it at a control of its own (not owned).
    TInternetMail *InternetMail1;
    THKProgressBar *ReadPB;
    THKProgressBar *SendPB;
    /// The account that ReadPBProcessItem reads and SendPBProcessItem sends with.
    mailaccount::Account ReadAccount;
    mailaccount::Account SendAccount;
    /// Where the account passwords' key lives (the run's one value); empty: the default file.
    QString &AccountKeyFile = ProgramPaths::current().accountKeyFile;
    TAppMessage *AppMessage;
    ActionUpdater *ActionList1Updater;

    QMenu *PaidToRead1;
    QMenu *Action1;
    QMenu *Settings1;
    QMenu *PTRSiteInbox1;
    QMenu *PTRSiteEarnings1;
    QMenu *PTRPaid2Click1;
    QMenu *Servis1;
    QAction *Exit1;
    QAction *Deleteunwantedmails1;
    QAction *Help1;
    QAction *About1;
    QMenu *PopupMenu1;
    QMenu *PopupMenu2;
    QMenu *PopupMenu3;

    // ActionList1, in list order
    QList<QAction *> ActionList1;
    QAction *NewLinkOK, *NewLinkOKpossibleDecoy, *NewLinkDecoy, *NewLinkOpenMail, *ReadEmail, *ReceivedMails,
        *Earnings, *Inbox, *PTC, *ReadFileMsg, *ReadInboxPTR, *ReadEarningsURL, *ReadFileEarnings, *ReadEarningsPTR,
        *VisitPTR, *UndoMailCheck, *Set1, *Set2, *Set3, *Set4, *Set5, *Statistics, *ConnectAddress,
        *DownloadPostcrawl, *PTRedit, *PTRadd, *PTRMail, *UpdateActive, *VistiPTR, *ToggleWait, *ClearWait, *DoPTC,
        *DoPTC1, *SendMail, *Idle, *Links, *Clicks, *ReadOnlyPossibleCheatMails, *ToggleBlockingStateForAll;

protected:
    void closeEvent(QCloseEvent *event) override;
    /// Enter that no control took runs "OK" in Links mode, as the window's default button does.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createLayout();
    /// Binds the PTR commands, the service items, Help and About, with their images.
    void createPtrCommands();
    /// Binds the job and import commands and listens for the finish messages.
    void createJobCommands();
    void queueJobs(const std::function<void(const ptrrow::PtrRow &)> &f, int id);
    void runImport(bool inbox);
    /// Builds the review panel, binds the link and grid commands and takes the grid's messages.
    void createLinkCommands();
    void playSound(int number, bool yield);
    void reopenNewUrls();
    /// "OK" or "No-no" on the link under review, then the next link from it on.
    void decideLink(QChar State);
    linkreview::NewLinkCount m_newLinks;
    DbRowBinder *m_newUrlsBinder = nullptr;
    int m_shownMailId = 0;  ///< the mail whose text m_shownMail holds
    QString m_shownMail;
    QHash<int, int> m_gridClicks; ///< the link of each busy grid slot
    /// The screen the bounds fall on, else the primary one.
    static QScreen *screenOf(const mainform::Bounds &b);
    /// Sets the Idle bounds to b fitted into the work area of its screen, with the frame where known.
    void fitIdleBounds(const mainform::Bounds &b);
    QMargins m_fittedFrame; ///< the window manager's frame the Idle bounds were fitted with
    /// Moves and sizes the window to b (a copy: the Idle bounds may change meanwhile).
    void setBounds(mainform::Bounds b);
    mainform::Bounds currentBounds() const;
    void endLongWork();
    void runImports();
    mailaccount::RunSettings mailSettings() const;
    mailaccount::RunEvents mailEvents(THKProgressBar *pb);
    /// The frame of a mail run: Idle meanwhile, long work, the accounts copied first (every
    /// message's commit closes the table), a closing commit, the mode back and the end sound.
    void runMailWork(const std::function<void(const QList<mailaccount::Account> &)> &work);
    /// Runs an action's handler; an error it raises goes to the message box.
    void guarded(const std::function<void()> &f);

    QString m_programFolder;
    quint8 m_status = 0;
    QLabel *m_panels[4] = {};
    int m_longWork = 0;
    bool m_inTick = false;
    bool m_closeRequested = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_importsPending = false;
    QList<std::function<void()>> m_afterLongWork;
    jobs::ProcessLauncher m_processLauncher;
    jobs::Launcher *m_launcher = &m_processLauncher;
    std::unique_ptr<jobs::Scheduler> m_jobs;
    bool m_importWaits[2] = {};
    /// Programs whose last inbox job saw their site delete messages (all of them, or some): their
    /// inbox digests go once no file of theirs waits, as a new message may take a freed address.
    QSet<int> m_staleInboxDigests;
};

/// The one main window of the program.
extern TMainForm *MainForm;
