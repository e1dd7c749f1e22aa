#include "platform/async/blocking.h"

#include <atomic>

namespace qb::async {

namespace {

std::atomic<std::size_t> inFlight{0};

} // namespace

std::size_t blockingWorkInFlight()
{
    return inFlight.load();
}

namespace detail {

void countBlockingWork(int change)
{
    if (change > 0)
        inFlight.fetch_add(1);
    else
        inFlight.fetch_sub(1);
}

} // namespace detail
} // namespace qb::async
