#include "main/shell/startup.h"

#include "main/shell/CheckConnection.h"
#include "main/browser/browserprofile.h"
#include "main/browser/dBrowser.h"
#include "main/settings/dSettings.h"
#include "main/core/data.h"
#include "main/links/fClick.h"
#include "main/shell/mForm.h"
#include "main/shell/splash.h"

#include "platform/db/dberror.h"
#include "platform/errortext.h"
#include "platform/gui/closesignals.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {
bool g_started = false;
bool g_closePending = false;

/**
 * The splash stays on top of every window; the boxes of the start-up would open under it and
 * hide their buttons. While it is set, the splash steps aside for each box and comes back after.
 */
class SplashAside : public dialogs::Provider
{
public:
    explicit SplashAside(QWidget *splash) : m_inner(&dialogs::provider()), m_splash(splash)
    {
        dialogs::setProvider(this);
    }
    ~SplashAside() override { dialogs::setProvider(m_inner); }
    SplashAside(const SplashAside &) = delete;
    SplashAside &operator=(const SplashAside &) = delete;

    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons, QWidget *parent) override
    {
        if (g_closePending)
            return QMessageBox::Cancel;
        const Aside aside(m_splash);
        return m_inner->message(icon, caption, text, buttons, parent);
    }
    QMessageBox::StandardButton question(const QString &caption, const QString &text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                         QWidget *parent) override
    {
        if (g_closePending)
            return QMessageBox::Cancel;
        const Aside aside(m_splash);
        return m_inner->question(caption, text, buttons, defaultButton, parent);
    }
    bool input(const QString &caption, const QString &prompt, QString &value, QWidget *parent) override
    {
        if (g_closePending)
            return false;
        const Aside aside(m_splash);
        return m_inner->input(caption, prompt, value, parent);
    }
    bool password(const QString &caption, const QString &prompt, QString &value, QWidget *parent) override
    {
        if (g_closePending)
            return false;
        const Aside aside(m_splash);
        return m_inner->password(caption, prompt, value, parent);
    }
    void beep(int frequencyHz, int durationMs) override { m_inner->beep(frequencyHz, durationMs); }
    void pause(int ms) override
    {
        // A close request ends the wait; the next box is then cancelled at once.
        if (!g_closePending)
            m_inner->pause(ms);
    }

private:
    /// Hides the splash for as long as it lives, if it was shown. The database library takes the
    /// close signals at its first attach, not always at once, and would end the process with
    /// them: while a box waits for the member they are taken back now and then, so that they end
    /// the start by the program's own rules.
    struct Aside
    {
        QPointer<QWidget> splash;
        bool wasVisible;
        QTimer keepSignals;
        explicit Aside(QWidget *s) : splash(s), wasVisible(s && s->isVisible())
        {
            closesignals::reclaim();
            keepSignals.callOnTimeout(&closesignals::reclaim);
            keepSignals.start(200);
            if (wasVisible)
                splash->hide();
        }
        ~Aside()
        {
            if (wasVisible && splash)
                splash->show();
        }
    };

    dialogs::Provider *m_inner;
    QPointer<QWidget> m_splash;
};

/// Opens and closes PTRS; the database's words when that fails. A database where PTRS opens but
/// a later step is missing is found by upgradeNeeded.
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

    {
        const SplashAside aside(splash.get());
        if (!CheckDatabaseConnection(programFolder + QLatin1Char('/') + settings::FileName))
            return false;

        if (!probeSchema().isEmpty() || upgradeNeeded()) {
            upgradeDatabase();
            return false;
        }
    }

    MainForm = new TMainForm(programFolder);
    qApp->installEventFilter(MainForm->AppMessage);
    splash.reset();

    if (!dm->IBDatabase1->isOpen()) {
        delete MainForm;
        MainForm = nullptr;
        return false;
    }
    new TfClicking; // the clicking window, kept for the whole run
    MainForm->TimerSec->start();
    MainForm->changeStatus(0);
    MainForm->show();
    data.release(); // lives until FinishProgram
    g_started = true;
    if (g_closePending)
        QTimer::singleShot(0, MainForm, &QWidget::close);
    return true;
}

void FinishProgram()
{
    // A loop ended some other way still ends through the main window's close rules.
    if (MainForm && !MainForm->Closed())
        MainForm->close();
    // Open browser windows go without their close query: their links stay waiting.
    TDlgBrowser::DestroyAll();
    // A settings window still open goes without its close handling, before the tables it shows.
    delete dlgSettings;
    delete fClicking;
    delete MainForm;
    MainForm = nullptr;
    delete dm;
    browserprofile::release();
    g_started = false;
    g_closePending = false;
}

namespace {
/**
 * Every quit of the application goes through the main window's close: the platform's quit
 * (the session's end) would otherwise close the visible windows one by one, stop at a grid
 * window that asks, and leave the hidden main window unclosed.
 */
class QuitThroughMainWindow : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != qApp || event->type() != QEvent::Quit || !MainForm)
            return false;
        MainForm->close(); // its close ends the loop, now or once running work has ended
        event->ignore();
        return true;
    }
};
} // namespace

int RunProgram(const QString &programFolder)
{
    // The main window may be hidden (Clicks mode) while grid windows and the badge come and go.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setQuitLockEnabled(false);
    QuitThroughMainWindow quitFilter;
    qApp->installEventFilter(&quitFilter);
    if (!StartProgram(programFolder))
        return 0;
    // The database library takes these signals at its first attach and would cut the connection
    // under the close; the close commits and detaches by itself.
    closesignals::reclaim();
    const int result = QApplication::exec();
    FinishProgram();
    return result;
}

void RequestClose()
{
    if (g_started && MainForm) {
        // Also when it is hidden (Clicks mode): its close rules run either way.
        MainForm->close();
        return;
    }
    // Still starting: a box that asks the member is cancelled, and a start that goes on
    // closes its main window once it is shown.
    g_closePending = true;
    if (QWidget *box = QApplication::activeModalWidget())
        box->close();
}
