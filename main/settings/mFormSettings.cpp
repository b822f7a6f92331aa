// The main window's settings commands: the settings window at a chosen page.

#include "main/shell/mForm.h"

#include "main/settings/dSettings.h"

namespace {
void openSettings(TdlgSettings::Page page)
{
    // One settings window at a time: its tables are the data module's shared ones.
    if (dlgSettings && dlgSettings->isVisible()) {
        dlgSettings->showPage(page);
        dlgSettings->raise();
        dlgSettings->activateWindow();
        return;
    }
    TdlgSettings::CreateAtPage(page)->show();
}
} // namespace

void TMainForm::Set1Execute() { openSettings(TdlgSettings::Page::General); }
void TMainForm::Set2Execute() { openSettings(TdlgSettings::Page::Programs); }
void TMainForm::Set3Execute() { openSettings(TdlgSettings::Page::Accounts); }
void TMainForm::Set4Execute() { openSettings(TdlgSettings::Page::Payment); }
void TMainForm::Set5Execute() { openSettings(TdlgSettings::Page::Search); }
