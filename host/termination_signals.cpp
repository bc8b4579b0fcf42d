/*
 * Turns SIGTERM, SIGINT and SIGHUP into a close of the window. The handler writes one byte to one
 * end of a socket pair. A QSocketNotifier on the other end wakes the event loop, which reads the
 * byte and closes the window on the GUI thread. On Windows the function does nothing.
 */
#include "termination_signals.h"

#ifndef _WIN32
#include <QSocketNotifier>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace tarvo::host {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    // Only async-signal-safe work here: wake the event loop through the socket.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

void closeOnTerminationSignals(QWidget* window) {
    // If the socket pair cannot be made, no handler is installed and the three signals keep their
    // default effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        window->close();
    });

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace tarvo::host

#else

namespace tarvo::host {
void closeOnTerminationSignals(QWidget*) {}
}  // namespace tarvo::host

#endif
