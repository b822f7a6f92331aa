// Start-up pieces the three companion programs share.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace ptr {

/** Must run before the QApplication is created (the embedded browser needs it): shares the
 *  OpenGL contexts and, as root, turns the browser's sandbox off. */
void prepareCompanionApplication();

/** The program's title, which its message boxes carry ("KESTO PTC" for clickrally); the
 *  program's name unless set. Not Qt's application display name: Qt would append that to
 *  every window caption. */
QString programTitle();
void setProgramTitle(const QString &title);

/** Tells a refused command line in a plain message box. */
void showUsage(const QString &text);

/**
 * A companion's main(). The command line is checked as the program received it, before the
 * QApplication exists: a refused one prints `usage` on stderr at once. The QApplication gets
 * the program name alone, so that no argument can act as one of Qt's options
 * (-platformpluginpath, -platform, -style ...). `run` then gets the arguments and shows the
 * program's window, or `usage` in a box for a refused command line.
 */
int companionMain(int argc, char *argv[], bool (*accepts)(const QStringList &), const QString &usage,
                  int (*run)(const QStringList &));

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
