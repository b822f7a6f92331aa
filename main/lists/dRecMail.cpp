/*
 * Shows the stored mails of one PTR program in a grid over PTRMails, a query run on the data
 * module's shared database and transaction. CreateForPTR builds the window, reads the program once
 * into m_ptr, opens the query for that ID and moves to the last row. Del, DelAll and Message are
 * enabled by one rule, DelUpdate: the query must be open and hold rows. Each deletion reopens the
 * query through openMails, which makes the shared transaction active before opening.
 * PTRMailsAfterScroll keeps the first status panel showing "position of count" after every cursor
 * move or reset.
 */
#include "main/lists/dRecMail.h"

#include "main/mail/dMemo.h"
#include "main/widgets/imagelist.h"
#include "main/widgets/listgrid.h"

#include "main/core/data.h"
#include "platform/db/datasetmodel.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

// Private: windows come only from CreateForPTR, which also opens the query; the constructor leaves
// PTRMails closed.
TdlgReceivedMailPTR::TdlgReceivedMailPTR()
{
    setObjectName(QStringLiteral("dlgReceivedMailPTR"));
    setWindowTitle(QStringLiteral("Received mail"));
    resize(ClientWidth, ClientHeight);

    // The query's parameter, the program ID, is set in openMails, never here.
    PTRMails = new DbQuery(dm->IBDatabase1, dm->IBTransaction1, this);
    PTRMails->setSql(maillists::PtrMailsSql);
    dsReceivedMail = new DatasetModel(PTRMails, this);
    dsReceivedMail->setColumns({QStringLiteral("WHAN"), QStringLiteral("SUBJECT")});
    dsReceivedMail->setTitle(QStringLiteral("WHAN"), QStringLiteral("Received"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar2 = new QToolBar(this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setToolButtonStyle(Qt::ToolButtonIconOnly);
    DBGrid2 = new QTableView(this);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    listgrid::setup(DBGrid2);
    listgrid::show(DBGrid2, dsReceivedMail);
    DBGrid2->horizontalHeader()->setStretchLastSection(true);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Panel 0 shows the cursor position; panel 1 shows recheck progress and its result.
    for (int i = 0; i < 2; ++i) {
        Panels[i] = new QLabel(StatusBar1);
        StatusBar1->addWidget(Panels[i], i);
    }
    Panels[0]->setFixedWidth(150);
    Panels[1]->setMinimumWidth(50);
    layout->addWidget(ToolBar2);
    layout->addWidget(DBGrid2, 1);
    layout->addWidget(StatusBar1);

    // An empty hint leaves the tips unset and a negative image leaves the action without an icon;
    // adding each action to the window keeps its shortcut live while the window is active.
    auto action = [this](const char *name, const QString &caption, const QString &hint, int image) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (!hint.isEmpty()) {
            a->setToolTip(hint);
            a->setStatusTip(hint);
        }
        if (image >= 0)
            a->setIcon(ImageList1::icon(image));
        addAction(a);
        return a;
    };
    Recheck = action("Recheck", QStringLiteral("Recheck all links"), QStringLiteral("Search for missing links in all mails"), 11);
    Del = action("Del", QStringLiteral("Delete mail"), QStringLiteral("Delete selected mail"), 2);
    Del->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    DelAll = action("DelAll", QStringLiteral("Delete all mails from this PTR"), QString(), -1);
    Message = action("Message", QStringLiteral("View selected message"), QStringLiteral("View selected message"), 7);
    Message->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    ToolBar2->addAction(Recheck);
    ToolBar2->addAction(Del);
    ToolBar2->addAction(Message);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(Message);
    PopupMenu1->addAction(Recheck);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(Del);
    PopupMenu1->addAction(DelAll);
    DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid2->viewport()->mapToGlobal(p)); });
    connect(DBGrid2, &QAbstractItemView::doubleClicked, this, [this] { listgrid::guarded(this, [this] { DBGrid2DblClick(); }); });

    ActionList1Updater = new ActionUpdater(this);
    ActionList1Updater->bind(Recheck, [this] { listgrid::guarded(this, [this] { RecheckExecute(); }); });
    // Del, DelAll and Message share DelUpdate, so all three are enabled or disabled together.
    ActionList1Updater->bind(Del, [this] { listgrid::guarded(this, [this] { DelExecute(); }); }, [this] { DelUpdate(); });
    ActionList1Updater->bind(DelAll, [this] { listgrid::guarded(this, [this] { DelAllExecute(); }); }, [this] { DelUpdate(); });
    ActionList1Updater->bind(Message, [this] { listgrid::guarded(this, [this] { MessageExecute(); }); }, [this] { DelUpdate(); });

    // Resets count too, so reopening after a delete refreshes the panel without a cursor move.
    connect(PTRMails, &DbDataset::currentChanged, this, &TdlgReceivedMailPTR::PTRMailsAfterScroll);
    connect(PTRMails, &DbDataset::rowsReset, this, &TdlgReceivedMailPTR::PTRMailsAfterScroll);
}

TdlgReceivedMailPTR::~TdlgReceivedMailPTR() = default;

TdlgReceivedMailPTR *TdlgReceivedMailPTR::CreateForPTR(int PtrId)
{
    // The unique_ptr frees the half-built window if reading the program or opening the query
    // throws; the caller gets ownership only on success.
    std::unique_ptr<TdlgReceivedMailPTR> w(new TdlgReceivedMailPTR);
    w->m_ptr = maillists::readPtr(*dm, PtrId);
    w->openMails();
    w->PTRMails->last();
    w->setWindowTitle(w->windowTitle() + QStringLiteral(" from ") + w->m_ptr.name);
    // Sets the enabled state of the commands before the caller shows the window.
    w->ActionList1Updater->updateAll();
    return w.release();
}

void TdlgReceivedMailPTR::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *s = screen())
        move(s->geometry().center() - rect().center());
}

void TdlgReceivedMailPTR::openMails()
{
    // Closed before the parameter is set; the transaction is made active first, because other code
    // may have committed it since the last open.
    PTRMails->close();
    dm->IBTransaction1->ensureActive();
    PTRMails->setParams({m_ptr.id});
    PTRMails->open();
}

void TdlgReceivedMailPTR::PTRMailsAfterScroll()
{
    // recNo is 0-based: the first of 5 rows shows "1 of 5"; a closed or empty query shows "0 of
    // 0".
    const int count = PTRMails->isActive() ? PTRMails->recordCount() : 0;
    const int position = count > 0 ? PTRMails->recNo() + 1 : 0;
    Panels[0]->setText(QStringLiteral("%1 of %2").arg(position).arg(count));
}

void TdlgReceivedMailPTR::DelUpdate()
{
    const bool has = PTRMails->isActive() && !PTRMails->isEmpty();
    for (QAction *a : {Del, DelAll, Message})
        a->setEnabled(has);
}

void TdlgReceivedMailPTR::DBGrid2DblClick()
{
    // DelUpdate runs first, so a double-click on an empty or closed list opens nothing.
    DelUpdate();
    if (Message->isEnabled())
        MessageExecute();
}

void TdlgReceivedMailPTR::MessageExecute()
{
    // A negative recNo means there is no current row.
    if (PTRMails->recNo() < 0)
        return;
    // The list is modal: a view of its own is not blocked by it.
    TdlgMemo::CreateForMail(PTRMails->value(QStringLiteral("ID")).toInt(), this)->show();
}

void TdlgReceivedMailPTR::DelExecute()
{
    // The question comes before the row check, so with no current row the user is asked and then
    // nothing is deleted.
    if (dialogs::questionBox(QString(), QStringLiteral("Delete mail "), QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Ok, this)
        != QMessageBox::Ok)
        return;
    if (PTRMails->recNo() < 0)
        return;
    dm->DeleteReceivedMail(PTRMails->value(QStringLiteral("ID")).toInt());
    // Reopened so the deleted row disappears; the cursor then runs to the end and back, leaving it
    // on the first row.
    openMails();
    PTRMails->last();
    PTRMails->first();
}

void TdlgReceivedMailPTR::DelAllExecute()
{
    if (dialogs::questionBox(QString(), QStringLiteral("Delete all messages for ") + m_ptr.name,
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, this)
        != QMessageBox::Ok)
        return;
    // Checked after the question: a program without a positive ID deletes nothing.
    if (m_ptr.id <= 0)
        return;
    maillists::deleteAllMails(*dm, m_ptr.id);
    openMails();
    PTRMails->last();
    PTRMails->first();
}

void TdlgReceivedMailPTR::RecheckExecute()
{
    // A closed list is reopened first, so the IDs below come from a fresh read.
    if (!PTRMails->isActive())
        openMails();
    // The IDs are taken now: a commit during the walk closes the list, not the walk.
    QList<int> ids;
    for (int r = 0; r < PTRMails->recordCount(); ++r)
        ids << PTRMails->valueAt(r, PTRMails->fieldIndex(QStringLiteral("ID"))).toInt();
    PTRMails->first();
    // The callback's position is 1-based; it moves the cursor to row position-1 only while the
    // query is still open and that row still exists. processEvents lets the window repaint and
    // handle input during the walk.
    const int found = maillists::recheck(*dm, m_ptr, ids, [this](int position, int id) {
        if (PTRMails->isActive() && position - 1 < PTRMails->recordCount())
            PTRMails->setRecNo(position - 1);
        Panels[1]->setText(QStringLiteral("%1: %2").arg(position).arg(id));
        QApplication::processEvents();
    });
    // found counts the missing links reported by maillists::recheck; zero gives its own message.
    Panels[1]->setText(found == 0 ? QStringLiteral("No links found") : QStringLiteral("Missing found: %1").arg(found));
}
