#include "startup.h"

#include "CheckConnection.h"
#include "main/core/data.h"
#include "mForm.h"
#include "splash.h"

#include "platform/db/dberror.h"
#include "platform/errortext.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <memory>

namespace {
/// Opens and closes PTRS; the database's words when that fails.
QString probeSchema()
{
    try {
        dm->PTRS->open();
        dm->PTRS->close();
        return QString();
    } catch (const std::exception &e) {
        return errorText(e);
    }
}

/// True when PTRS opens but the database still lacks a step of the upgrade.
bool upgradeNeeded()
{
    try {
        return dm->upgradeNeeded();
    } catch (const std::exception &) {
        return true; // the upgrade will say why
    }
}

/// Brings an older database up to date. Says it is updated only when PTRS opens afterwards;
/// otherwise shows why it could not be.
void upgradeDatabase()
{
    QString error;
    try {
        dm->UpgradeSchema();
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    if (error.isEmpty())
        error = probeSchema();
    try {
        dm->IBDatabase1->close();
    } catch (const DbError &) {
    }
    if (error.isEmpty())
        dialogs::messageBox(QMessageBox::Information, QString(), MsgStructureUpdated);
    else
        dialogs::messageBox(QMessageBox::Critical, QString(), error);
}
} // namespace

bool StartProgram(const QString &programFolder)
{
    // Windows here never show by themselves, so nothing keeps the main window hidden.
    auto splash = std::make_unique<Tsplashform>();
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();

    auto data = std::make_unique<Tdm>();

    if (!CheckDatabaseConnection(programFolder + QLatin1Char('/') + settings::FileName))
        return false;

    if (!probeSchema().isEmpty() || upgradeNeeded()) {
        upgradeDatabase();
        return false;
    }

    MainForm = new TMainForm(programFolder);
    // The clicking window joins here once it exists.
    qApp->installEventFilter(MainForm->AppMessage);
    splash.reset();

    if (!dm->IBDatabase1->isOpen()) {
        delete MainForm;
        MainForm = nullptr;
        return false;
    }
    MainForm->TimerSec->start();
    MainForm->changeStatus(0);
    MainForm->show();
    data.release(); // lives until FinishProgram
    return true;
}

void FinishProgram()
{
    delete MainForm;
    MainForm = nullptr;
    delete dm;
}
