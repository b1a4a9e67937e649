/*
 * Carries termination signals from the handler to the Qt event loop. forwardSignal writes the
 * signal number as one byte into one end of a socket pair; the notifier on the other end wakes
 * onReadable, which emits terminationRequested. The pair is global because a handler receives no
 * object, so one instance at a time may exist.
 */
#include "app/UnixSignals.h"

#include "app/Logging.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pavona {

namespace {

int g_signalFds[2] = {-1, -1};

extern "C" void forwardSignal(int signalNumber)
{
    // Only async-signal-safe work here: one byte into the pipe.
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const auto written = ::write(g_signalFds[0], &byte, 1);
}

}  // namespace

UnixSignals::UnixSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        qCWarning(lcApp) << "termination signals will end the program without its exit sequence";
        return;
    }
    notifier_ = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UnixSignals::onReadable);

    // Installed last, so the handler never runs before the pair is open.
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

UnixSignals::~UnixSignals()
{
    // Without a notifier the constructor installed no handlers, so there is nothing to undo.
    if (notifier_ == nullptr) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default actions come back before the descriptors close; otherwise a late signal would write
    // to a closed one.
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
    ::close(g_signalFds[0]);
    ::close(g_signalFds[1]);
    g_signalFds[0] = g_signalFds[1] = -1;
}

void UnixSignals::onReadable()
{
    // The socket is non-blocking, so the loop ends once the waiting bytes are drained.
    unsigned char byte = 0;
    while (::read(g_signalFds[1], &byte, 1) == 1) emit terminationRequested(byte);
}

}  // namespace pavona
