/*
 * Builds the PTR programs page over dm->PTRS: a grid drawn through DatasetModel and
 * TPtrGridDelegate shows each program's name and balances, a memo bound through dm->dsPTR shows
 * the current program's DESCRIPTION, and the commands sit on a toolbar, the grid and its context
 * menu. Each action is bound through TSettingsPage::bind, so its Execute runs guarded and its
 * Update sets whether it is enabled. The editing commands put PTRS into append or edit state, run
 * a modal dialog and cancel on rejection; after an accepted new or edited program, when
 * IBTransaction1 is active, they commit, reopen the table and locate the row again. syncGrid keeps
 * the grid's and the dataset's current rows together, and a printable key in the grid jumps to a
 * row by settingsrules::keyJump.
 */
#include "main/settings/programspage.h"

#include "main/settings/dMoney.h"
#include "main/settings/dPtr.h"
#include "main/settings/dSettings.h"
#include "main/browser/dBrowser.h"
#include "main/core/data.h"
#include "main/core/ptrrow.h"
#include "main/core/settingsrules.h"
#include "main/lists/dRecMail.h"
#include "main/mail/dMemo.h"
#include "main/widgets/dbbinder.h"
#include "platform/db/datasetmodel.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kId = QStringLiteral("ID");

// An inactive dataset counts as having no rows, so the update handlers disable their actions.
bool hasRows(DbDataset *ds) { return ds->isActive() && ds->recordCount() > 0; }

// The current program's definition file; for example, a program whose ID is 12 gives the
// programFolder() result followed by "/Earnings/12.txt".
QString earningsFile()
{
    return TdlgSettings::programFolder() + QStringLiteral("/Earnings/") +
           QString::number(dm->PTRS->value(QStringLiteral("ID")).toInt()) + QStringLiteral(".txt");
}

} // namespace

// Falls back to default painting for other models or for rows past the dataset's count. Each cell
// reads ACT, CASH, BALANCE_CASH and REDEMPTION of its own row through valueAt, not of the
// dataset's current record.
void TPtrGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const DatasetModel *>(index.model());
    DbDataset *ds = model ? model->dataset() : nullptr;
    if (!ds || index.row() >= ds->recordCount()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const int row = index.row();
    auto v = [ds, row](const char *name) { return ds->valueAt(row, ds->fieldIndex(QString::fromLatin1(name))); };
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The view's current row counts as selected as well, so the selected style follows the current
    // row even when nothing is selected.
    const bool selected = option.state.testFlag(QStyle::State_Selected) ||
                          (view && view->currentIndex().row() == row);
    const settingsrules::CellStyle s = settingsrules::cellStyle(v("ACT").toString(), v("CASH").toString(),
                                                                v("BALANCE_CASH"), v("REDEMPTION"), selected);
    QFont f = option.font;
    f.setStrikeOut(s.strikeOut);
    f.setItalic(s.italic);
    painter->save();
    painter->fillRect(option.rect, s.limeBackground ? QColor(0, 255, 0) : QColor(Qt::white));
    painter->setFont(f);
    painter->setPen(s.red ? QColor(255, 0, 0) : TSettingsPage::Navy);
    const QString field = model->fieldName(index.column());
    const QVariant value = index.data(Qt::EditRole);
    // EditRole gives the raw value; BALANCE_CASH is formatted by cashText and every other column
    // by displayText.
    const QString text = field == QLatin1String("BALANCE_CASH") ? settingsrules::cashText(value)
                                                                : DbRowBinder::displayText(value);
    painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

TProgramsPage::TProgramsPage(ActionUpdater &updater) : TSettingsPage("TabSheet2", updater)
{
    // The last argument is the icon's index in ImageList1; PTRmoney and PTREarnTableDef both use
    // 10, and their empty hints leave the tooltip unset.
    EditPtr = action("EditPtr", QStringLiteral("Edit PTR data"), QStringLiteral("Edit PTR data"), 1);
    DelPtr = action("DelPtr", QStringLiteral("Delete PTR"), QStringLiteral("Delete selected PTR"), 2);
    NewPtr = action("NewPtr", QStringLiteral("New PTR"), QStringLiteral("Add new PTR"), 0);
    ViewMail = action("ViewMail", QStringLiteral("ViewMail"), QStringLiteral("All PTR mails of selected program"), 3);
    VisitPTR = action("VisitPTR", QStringLiteral("Visit PTR on the web"),
                      QStringLiteral("Visit PTR on the web for sign-up or checking earnings"), 4);
    PTRmoney = action("PTRmoney", QStringLiteral("Earnings table"), QString(), 10);
    PTREarnTableDef = action("PTREarnTableDef", QStringLiteral("Earning table definition file"), QString(), 10);
    PTRmoney->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // Enter visits only from the programs grid (it is added to the grid below).
    windowActions.removeOne(VisitPTR);
    VisitPTR->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // With WidgetShortcut the keys fire only while a widget holding the action has focus, so the
    // action must also be added to the grid, as it is below; without that, Enter would never
    // visit.
    VisitPTR->setShortcutContext(Qt::WidgetShortcut);
    bind(EditPtr, [this] { EditPtrExecute(); }, [this] { EditPtrUpdate(); });
    bind(DelPtr, [this] { DelPtrExecute(); });
    bind(NewPtr, [this] { NewPtrExecute(); }, [this] { NewPtrUpdate(); });
    bind(ViewMail, [this] { ViewMailExecute(); });
    // VisitPTR and PTRmoney use EditPtrUpdate because it sets all three of these actions' enabled
    // states at once; DelPtr and ViewMail get no update handler here.
    bind(VisitPTR, [this] { VisitPTRExecute(); }, [this] { EditPtrUpdate(); });
    bind(PTRmoney, [this] { PTRmoneyExecute(); }, [this] { EditPtrUpdate(); });
    bind(PTREarnTableDef, [this] { PTREarnTableDefExecute(); }, [this] { PTREarnTableDefUpdate(); });

    ToolBar1 = new QToolBar(this);
    ToolBar1->addAction(NewPtr);
    ToolBar1->addAction(EditPtr);
    ToolBar1->addAction(DelPtr);
    ToolBar1->addAction(ViewMail);
    ToolBar1->addAction(VisitPTR);
    ToolButton6 = new QToolButton(ToolBar1);
    ToolButton6->setObjectName(QStringLiteral("ToolButton6"));
    ToolButton6->setText(QStringLiteral("$"));
    ToolButton6->setToolTip(QStringLiteral("PTR programs by payout"));
    ToolBar1->addWidget(ToolButton6);
    // The button is not an action, so its click is wrapped in guarded directly to get the same
    // error box.
    connect(ToolButton6, &QToolButton::clicked, this, [this] { guarded([this] { ToolButton6Click(); }); });
    ToolBar1->addAction(PTREarnTableDef);

    DBGrid1 = new TPtrGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->horizontalHeader()->hide();
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setShowGrid(false);
    DBGrid1->setFrameShape(QFrame::NoFrame);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setItemDelegate(new TPtrGridDelegate(DBGrid1));
    setColor(DBGrid1, QPalette::Base, Cream);
    // The column widths below follow this column order: name, cash balance, points balance.
    m_ptrModel = new DatasetModel(dm->PTRS, this);
    m_ptrModel->setColumns({QStringLiteral("NAME"), QStringLiteral("BALANCE_CASH"), QStringLiteral("BALANCE_POINTS")});
    DBGrid1->setModel(m_ptrModel);
    DBGrid1->setColumnWidth(0, 130);
    DBGrid1->setColumnWidth(1, 92);
    DBGrid1->setColumnWidth(2, 92);
    // Must come after setModel, because syncGrid connects to the grid's selection model and model.
    syncGrid(DBGrid1, dm->PTRS);
    // The page's eventFilter turns typed characters into row jumps; TPtrGrid disables Qt's own
    // type-ahead.
    DBGrid1->installEventFilter(this);
    DBGrid1->addAction(VisitPTR);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(NewPtr);
    PopupMenu1->addAction(EditPtr);
    PopupMenu1->addAction(DelPtr);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(PTRmoney);
    PopupMenu1->addAction(VisitPTR);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request's position is in viewport coordinates, so it is mapped from the viewport, not
    // from the grid.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });

    // Created without a parent; the splitter takes it below.
    GroupBox1 = new QGroupBox(QStringLiteral("PTR data"));
    setColor(GroupBox1, QPalette::Window, Qt::white);
    setColor(GroupBox1, QPalette::WindowText, Grey);
    QFont small = GroupBox1->font();
    small.setPointSize(7);
    GroupBox1->setFont(small);
    DBMemo1 = new QPlainTextEdit(GroupBox1);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setFrameShape(QFrame::NoFrame);
    setColor(DBMemo1, QPalette::Text, Grey);
    auto *g1 = new QVBoxLayout(GroupBox1);
    g1->addWidget(DBMemo1);
    // Edits typed in the memo leave PTRS in Edit state; NewPtrExecute posts them before appending.
    Binder = new DbRowBinder(dm->dsPTR, this);
    Binder->bindMemo(DBMemo1, QStringLiteral("DESCRIPTION"));

    Splitter2 = new QSplitter(Qt::Vertical);
    Splitter2->addWidget(DBGrid1);
    Splitter2->addWidget(GroupBox1);
    Splitter2->setStretchFactor(0, 1);
    auto *l2 = new QVBoxLayout(this);
    l2->setContentsMargins(0, 0, 0, 0);
    l2->addWidget(ToolBar1);
    l2->addWidget(Splitter2, 1);
}

// Enabled whenever the table is open, even if it has no rows.
void TProgramsPage::NewPtrUpdate() { NewPtr->setEnabled(dm->PTRS->isActive()); }

void TProgramsPage::EditPtrUpdate()
{
    const bool on = hasRows(dm->PTRS);
    EditPtr->setEnabled(on);
    VisitPTR->setEnabled(on);
    PTRmoney->setEnabled(on);
}

void TProgramsPage::NewPtrExecute()
{
    DbTable &t = *dm->PTRS;
    if (t.state() == DbDataset::Edit)
        t.post(); // a pending description goes first
    TdlgPtr editor(window());
    // The editor is built before the append; the appended row then gets its defaults, and
    // Binder->load shows them in the editor.
    t.append();
    dm->SetNewPtrDefaults();
    editor.Binder->load();
    editor.GroupBox3->hide(); // a program not stored yet has no ID for its addresses
    if (editor.exec() != QDialog::Accepted) {
        // A rejected editor discards the appended row.
        t.cancel();
        return;
    }
    // The editor has posted the row.
    const QVariant www = t.value(QStringLiteral("WWW"));
    if (dm->IBTransaction1->isActive()) {
        dm->CommitAndRefresh();
        t.open();
        t.locate(QStringLiteral("WWW"), www);
    }
}

void TProgramsPage::EditPtrExecute()
{
    DbTable &t = *dm->PTRS;
    // Taken before the edit so the row can be found again after the commit and reopen.
    const QVariant id = t.value(kId);
    t.edit();
    bool ok = false;
    try {
        TdlgPtr editor(window());
        ok = editor.exec() == QDialog::Accepted;
    } catch (...) {
        t.cancel();
        throw;
    }
    if (!ok) {
        t.cancel();
        return;
    }
    if (dm->IBTransaction1->isActive()) {
        dm->CommitAndRefresh();
        t.open();
        t.locate(kId, id);
    }
}

void TProgramsPage::DelPtrExecute()
{
    // Cancel is the default button; the row is removed only on Ok.
    if (dialogs::questionBox(QString(), QStringLiteral("Delete PTR?\r\nAll the connected data is lost also!"),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, window()) == QMessageBox::Ok)
        dm->PTRS->remove();
}

void TProgramsPage::ViewMailExecute()
{
    // 0 when the table is closed. The hook, when set, gets the id even if it is 0; without it, an
    // id of 0 or less does nothing.
    const int id = dm->PTRS->isActive() ? dm->PTRS->value(kId).toInt() : 0;
    if (TdlgSettings::ViewMailHook) {
        TdlgSettings::ViewMailHook(window(), id);
        return;
    }
    if (id <= 0)
        return;
    std::unique_ptr<TdlgReceivedMailPTR> list(TdlgReceivedMailPTR::CreateForPTR(id));
    list->exec();
}

void TProgramsPage::VisitPTRExecute()
{
    const ptrrow::PtrRow p = ptrrow::read(*dm->PTRS);
    // The address comes from the current row through settingsrules::visitAddress; the browser is
    // shown without blocking the settings window.
    TDlgBrowser::CreateWithAds(settingsrules::visitAddress(p), p.name)->show();
}

void TProgramsPage::PTRmoneyExecute()
{
    DbTable &t = *dm->PTRS;
    // Unlike EditPtrExecute, this command posts the row itself on acceptance, inside the try, so a
    // failing post also cancels and rethrows.
    t.edit();
    bool ok = false;
    try {
        TdlgMoney form(window());
        ok = form.exec() == QDialog::Accepted;
        if (ok)
            t.post();
    } catch (...) {
        t.cancel();
        throw;
    }
    if (!ok)
        t.cancel();
}

void TProgramsPage::PTREarnTableDefUpdate()
{
    // Checked at each update, so the action becomes enabled once the file exists.
    PTREarnTableDef->setEnabled(hasRows(dm->PTRS) && QFileInfo::exists(earningsFile()));
}

void TProgramsPage::PTREarnTableDefExecute() { TdlgSettings::openWithDesktop(QUrl::fromLocalFile(earningsFile())); }

void TProgramsPage::ToolButton6Click()
{
    DbDataset *ds = dm->PTRS;
    QList<ptrrow::PtrRow> rows;
    if (ds->isActive())
        for (int r = 0; r < ds->recordCount(); ++r)
            rows << ptrrow::read(*ds, r);
    // If the memo is destroyed during exec, the QPointer becomes null and the delete below does
    // nothing.
    QPointer<TdlgMemo> view = new TdlgMemo;
    view->Memo1->setPlainText(settingsrules::payoutList(rows).join(QLatin1Char('\n')));
    view->exec();
    delete view.data();
}

void TProgramsPage::DBGrid1KeyPress(QChar Key)
{
    DbDataset *ds = dm->PTRS;
    // Keys are ignored while a row is being edited or appended, so typing cannot move away from
    // unposted data.
    if (!ds->isActive() || ds->state() != DbDataset::Browse)
        return;
    const int name = ds->fieldIndex(QStringLiteral("NAME"));
    QStringList names;
    names.reserve(ds->recordCount());
    for (int r = 0; r < ds->recordCount(); ++r)
        names << ds->valueAt(r, name).toString();
    // keyJump picks an index into names, which hold every row's NAME in row order; a negative
    // result means no match and leaves the row unchanged.
    const int row = settingsrules::keyJump(names, Key);
    if (row >= 0)
        ds->setRecNo(row);
}

void TProgramsPage::DBGrid1DblClick()
{
    // Refreshes the enabled state first, since the update handlers may not have run since the last
    // data change.
    EditPtrUpdate();
    if (VisitPTR->isEnabled())
        guarded([this] { VisitPTRExecute(); });
}

bool TProgramsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        const QString text = k->text();
        // Only a single printable character without Ctrl or Alt counts; returning false still
        // passes the key to the grid, whose type-ahead does nothing.
        if (text.size() == 1 && text.at(0).isPrint() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            guarded([this, &text] { DBGrid1KeyPress(text.at(0)); });
        return false;
    }
    return TSettingsPage::eventFilter(watched, event);
}
