#include "common/procedure.h"
#include "common/companionapp.h"

#include "platform/errortext.h"
#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <exception>

namespace ptr {

WindowProcedure::WindowProcedure(QWidget *window, std::function<void()> onActivate)
    : QObject(window)
    , m_window(window)
    , m_onActivate(std::move(onActivate))
{
    window->installEventFilter(this);
}

bool WindowProcedure::run(const std::function<void()> &procedure)
{
    if (m_running || m_ending)
        return false;
    m_running = true;
    try {
        procedure();
    } catch (const std::exception &e) {
        dialogs::messageBox(QMessageBox::Critical, programTitle(), errorText(e),
                            QMessageBox::Ok, m_window);
    }
    m_running = false;
    return true;
}

bool WindowProcedure::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Show && !m_shown) {
        // The first run must not wait for the focus: a desktop that keeps it from windows a
        // background process opens would leave the job idle, its slot busy, for good.
        m_shown = true;
        m_startedAtShow = true;
        QMetaObject::invokeMethod(this, [this] { m_onActivate(); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::WindowDeactivate) {
        // Our own message box (such as "Terminate?") is not another window the member
        // goes to; coming back from it is no new activation.
        m_lostToOwnDialog = QApplication::activeModalWidget() != nullptr;
    } else if (event->type() == QEvent::WindowActivate) {
        if (m_lostToOwnDialog) {
            m_lostToOwnDialog = false;
        } else if (m_startedAtShow) {
            // The first activation is the one the run started at the show stood in for: it
            // comes with the show, or, for a window shown without the focus, with the
            // member's first click into it, which would be lost to a page loaded anew.
            m_startedAtShow = false;
        } else {
            // Started from the event loop rather than inside the activation itself.
            QMetaObject::invokeMethod(this, [this] { m_onActivate(); }, Qt::QueuedConnection);
        }
    }
    return false;
}

void pauseWithEvents(int ms)
{
    // Not a nested QEventLoop: once the program is ending, those return at once without
    // running events, and a wait for the browser would spin without ever being answered.
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } while (!deadline.hasExpired());
}

} // namespace ptr
