#include "main/settings/dSettings.h"

#include "main/browser/dBrowser.h"
#include "main/settings/dHost.h"
#include "main/mail/dMemo.h"
#include "main/settings/dMoney.h"
#include "main/settings/dPtr.h"
#include "main/lists/dRecMail.h"
#include "main/widgets/dbbinder.h"
#include "main/widgets/imagelist.h"
#include "main/shell/mForm.h"
#include "main/core/data.h"
#include "main/core/settingsrules.h"
#include "platform/db/datasetmodel.h"
#include "platform/errortext.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/pagecontrol.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>

TdlgSettings *dlgSettings = nullptr;

namespace {

const QColor kCream{255, 251, 240};
const QColor kNavy{0, 0, 128};
const QColor kPurple{128, 0, 128};
const QColor kGrey{128, 128, 128};
const QColor kButtonFace{240, 240, 240};
const QString kId = QStringLiteral("ID");
QString s_programFolder;

// The payment and search pages' addresses: our own data, one row per link label.
struct LinkRow
{
    const char *label;
    const char *address;
};
const LinkRow kLinks[] = {
    {"Label11", "https://www.e-gold.com/newacct/newaccount.asp?cid=ptrkelvane"},
    {"Label19", "https://www.e-gold.com/acct/login.html"},
    {"Label18", "https://www.omnicoin.com/signup.php?ref=ptrkelvane"},
    {"Label13", "https://www.stormpay.com/stormpay/user/signup.cgi?referrer=ptrkelvane"},
    {"Label20", "https://www.stormpay.com/stormpay/user/login.cgi"},
    {"Label15", "https://www.moneybookers.com/app/?rid=ptrkelvane"},
    {"Label21", "https://www.moneybookers.com/app/login.pl"},
    {"Label25", "https://www.search-wallet.com/signup.php?ref=ptrkelvane"},
    {"Label27", "https://www.gofeed.com/signup.php?ref=ptrkelvane"},
    {"Label30", "https://www.blazerunner.com/signup.php?ref=ptrkelvane"},
    {"Label26", "https://www.ptr-kelvane.com/search.html"},
    {"Label29", "https://www.ptr-kelvane.com/search.html"},
    {"Label32", "https://www.ptr-kelvane.com/search.html"},
};
const char *const kExchangeDomain = "omnicoin.com";

void setColor(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
    if (role == QPalette::Window || role == QPalette::Base)
        w->setAutoFillBackground(true);
}

QLabel *noteLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    setColor(l, QPalette::WindowText, kNavy);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

settingsrules::ProgramRow programAt(DbDataset *ds, int row)
{
    auto v = [ds, row](const char *name) { return ds->valueAt(row, ds->fieldIndex(QString::fromLatin1(name))); };
    settingsrules::ProgramRow p;
    p.name = v("NAME").toString();
    p.www = v("WWW").toString();
    p.dotWww = v("DOTWWW").toString();
    p.referalLink = v("REFERAL_LINK").toString();
    p.memberUrlAddon = v("MEMBER_URL_ADDON").toString();
    p.cash = v("CASH").toString();
    p.redemption = v("REDEMPTION");
    p.balanceCash = v("BALANCE_CASH");
    p.balancePoints = v("BALANCE_POINTS");
    return p;
}

/// The values of the current row, also while it is being edited.
settingsrules::ProgramRow currentProgram(DbDataset *ds)
{
    settingsrules::ProgramRow p;
    p.name = ds->value(QStringLiteral("NAME")).toString();
    p.www = ds->value(QStringLiteral("WWW")).toString();
    p.dotWww = ds->value(QStringLiteral("DOTWWW")).toString();
    p.referalLink = ds->value(QStringLiteral("REFERAL_LINK")).toString();
    p.memberUrlAddon = ds->value(QStringLiteral("MEMBER_URL_ADDON")).toString();
    p.cash = ds->value(QStringLiteral("CASH")).toString();
    p.redemption = ds->value(QStringLiteral("REDEMPTION"));
    p.balanceCash = ds->value(QStringLiteral("BALANCE_CASH"));
    p.balancePoints = ds->value(QStringLiteral("BALANCE_POINTS"));
    return p;
}

bool hasRows(DbDataset *ds) { return ds->isActive() && ds->recordCount() > 0; }

} // namespace

// ---------------------------------------------------------------------------------------------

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
    painter->setPen(s.red ? QColor(255, 0, 0) : kNavy);
    const QString field = model->fieldName(index.column());
    const QVariant value = index.data(Qt::EditRole);
    const QString text = field == QLatin1String("BALANCE_CASH") ? settingsrules::cashText(value)
                                                                : DbRowBinder::displayText(value);
    painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

void TPreviewBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    painter = &p;
    if (onPaint)
        onPaint();
    painter = nullptr;
}

// ---------------------------------------------------------------------------------------------

QString TdlgSettings::programFolder() { return s_programFolder.isEmpty() ? TdlgMemo::programFolder() : s_programFolder; }

void TdlgSettings::setProgramFolder(const QString &folder) { s_programFolder = folder; }

QString TdlgSettings::linkAddress(const QString &labelName)
{
    for (const LinkRow &l : kLinks)
        if (labelName == QLatin1String(l.label))
            return QString::fromLatin1(l.address);
    return QString();
}

TdlgSettings *TdlgSettings::CreateAtPage(int Page)
{
    auto *w = new TdlgSettings;
    QTreeWidgetItemIterator it(w->TreeView1);
    for (int i = 0; *it; ++it, ++i)
        if (i == Page)
            w->TreeView1->setCurrentItem(*it);
    w->FormCreate();
    return w;
}

TdlgSettings::TdlgSettings() : QWidget(nullptr, Qt::Tool)
{
    dlgSettings = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("dlgSettings"));
    setWindowTitle(QStringLiteral("PTR settings"));
    setFont(QFont(QStringLiteral("Verdana"), 8));
    resize(DesignWidth, DesignHeight);
    setColor(this, QPalette::Window, kCream);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setFrameShape(QFrame::NoFrame);
    TreeView1->setIndentation(19);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMouseTracking(true);
    setColor(TreeView1, QPalette::Base, kCream);
    setColor(TreeView1, QPalette::Text, kNavy);
    auto node = [this](QTreeWidgetItem *parent, const QString &text, int image) {
        auto *n = parent ? new QTreeWidgetItem(parent, {text}) : new QTreeWidgetItem(TreeView1, {text});
        if (image >= 0)
            n->setIcon(0, ImageList1::icon(image));
        return n;
    };
    QTreeWidgetItem *general = node(nullptr, QStringLiteral("General settings"), 11);
    node(general, QStringLiteral("Clicking"), -1);
    node(general, QStringLiteral("Cheat links"), -1);
    node(general, QStringLiteral("Anti-Cheat"), -1);
    node(nullptr, QStringLiteral("PTR programs"), 8);
    node(nullptr, QStringLiteral("E-mail accounts"), 7);
    node(nullptr, QStringLiteral("Payment accounts"), 10);
    node(nullptr, QStringLiteral("Search engines"), 9);
    general->setExpanded(true);

    PageControl1 = new PageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto page = [this](QWidget *&p, const char *name) {
        p = new QWidget;
        p->setObjectName(QString::fromLatin1(name));
    };
    page(TabSheet1, "TabSheet1");
    page(TabSheet6, "TabSheet6");
    page(TabSheet7, "TabSheet7");
    page(TabSheet8, "TabSheet8");
    page(TabSheet2, "TabSheet2");
    page(TabSheet3, "TabSheet3");
    page(TabSheet4, "TabSheet4");
    page(TabSheet5, "TabSheet5");
    // In the order of the tree's nodes: node number = page number.
    for (QWidget *p : {TabSheet1, TabSheet6, TabSheet7, TabSheet8, TabSheet2, TabSheet3, TabSheet4, TabSheet5})
        PageControl1->addPage(p, p->objectName());

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->addWidget(TreeView1);
    Splitter1->addWidget(PageControl1);
    Splitter1->setStretchFactor(1, 1);
    // The pages fit the window's design width beside the tree; their own minimums would push
    // the tree narrower than its width.
    PageControl1->setMinimumWidth(1);
    Splitter1->setSizes({TreeWidth, DesignWidth - TreeWidth});
    auto *all = new QHBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->addWidget(Splitter1);

    ActionList1Updater = new ActionUpdater(this);
    createActions();
    createGeneralPages();
    createCheatPages();
    createPtrPage();
    createAccountsPage();
    createLinkPages();

    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { TreeView1Change(current); });
    connect(PageControl1, &PageControl::currentChanged, this, [this](int p) { applyPageShortcuts(p); });
    applyPageShortcuts(PageControl1->currentIndex());

    // A commit closes the tables; they come back once the committing step is over.
    connect(dm->IBTransaction1, &DbTransaction::ended, this, [this] {
        if (m_closing || m_reopenQueued)
            return;
        m_reopenQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_reopenQueued = false;
            guarded([this] { reopenTables(); });
        });
    });
    for (DbDataset *ds : {static_cast<DbDataset *>(dm->PTRS), static_cast<DbDataset *>(dm->MailHost),
                          static_cast<DbDataset *>(dm->ANTICHEAT)})
        connect(ds, &DbDataset::currentChanged, this, [this] { rememberRows(); });
}

TdlgSettings::~TdlgSettings()
{
    if (dlgSettings == this)
        dlgSettings = nullptr;
}

void TdlgSettings::createActions()
{
    auto action = [this](QAction *&a, const char *name, const QString &caption, const QString &hint, int image) {
        a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            a->setToolTip(hint);
        if (image >= 0)
            a->setIcon(ImageList1::icon(image));
        addAction(a);
    };
    // In the order of the window's action list.
    action(EditPtr, "EditPtr", QStringLiteral("Edit PTR data"), QStringLiteral("Edit PTR data"), 1);
    action(DelPtr, "DelPtr", QStringLiteral("Delete PTR"), QStringLiteral("Delete selected PTR"), 2);
    action(NewPtr, "NewPtr", QStringLiteral("New PTR"), QStringLiteral("Add new PTR"), 0);
    action(HostAdd, "HostAdd", QStringLiteral("HostAdd"), QStringLiteral("Add new email account for PTRs"), 0);
    action(HostDel, "HostDel", QStringLiteral("HostDel"), QStringLiteral("Delete email account"), 2);
    action(HostEdit, "HostEdit", QStringLiteral("HostEdit"), QStringLiteral("Change email account settings"), 1);
    action(CheatAdd, "CheatAdd", QStringLiteral("Add new cheat link identifier"), QString(), 0);
    action(CheatDel, "CheatDel", QStringLiteral("Delete cheat link identifier"), QString(), 2);
    action(CheatEdit, "CheatEdit", QStringLiteral("Edit selected cheat link identifier"), QString(), 1);
    action(ViewMail, "ViewMail", QStringLiteral("ViewMail"), QStringLiteral("All PTR mails of selected program"), 3);
    action(VisitPTR, "VisitPTR", QStringLiteral("Visit PTR on the web"),
           QStringLiteral("Visit PTR on the web for sign-up or checking earnings"), 4);
    action(PTRmoney, "PTRmoney", QStringLiteral("Earnings table"), QString(), 10);
    action(PTREarnTableDef, "PTREarnTableDef", QStringLiteral("Earning table definition file"), QString(), 10);
    PTRmoney->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // Enter visits only from the programs grid (it is added to the grid below).
    removeAction(VisitPTR);
    VisitPTR->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    VisitPTR->setShortcutContext(Qt::WidgetShortcut);

    ActionUpdater &u = *ActionList1Updater;
    auto bind = [this, &u](QAction *a, void (TdlgSettings::*execute)(), void (TdlgSettings::*update)()) {
        u.bind(a, [this, execute] { guarded([this, execute] { (this->*execute)(); }); },
               update ? std::function<void()>([this, update] { (this->*update)(); }) : std::function<void()>());
    };
    bind(EditPtr, &TdlgSettings::EditPtrExecute, &TdlgSettings::EditPtrUpdate);
    bind(DelPtr, &TdlgSettings::DelPtrExecute, nullptr);
    bind(NewPtr, &TdlgSettings::NewPtrExecute, &TdlgSettings::NewPtrUpdate);
    bind(HostAdd, &TdlgSettings::HostAddExecute, &TdlgSettings::HostAddUpdate);
    bind(HostDel, &TdlgSettings::HostDelExecute, &TdlgSettings::HostEditUpdate);
    bind(HostEdit, &TdlgSettings::HostEditExecute, &TdlgSettings::HostEditUpdate);
    bind(CheatAdd, &TdlgSettings::CheatAddExecute, nullptr);
    bind(CheatDel, &TdlgSettings::CheatDelExecute, &TdlgSettings::CheatEditUpdate);
    bind(CheatEdit, &TdlgSettings::CheatEditExecute, &TdlgSettings::CheatEditUpdate);
    bind(ViewMail, &TdlgSettings::ViewMailExecute, nullptr);
    bind(VisitPTR, &TdlgSettings::VisitPTRExecute, &TdlgSettings::EditPtrUpdate);
    bind(PTRmoney, &TdlgSettings::PTRmoneyExecute, &TdlgSettings::EditPtrUpdate);
    bind(PTREarnTableDef, &TdlgSettings::PTREarnTableDefExecute, &TdlgSettings::PTREarnTableDefUpdate);
}

void TdlgSettings::applyPageShortcuts(int page)
{
    const QList<QKeySequence> enter = {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    const QList<QKeySequence> del = {QKeySequence(Qt::CTRL | Qt::Key_Delete)};
    const QList<QKeySequence> ins = {QKeySequence(Qt::CTRL | Qt::Key_Insert)};
    const bool programs = page == PageControl1->indexOf(TabSheet2);
    const bool accounts = page == PageControl1->indexOf(TabSheet3);
    EditPtr->setShortcuts(programs ? enter : QList<QKeySequence>());
    DelPtr->setShortcuts(programs ? del : QList<QKeySequence>());
    NewPtr->setShortcuts(programs ? ins : QList<QKeySequence>());
    HostEdit->setShortcuts(accounts ? enter : QList<QKeySequence>());
    HostDel->setShortcuts(accounts ? del : QList<QKeySequence>());
    HostAdd->setShortcuts(accounts ? ins : QList<QKeySequence>());
}

void TdlgSettings::createGeneralPages()
{
    auto spin = [](QSpinBox *&s, const char *name, QWidget *parent, int min, int max, int value) {
        s = new QSpinBox(parent);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(min, max);
        s->setValue(value);
    };
    spin(MaxInboxes, "MaxInboxes", TabSheet1, 1, 10, 5);
    spin(MaxEarnings, "MaxEarnings", TabSheet1, 1, 10, 5);
    spin(SpinEdit2, "SpinEdit2", TabSheet1, settingsrules::MinTimeoutSec, std::numeric_limits<int>::max(), 5);
    DelOnExit = new QCheckBox(QStringLiteral("Delete unwanted mails upon exit"), TabSheet1);
    DelOnExit->setObjectName(QStringLiteral("DelOnExit"));
    Label10 = new QLabel(QStringLiteral("If checked PTR-Kelvane will be a little slow on exit!"), TabSheet1);
    setColor(Label10, QPalette::WindowText, kPurple);
    QFont small = Label10->font();
    small.setPointSize(7);
    Label10->setFont(small);
    auto *g = new QGridLayout(TabSheet1);
    g->addWidget(new QLabel(QStringLiteral("Max. simultaneous inboxes:"), TabSheet1), 0, 0);
    g->addWidget(MaxInboxes, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Max. simultaneous earnings:"), TabSheet1), 1, 0);
    g->addWidget(MaxEarnings, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Mail server timeout: "), TabSheet1), 2, 0);
    g->addWidget(SpinEdit2, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("sec"), TabSheet1), 2, 2);
    g->addWidget(DelOnExit, 3, 0, 1, 3);
    g->addWidget(Label10, 4, 0, 1, 3);
    g->setRowStretch(5, 1);
    g->setColumnStretch(3, 1);
    connect(MaxInboxes, &QSpinBox::valueChanged, this, [this] { MaxInboxesChange(); });
    connect(MaxEarnings, &QSpinBox::valueChanged, this, [this] { MaxEarningsChange(); });
    connect(SpinEdit2, &QSpinBox::valueChanged, this, [this] { SpinEdit2Change(); });

    auto *group4 = new QGroupBox(QStringLiteral("One time browser count"), TabSheet6);
    spin(wwwX, "wwwX", group4, 1, 20, 8);
    spin(wwwY, "wwwY", group4, 1, 20, 5);
    auto *g4 = new QGridLayout(group4);
    g4->addWidget(new QLabel(QStringLiteral("Vertical:"), group4), 0, 0);
    g4->addWidget(wwwX, 0, 1);
    g4->addWidget(new QLabel(QStringLiteral("Horizontal:"), group4), 1, 0);
    g4->addWidget(wwwY, 1, 1);
    auto *group5 = new QGroupBox(QStringLiteral("Preview"), TabSheet6);
    setColor(group5, QPalette::Window, Qt::white);
    PaintBox1 = new TPreviewBox(group5);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->onPaint = [this] { PaintBox1Paint(); };
    auto *shape1 = new QWidget(group5);
    shape1->setFixedHeight(7);
    setColor(shape1, QPalette::Window, kButtonFace);
    auto *g5 = new QVBoxLayout(group5);
    g5->addWidget(PaintBox1, 1);
    g5->addWidget(shape1);
    Label9 = noteLabel(QStringLiteral("You can set the number of browsers you want PTR-Kelvane to keep open when "
                                      "clicking links. This number of links depends of your wish and quality of "
                                      "Internet connection you have."),
                       TabSheet6);
    auto *left = new QVBoxLayout;
    left->addWidget(group4);
    left->addWidget(group5, 1);
    auto *l6 = new QHBoxLayout(TabSheet6);
    l6->addLayout(left, 1);
    l6->addWidget(Label9, 1);
    connect(wwwX, &QSpinBox::valueChanged, this, [this] { wwwYChange(wwwX); });
    connect(wwwY, &QSpinBox::valueChanged, this, [this] { wwwYChange(wwwY); });
    connect(wwwY, &QSpinBox::editingFinished, this, [this] {
        if (m_columnLimitPending) {
            m_columnLimitPending = false;
            wwwY->setMaximum(m_columnLimit);
        }
    });
}

void TdlgSettings::createCheatPages()
{
    auto *group2 = new QGroupBox(QStringLiteral("Cheat link identifiers"), TabSheet7);
    ToolBar5 = new QToolBar(group2);
    ToolBar5->setOrientation(Qt::Vertical);
    ToolBar5->addAction(CheatAdd);
    ToolBar5->addAction(CheatEdit);
    ToolBar5->addAction(CheatDel);
    ListBox1 = new QListWidget(group2);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFrameShape(QFrame::NoFrame);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->addAction(CheatAdd);
    PopupMenu2->addAction(CheatEdit);
    PopupMenu2->addAction(CheatDel);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu2->popup(ListBox1->viewport()->mapToGlobal(p)); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    auto *g2 = new QHBoxLayout(group2);
    g2->addWidget(ToolBar5);
    g2->addWidget(ListBox1, 1);
    auto *l7 = new QVBoxLayout(TabSheet7);
    l7->addWidget(group2, 1);
    l7->addWidget(noteLabel(QStringLiteral("Only letters A-Z are significant. These cheat link identifiers warn "
                                           "about possible cheat link in paid mails."),
                            TabSheet7));

    // Anti-Cheat: a navigator on the disregard texts and the memo of the current one.
    ToolBar6 = new QToolBar(TabSheet8);
    DbDataset *ac = dm->ANTICHEAT;
    const std::pair<const char *, std::function<void()>> nav[] = {
        {"First", [ac] { ac->first(); }},
        {"Prior", [ac] { ac->prior(); }},
        {"Next", [ac] { ac->next(); }},
        {"Last", [ac] { ac->last(); }},
        {"Insert", [ac] { ac->insert(); }},
        {"Delete",
         [this, ac] {
             if (dialogs::questionBox(QString(), QStringLiteral("Delete record?"),
                                      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
                                      this) == QMessageBox::Ok)
                 ac->remove();
         }},
        {"Edit", [ac] { ac->edit(); }},
        {"Post", [ac] { ac->post(); }},
        {"Cancel", [ac] { ac->cancel(); }},
        {"Refresh", [ac] { ac->refresh(); }},
    };
    for (const auto &[name, f] : nav) {
        auto *a = ToolBar6->addAction(QString::fromLatin1(name));
        a->setObjectName(QStringLiteral("Nav") + QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, f] { guarded(f); });
        DBNavigator1 << a;
    }
    auto navUpdate = [this, ac] {
        const bool open = ac->isActive();
        const bool browse = ac->state() == DbDataset::Browse;
        const bool editing = ac->state() == DbDataset::Edit || ac->state() == DbDataset::Insert;
        const bool rows = open && ac->recordCount() > 0;
        for (int i : {0, 1})
            DBNavigator1[i]->setEnabled(browse && rows && !ac->bof());
        for (int i : {2, 3})
            DBNavigator1[i]->setEnabled(browse && rows && !ac->eof() && ac->recNo() < ac->recordCount() - 1);
        DBNavigator1[4]->setEnabled(open);
        DBNavigator1[5]->setEnabled(rows);
        DBNavigator1[6]->setEnabled(browse && rows);
        DBNavigator1[7]->setEnabled(editing);
        DBNavigator1[8]->setEnabled(editing);
        DBNavigator1[9]->setEnabled(browse);
    };
    ActionList1Updater->bind(DBNavigator1[0], {}, navUpdate);
    DBMemo2 = new QPlainTextEdit(TabSheet8);
    DBMemo2->setObjectName(QStringLiteral("DBMemo2"));
    setColor(DBMemo2, QPalette::Base, QColor(255, 255, 225));
    auto *binder = new DbRowBinder(dm->dsAntiCheat, this);
    binder->bindMemo(DBMemo2, QStringLiteral("TXT"));
    auto *l8 = new QVBoxLayout(TabSheet8);
    l8->addWidget(ToolBar6);
    l8->addWidget(DBMemo2, 1);
}

void TdlgSettings::syncGrid(QTableView *grid, DbDataset *ds)
{
    // The grid's current row is the dataset's, both ways.
    auto follow = [grid, ds] {
        if (ds->recNo() >= 0 && ds->recNo() < grid->model()->rowCount() &&
            grid->currentIndex().row() != ds->recNo())
            grid->setCurrentIndex(grid->model()->index(ds->recNo(), 0));
    };
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, ds, follow](const QModelIndex &current) {
                if (!current.isValid() || ds->recNo() == current.row())
                    return;
                // Moving to another row posts what was typed in this one, as a data-aware grid does.
                const bool moved = guarded([ds, current] {
                    if (ds->state() == DbDataset::Edit)
                        ds->post();
                    if (ds->state() == DbDataset::Browse)
                        ds->setRecNo(current.row());
                });
                if (!moved || ds->recNo() != current.row())
                    QTimer::singleShot(0, this, follow);
            });
    connect(grid->model(), &QAbstractItemModel::modelReset, this, follow);
    connect(ds, &DbDataset::currentChanged, this, follow);
}

void TdlgSettings::createPtrPage()
{
    ToolBar1 = new QToolBar(TabSheet2);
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
    connect(ToolButton6, &QToolButton::clicked, this, [this] { guarded([this] { ToolButton6Click(); }); });
    ToolBar1->addAction(PTREarnTableDef);

    DBGrid1 = new TPtrGrid(TabSheet2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->horizontalHeader()->hide();
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setShowGrid(false);
    DBGrid1->setFrameShape(QFrame::NoFrame);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setItemDelegate(new TPtrGridDelegate(DBGrid1));
    setColor(DBGrid1, QPalette::Base, kCream);
    m_ptrModel = new DatasetModel(dm->PTRS, this);
    m_ptrModel->setColumns({QStringLiteral("NAME"), QStringLiteral("BALANCE_CASH"), QStringLiteral("BALANCE_POINTS")});
    DBGrid1->setModel(m_ptrModel);
    DBGrid1->setColumnWidth(0, 130);
    DBGrid1->setColumnWidth(1, 92);
    DBGrid1->setColumnWidth(2, 92);
    syncGrid(DBGrid1, dm->PTRS);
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
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });

    GroupBox1 = new QGroupBox(QStringLiteral("PTR data"));
    setColor(GroupBox1, QPalette::Window, Qt::white);
    setColor(GroupBox1, QPalette::WindowText, kGrey);
    QFont small = GroupBox1->font();
    small.setPointSize(7);
    GroupBox1->setFont(small);
    DBMemo1 = new QPlainTextEdit(GroupBox1);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setFrameShape(QFrame::NoFrame);
    setColor(DBMemo1, QPalette::Text, kGrey);
    auto *g1 = new QVBoxLayout(GroupBox1);
    g1->addWidget(DBMemo1);
    Binder = new DbRowBinder(dm->dsPTR, this);
    Binder->bindMemo(DBMemo1, QStringLiteral("DESCRIPTION"));

    Splitter2 = new QSplitter(Qt::Vertical);
    Splitter2->addWidget(DBGrid1);
    Splitter2->addWidget(GroupBox1);
    Splitter2->setStretchFactor(0, 1);
    auto *l2 = new QVBoxLayout(TabSheet2);
    l2->setContentsMargins(0, 0, 0, 0);
    l2->addWidget(ToolBar1);
    l2->addWidget(Splitter2, 1);
}

void TdlgSettings::createAccountsPage()
{
    auto *group3 = new QGroupBox(QStringLiteral("Mail account"), TabSheet3);
    setColor(group3, QPalette::Window, kCream);
    ToolBar3 = new QToolBar(group3);
    ToolBar3->addAction(HostAdd);
    ToolBar3->addAction(HostEdit);
    ToolBar3->addAction(HostDel);
    DBGrid3 = new QTableView(group3);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->horizontalHeader()->hide();
    DBGrid3->verticalHeader()->hide();
    DBGrid3->horizontalHeader()->setStretchLastSection(true);
    DBGrid3->setShowGrid(false);
    DBGrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid3->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_hostModel = new DatasetModel(dm->MailHost, this);
    m_hostModel->setColumns({QStringLiteral("NAME")});
    DBGrid3->setModel(m_hostModel);
    syncGrid(DBGrid3, dm->MailHost);
    connect(DBGrid3, &QAbstractItemView::doubleClicked, this, [this] { DBGrid3DblClick(); });
    auto *g3 = new QVBoxLayout(group3);
    g3->addWidget(ToolBar3);
    g3->addWidget(DBGrid3, 1);
    auto *l3 = new QHBoxLayout(TabSheet3);
    l3->addWidget(group3, 1);
    l3->addWidget(noteLabel(QStringLiteral("These mail accounts are checked for ptr paid mails. Only significant "
                                           "data are host, port, user name and password. Other data are "
                                           "determined when successful connection is made."),
                            TabSheet3),
                  1);
}

void TdlgSettings::createLinkPages()
{
    struct Group
    {
        QWidget *page;
        const char *caption;
        const char *text1;
        const char *text2;
        const char *left;
        const char *right;
        const char *middle;
    };
    const Group groups[] = {
        {TabSheet4, "e-gold", "Most popular international paying processor.",
         "You can't draw your money directly but you can use third pary exchange services, one the best one is:",
         "Label11", "Label19", "Label18"},
        {TabSheet4, "Stormpay", "Iinternational clone of famous PayPal!",
         "If you are not too concerned about higher fees this one is the best!", "Label13", "Label20", nullptr},
        {TabSheet4, "Moneybookers", "Probably the best!", "Europe based, small fees and great possibilities!",
         "Label15", "Label21", nullptr},
        {TabSheet5, "Search-Wallet", "The best click value in the world.",
         "Very easy to reach $5 minimum for payout needed.", "Label25", "Label26", nullptr},
        {TabSheet5, "GoFeed", "Here you can advertise with your PTC also.",
         "You can get paid every month with no minimum.", "Label27", "Label29", nullptr},
        {TabSheet5, "Blazerunner", "Clicks from almost every country counts here.",
         "Minimum $15, not so easy to reach.", "Label30", "Label32", nullptr},
    };
    auto *pay = new QHBoxLayout(TabSheet4);
    auto *search = new QHBoxLayout(TabSheet5);
    setColor(TabSheet4, QPalette::Window, kCream);
    setColor(TabSheet5, QPalette::Window, Qt::white);
    auto link = [this](const char *name, const QString &text, QWidget *parent) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(QString::fromLatin1(name));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setCursor(Qt::PointingHandCursor);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->installEventFilter(this);
        LinkLabels << l;
        return l;
    };
    for (const Group &g : groups) {
        const bool payment = g.page == TabSheet4;
        auto *box = new QGroupBox(QString::fromLatin1(g.caption), g.page);
        setColor(box, QPalette::Window, payment ? kCream : QColor(Qt::white));
        setColor(box, QPalette::WindowText, payment ? QColor(255, 0, 0) : QColor(0, 0, 255));
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
        auto *l = new QVBoxLayout(box);
        for (const char *t : {g.text1, g.text2}) {
            auto *d = new QLabel(QString::fromLatin1(t), box);
            d->setWordWrap(true);
            d->setAlignment(Qt::AlignCenter);
            QFont f = d->font();
            f.setBold(false);
            f.setPointSize(7);
            d->setFont(f);
            setColor(d, QPalette::WindowText, Qt::black);
            l->addWidget(d);
        }
        if (g.middle)
            l->addWidget(link(g.middle, QString::fromLatin1(kExchangeDomain), box));
        l->addStretch();
        auto *links = new QHBoxLayout;
        links->addWidget(link(g.left, QStringLiteral("Sign-up!"), box));
        links->addWidget(link(g.right, payment ? QStringLiteral("Log-in!") : QStringLiteral("Search!"), box));
        l->addLayout(links);
        (payment ? pay : search)->addWidget(box);
    }
}

// ---------------------------------------------------------------------------------------------

bool TdlgSettings::guarded(const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (...) {
        dialogs::messageBox(QMessageBox::Critical, QString(), errorText(std::current_exception()), QMessageBox::Ok,
                            this);
        return false;
    }
}

void TdlgSettings::FormCreate()
{
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabHeaderVisible(i, false);
    PageControl1->setCurrentPage(TabSheet1);
    guarded([] {
        dm->PTRS->open();
        dm->MailHost->open();
        dm->ANTICHEAT->open();
    });
    MaxEarnings->setValue(dm->MaxEarnings);
    MaxInboxes->setValue(dm->MaxInboxes);
    wwwY->setValue(dm->wwwY);
    wwwX->setValue(dm->wwwX);
    DelOnExit->setChecked(dm->DeleteUponExit);
    MaxInboxesChange();
    MaxEarningsChange();
    SpinEdit2->setValue(dm->TimeoutSec);
    const QStringList lines = settingsrules::readCheatFile(programFolder() + QLatin1Char('/') + CheatFileName);
    ListBox1->addItems(lines);
    ListBox1->sortItems();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen) {
        // A stored count above the limit shows as stored until the field is changed or left.
        m_columnLimit = settingsrules::maxColumns(screen->availableGeometry().width());
        wwwY->setMaximum(qMax(m_columnLimit, wwwY->value()));
        m_columnLimitPending = true;
    }
    ActionList1Updater->updateAll();
}

void TdlgSettings::FormShow() { TreeView1Change(TreeView1->currentItem()); }

void TdlgSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_placed) {
        m_placed = true;
        // The layout has given the splitter its size only now.
        Splitter1->setSizes({TreeWidth, qMax(0, Splitter1->width() - TreeWidth - Splitter1->handleWidth())});
        if (const QScreen *s = screen())
            move(s->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        activateWindow();
        raise();
        TreeView1->setFocus();
    }
    FormShow();
}

bool TdlgSettings::event(QEvent *event)
{
    // A box of this window gives the focus back to it, not to whatever the window manager picks.
    if (event->type() == QEvent::WindowBlocked) {
        m_activeWhenBlocked = m_activeWhenBlocked || isActiveWindow();
    } else if (event->type() == QEvent::WindowUnblocked && m_activeWhenBlocked) {
        m_activeWhenBlocked = false;
        QTimer::singleShot(0, this, [this] {
            raise();
            activateWindow();
        });
    }
    return QWidget::event(event);
}

void TdlgSettings::TreeView1Change(QTreeWidgetItem *Node)
{
    if (!Node)
        return;
    QTreeWidgetItemIterator it(TreeView1);
    for (int i = 0; *it; ++it, ++i)
        if (*it == Node)
            PageControl1->setCurrentIndex(i);
}

int TdlgSettings::currentPage() const { return PageControl1->currentIndex(); }

bool TdlgSettings::postPending(DbDataset *ds, const QString &what)
{
    if (ds->state() != DbDataset::Edit && ds->state() != DbDataset::Insert)
        return true;
    try {
        ds->post();
        return true;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        dialogs::messageBox(QMessageBox::Critical, QString(), text, QMessageBox::Ok, this);
    }
    if (dialogs::questionBox(QString(), QStringLiteral("The %1 could not be saved. Close and drop it?").arg(what),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this) != QMessageBox::Yes)
        return false;
    ds->cancel();
    return true;
}

bool TdlgSettings::FormCloseQuery()
{
    // Typing in the description or a disregard text is posted, not dropped unseen.
    if (!postPending(dm->PTRS, QStringLiteral("program's description")) ||
        !postPending(dm->ANTICHEAT, QStringLiteral("disregard text")))
        return false;
    m_closing = true;
    dm->DeleteUponExit = DelOnExit->isChecked();
    for (DbDataset *ds : {static_cast<DbDataset *>(dm->PTRS), static_cast<DbDataset *>(dm->MailHost),
                          static_cast<DbDataset *>(dm->ANTICHEAT)}) {
        ds->cancel();
        ds->close();
    }
    guarded([] { dm->SaveSettings(); });
    return true;
}

void TdlgSettings::closeEvent(QCloseEvent *event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void TdlgSettings::rememberRows()
{
    if (m_closing)
        return;
    if (dm->PTRS->recNo() >= 0 && dm->PTRS->state() == DbDataset::Browse)
        m_ptrId = dm->PTRS->value(kId);
    if (dm->MailHost->recNo() >= 0 && dm->MailHost->state() == DbDataset::Browse)
        m_hostId = dm->MailHost->value(kId);
    if (dm->ANTICHEAT->recNo() >= 0)
        m_antiCheatRow = dm->ANTICHEAT->recNo();
}

void TdlgSettings::reopenTables()
{
    if (m_closing)
        return;
    // Copied first: opening moves each table to its first row.
    const QVariant ptrId = m_ptrId, hostId = m_hostId;
    const int antiCheatRow = m_antiCheatRow;
    if (!dm->PTRS->isActive()) {
        dm->PTRS->open();
        if (ptrId.isValid())
            dm->PTRS->locate(kId, ptrId);
    }
    if (!dm->MailHost->isActive()) {
        dm->MailHost->open();
        if (hostId.isValid())
            dm->MailHost->locate(kId, hostId);
    }
    if (!dm->ANTICHEAT->isActive()) {
        dm->ANTICHEAT->open();
        if (antiCheatRow > 0 && antiCheatRow < dm->ANTICHEAT->recordCount())
            dm->ANTICHEAT->setRecNo(antiCheatRow);
    }
}

// ---- General and Clicking -------------------------------------------------------------------

void TdlgSettings::MaxInboxesChange()
{
    dm->InboxSlots = settingsrules::resizeSlots(dm->InboxSlots, MaxInboxes->value());
    dm->MaxInboxes = MaxInboxes->value();
}

void TdlgSettings::MaxEarningsChange()
{
    dm->EarningsSlots = settingsrules::resizeSlots(dm->EarningsSlots, MaxEarnings->value());
    dm->MaxEarnings = MaxEarnings->value();
}

void TdlgSettings::SpinEdit2Change() { dm->TimeoutSec = SpinEdit2->value(); }

void TdlgSettings::wwwYChange(QObject *Sender)
{
    if (Sender == wwwX)
        dm->wwwX = wwwX->value();
    else if (Sender == wwwY) {
        if (m_columnLimitPending) {
            m_columnLimitPending = false;
            wwwY->setMaximum(m_columnLimit); // runs this handler again when it lowers the value
        }
        dm->wwwY = wwwY->value();
    }
    dm->BrowserSlots = settingsrules::resizeCells(dm->BrowserSlots, dm->wwwX * dm->wwwY);
    PaintBox1->update();
}

void TdlgSettings::PaintBox1Paint()
{
    QPainter *p = PaintBox1->painter;
    if (!p)
        return;
    for (const settingsrules::PreviewCell &c :
         settingsrules::previewCells(PaintBox1->width(), PaintBox1->height(), wwwX->value(), wwwY->value())) {
        // A pen of one pixel outlines a rectangle one pixel wider and higher than it names.
        p->setPen(kGrey);
        p->setBrush(Qt::white);
        p->drawRect(c.cell.adjusted(0, 0, -1, -1));
        p->setPen(Qt::white);
        p->setBrush(kButtonFace);
        p->drawRect(c.box.adjusted(0, 0, -1, -1));
    }
}

// ---- Cheat links ----------------------------------------------------------------------------

QStringList TdlgSettings::cheatLines() const
{
    QStringList out;
    for (int i = 0; i < ListBox1->count(); ++i)
        out << ListBox1->item(i)->text();
    return out;
}

void TdlgSettings::writeCheatFile()
{
    settingsrules::writeCheatFile(programFolder() + QLatin1Char('/') + CheatFileName, cheatLines());
}

void TdlgSettings::CheatEditUpdate() { CheatEdit->setEnabled(ListBox1->count() > 0 && ListBox1->currentRow() >= 0); CheatDel->setEnabled(CheatEdit->isEnabled()); }

namespace {
/// The identifier of the typed text, or empty after the member was told why not.
QString acceptedIdentifier(const QStringList &lines, const QString &typed, QWidget *parent)
{
    const QString id = settingsrules::letterRule(typed);
    switch (settingsrules::checkIdentifier(lines, id)) {
    case settingsrules::CheatCheck::Ok:
        return id;
    case settingsrules::CheatCheck::Empty:
        dialogs::messageBox(QMessageBox::Information, QString(),
                            QStringLiteral("A cheat link identifier needs at least one letter A-Z."), QMessageBox::Ok,
                            parent);
        return QString();
    case settingsrules::CheatCheck::Duplicate:
        dialogs::messageBox(QMessageBox::Information, QString(), QStringLiteral("Already active ") + id,
                            QMessageBox::Ok, parent);
        return QString();
    }
    return QString();
}
} // namespace

void TdlgSettings::CheatAddExecute()
{
    QString typed;
    if (!dialogs::inputQuery(QStringLiteral("Cheat"), QStringLiteral("New:"), typed, this) || typed.isEmpty())
        return;
    const QString id = acceptedIdentifier(cheatLines(), typed, this);
    if (id.isEmpty())
        return;
    const QStringList lines = cheatLines();
    int at = 0;
    while (at < lines.size() && QString::localeAwareCompare(lines.at(at), id) < 0)
        ++at;
    ListBox1->insertItem(at, id);
    ListBox1->setCurrentRow(at);
    writeCheatFile();
}

void TdlgSettings::CheatEditExecute()
{
    QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    QString typed = item->text();
    if (!dialogs::inputQuery(QStringLiteral("Cheat"), QStringLiteral("New:"), typed, this))
        return;
    const QString id = acceptedIdentifier(cheatLines(), typed, this);
    if (id.isEmpty())
        return;
    item->setText(id); // in place: the list is not sorted again
    writeCheatFile();
}

void TdlgSettings::CheatDelExecute()
{
    QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    if (dialogs::questionBox(QString(), QStringLiteral("Delete cheat link identifier ") + item->text() + QLatin1Char('?'),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this) != QMessageBox::Ok)
        return;
    delete item;
    writeCheatFile();
}

void TdlgSettings::ListBox1DblClick()
{
    CheatEditUpdate();
    if (CheatEdit->isEnabled())
        guarded([this] { CheatEditExecute(); });
}

// ---- E-mail accounts ------------------------------------------------------------------------

void TdlgSettings::HostAddUpdate() { HostAdd->setEnabled(dm->MailHost->isActive()); }

void TdlgSettings::HostEditUpdate()
{
    const bool on = hasRows(dm->MailHost);
    HostEdit->setEnabled(on);
    HostDel->setEnabled(on);
}

namespace {
QString keyFile() { return TdlgSettings::AccountKeyFile.isEmpty() && MainForm ? MainForm->AccountKeyFile : TdlgSettings::AccountKeyFile; }

/// Shows the account form on the row in insert or edit state; the form posts on OK, else the
/// row is cancelled.
void runHostForm(QWidget *owner)
{
    bool done = false;
    try {
        TdlgHost form(owner, keyFile());
        done = form.exec() == QDialog::Accepted;
    } catch (...) {
        dm->MailHost->cancel();
        throw;
    }
    if (!done)
        dm->MailHost->cancel();
}
} // namespace

void TdlgSettings::HostAddExecute()
{
    DbTable &t = *dm->MailHost;
    t.append();
    t.setValue(QStringLiteral("SECURE"), QStringLiteral("N"));
    t.setValue(QStringLiteral("A"), QStringLiteral("N"));
    t.setValue(QStringLiteral("CIPHER"), 0);
    t.setValue(QStringLiteral("SECUREHASH"), 0);
    t.setValue(QStringLiteral("KEYEXCHANGE"), 0);
    t.setValue(QStringLiteral("PROTOCOL"), 0);
    t.setValue(QStringLiteral("NOSTARTTLS"), QStringLiteral("N"));
    t.setValue(QStringLiteral("APOP"), QStringLiteral("N"));
    t.setValue(QStringLiteral("NOEXT"), QStringLiteral("Y"));
    runHostForm(this);
}

void TdlgSettings::HostEditExecute()
{
    dm->MailHost->edit();
    runHostForm(this);
}

void TdlgSettings::DBGrid3DblClick()
{
    HostEditUpdate();
    if (HostEdit->isEnabled())
        guarded([this] { HostEditExecute(); });
}

void TdlgSettings::HostDelExecute()
{
    if (dialogs::questionBox(QString(), QStringLiteral("Delete host ") + dm->MailHost->value(QStringLiteral("NAME")).toString(),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this) == QMessageBox::Ok)
        dm->MailHost->remove();
}

// ---- PTR programs ---------------------------------------------------------------------------

void TdlgSettings::NewPtrUpdate() { NewPtr->setEnabled(dm->PTRS->isActive()); }

void TdlgSettings::EditPtrUpdate()
{
    const bool on = hasRows(dm->PTRS);
    EditPtr->setEnabled(on);
    VisitPTR->setEnabled(on);
    PTRmoney->setEnabled(on);
}

void TdlgSettings::NewPtrExecute()
{
    DbTable &t = *dm->PTRS;
    if (t.state() == DbDataset::Edit)
        t.post(); // a pending description goes first
    TdlgPtr editor(this);
    t.append();
    dm->SetNewPtrDefaults();
    editor.Binder->load();
    editor.GroupBox3->hide(); // a program not stored yet has no ID for its addresses
    if (editor.exec() != QDialog::Accepted) {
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

void TdlgSettings::EditPtrExecute()
{
    DbTable &t = *dm->PTRS;
    const QVariant id = t.value(kId);
    t.edit();
    bool ok = false;
    try {
        TdlgPtr editor(this);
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

void TdlgSettings::DelPtrExecute()
{
    if (dialogs::questionBox(QString(), QStringLiteral("Delete PTR?\r\nAll the connected data is lost also!"),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, this) == QMessageBox::Ok)
        dm->PTRS->remove();
}

void TdlgSettings::ViewMailExecute()
{
    const int id = dm->PTRS->isActive() ? dm->PTRS->value(kId).toInt() : 0;
    if (ViewMailHook) {
        ViewMailHook(this, id);
        return;
    }
    if (id <= 0)
        return;
    std::unique_ptr<TdlgReceivedMailPTR> list(TdlgReceivedMailPTR::CreateForPTR(id));
    list->exec();
}

void TdlgSettings::VisitPTRExecute()
{
    const settingsrules::ProgramRow p = currentProgram(dm->PTRS);
    TDlgBrowser::CreateWithAds(settingsrules::visitAddress(p), p.name)->show();
}

void TdlgSettings::PTRmoneyExecute()
{
    DbTable &t = *dm->PTRS;
    t.edit();
    bool ok = false;
    try {
        TdlgMoney form(this);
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

namespace {
QString earningsFile()
{
    return TdlgSettings::programFolder() + QStringLiteral("/Earnings/") +
           QString::number(dm->PTRS->value(QStringLiteral("ID")).toInt()) + QStringLiteral(".txt");
}
void openWithDesktop(const QUrl &u)
{
    if (TdlgSettings::OpenUrl)
        TdlgSettings::OpenUrl(u);
    else
        QDesktopServices::openUrl(u);
}
} // namespace

void TdlgSettings::PTREarnTableDefUpdate()
{
    PTREarnTableDef->setEnabled(hasRows(dm->PTRS) && QFileInfo::exists(earningsFile()));
}

void TdlgSettings::PTREarnTableDefExecute() { openWithDesktop(QUrl::fromLocalFile(earningsFile())); }

void TdlgSettings::ToolButton6Click()
{
    DbDataset *ds = dm->PTRS;
    QList<settingsrules::ProgramRow> rows;
    if (ds->isActive())
        for (int r = 0; r < ds->recordCount(); ++r)
            rows << programAt(ds, r);
    QPointer<TdlgMemo> view = new TdlgMemo;
    view->Memo1->setPlainText(settingsrules::payoutList(rows).join(QLatin1Char('\n')));
    view->exec();
    delete view.data();
}

void TdlgSettings::DBGrid1KeyPress(QChar Key)
{
    DbDataset *ds = dm->PTRS;
    if (!ds->isActive() || ds->state() != DbDataset::Browse)
        return;
    const int name = ds->fieldIndex(QStringLiteral("NAME"));
    QStringList names;
    names.reserve(ds->recordCount());
    for (int r = 0; r < ds->recordCount(); ++r)
        names << ds->valueAt(r, name).toString();
    const int row = settingsrules::keyJump(names, Key);
    if (row >= 0)
        ds->setRecNo(row);
}

void TdlgSettings::DBGrid1DblClick()
{
    EditPtrUpdate();
    if (VisitPTR->isEnabled())
        guarded([this] { VisitPTRExecute(); });
}

void TdlgSettings::LinkClick(const QString &labelName) { openWithDesktop(QUrl(linkAddress(labelName))); }

bool TdlgSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        const QString text = k->text();
        if (text.size() == 1 && text.at(0).isPrint() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            guarded([this, &text] { DBGrid1KeyPress(text.at(0)); });
        return false;
    }
    if (auto *label = qobject_cast<QLabel *>(watched); label && LinkLabels.contains(label)) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            QFont f = label->font();
            f.setUnderline(event->type() == QEvent::Enter);
            label->setFont(f);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            LinkClick(label->objectName());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
