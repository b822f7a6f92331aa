// Start-up pieces the three companion programs share.
#pragma once

#include <QString>

class QWidget;

namespace ptr {

/** Must run before the QApplication is created (the embedded browser needs it). */
void prepareCompanionApplication();

/** Tells a refused command line in a plain message box. */
void showUsage(const QString &text);

/** A termination request from the system (SIGTERM) becomes a close request of `window`,
 *  so it runs the same close rules, and posts the same finish message, as any other
 *  close of the window. */
void closeOnTerminationRequest(QWidget *window);

} // namespace ptr
