// The main window's mail commands: "Read new mail" and "Send mails". The work itself is the
// core's mail reader and reply sender; these handlers give it the window's log, status bar and
// progress windows.

#include "main/shell/mForm.h"

#include "main/shell/HKProgressBr.h"
#include "platform/errortext.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/sounds.h"
#include "platform/inifile.h"
#include "protocol/contract.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <stdexcept>

mailaccount::RunSettings TMainForm::mailSettings() const
{
    mailaccount::RunSettings s;
    if (dm) {
        s.TimeoutSec = dm->TimeoutSec;
        if (dm->SettingsFile) {
            s.CaFile = settings::CaFile.read(*dm->SettingsFile);
            s.SmtpPort = settings::SmtpPort.read(*dm->SettingsFile);
        }
    }
    s.KeyFile = AccountKeyFile;
    s.CheatFile = QDir(m_programFolder).filePath(ptr::kDataFolder + QLatin1Char('/') + ptr::kCheatFileName);
    return s;
}

mailaccount::RunEvents TMainForm::mailEvents(THKProgressBar *pb)
{
    mailaccount::RunEvents ev;
    ev.Log = [this](const QString &text, TInteger *o, LogKind kind) {
        Memo1->AddObject(text, o, kind);
        Memo1->SelectLast();
    };
    ev.Details = [this](const QString &text) { SetPanelText(1, text); };
    ev.Pump = [] { QCoreApplication::processEvents(); };
    // A close request stops the run as Cancel does, so the close can follow.
    ev.Cancelled = [this, pb] { return pb->IsCancelled() || m_closeRequested; };
    ev.Step = [pb](int position, int total) { pb->StepProgress(position, total); };
    ev.Beep = [] { dialogs::beep(1000, 5); };
    return ev;
}

void TMainForm::runMailWork(const std::function<void(const QList<mailaccount::Account> &)> &work)
{
    if (!dm)
        return;
    const quint8 mode = m_status;
    changeStatus(0);
    {
        // The run's last lines show as it ends, also when it fails.
        const std::unique_ptr<TLogList, void (*)(TLogList *)> showLog(Memo1, [](TLogList *l) { l->ShowHeld(); });
        LongWork longWork(this);
        work(mailaccount::LoadAccounts(dm->MailHost));
        dm->MailHost->close();
        if (dm->IBTransaction1->isActive())
            dm->CommitAndRefresh();
    }
    changeStatus(mode);
    sounds::PlaySound(2);
}

void TMainForm::SpeedButton1Click()
{
    runMailWork([this](const QList<mailaccount::Account> &accounts) {
        for (const mailaccount::Account &a : accounts) {
            if (!a.Active)
                continue;
            ReadAccount = a;
            ReadPB->TextString = a.Name;
            ReadPB->Execute(true);
        }
    });
}

void TMainForm::ReadPBProcessItem()
{
    mailreader::ReadMailbox(*InternetMail1, ReadAccount, *dm, mailSettings(), mailEvents(ReadPB));
}

void TMainForm::SendMailUpdate()
{
    const int n = dm ? dm->OutboxCount : 0;
    SendMail->setEnabled(n > 0);
    const QString caption = replysender::SendMailCaption(n);
    if (SendMail->text() != caption)
        SendMail->setText(caption);
}

void TMainForm::SendMailExecute()
{
    runMailWork([this](const QList<mailaccount::Account> &accounts) {
        auto active = std::find_if(accounts.begin(), accounts.end(), [](const auto &a) { return a.Active; });
        // Also without any account: there is nothing to send with.
        if (active == accounts.end())
            throw std::runtime_error("No active mail accounts!");
        SendAccount = *active;
        SendPB->TextString = SendAccount.Name;
        SendPB->Execute(true);
    });
}

void TMainForm::SendPBProcessItem()
{
    replysender::SendReplies(*InternetMail1, SendAccount, QDir(m_programFolder).filePath(ptr::kOutboxFolder),
                            dm->OutboxCount, mailSettings(), mailEvents(SendPB));
}
