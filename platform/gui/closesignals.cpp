/*
 * Turns SIGTERM, SIGHUP and SIGINT into a callback on the Qt event loop: the signal handler writes
 * a byte into one end of a socket pair, and a socket notifier on the other end drains it and calls
 * the request.
 */
#include "closesignals.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace closesignals {

namespace {
int g_fds[2] = {-1, -1};
QPointer<QSocketNotifier> g_notifier;

void onSignal(int)
{
    // Only async-signal-safe work here.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}
} // namespace

void reclaim()
{
    // Before install has made the socket pair there is nowhere to write, so the signal handlers
    // stay untouched.
    if (g_fds[0] < 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

void install(QObject *context, std::function<void()> request)
{
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    delete g_notifier;
    g_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, context);
    QObject::connect(g_notifier, &QSocketNotifier::activated, context, [request = std::move(request)] {
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(g_fds[1], buffer, sizeof buffer);
        request();
    });
    reclaim();
}

} // namespace closesignals
