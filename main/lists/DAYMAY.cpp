/*
 * Shows a window listing received mails, either for one day or for a word search, in one grid that
 * swaps between two query-backed models built the same way. Both queries share the data module's
 * database and transaction, and each is opened through its own progress bar, whose process-item
 * callback does the actual open. The chosen day lives in m_currentDay; the navigation handlers
 * change it and call ShowDay, which reloads the day query, retitles the window, syncs the picker
 * and updates the count. The window title also serves as the mode flag: shown() reads it to decide
 * which query the message and delete actions work on.
 */
#include "main/lists/DAYMAY.h"

#include "main/shell/HKProgressBr.h"
#include "main/mail/dMemo.h"
#include "main/widgets/imagelist.h"
#include "main/widgets/listgrid.h"

#include "main/core/data.h"
#include "main/core/maillists.h"
#include "platform/db/datasetmodel.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

// Points at the open window; it is reset only when it still points at the instance being closed or
// destroyed, so a newer instance stays registered.
TdlgReceivedMails *dlgReceivedMails = nullptr;

namespace {

/// Time column: time of day only, smaller font; subject in italics.
class DayListDelegate : public DateTimeFormatDelegate
{
public:
    using DateTimeFormatDelegate::DateTimeFormatDelegate;

protected:
    // The base call runs first so the time format is applied before the font is changed; columns 0
    // and 2 are WHAN and SUBJECT in dayListModel's order, so a 10-point font shows the time at 8.5
    // points.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        DateTimeFormatDelegate::initStyleOption(option, index);
        if (index.column() == 0)
            option->font.setPointSizeF(option->font.pointSizeF() * 0.85);
        else if (index.column() == 2)
            option->font.setItalic(true);
    }
};

// Both grids' models come from here, so the delegate's column indices hold in day and search mode
// alike; the model is owned by parent.
DatasetModel *dayListModel(DbQuery *q, QObject *parent)
{
    auto *m = new DatasetModel(q, parent);
    m->setColumns({QStringLiteral("WHAN"), QStringLiteral("NAME"), QStringLiteral("SUBJECT")});
    m->setTitle(QStringLiteral("WHAN"), QStringLiteral("Time"));
    m->setTitle(QStringLiteral("NAME"), QStringLiteral("PTR program"));
    m->setTitle(QStringLiteral("SUBJECT"), QStringLiteral("Subject"));
    return m;
}

} // namespace

// Order matters: queries and models exist before the grid shows one, actions exist before the
// toolbar and menu take them, FormCreate runs after HKProgressBar2 exists because ShowDay executes
// it, and updateAll comes last so enabled states reflect the loaded day.
TdlgReceivedMails::TdlgReceivedMails(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("dlgReceivedMails"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Daily received mails"));
    resize(ClientWidth, ClientHeight);

    DAYS = new DbQuery(dm->IBDatabase1, dm->IBTransaction1, this);
    DAYS->setSql(maillists::DaysSql);
    Contains = new DbQuery(dm->IBDatabase1, dm->IBTransaction1, this);
    Contains->setSql(maillists::ContainsSql);
    daysModel = dayListModel(DAYS, this);
    containsModel = dayListModel(Contains, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    DBGrid2 = new QTableView(this);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    listgrid::setup(DBGrid2);
    // The hh:mm:ss format leaves only the time of day in the time column, since the day is already
    // in the title and picker.
    DBGrid2->setItemDelegate(new DayListDelegate(QStringLiteral("hh:mm:ss"), DBGrid2));
    listgrid::show(DBGrid2, daysModel);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(ToolBar1);
    layout->addWidget(DBGrid2, 1);

    // An image index below zero means no image-list icon; the standard icon is used only when the
    // list gives a null icon and a fallback other than the SP_CustomBase sentinel was passed.
    // Adding each action to the window with a window shortcut context lets its keys work while the
    // grid has focus.
    auto action = [this](const char *name, const QString &caption, bool hint, int image, QKeySequence key,
                         QStyle::StandardPixmap fallback = QStyle::SP_CustomBase) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (hint)
            a->setToolTip(caption);
        QIcon icon = image >= 0 ? ImageList1::icon(image) : QIcon();
        if (icon.isNull() && fallback != QStyle::SP_CustomBase)
            icon = style()->standardIcon(fallback);
        a->setIcon(icon);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    Message = action("Message", QStringLiteral("View selected message"), true, 7, QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Replaces the single shortcut so both the main Return key and the keypad Enter open the
    // message.
    Message->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    DayUp = action("DayUp", QStringLiteral("Day after"), true, 12, QKeySequence(Qt::CTRL | Qt::Key_Up), QStyle::SP_ArrowRight);
    DayDown = action("DayDown", QStringLiteral("Day before"), true, 17, QKeySequence(Qt::CTRL | Qt::Key_Down), QStyle::SP_ArrowLeft);
    WeekUp = action("WeekUp", QStringLiteral("Week after"), true, 14, QKeySequence(Qt::CTRL | Qt::Key_PageUp), QStyle::SP_MediaSeekForward);
    WeekDown = action("WeekDown", QStringLiteral("Week before"), true, 13, QKeySequence(Qt::CTRL | Qt::Key_PageDown), QStyle::SP_MediaSeekBackward);
    MonthUp = action("MonthUp", QStringLiteral("Month after"), true, 15, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_PageUp), QStyle::SP_MediaSkipForward);
    MonthDown = action("MonthDown", QStringLiteral("Month before"), true, 16, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_PageDown), QStyle::SP_MediaSkipBackward);
    Today = action("Today", QStringLiteral("Today"), false, -1, QKeySequence(Qt::Key_Escape));
    DeleteMail = action("DeleteMail", QStringLiteral("Delete selected mail"), true, 2, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    ContainsWord = action("ContainsWord", QStringLiteral("Seek expression in all mails"), false, -1, QKeySequence());
    DeleteBefore = action("DeleteBefore", QStringLiteral("DeleteBefore"), false, -1, QKeySequence());

    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    Label1 = new QLabel(QStringLiteral(" Count:"), this);
    Label2 = new QLabel(this);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    ToolBar1->addAction(DeleteMail);
    ToolBar1->addAction(Message);
    ToolBar1->addSeparator();
    ToolBar1->addAction(MonthDown);
    ToolBar1->addAction(WeekDown);
    ToolBar1->addAction(DayDown);
    ToolBar1->addWidget(DateTimePicker1);
    ToolBar1->addAction(DayUp);
    ToolBar1->addAction(WeekUp);
    ToolBar1->addAction(MonthUp);
    ToolBar1->addWidget(Label1);
    ToolBar1->addWidget(Label2);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addActions({Message, DeleteMail});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({DayUp, WeekUp, MonthUp, DayDown, WeekDown, MonthDown});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(Today);
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({ContainsWord, DeleteBefore});
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid2->viewport()->mapToGlobal(p)); });
    connect(DBGrid2, &QAbstractItemView::doubleClicked, this, [this] { listgrid::guarded(this, [this] { DBGrid2DblClick(); }); });
    // Only the member's picks: the program sets the picker with its signals blocked.
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { listgrid::guarded(this, [this] { DateTimePicker1Change(); }); });

    // Bar 1 runs the word search and bar 2 the day list; Execute on a bar leads to its
    // OnProcessItem, which opens the matching query.
    HKProgressBar1 = new THKProgressBar(this);
    HKProgressBar1->Apply(ProgressInstances::DailyContains);
    HKProgressBar1->OnProcessItem = [this] { HKProgressBar1ProcessItem(); };
    HKProgressBar2 = new THKProgressBar(this);
    HKProgressBar2->Apply(ProgressInstances::DailyDays);
    HKProgressBar2->OnProcessItem = [this] { HKProgressBar2ProcessItem(); };

    ActionList1Updater = new ActionUpdater(this);
    ActionUpdater &u = *ActionList1Updater;
    // DeleteMail shares MessageUpdate, which enables both actions together; the backward, Today
    // and ContainsWord actions get no update callback, so nothing here disables them.
    u.bind(Message, [this] { listgrid::guarded(this, [this] { MessageExecute(); }); }, [this] { MessageUpdate(); });
    u.bind(DeleteMail, [this] { listgrid::guarded(this, [this] { DeleteMailExecute(); }); }, [this] { MessageUpdate(); });
    u.bind(DayUp, [this] { listgrid::guarded(this, [this] { DayUpExecute(); }); }, [this] { DayUpUpdate(); });
    u.bind(DayDown, [this] { listgrid::guarded(this, [this] { DayDownExecute(); }); });
    u.bind(WeekUp, [this] { listgrid::guarded(this, [this] { WeekUpExecute(); }); }, [this] { WeekUpUpdate(); });
    u.bind(WeekDown, [this] { listgrid::guarded(this, [this] { WeekDownExecute(); }); });
    u.bind(MonthUp, [this] { listgrid::guarded(this, [this] { MonthUpExecute(); }); }, [this] { MonthUpUpdate(); });
    u.bind(MonthDown, [this] { listgrid::guarded(this, [this] { MonthDownExecute(); }); });
    u.bind(Today, [this] { listgrid::guarded(this, [this] { TodayExecute(); }); });
    u.bind(ContainsWord, [this] { listgrid::guarded(this, [this] { ContainsWordExecute(); }); });
    u.bind(DeleteBefore, [this] { listgrid::guarded(this, [this] { DeleteBeforeExecute(); }); }, [this] { DeleteBeforeUpdate(); });

    FormCreate();
    u.updateAll();
}

TdlgReceivedMails::~TdlgReceivedMails()
{
    if (dlgReceivedMails == this)
        dlgReceivedMails = nullptr;
}

void TdlgReceivedMails::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The placed property limits centering and the focus move to the first show, so a window shown
    // again keeps the position the member gave it.
    if (QScreen *s = screen(); s && !property("placed").toBool()) {
        setProperty("placed", true);
        move(s->geometry().center() - rect().center());
        // The keys step through the days from the list, not from the picker, which would take
        // the page keys for itself.
        DBGrid2->setFocus();
    }
}

// The global is cleared here already because WA_DeleteOnClose only deletes the widget later.
void TdlgReceivedMails::closeEvent(QCloseEvent *event)
{
    if (dlgReceivedMails == this)
        dlgReceivedMails = nullptr;
    event->accept();
}

void TdlgReceivedMails::FormCreate()
{
    m_currentDay = QDate::currentDate();
    ShowDay();
}

// ContainsWordExecute's title holds "containing" and ShowDay's does not, so any change to either
// title text must keep this test true in search mode only.
bool TdlgReceivedMails::searchMode() const { return windowTitle().contains(QLatin1String("contain")); }

DbQuery *TdlgReceivedMails::shown() const { return searchMode() ? Contains : DAYS; }

// The day model is put back first so a search result stops showing; the query is closed before its
// parameters change, and the transaction is made active before the progress bar opens it.
void TdlgReceivedMails::ShowDay()
{
    listgrid::show(DBGrid2, daysModel);
    DAYS->close();
    dm->IBTransaction1->ensureActive();
    DAYS->setParams(maillists::daysParams(*dm, m_currentDay));
    HKProgressBar2->Execute(false);
    setWindowTitle(QStringLiteral("Mail received on ") + QLocale().toString(m_currentDay, QLocale::ShortFormat));
    {
        // Without the blocker, setDate would emit dateChanged, call DateTimePicker1Change and run
        // ShowDay a second time.
        const QSignalBlocker quiet(DateTimePicker1);
        DateTimePicker1->setDate(m_currentDay);
    }
    DAYS->last();
    Label2->setText(QString::number(DAYS->recordCount()));
}

void TdlgReceivedMails::HKProgressBar2ProcessItem() { DAYS->open(); }

// The SQL is rebuilt for each word, and containsQuery fills params through the pointer, so they
// can only be set after setSql.
void TdlgReceivedMails::HKProgressBar1ProcessItem()
{
    QVariantList params;
    Contains->setSql(maillists::containsQuery(*dm, m_word, &params));
    Contains->setParams(params);
    Contains->open();
}

// addDays rolls over months and years, so 31 January stepped by 1 becomes 1 February; a negative
// count steps back.
void TdlgReceivedMails::step(int days)
{
    m_currentDay = m_currentDay.addDays(days);
    ShowDay();
}

void TdlgReceivedMails::MonthUpExecute() { step(maillists::MonthDays); }

void TdlgReceivedMails::MonthDownExecute() { step(-maillists::MonthDays); }

void TdlgReceivedMails::TodayExecute()
{
    m_currentDay = QDate::currentDate();
    ShowDay();
}

void TdlgReceivedMails::DateTimePicker1Change()
{
    m_currentDay = DateTimePicker1->date();
    ShowDay();
}

// Forward steps are allowed only as canStepForward decides from the current day, the step size and
// today's date.
void TdlgReceivedMails::DayUpUpdate() { DayUp->setEnabled(maillists::canStepForward(m_currentDay, 1, QDate::currentDate())); }

void TdlgReceivedMails::WeekUpUpdate() { WeekUp->setEnabled(maillists::canStepForward(m_currentDay, 7, QDate::currentDate())); }

void TdlgReceivedMails::MonthUpUpdate()
{
    MonthUp->setEnabled(maillists::canStepForward(m_currentDay, maillists::MonthDays, QDate::currentDate()));
}

// Both actions need an open, non-empty query, whichever of the two the title selects.
void TdlgReceivedMails::MessageUpdate()
{
    const DbQuery *q = shown();
    const bool has = q->isActive() && !q->isEmpty();
    Message->setEnabled(has);
    DeleteMail->setEnabled(has);
}

// The enabled state is refreshed first because a double-click does not wait for the updater's next
// pass.
void TdlgReceivedMails::DBGrid2DblClick()
{
    MessageUpdate();
    if (Message->isEnabled())
        MessageExecute();
}

// A negative recNo means no current row, so there is no ID to open.
void TdlgReceivedMails::MessageExecute()
{
    DbQuery *q = shown();
    if (q->recNo() < 0)
        return;
    TdlgMemo::CreateForMail(q->value(QStringLiteral("ID")).toInt())->show();
}

// After the member confirms, the mail is deleted and the shown query is reopened; a search result
// reopens with its existing SQL and parameters, and the cursor ends on the last row.
void TdlgReceivedMails::DeleteMailExecute()
{
    if (dialogs::questionBox(QString(), QStringLiteral("Delete selected mail!"), QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Ok, this)
        != QMessageBox::Ok)
        return;
    DbQuery *q = shown();
    if (q->recNo() < 0)
        return;
    dm->DeleteReceivedMail(q->value(QStringLiteral("ID")).toInt());
    q->close();
    // The day's mails as they are now, also those that arrived since the list was read.
    if (q == DAYS)
        DAYS->setParams(maillists::daysParams(*dm, m_currentDay));
    q->open();
    q->last();
}

// A cancelled dialog or an empty word leaves the current view unchanged. m_word must be set before
// Execute, because HKProgressBar1ProcessItem reads it, and the title is set last, which switches
// searchMode on.
void TdlgReceivedMails::ContainsWordExecute()
{
    QString word;
    if (!dialogs::inputQuery(QStringLiteral("Search for word"), QStringLiteral("Word"), word, this) || word.isEmpty())
        return;
    Contains->close();
    listgrid::show(DBGrid2, containsModel);
    dm->IBTransaction1->ensureActive();
    m_word = word;
    HKProgressBar1->Execute(false);
    Contains->first();
    setWindowTitle(QStringLiteral("Mails containing word: ") + word);
}

// The caption follows the picker date and is compared first, so setText runs only when the date
// has changed between update passes.
void TdlgReceivedMails::DeleteBeforeUpdate()
{
    const QString caption =
        QStringLiteral("Deleta all mails before ") + QLocale().toString(DateTimePicker1->date(), QLocale::ShortFormat);
    if (DeleteBefore->text() != caption)
        DeleteBefore->setText(caption);
}

// Uses the picker's date, which ShowDay keeps equal to m_currentDay.
void TdlgReceivedMails::DeleteBeforeExecute() { maillists::deleteBefore(*dm, DateTimePicker1->date()); }
