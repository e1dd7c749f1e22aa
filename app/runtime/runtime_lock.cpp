/*
 * Takes the lock in one attempt that does not wait, by opening and then flocking the file;
 * release() and move assignment both end in unlock(), which gives the lock up and closes the
 * descriptor.
 */
#include "app/runtime/runtime_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

RuntimeLock RuntimeLock::take(const std::string& dataFolder, const Texts& texts)
{
    const std::string path = paths::join(dataFolder, "runtime.lock");
    // Without O_CLOEXEC a program started by the app would inherit the open file and could keep
    // the lock alive.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        throw AppFailure(localized(texts.unavailable));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        throw AppFailure(localized(texts.heldElsewhere)); // fd closes on the way out
    return RuntimeLock(std::move(fd));
}

RuntimeLock& RuntimeLock::operator=(RuntimeLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

void RuntimeLock::release() noexcept
{
    unlock(fd_.release());
}

void RuntimeLock::unlock(int descriptor) noexcept
{
    if (descriptor < 0)
        return;
    ::flock(descriptor, LOCK_UN);
    // Closes at the end of the scope; the explicit LOCK_UN before it frees the lock even while a
    // duplicate descriptor is open.
    UniqueFd closing(descriptor);
}

} // namespace qb
