#pragma once

#include <functional>

class QObject;

/**
 * @short The end of a session (SIGTERM at log-out, SIGHUP when the terminal goes, SIGINT for
 * Ctrl+C) as a close request on the event loop, so a program closes by its normal close rules.
 */
namespace closesignals {

/// From now on each of the three signals runs request on the event loop of context's thread,
/// for as long as context lives. The handler only writes a byte to a socket pair; request runs
/// outside the signal. A second call replaces the request.
void install(QObject *context, std::function<void()> request);

/// Takes the three signals back after a library has put handlers of its own in place.
void reclaim();

} // namespace closesignals
