// The main window's companion commands: queueing inbox and earnings jobs, starting paid-to-click
// runs, the finish messages and the result imports. The work itself is main/core/jobs and
// main/core/imports; these handlers give it the window's log, status bar and tick.

#include "main/shell/mForm.h"

#include "main/lists/dSelPTR.h"
#include "main/widgets/imagelist.h"
#include "main/core/imports.h"
#include "platform/errortext.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/sounds.h"
#include "protocol/contract.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>

void TMainForm::createJobCommands()
{
    for (QAction *a : {ReadInboxPTR, DownloadPostcrawl, ReadEarningsURL, ReadEarningsPTR, DoPTC, DoPTC1})
        a->setIcon(ImageList1::icon(4));
    ActionUpdater &u = *ActionList1Updater;
    auto bind = [this, &u](QAction *a, void (TMainForm::*execute)()) {
        u.bind(a, [this, execute] { guarded([this, execute] { (this->*execute)(); }); });
    };
    bind(Inbox, &TMainForm::InboxExecute);
    u.bind(Earnings, [this] { guarded([this] { EarningsExecute(); }); }, [this] { EarningsUpdate(); });
    bind(PTC, &TMainForm::PTCExecute);
    bind(ReadInboxPTR, &TMainForm::ReadInboxPTRExecute);
    bind(DownloadPostcrawl, &TMainForm::DownloadPostcrawlExecute);
    bind(ReadEarningsURL, &TMainForm::ReadEarningsURLExecute);
    bind(ReadEarningsPTR, &TMainForm::ReadEarningsPTRExecute);
    bind(DoPTC, &TMainForm::DoPTCExecute);
    bind(DoPTC1, &TMainForm::DoPTC1Execute);
    bind(ReadFileMsg, &TMainForm::ReadFileMsgExecute);
    bind(ReadFileEarnings, &TMainForm::ReadFileEarningsExecute);

    FinishListener = new ptr::PostedMessageListener(this);
    FinishListener->setAcceptedMessages({ptr::WM_INBOXFINISHED, ptr::WM_EARNINGSFINISHED});
    connect(FinishListener, &ptr::PostedMessageListener::messageReceivedFrom, this,
            [this](int message, qint64 wParam, qint64 lParam, qint64 peerPid) {
                if (message == ptr::WM_INBOXFINISHED)
                    InboxFinished(lParam, peerPid, wParam);
                else
                    EarningsFinished(lParam, peerPid);
            });
    if (!FinishListener->listen(QCoreApplication::applicationPid()))
        Memo1->AddObject(QStringLiteral("The companions' finish messages cannot be received: their slots free "
                                        "only when they end"),
                         new TInteger(0, 0, false));
}

jobs::Scheduler *TMainForm::Jobs()
{
    if (!dm)
        return nullptr;
    if (!m_jobs) {
        jobs::Scheduler::Events ev;
        ev.Sound = [] { sounds::PlaySound(3); };
        ev.Log = [this](const QString &text) {
            Memo1->AddObject(text, new TInteger(0, 0, false));
            Memo1->SelectLast();
        };
        m_jobs = std::make_unique<jobs::Scheduler>(*dm, m_launcher, QDir(m_programFolder).absolutePath(),
                                                   QCoreApplication::applicationPid(), std::move(ev));
    }
    return m_jobs.get();
}

void TMainForm::SetLauncher(jobs::Launcher *l)
{
    m_launcher = l ? l : &m_processLauncher;
    if (m_jobs)
        m_jobs->setLauncher(m_launcher);
}

void TMainForm::StartQueuedJobs()
{
    jobs::Scheduler *s = Jobs();
    if (!s)
        return;
    for (const jobs::Kind k : s->ReclaimLost())
        runImport(k == jobs::Kind::Inbox);
    s->StartQueuedJobs();
}

namespace {

/// The log line of a web inbox run that left messages on the site ("%1": the program's name), or
/// "" when there is nothing to tell.
QString inboxEndText(qint64 end)
{
    switch (end) {
    case ptr::InboxEndKept:
        return QStringLiteral("%1 - KEPT: a web inbox message could not be saved, so every message stays on the "
                              "site: delete them there by hand");
    case ptr::InboxEndNoForm:
        return QStringLiteral("%1 - NO FORM: the web inbox has no form to delete its messages with, so they stay "
                              "on the site: delete them there by hand");
    case ptr::InboxEndNotDeleted:
        return QStringLiteral("%1 - KEPT: the site did not delete the web inbox messages (no check box or delete "
                              "button, a question instead, or an error), so they stay on the site: delete them "
                              "there by hand");
    case ptr::InboxEndPartlyDeleted:
        return QStringLiteral("%1 - KEPT: the site did not delete every web inbox message; what it still lists "
                              "stays on the site and is stored again by the next run, as it may be new: delete "
                              "them there by hand");
    default:
        return QString();
    }
}

} // namespace

void TMainForm::InboxFinished(qint64 lParam, qint64 peerPid, qint64 wParam)
{
    jobs::Scheduler *s = Jobs();
    if (!s)
        return;
    int ptrId = 0;
    const bool idle = s->Finished(jobs::Kind::Inbox, lParam, peerPid, &ptrId);
    if (ptrId > 0) {
        // A site that deleted anything may list a new message at a freed address: the digests of
        // what it listed before must not make the next run take that one for a stored mail. A
        // later run that deleted nothing does not make them safe again.
        if (wParam == ptr::InboxEndEmptied || wParam == ptr::InboxEndPartlyDeleted)
            m_staleInboxDigests.insert(ptrId);
        // The strip shows these for two seconds; the member must delete the messages by hand.
        if (const QString told = inboxEndText(wParam); !told.isEmpty()) {
            QString name = QStringLiteral("PTR %1").arg(ptrId);
            try {
                if (const QList<ptrrow::PtrRow> rows = jobs::programs(*dm, ptrId); !rows.isEmpty())
                    name = rows.first().name;
            } catch (...) {
                // the line still names the program by its ID
            }
            Memo1->AddObject(told.arg(name), new TInteger(0, 0, false));
            Memo1->SelectLast();
        }
    }
    if (idle)
        runImport(true);
}

void TMainForm::EarningsFinished(qint64 lParam, qint64 peerPid)
{
    if (jobs::Scheduler *s = Jobs(); s && s->Finished(jobs::Kind::Earnings, lParam, peerPid))
        runImport(false);
}

void TMainForm::runImport(bool inbox)
{
    // Imports commit, which would close what long work walks: they wait for its end, once.
    bool &waits = m_importWaits[inbox ? 0 : 1];
    if (InLongWork()) {
        if (!waits) {
            waits = true;
            RunAfterLongWork([this, inbox] {
                m_importWaits[inbox ? 0 : 1] = false;
                runImport(inbox);
            });
        }
        return;
    }
    // Reached from messages and the tick as well: an error ends up in the log, not in the loop.
    try {
        inbox ? ReadFileMsgExecute() : ReadFileEarningsExecute();
    } catch (...) {
        Memo1->AddObject(errorText(std::current_exception()), new TInteger(0, 0, false));
        Memo1->SelectLast();
    }
}

void TMainForm::ReadFileMsgExecute()
{
    if (!dm)
        return;
    if (InLongWork()) {
        runImport(true);
        return;
    }
    imports::Events ev;
    ev.Log = [this](const QString &text, TInteger *o, LogKind kind) { Memo1->AddObject(text, o, kind); };
    ev.SelectLast = [this] { Memo1->SelectLast(); };
    ev.Pump = [] { QCoreApplication::processEvents(); };
    LongWork work(this);
    const QDir folder(m_programFolder);
    imports::importInbox(*dm, folder.filePath(ptr::kInboxFolder),
                         folder.filePath(ptr::kDataFolder + QLatin1Char('/') + ptr::kCheatFileName), ev);
    // A site that deleted a program's messages brings none of them again, and may give a new one
    // an old one's address: once no job can still be bringing one, the program's digests go.
    if (!m_staleInboxDigests.isEmpty() && Jobs() && !Jobs()->Busy(jobs::Kind::Inbox))
        for (const int id :
             imports::dropInboxDigests(*dm, folder.filePath(ptr::kInboxFolder), m_staleInboxDigests.values()))
            m_staleInboxDigests.remove(id);
}

void TMainForm::ReadFileEarningsExecute()
{
    if (!dm)
        return;
    if (InLongWork()) {
        runImport(false);
        return;
    }
    imports::Events ev;
    ev.Log = [this](const QString &text, TInteger *o, LogKind kind) { Memo1->AddObject(text, o, kind); };
    ev.SelectLast = [this] { Memo1->SelectLast(); };
    LongWork work(this);
    imports::importEarnings(*dm, QDir(m_programFolder).filePath(ptr::kEarningsFolder), ev);
}

void TMainForm::CleanEarningsFolder()
{
    if (!dm)
        return;
    try {
        imports::cleanEarningsFolder(*dm, QDir(m_programFolder).filePath(ptr::kEarningsFolder));
    } catch (...) {
        // The start goes on; the stale pattern files wait for the next one.
        Memo1->AddObject(QStringLiteral("Earnings folder not cleaned: %1").arg(errorText(std::current_exception())),
                         new TInteger(0, 0, false));
    }
}

// ---- Queueing from PTRS's current row ------------------------------------------------------------

void TMainForm::InboxExecute()
{
    if (dm && dm->PTRS->isActive() && dm->PTRS->recordCount() > 0)
        dm->InboxQueue << jobs::InboxJobLine(ptrrow::read(*dm->PTRS));
}

void TMainForm::EarningsExecute()
{
    if (dm && dm->PTRS->isActive() && dm->PTRS->recordCount() > 0)
        dm->EarningsQueue << jobs::EarningsJobLine(ptrrow::read(*dm->PTRS));
}

void TMainForm::EarningsUpdate()
{
    Earnings->setEnabled(dm && dm->PTRS->isActive() && dm->PTRS->recordCount() > 0
                         && dm->PTRS->value(QStringLiteral("ACT")).toString().trimmed() == QLatin1String("Y"));
}

void TMainForm::PTCExecute()
{
    if (!dm || !dm->PTRS->isActive() || dm->PTRS->recordCount() == 0)
        return;
    const QString folder = QDir(m_programFolder).absolutePath();
    QString error;
    if (!jobs::RunProgram(*m_launcher, QDir(folder).filePath(ptr::kClickrallyExe),
                          jobs::PtcArguments(ptrrow::read(*dm->PTRS)), folder, nullptr, &error)) {
        Memo1->AddObject(QStringLiteral("%1 not started: %2").arg(ptr::kClickrallyExe, error), new TInteger(0, 0, false));
        Memo1->SelectLast();
    }
}

// ---- The menu commands -------------------------------------------------------------------------
// They walk rows read with a statement of their own: the shared PTRS may hold a window's edit, and
// a commit under a walk (an import between two rows) would close it.

void TMainForm::ReadInboxPTRExecute()
{
    if (!dm)
        return;
    LongWork work(this);
    const QList<ptrrow::PtrRow> rows = jobs::programs(*dm);
    const auto done = qScopeGuard([this] {
        SetPanelText(0, mainform::ModeText(0));
        SetPanelText(1, QString());
    });
    for (int i = 0; i < rows.size(); ++i) {
        SetPanelText(0, QStringLiteral("down (%1 of %2)").arg(i + 1).arg(rows.size()));
        SetPanelText(1, rows[i].name);
        QCoreApplication::processEvents();
        if (rows[i].inbox == QLatin1String("Y"))
            dm->InboxQueue << jobs::InboxJobLine(rows[i]);
    }
}

void TMainForm::ReadEarningsURLExecute()
{
    if (!dm)
        return;
    TimerSec->stop();
    const auto restart = qScopeGuard([this] { TimerSec->start(); });
    for (const ptrrow::PtrRow &r : jobs::programs(*dm))
        if (r.act == QLatin1String("Y"))
            dm->EarningsQueue << jobs::EarningsJobLine(r);
}

void TMainForm::DoPTCExecute()
{
    if (!dm)
        return;
    const QString folder = QDir(m_programFolder).absolutePath();
    for (const ptrrow::PtrRow &r : jobs::programs(*dm)) {
        if (r.ptcs != QLatin1String("Y"))
            continue;
        QString error;
        if (!jobs::RunProgram(*m_launcher, QDir(folder).filePath(ptr::kClickrallyExe), jobs::PtcArguments(r),
                              folder, nullptr, &error)) {
            Memo1->AddObject(QStringLiteral("%1 not started for %2: %3").arg(ptr::kClickrallyExe, r.name, error),
                             new TInteger(0, 0, false));
            Memo1->SelectLast();
        }
    }
}

void TMainForm::queueJobs(const std::function<void(const ptrrow::PtrRow &)> &f, int id)
{
    if (!dm || id <= 0)
        return;
    // The chosen program's row is read by its ID; its flags are not consulted.
    for (const ptrrow::PtrRow &r : jobs::programs(*dm, id))
        f(r);
}

void TMainForm::DownloadPostcrawlExecute()
{
    TdlgSelectPTR chooser(this);
    if (chooser.exec() == QDialog::Accepted && chooser.Selected())
        queueJobs([](const ptrrow::PtrRow &r) { dm->InboxQueue << jobs::InboxJobLine(r); },
                  chooser.Selected()->Value);
}

void TMainForm::ReadEarningsPTRExecute()
{
    {
        TdlgSelectPTR chooser(this);
        if (chooser.exec() == QDialog::Accepted && chooser.Selected())
            queueJobs([](const ptrrow::PtrRow &r) { dm->EarningsQueue << jobs::EarningsJobLine(r); },
                      chooser.Selected()->Value);
    }
    ReadFileEarningsExecute();
}

void TMainForm::DoPTC1Execute()
{
    TdlgSelectPTR chooser(this);
    if (chooser.exec() != QDialog::Accepted || !chooser.Selected())
        return;
    const QString folder = QDir(m_programFolder).absolutePath();
    queueJobs(
        [this, &folder](const ptrrow::PtrRow &r) {
            QString error;
            if (!jobs::RunProgram(*m_launcher, QDir(folder).filePath(ptr::kClickrallyExe), jobs::PtcArguments(r),
                                  folder, nullptr, &error)) {
                Memo1->AddObject(QStringLiteral("%1 not started: %2").arg(ptr::kClickrallyExe, error),
                                 new TInteger(0, 0, false));
                Memo1->SelectLast();
            }
        },
        chooser.Selected()->Value);
}
