// The main window's settings commands: the settings window at a chosen page.

#include "main/shell/mForm.h"

#include "main/settings/dSettings.h"

#include <QTreeWidget>

namespace {
void openSettings(int page)
{
    // One settings window at a time: its tables are the data module's shared ones.
    if (dlgSettings && dlgSettings->isVisible()) {
        QTreeWidgetItemIterator it(dlgSettings->TreeView1);
        for (int i = 0; *it; ++it, ++i)
            if (i == page)
                dlgSettings->TreeView1->setCurrentItem(*it);
        dlgSettings->raise();
        dlgSettings->activateWindow();
        return;
    }
    TdlgSettings::CreateAtPage(page)->show();
}
} // namespace

void TMainForm::Set1Execute() { openSettings(0); }
void TMainForm::Set2Execute() { openSettings(4); }
void TMainForm::Set3Execute() { openSettings(5); }
void TMainForm::Set4Execute() { openSettings(6); }
void TMainForm::Set5Execute() { openSettings(7); }
