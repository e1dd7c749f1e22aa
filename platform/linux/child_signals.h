#pragma once

// A child starts with the signal mask of the thread that forked it, and the app blocks its quit
// signals in every thread; between fork and exec the child takes every signal again, so that the
// program it runs can be ended and interrupted as usual. Async-signal-safe.

#include <csignal>

namespace qb::linux_host {

inline void unblockSignalsInChild() noexcept
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace qb::linux_host
