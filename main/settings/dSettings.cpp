#include "main/settings/dSettings.h"

#include "main/core/data.h"
#include "main/core/programpaths.h"
#include "main/mail/dMemo.h"
#include "main/widgets/imagelist.h"
#include "main/widgets/listgrid.h"
#include "platform/errortext.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/pagecontrol.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

TdlgSettings *dlgSettings = nullptr;

namespace {

const QString kId = QStringLiteral("ID");

/// The tree's nodes: a page, its caption, its image and whether it sits below General settings.
struct Node
{
    TdlgSettings::Page page;
    const char *caption;
    int image;
    bool underGeneral;
};
const Node kNodes[] = {
    {TdlgSettings::Page::General, "General settings", 11, false},
    {TdlgSettings::Page::Clicking, "Clicking", -1, true},
    {TdlgSettings::Page::CheatLinks, "Cheat links", -1, true},
    {TdlgSettings::Page::AntiCheat, "Anti-Cheat", -1, true},
    {TdlgSettings::Page::Programs, "PTR programs", 8, false},
    {TdlgSettings::Page::Accounts, "E-mail accounts", 7, false},
    {TdlgSettings::Page::Payment, "Payment accounts", 10, false},
    {TdlgSettings::Page::Search, "Search engines", 9, false},
};

} // namespace

QString TdlgSettings::programFolder() { return ProgramPaths::programFolder(); }

void TdlgSettings::setProgramFolder(const QString &folder) { ProgramPaths::current().folder = folder; }

void TdlgSettings::openWithDesktop(const QUrl &url)
{
    if (OpenUrl)
        OpenUrl(url);
    else
        QDesktopServices::openUrl(url);
}

TdlgSettings *TdlgSettings::CreateAtPage(Page page)
{
    auto *w = new TdlgSettings;
    w->showPage(page);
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
    TSettingsPage::setColor(this, QPalette::Window, TSettingsPage::Cream);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setFrameShape(QFrame::NoFrame);
    TreeView1->setIndentation(19);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setMouseTracking(true);
    TSettingsPage::setColor(TreeView1, QPalette::Base, TSettingsPage::Cream);
    TSettingsPage::setColor(TreeView1, QPalette::Text, TSettingsPage::Navy);
    QTreeWidgetItem *general = nullptr;
    for (const Node &n : kNodes) {
        const QString text = QString::fromLatin1(n.caption);
        auto *item = n.underGeneral ? new QTreeWidgetItem(general, {text}) : new QTreeWidgetItem(TreeView1, {text});
        if (n.image >= 0)
            item->setIcon(0, ImageList1::icon(n.image));
        item->setData(0, Qt::UserRole, int(n.page));
        if (n.page == Page::General)
            general = item;
    }
    general->setExpanded(true);

    ActionList1Updater = new ActionUpdater(this);
    ActionUpdater &u = *ActionList1Updater;
    General = new TGeneralPage(u);
    Clicking = new TClickingPage(u);
    CheatLinks = new TCheatLinksPage(u);
    AntiCheat = new TAntiCheatPage(u);
    Programs = new TProgramsPage(u);
    Accounts = new TAccountsPage(u);
    Payment = new TLinkPage(TLinkPage::Payment, u);
    Search = new TLinkPage(TLinkPage::Search, u);
    m_pages = {General, Clicking, CheatLinks, AntiCheat, Programs, Accounts, Payment, Search};
    PageControl1 = new PageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    for (TSettingsPage *p : std::as_const(m_pages)) {
        PageControl1->addPage(p, p->objectName());
        addActions(p->windowActions);
    }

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

    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { TreeView1Change(current); });
    connect(PageControl1, &PageControl::currentChanged, this, [this] { applyPageShortcuts(currentPage()); });
    applyPageShortcuts(currentPage());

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

TSettingsPage *TdlgSettings::page(Page page) const { return m_pages.at(int(page)); }

TdlgSettings::Page TdlgSettings::currentPage() const
{
    const int i = int(m_pages.indexOf(static_cast<TSettingsPage *>(PageControl1->currentPage())));
    return i < 0 ? Page::General : Page(i);
}

void TdlgSettings::applyPageShortcuts(Page page)
{
    const QList<QKeySequence> enter = {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    const QList<QKeySequence> del = {QKeySequence(Qt::CTRL | Qt::Key_Delete)};
    const QList<QKeySequence> ins = {QKeySequence(Qt::CTRL | Qt::Key_Insert)};
    const bool programs = page == Page::Programs;
    const bool accounts = page == Page::Accounts;
    Programs->EditPtr->setShortcuts(programs ? enter : QList<QKeySequence>());
    Programs->DelPtr->setShortcuts(programs ? del : QList<QKeySequence>());
    Programs->NewPtr->setShortcuts(programs ? ins : QList<QKeySequence>());
    Accounts->HostEdit->setShortcuts(accounts ? enter : QList<QKeySequence>());
    Accounts->HostDel->setShortcuts(accounts ? del : QList<QKeySequence>());
    Accounts->HostAdd->setShortcuts(accounts ? ins : QList<QKeySequence>());
}

// ---------------------------------------------------------------------------------------------

bool TdlgSettings::guarded(const std::function<void()> &f) { return listgrid::guarded(this, f); }

void TdlgSettings::FormCreate()
{
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabHeaderVisible(i, false);
    PageControl1->setCurrentPage(General);
    guarded([] {
        dm->PTRS->open();
        dm->MailHost->open();
        dm->ANTICHEAT->open();
    });
    for (TSettingsPage *p : std::as_const(m_pages))
        p->loadPage();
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
    if (Node)
        PageControl1->setCurrentPage(page(Page(Node->data(0, Qt::UserRole).toInt())));
}

void TdlgSettings::showPage(Page p)
{
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == int(p))
            TreeView1->setCurrentItem(*it);
}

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
    General->store();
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
