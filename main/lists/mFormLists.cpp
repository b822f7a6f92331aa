// The main window's openers of the mail lists and the statistics window.

#include "main/shell/mForm.h"

#include "main/lists/DAYMAY.h"
#include "main/lists/dRecMail.h"
#include "main/lists/dStats.h"
#include "main/lists/dSelPTR.h"

#include <memory>

void TMainForm::PTRMailExecute()
{
    TdlgSelectPTR chooser(this);
    if (chooser.exec() != QDialog::Accepted || !chooser.Selected())
        return;
    std::unique_ptr<TdlgReceivedMailPTR> list(TdlgReceivedMailPTR::CreateForPTR(chooser.Selected()->Value));
    list->exec();
}

void TMainForm::ReceivedMailsExecute()
{
    dlgReceivedMails = new TdlgReceivedMails(this);
    dlgReceivedMails->show();
}

void TMainForm::ReceivedMailsUpdate() { ReceivedMails->setEnabled(dlgReceivedMails == nullptr); }

void TMainForm::StatisticsExecute()
{
    auto *w = new TdlgStats;
    // A run that failed shows what it filled, then its error.
    w->show();
    w->RaiseRunError();
}
