/*
 * Builds the settings page that lists the mail accounts of the data module's MailHost table in a
 * one-column grid and lets the member add, edit and delete them. Add and Edit put the current row
 * into insert or edit state and then hand it to the account form through runHostForm. The form
 * posts the row itself on OK, and runHostForm cancels the row on every other way out. The enable
 * state of the three actions comes from the update callbacks given to bind, and Edit and Delete
 * share one rule.
 */
#include "main/settings/accountspage.h"

#include "main/settings/dHost.h"
#include "main/settings/dSettings.h"
#include "main/core/data.h"
#include "platform/db/datasetmodel.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The key file for account passwords comes from the current program paths and is handed to every
// account form.
QString keyFile() { return ProgramPaths::current().accountKeyFile; }

/// Shows the account form on the row in insert or edit state; the form posts on OK, else the
/// row is cancelled.
void runHostForm(QWidget *owner)
{
    // Stays false on rejection or close, so every way out but OK ends with the row cancelled: a
    // throw cancels in the catch before passing the error on, a rejection cancels after the try.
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

TAccountsPage::TAccountsPage(ActionUpdater &updater) : TSettingsPage("TabSheet3", updater)
{
    HostAdd = action("HostAdd", QStringLiteral("HostAdd"), QStringLiteral("Add new email account for PTRs"), 0);
    HostDel = action("HostDel", QStringLiteral("HostDel"), QStringLiteral("Delete email account"), 2);
    HostEdit = action("HostEdit", QStringLiteral("HostEdit"), QStringLiteral("Change email account settings"), 1);
    // Delete is bound to HostEditUpdate because deleting needs what editing needs: an open table
    // with at least one row.
    bind(HostAdd, [this] { HostAddExecute(); }, [this] { HostAddUpdate(); });
    bind(HostDel, [this] { HostDelExecute(); }, [this] { HostEditUpdate(); });
    bind(HostEdit, [this] { HostEditExecute(); }, [this] { HostEditUpdate(); });

    auto *group3 = new QGroupBox(QStringLiteral("Mail account"), this);
    setColor(group3, QPalette::Window, Cream);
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
    // The model shows only the NAME column, so each account takes one line of the grid.
    m_hostModel = new DatasetModel(dm->MailHost, this);
    m_hostModel->setColumns({QStringLiteral("NAME")});
    DBGrid3->setModel(m_hostModel);
    syncGrid(DBGrid3, dm->MailHost);
    connect(DBGrid3, &QAbstractItemView::doubleClicked, this, [this] { DBGrid3DblClick(); });
    auto *g3 = new QVBoxLayout(group3);
    g3->addWidget(ToolBar3);
    g3->addWidget(DBGrid3, 1);
    auto *l3 = new QHBoxLayout(this);
    l3->addWidget(group3, 1);
    l3->addWidget(noteLabel(QStringLiteral("These mail accounts are checked for ptr paid mails. Only significant "
                                           "data are host, port, user name and password. Other data are "
                                           "determined when successful connection is made."),
                            this),
                  1);
}

void TAccountsPage::HostAddUpdate() { HostAdd->setEnabled(dm->MailHost->isActive()); }

void TAccountsPage::HostEditUpdate()
{
    const bool on = dm->MailHost->isActive() && dm->MailHost->recordCount() > 0;
    HostEdit->setEnabled(on);
    HostDel->setEnabled(on);
}

void TAccountsPage::HostAddExecute()
{
    DbTable &t = *dm->MailHost;
    t.append();
    // A new row starts with every flag off except NOEXT, and with the numeric security settings at
    // 0, before the form shows it.
    t.setValue(QStringLiteral("SECURE"), QStringLiteral("N"));
    t.setValue(QStringLiteral("A"), QStringLiteral("N"));
    t.setValue(QStringLiteral("CIPHER"), 0);
    t.setValue(QStringLiteral("SECUREHASH"), 0);
    t.setValue(QStringLiteral("KEYEXCHANGE"), 0);
    t.setValue(QStringLiteral("PROTOCOL"), 0);
    t.setValue(QStringLiteral("NOSTARTTLS"), QStringLiteral("N"));
    t.setValue(QStringLiteral("APOP"), QStringLiteral("N"));
    t.setValue(QStringLiteral("NOEXT"), QStringLiteral("Y"));
    // The top-level window, not this page, owns the form.
    runHostForm(window());
}

void TAccountsPage::HostEditExecute()
{
    // The form works on the row in place, so the row must be in edit state before the form opens;
    // runHostForm cancels it if the member backs out.
    dm->MailHost->edit();
    runHostForm(window());
}

void TAccountsPage::DBGrid3DblClick()
{
    // Runs the update rule first because a double click can arrive before the next idle update; on
    // an empty or closed table the double click does nothing.
    HostEditUpdate();
    if (HostEdit->isEnabled())
        guarded([this] { HostEditExecute(); });
}

void TAccountsPage::HostDelExecute()
{
    // Cancel is the default button, so pressing Enter keeps the row; the prompt names the account
    // by its NAME value.
    if (dialogs::questionBox(QString(), QStringLiteral("Delete host ") + dm->MailHost->value(QStringLiteral("NAME")).toString(),
                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, window()) == QMessageBox::Ok)
        dm->MailHost->remove();
}
