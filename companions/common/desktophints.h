// Hints to the desktop that Qt has no call for.
#pragma once

class QWidget;

namespace ptr {

/** Keeps `window` out of the taskbar and the pager (EWMH skip-taskbar and skip-pager states),
 *  as the strip windows of running jobs must be. Call before the window is first shown; does
 *  nothing off X11. */
void keepOutOfTaskbar(QWidget *window);

} // namespace ptr
