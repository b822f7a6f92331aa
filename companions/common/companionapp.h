// Start-up pieces the three companion programs share.
#pragma once

#include <QApplication>
#include <QString>

#include <optional>

class QWidget;

namespace ptr {

/** Must run before the QApplication is created (the embedded browser needs it). */
void prepareCompanionApplication();

/** Tells a refused command line in a plain message box. */
void showUsage(const QString &text);

/** A termination request from the system (SIGTERM, SIGHUP, SIGINT) becomes a close request of `window`,
 *  so it runs the same close rules, and posts the same finish message, as any other
 *  close of the window. */
void closeOnTerminationRequest(QWidget *window);

/** A companion's run: a refused command line tells `usage` and ends with 1; an accepted one
 *  shows the program's window and runs until it closes. */
template <class Window, class Args>
int runCompanionWindow(const std::optional<Args> &args, const QString &usage)
{
    if (!args) {
        showUsage(usage);
        return 1;
    }
    Window window(*args);
    closeOnTerminationRequest(&window);
    window.show();
    window.activateWindow();
    return QApplication::exec();
}

} // namespace ptr
