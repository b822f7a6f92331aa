// The main window's PTR commands: the editor and chooser around the shared PTRS, the visit of a
// program's site, the service statements, Help and About, and the linking of a log line to
// what it stands for. The rules live in main/core/ptrcommands.

#include "main/shell/mForm.h"

#include "main/browser/dBrowser.h"
#include "main/mail/dMemo.h"
#include "main/settings/dPtr.h"
#include "main/lists/dSelPTR.h"
#include "main/widgets/dbbinder.h"
#include "main/widgets/imagelist.h"
#include "main/core/ptrcommands.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"
#include "main/shell/splash.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QScopeGuard>
#include <QUrl>

void TMainForm::createPtrCommands()
{
    // Each pair is an action and its index into ImageList1; only these eleven actions get an icon
    // here, and ConnectAddress, UpdateActive and the three menu items get none.
    const std::pair<QAction *, int> images[] = {{Set1, 11}, {Set2, 8},      {Set3, 7},    {Set4, 10},
                                                {Set5, 9},  {Statistics, 5}, {ReceivedMails, 6}, {PTRedit, 1},
                                                {PTRadd, 0}, {PTRMail, 3},   {VistiPTR, 4}};
    for (const auto &[action, image] : images)
        action->setIcon(ImageList1::icon(image));

    ActionUpdater &u = *ActionList1Updater;
    // Binds an action whose execute calls the given member through a pointer, inside guarded, and
    // whose update is StatisticsUpdate on that same action, so all eight actions bound this way
    // are enabled by the same rule.
    auto bindPtrs = [this, &u](QAction *a, void (TMainForm::*execute)()) {
        u.bind(a, [this, execute] { guarded([this, execute] { (this->*execute)(); }); },
               [this, a] { StatisticsUpdate(a); });
    };
    bindPtrs(Set1, &TMainForm::Set1Execute);
    bindPtrs(Set2, &TMainForm::Set2Execute);
    bindPtrs(Set3, &TMainForm::Set3Execute);
    bindPtrs(Set4, &TMainForm::Set4Execute);
    bindPtrs(Set5, &TMainForm::Set5Execute);
    bindPtrs(Statistics, &TMainForm::StatisticsExecute);
    bindPtrs(PTRedit, &TMainForm::PTReditExecute);
    bindPtrs(PTRadd, &TMainForm::PTRaddExecute);
    // ReceivedMails and ConnectAddress have update handlers of their own, while PTRMail, VistiPTR
    // and UpdateActive are bound with an execute only, so nothing here changes whether they are
    // enabled.
    u.bind(ReceivedMails, [this] { guarded([this] { ReceivedMailsExecute(); }); },
           [this] { ReceivedMailsUpdate(); });
    u.bind(ConnectAddress, [this] { guarded([this] { ConnectAddressExecute(); }); },
           [this] { ConnectAddressUpdate(); });
    u.bind(PTRMail, [this] { guarded([this] { PTRMailExecute(); }); });
    u.bind(VistiPTR, [this] { guarded([this] { VistiPTRExecute(); }); });
    u.bind(UpdateActive, [this] { guarded([this] { UpdateActiveExecute(); }); });
    // The menu items are connected straight to triggered, outside the updater, and also run
    // through guarded.
    connect(Deleteunwantedmails1, &QAction::triggered, this, [this] { guarded([this] { Deleteunwantedmails1Click(); }); });
    connect(About1, &QAction::triggered, this, [this] { guarded([this] { About1Click(); }); });
    connect(Help1, &QAction::triggered, this, [this] { guarded([this] { Help1Click(); }); });
}

// While PTRedit or PTRadd holds PTRS open, this greys every action bound through bindPtrs, so none
// of them can start again over the open table; without a data module they stay disabled.
void TMainForm::StatisticsUpdate(QAction *Sender) { Sender->setEnabled(dm && !dm->PTRS->isActive()); }

void TMainForm::ConnectAddressUpdate()
{
    // A row with no object is passed as false with value 0, and connectAddressState alone decides
    // the enabled state and caption.
    const int row = Memo1->currentRow();
    const TInteger *o = Memo1->Objects(row);
    const ptrcommands::CommandState s =
        ptrcommands::connectAddressState(o != nullptr, Memo1->Kinds(row), o ? o->Value : 0);
    ConnectAddress->setEnabled(s.enabled);
    // Setting the text only when it differs avoids a changed() signal from the action on every
    // update pass.
    if (ConnectAddress->text() != s.caption)
        ConnectAddress->setText(s.caption);
}

void TMainForm::ConnectAddressExecute()
{
    const int row = Memo1->currentRow();
    const TInteger *o = Memo1->Objects(row);
    if (!o)
        return;
    // Only Mail and Sender rows do anything; any other kind ends without effect.
    switch (Memo1->Kinds(row)) {
    case LogKind::Mail:
        // A mail id of zero or below opens no memo.
        if (o->Value > 0)
            TdlgMemo::CreateForMail(o->Value)->show();
        break;
    case LogKind::Sender: {
        const QString address = mailtext::senderAddress(Memo1->item(row)->text());
        // An empty address shows the warning, and the chooser never opens.
        if (address.isEmpty()) {
            dialogs::messageBox(QMessageBox::Warning, QString(), mailtext::EmptySenderText, QMessageBox::Ok, this);
            return;
        }
        TdlgSelectPTR chooser(this);
        // Cancel, or OK with nothing selected, adds no address.
        if (chooser.exec() == QDialog::Accepted && chooser.Selected())
            dm->AddEmailAddress(chooser.Selected()->Value, address);
        break;
    }
    default:
        break;
    }
}

void TMainForm::PTReditExecute()
{
    // The chooser is built before PTRS opens, and the scope guard below covers every return and
    // exception after the open.
    TdlgSelectPTR chooser(this);
    dm->PTRS->open();
    // Whatever happens, the table ends with its row posted or cancelled, and closed.
    const auto closePtrs = qScopeGuard([] {
        dm->PTRS->cancel();
        dm->PTRS->close();
    });
    if (chooser.exec() != QDialog::Accepted || !chooser.Selected())
        return;
    // When no row has the chosen ID, nothing is edited, and the guard still cancels and closes the
    // table.
    if (!dm->PTRS->locate(QStringLiteral("ID"), chooser.Selected()->Value))
        return;
    dm->PTRS->edit();
    TdlgPtr editor(this);
    // The editor posts on OK and stays open while the database refuses the row.
    if (editor.exec() == QDialog::Accepted)
        dm->CommitAndRefresh();
}

void TMainForm::PTRaddExecute()
{
    dm->PTRS->open();
    const auto endRow = [] {
        dm->PTRS->cancel(); // a row the editor posted stays; one it did not is dropped
        dm->PTRS->close();
    };
    // A try and rethrow instead of a scope guard, so endRow runs exactly once on both the normal
    // and the exception path.
    try {
        TdlgPtr editor(this);
        dm->PTRS->append();
        dm->SetNewPtrDefaults();
        // Loads the editor's widgets from the appended row, which already holds the defaults set
        // just before.
        editor.Binder->load();
        // A program not stored yet has no ID for its addresses.
        editor.GroupBox3->hide();
        // The result is not checked: the editor posts on OK by itself, and the commit below runs
        // either way.
        editor.exec();
    } catch (...) {
        endRow();
        throw;
    }
    endRow();
    // After Cancel too: whatever the transaction holds becomes durable here.
    if (dm->IBTransaction1->isActive())
        dm->CommitAndRefresh();
}

void TMainForm::VistiPTRExecute()
{
    TdlgSelectPTR chooser(this);
    if (chooser.exec() != QDialog::Accepted || !chooser.Selected())
        return;
    // visitPtr turns the chosen ID into the site's URL and a window caption.
    const ptrcommands::Visit v = ptrcommands::visitPtr(*dm, chooser.Selected()->Value);
    if (v.url.isEmpty())
        return; // removed meanwhile
    // The browser window is shown without being modal, so this returns at once.
    TDlgBrowser::CreateWithAds(v.url, v.caption)->show();
}

void TMainForm::UpdateActiveExecute()
{
    // Only an answer of Ok goes on; Cancel or closing the box does nothing.
    if (dialogs::questionBox(QString(), ptrcommands::UpdateActiveQuestion, QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Ok, this)
        != QMessageBox::Ok)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor even when updateActivePtrs throws.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    ptrcommands::updateActivePtrs(*dm);
}

void TMainForm::Deleteunwantedmails1Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // The two panels are set and events are processed first, so the wait text is painted before
    // the long blocking delete starts.
    SetPanelText(0, QStringLiteral("SQL (wait!)"));
    SetPanelText(1, QStringLiteral("Deleting mails ..."));
    QCoreApplication::processEvents();
    ptrcommands::deleteUnwantedMails(*dm);
}

// ShowAboutBox runs the box modally, so this returns only once it is closed.
void TMainForm::About1Click() { ShowAboutBox(this); }

void TMainForm::Help1Click()
{
    // The help file is looked for in the program folder; a missing file or a failed open throws,
    // and the error goes out through guarded.
    const QString path = QDir(m_programFolder).absoluteFilePath(HelpFileName);
    if (!QFileInfo::exists(path))
        throw std::runtime_error(QStringLiteral("The help file %1 is missing").arg(path).toStdString());
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw std::runtime_error(QStringLiteral("No browser could open %1").arg(path).toStdString());
}
