/*
 * Provides two settings pages. One keeps the cheat link identifiers in a list widget mirrored to a
 * file in the program folder; the other edits the ANTICHEAT table's TXT memo behind a navigator
 * built by hand. On the identifier page, load fills the list from the file. Every add, edit or
 * delete changes the list first and then writes all its lines back through writeCheatFile, so the
 * file follows the list's order. Typed identifiers pass settingsrules::letterRule and
 * checkIdentifier before they reach the list. The anti-cheat page moves through ANTICHEAT only
 * with its ten toolbar actions and shows the current record through a memo binder on dsAntiCheat.
 */
#include "main/settings/cheatpages.h"

#include "main/settings/dSettings.h"
#include "main/core/data.h"
#include "main/core/settingsrules.h"
#include "main/widgets/dbbinder.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

// ---- Cheat links ----------------------------------------------------------------------------

TCheatLinksPage::TCheatLinksPage(ActionUpdater &updater) : TSettingsPage("TabSheet7", updater)
{
    CheatAdd = action("CheatAdd", QStringLiteral("Add new cheat link identifier"), QString(), 0);
    CheatDel = action("CheatDel", QStringLiteral("Delete cheat link identifier"), QString(), 2);
    CheatEdit = action("CheatEdit", QStringLiteral("Edit selected cheat link identifier"), QString(), 1);
    bind(CheatAdd, [this] { CheatAddExecute(); });
    // Delete shares Edit's update rule because both act on the selected row.
    bind(CheatDel, [this] { CheatDelExecute(); }, [this] { CheatEditUpdate(); });
    bind(CheatEdit, [this] { CheatEditExecute(); }, [this] { CheatEditUpdate(); });

    auto *group2 = new QGroupBox(QStringLiteral("Cheat link identifiers"), this);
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
    // The popup point arrives in viewport coordinates, so it is mapped to global coordinates from
    // the viewport, not from the list widget.
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu2->popup(ListBox1->viewport()->mapToGlobal(p)); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    auto *g2 = new QHBoxLayout(group2);
    g2->addWidget(ToolBar5);
    g2->addWidget(ListBox1, 1);
    auto *l7 = new QVBoxLayout(this);
    l7->addWidget(group2, 1);
    l7->addWidget(noteLabel(QStringLiteral("Only letters A-Z are significant. These cheat link identifiers warn "
                                           "about possible cheat link in paid mails."),
                            this));
}

void TCheatLinksPage::load()
{
    const QStringList lines =
        settingsrules::readCheatFile(TdlgSettings::programFolder() + QLatin1Char('/') + TdlgSettings::CheatFileName);
    // The file's lines are added as read and then sorted, so the list starts in the order that the
    // insert search in CheatAddExecute walks.
    ListBox1->addItems(lines);
    ListBox1->sortItems();
}

QStringList TCheatLinksPage::cheatLines() const
{
    QStringList out;
    // Reads the widget rather than a kept copy, so the result always matches what is shown,
    // including edits made in place.
    for (int i = 0; i < ListBox1->count(); ++i)
        out << ListBox1->item(i)->text();
    return out;
}

void TCheatLinksPage::writeCheatFile()
{
    // The whole list is written each time, so the file holds exactly the list's lines in the
    // list's order.
    settingsrules::writeCheatFile(TdlgSettings::programFolder() + QLatin1Char('/') + TdlgSettings::CheatFileName,
                                  cheatLines());
}

// An empty list or no current row disables both Edit and Delete; Delete copies Edit's state so the
// two never disagree.
void TCheatLinksPage::CheatEditUpdate() { CheatEdit->setEnabled(ListBox1->count() > 0 && ListBox1->currentRow() >= 0); CheatDel->setEnabled(CheatEdit->isEnabled()); }

namespace {
/// The identifier of the typed text, or empty after the member was told why not.
QString acceptedIdentifier(const QStringList &lines, const QString &typed, QWidget *parent)
{
    // The checks and the returned value use the text after letterRule, not the raw input.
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
    // Reached only for a value outside the three listed cases, which is rejected like the
    // failures.
    return QString();
}
} // namespace

void TCheatLinksPage::CheatAddExecute()
{
    QString typed;
    // Cancelling the prompt or confirming an empty text ends here without a message;
    // acceptedIdentifier explains any other rejection.
    if (!dialogs::inputQuery(QStringLiteral("Cheat"), QStringLiteral("New:"), typed, window()) || typed.isEmpty())
        return;
    const QString id = acceptedIdentifier(cheatLines(), typed, window());
    if (id.isEmpty())
        return;
    // A linear search for the first line that sorts after the new id keeps the list ordered. For
    // example, with lines ABC and XYZ and the id MNO, the search stops at 1 and MNO goes between
    // them. An id that sorts after every line leaves at equal to the size, which appends it.
    const QStringList lines = cheatLines();
    int at = 0;
    while (at < lines.size() && QString::localeAwareCompare(lines.at(at), id) < 0)
        ++at;
    ListBox1->insertItem(at, id);
    // The new row becomes current, so Edit and Delete act on it next.
    ListBox1->setCurrentRow(at);
    writeCheatFile();
}

void TCheatLinksPage::CheatEditExecute()
{
    QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    QString typed = item->text();
    // The prompt starts with the current text; cancelling leaves both the item and the file
    // untouched.
    if (!dialogs::inputQuery(QStringLiteral("Cheat"), QStringLiteral("New:"), typed, window()))
        return;
    const QString id = acceptedIdentifier(cheatLines(), typed, window());
    if (id.isEmpty())
        return;
    item->setText(id); // in place: the list is not sorted again
    writeCheatFile();
}

void TCheatLinksPage::CheatDelExecute()
{
    QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    if (dialogs::questionBox(QString(), QStringLiteral("Delete cheat link identifier ") + item->text() + QLatin1Char('?'),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, window()) != QMessageBox::Ok)
        return;
    // Deleting the item removes it from the list widget, so the file written next no longer
    // contains it.
    delete item;
    writeCheatFile();
}

void TCheatLinksPage::ListBox1DblClick()
{
    // Refreshes the enable rule before acting, because the idle update may not have run since the
    // selection changed.
    CheatEditUpdate();
    if (CheatEdit->isEnabled())
        guarded([this] { CheatEditExecute(); });
}

// ---- Anti-Cheat -----------------------------------------------------------------------------

TAntiCheatPage::TAntiCheatPage(ActionUpdater &updater) : TSettingsPage("TabSheet8", updater)
{
    ToolBar6 = new QToolBar(this);
    DbDataset *ac = dm->ANTICHEAT;
    // Order matters: the position of each entry becomes its index in DBNavigator1, which navUpdate
    // addresses by number, from 0 for First to 9 for Refresh.
    const std::pair<const char *, std::function<void()>> nav[] = {
        {"First", [ac] { ac->first(); }},
        {"Prior", [ac] { ac->prior(); }},
        {"Next", [ac] { ac->next(); }},
        {"Last", [ac] { ac->last(); }},
        {"Insert", [ac] { ac->insert(); }},
        {"Delete",
         [this, ac] {
             // Asks first, with Cancel as the default; only Ok removes the current record.
             if (dialogs::questionBox(QString(), QStringLiteral("Delete record?"),
                                      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
                                      window()) == QMessageBox::Ok)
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
    // Recomputes all ten buttons from the dataset's state on each update: moving needs Browse with
    // rows, Insert needs only an open dataset, and Post and Cancel need Edit or Insert state.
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
    // One binding on the first action carries the update for all ten buttons; the buttons already
    // run their functions through triggered, so this bind passes no execute.
    m_updater.bind(DBNavigator1[0], {}, navUpdate);
    DBMemo2 = new QPlainTextEdit(this);
    DBMemo2->setObjectName(QStringLiteral("DBMemo2"));
    setColor(DBMemo2, QPalette::Base, QColor(255, 255, 225));
    auto *binder = new DbRowBinder(dm->dsAntiCheat, this);
    // The memo edits the TXT field of the row dsAntiCheat points at, so moving with the navigator
    // changes the text it shows.
    binder->bindMemo(DBMemo2, QStringLiteral("TXT"));
    auto *l8 = new QVBoxLayout(this);
    l8->addWidget(ToolBar6);
    l8->addWidget(DBMemo2, 1);
}
