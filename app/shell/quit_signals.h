#pragma once

// The quit signals (SIGINT, SIGTERM, SIGHUP) reach the app through its event loop only. A signal
// for the process lands on any thread that does not block it, and there it interrupts whatever
// blocking call that thread is in (a guest request of the graceful stop, say), so every thread
// blocks them: `blockQuitSignals` runs first in main, before any thread starts, and threads
// inherit the mask. A signalfd watched by the event loop then receives them.

#include <QObject>

#include <functional>

namespace qb {

// Blocks the quit signals in the calling thread and so in every thread it starts from then on.
void blockQuitSignals();

// Calls `onSignal` on the event loop for every quit signal received, while `owner` lives. Needs
// the signals blocked. When the signalfd cannot be made it unblocks them in the calling thread, so
// that they end the app as by default, and returns false.
bool watchQuitSignals(QObject& owner, std::function<void()> onSignal);

} // namespace qb
