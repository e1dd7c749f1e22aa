/*
 * Turns SIGINT, SIGTERM and SIGHUP into callbacks on the event loop. Blocking comes first, so that
 * a signal stays pending instead of ending the process; the signalfd then hands it to a socket
 * notifier owned by the caller's object.
 */
#include "app/shell/quit_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

#include <QSocketNotifier>

namespace qb {

namespace {

sigset_t quitSignals()
{
    sigset_t quitSet;
    ::sigemptyset(&quitSet);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaddset(&quitSet, signal);
    return quitSet;
}

} // namespace

void blockQuitSignals()
{
    const sigset_t quitSet = quitSignals();
    ::pthread_sigmask(SIG_BLOCK, &quitSet, nullptr);
}

bool watchQuitSignals(QObject& owner, std::function<void()> onSignal)
{
    const sigset_t quitSet = quitSignals();
    const int descriptor = ::signalfd(-1, &quitSet, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor < 0) {
        // Nothing would receive them: this thread takes them again, with their default action.
        ::pthread_sigmask(SIG_UNBLOCK, &quitSet, nullptr);
        return false;
    }
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, &owner);
    // The notifier does not own the descriptor, so it is closed once the notifier goes, at the
    // latest with `owner`.
    QObject::connect(notifier, &QObject::destroyed, [descriptor] { ::close(descriptor); });
    QObject::connect(notifier, &QSocketNotifier::activated, &owner, [descriptor, onSignal = std::move(onSignal)] {
        signalfd_siginfo received{};
        // Reads until nothing is pending; the descriptor is non-blocking, so the last read fails
        // instead of stalling the event loop.
        while (::read(descriptor, &received, sizeof received) == sizeof received)
            onSignal();
    });
    return true;
}

} // namespace qb
