/*
 * Shows statistics for all PTR programs: summary labels, a sortable table and a progress bar
 * toward the current program's payout. The constructor runs HKProgressBar1, whose item handler
 * reads rows and totals from maillists::statistics, fills the labels and hands the rows to
 * StatsModel, an in-memory table model. StatsDelegate styles each cell from maillists::cellLook.
 * Clicking a header sorts by that column's field and keeps the same program current; a change of
 * current row moves the progress bar. An exception from the first load is stored in m_runError and
 * rethrown by RaiseRunError.
 */
#include "main/lists/dStats.h"

#include <utility>

#include "main/shell/HKProgressBr.h"
#include "main/browser/dBrowser.h"
#include "main/widgets/listgrid.h"

#include "main/core/data.h"
#include "main/core/ptrcommands.h"
#include "platform/gui/actionupdate.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

TdlgStats *dlgStats = nullptr;

using maillists::StatsRow;

// The order of Fields is the column order; the titles in headerData are matched to it by index.
const QStringList StatsModel::Fields{QStringLiteral("name"),           QStringLiteral("clicks"),
                                     QStringLiteral("mails"),          QStringLiteral("balance_cash"),
                                     QStringLiteral("balance_points"), QStringLiteral("lasttime"),
                                     QStringLiteral("bonus")};

void StatsModel::setRows(QList<StatsRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Raw typed values are returned so that sorting compares numbers and dates by value, not by their
// display text; an unknown field gives a null QVariant.
QVariant StatsModel::sortValue(const StatsRow &r, const QString &field)
{
    if (field == QLatin1String("name"))
        return r.name;
    if (field == QLatin1String("clicks"))
        return r.clicks;
    if (field == QLatin1String("mails"))
        return r.mails;
    if (field == QLatin1String("balance_cash"))
        return r.balanceCash;
    if (field == QLatin1String("balance_points"))
        return r.balancePoints;
    if (field == QLatin1String("lasttime"))
        return r.lasttime;
    if (field == QLatin1String("bonus"))
        return r.bonus;
    return QVariant();
}

QString StatsModel::displayText(const StatsRow &r, const QString &field)
{
    if (field == QLatin1String("name"))
        return r.name;
    if (field == QLatin1String("clicks"))
        return maillists::positiveOnly(r.clicks, 2);
    if (field == QLatin1String("mails"))
        return maillists::positiveOnly(r.mails, 2);
    if (field == QLatin1String("balance_cash"))
        return maillists::positiveOnly(r.balanceCash, 4, 0, QStringLiteral("$"));
    if (field == QLatin1String("balance_points"))
        return maillists::positiveOnly(r.balancePoints, 1, 1);
    if (field == QLatin1String("lasttime"))
        return maillists::lastTimeText(r.lasttime);
    if (field == QLatin1String("bonus"))
        return maillists::positiveOnly(r.bonus, 1);
    return QString();
}

void StatsModel::sortByField(const QString &field)
{
    m_sortField = field;
    auto less = [&field](const StatsRow &a, const StatsRow &b) {
        const QVariant x = sortValue(a, field), y = sortValue(b, field);
        // Null sorts before non-null, and two nulls count as equal: for x null and y 3 the result
        // is true, and for y null it is false.
        if (x.isNull() || y.isNull())
            return x.isNull() && !y.isNull();
        // The comparison is chosen by x's type alone, which relies on every row giving the same
        // type for a field.
        if (x.metaType().id() == QMetaType::QString)
            return QString::localeAwareCompare(x.toString(), y.toString()) < 0;
        if (x.metaType().id() == QMetaType::QDateTime)
            return x.toDateTime() < y.toDateTime();
        return x.toDouble() < y.toDouble();
    };
    beginResetModel();
    // The sort is stable, so equal keys keep their previous order: sorting by mails and then by
    // clicks leaves rows with equal clicks in mails order.
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    endResetModel();
}

// A flat table: a valid parent has no children.
int StatsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int StatsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(Fields.size()); }

QVariant StatsModel::data(const QModelIndex &index, int role) const
{
    // Only the row is range-checked; the column always comes from this model's index, below
    // columnCount.
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const StatsRow &r = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return displayText(r, Fields[index.column()]);
    // Every column except the name (column 0) and lasttime is right-aligned.
    if (role == Qt::TextAlignmentRole && index.column() > 0 && Fields[index.column()] != QLatin1String("lasttime"))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

QVariant StatsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList titles{QStringLiteral("PTR program"), QStringLiteral("clicks"), QStringLiteral("mails"),
                                    QStringLiteral("Cash"),        QStringLiteral("Points"), QStringLiteral("Last time"),
                                    QStringLiteral("Days active")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < titles.size())
        return titles[section];
    // Vertical headers and other roles fall back to the base class.
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------------------------------------

namespace {

/// Draws each cell by the row's rules: navy; italic without cash; bold when the last mail is more
/// than 7 days old or there is none; red above the payout; yellow when selected.
class StatsDelegate : public QStyledItemDelegate
{
public:
    StatsDelegate(StatsModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // cellLook takes the current time on each paint, so the bold "older than 7 days" look can
        // change on a repaint without reloading.
        const maillists::CellLook look = maillists::cellLook(m_model->row(index.row()), QDateTime::currentDateTime());
        option->font.setItalic(look.italic);
        option->font.setBold(look.bold);
        const QColor colour = look.red ? QColor(Qt::red) : QColor(Qt::darkBlue);
        // A focused cell is painted as selected; the focus flag is then cleared, so the style
        // draws no focus frame.
        const bool selected = option->state.testFlag(QStyle::State_Selected) || option->state.testFlag(QStyle::State_HasFocus);
        option->backgroundBrush = selected ? QBrush(Qt::yellow) : QBrush(Qt::white);
        option->palette.setColor(QPalette::Text, colour);
        // Highlighted text gets the same colour, so a selected row keeps its red or navy text on
        // yellow.
        option->palette.setColor(QPalette::HighlightedText, colour);
        option->palette.setColor(QPalette::Highlight, Qt::yellow);
        option->state &= ~QStyle::State_HasFocus;
    }

private:
    StatsModel *m_model;
};

} // namespace

TdlgStats::TdlgStats(QWidget *owner) : QWidget(owner, Qt::Window)
{
    dlgStats = this;
    setObjectName(QStringLiteral("dlgStats"));
    // The window frees itself when closed; the destructor then clears dlgStats.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Statistics"));
    resize(ClientWidth, ClientHeight);
    auto bold = [this](QLabel *l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };

    auto *layout = new QVBoxLayout(this);
    auto *panel2 = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("PTRs count: "), this);
    Label3 = bold(new QLabel(this));
    Label2 = new QLabel(QStringLiteral("Active PTRs: "), this);
    Label4 = bold(new QLabel(this));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, Label3, Label2, Label4})
        panel2->addWidget(w);
    panel2->addWidget(ProgressBar1, 1);
    layout->addLayout(panel2);

    Stats = new StatsModel(this);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    listgrid::setup(DBGrid1);
    DBGrid1->setModel(Stats);
    DBGrid1->setItemDelegate(new StatsDelegate(Stats, DBGrid1));
    // Six widths for seven columns; the last, "Days active", stretches to fill the rest.
    const int widths[] = {171, 53, 50, 70, 70, 110};
    for (int c = 0; c < 6; ++c)
        DBGrid1->setColumnWidth(c, widths[c]);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    layout->addWidget(DBGrid1, 1);

    auto *panel1 = new QHBoxLayout;
    direct = bold(new QLabel(this));
    referral = bold(new QLabel(this));
    bonus = bold(new QLabel(this));
    debits = bold(new QLabel(this));
    panel1->addWidget(new QLabel(QStringLiteral("Cash earnings: "), this));
    for (auto [title, value] : {std::pair{"direct:", direct}, {"referral:", referral}, {"credits:", bonus}, {"debits:", debits}}) {
        panel1->addWidget(new QLabel(QLatin1String(title), this));
        panel1->addWidget(value);
    }
    panel1->addStretch(1);
    layout->addLayout(panel1);

    VisitPTR = new QAction(QStringLiteral("Visit PTR"), this);
    VisitPTR->setObjectName(QStringLiteral("VisitPTR"));
    addAction(VisitPTR);
    ActionList1Updater = new ActionUpdater(this);
    ActionList1Updater->bind(VisitPTR, [this] { listgrid::guarded(this, [this] { VisitPTRExecute(); }); },
                             [this] { VisitPTRUpdate(); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this,
            [this] { listgrid::guarded(this, [this] { DBGrid1DblClick(); }); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TdlgStats::DBGrid1TitleClick);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TdlgStats::DBEdit1Change);

    HKProgressBar1 = new THKProgressBar(this);
    HKProgressBar1->Apply(ProgressInstances::Statistics);
    HKProgressBar1->OnProcessItem = [this] { HKProgressBar1ProcessItem(); };

    // The first load's exception is kept rather than thrown from the constructor; the caller
    // collects it with RaiseRunError, and the actions are still updated.
    try {
        FormCreate();
    } catch (...) {
        m_runError = std::current_exception();
    }
    ActionList1Updater->updateAll();
}

void TdlgStats::RaiseRunError()
{
    // exchange empties m_runError, so the same error is rethrown at most once.
    if (std::exception_ptr e = std::exchange(m_runError, nullptr))
        std::rethrow_exception(e);
}

TdlgStats::~TdlgStats()
{
    if (dlgStats == this)
        dlgStats = nullptr;
}

void TdlgStats::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The "placed" property limits centring to the first show; later shows keep the position the
    // user chose.
    if (QScreen *s = screen(); s && !property("placed").toBool()) {
        setProperty("placed", true);
        move(s->geometry().center() - rect().center());
    }
}

void TdlgStats::FormCreate() { HKProgressBar1->Execute(false); }

void TdlgStats::HKProgressBar1ProcessItem()
{
    maillists::StatsSummary summary;
    QList<StatsRow> rows = maillists::statistics(*dm, &summary);
    Label3->setText(QString::number(summary.count));
    direct->setText(maillists::money(summary.direct));
    referral->setText(maillists::money(summary.referral));
    bonus->setText(maillists::money(summary.credits));
    debits->setText(maillists::money(summary.debits));
    Label4->setText(QString::number(summary.active));
    Stats->setRows(std::move(rows));
    // After a load the last row becomes current, and DBEdit1Change then sets the progress bar for
    // it.
    if (Stats->rowCount() > 0)
        DBGrid1->setCurrentIndex(Stats->index(Stats->rowCount() - 1, 0));
    DBEdit1Change();
}

int TdlgStats::currentPtrId() const
{
    const int r = DBGrid1->currentIndex().row();
    // 0 means no current row; VisitPTRExecute does nothing for an ID of 0 or less.
    return r >= 0 && r < Stats->rowCount() ? Stats->row(r).idPtr : 0;
}

void TdlgStats::DBEdit1Change()
{
    const int r = DBGrid1->currentIndex().row();
    if (r < 0 || r >= Stats->rowCount()) {
        // With no current row the bar is shown full.
        ProgressBar1->setValue(100);
        return;
    }
    ProgressBar1->setValue(maillists::payoutPosition(Stats->row(r).balanceCash, Stats->row(r).payout));
}

void TdlgStats::DBGrid1TitleClick(int column)
{
    if (column < 0 || column >= StatsModel::Fields.size())
        return;
    // The ID is taken before sorting, because the model reset clears the current index; the loop
    // then finds that program's new row.
    const int id = currentPtrId();
    Stats->sortByField(StatsModel::Fields[column]);
    // The cursor stays on its program.
    for (int r = 0; r < Stats->rowCount(); ++r)
        if (Stats->row(r).idPtr == id)
            DBGrid1->setCurrentIndex(Stats->index(r, 0));
}

// Enabled whenever the table has rows, even with no current row; the execute step then stops on ID
// 0.
void TdlgStats::VisitPTRUpdate() { VisitPTR->setEnabled(Stats->rowCount() > 0); }

void TdlgStats::DBGrid1DblClick()
{
    VisitPTRUpdate();
    if (VisitPTR->isEnabled())
        VisitPTRExecute();
}

void TdlgStats::VisitPTRExecute()
{
    const int id = currentPtrId();
    if (id <= 0)
        return;
    // The program's row is read fresh by ID with a statement of its own; the URL is the site
    // prefix built from WWW and DOTWWW, followed by REFERAL_LINK.
    dm->IBTransaction1->ensureActive();
    DbStatement st(dm->IBDatabase1, dm->IBTransaction1);
    const QVector<QVariant> r =
        st.selectOne(QStringLiteral("SELECT NAME, WWW, DOTWWW, REFERAL_LINK FROM PTRS WHERE ID = ?"), {id});
    // An empty result, such as a program deleted since the load, opens no browser.
    if (r.isEmpty())
        return;
    const QString url = ptrcommands::sitePrefix(r[1].toString(), r[2].toString()) + r[3].toString();
    TDlgBrowser::CreateWithAds(url, r[0].toString())->show();
}
