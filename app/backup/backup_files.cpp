/*
 * Carries out the backup engine's disk steps, announcing each to `willRun` before the disk is
 * touched and turning failures into exceptions that name the path. Most steps are thin wrappers
 * over system calls or the `files` helpers. Hashing is the exception: it walks a file as
 * alternating holes and data, feeds both into one running SHA-256 state, and can take the state
 * after a large hole from a HoleMemo. That memo is the state which concurrent hashes share, and
 * its mutex guards it.
 */
#include "app/backup/backup_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "channel/unique_fd.h"
#include "platform/files.h"
#include "shared/digest.h"

namespace qb {
namespace {

// Reads errno, so call it straight after the failed call; anything run in between, such as a
// cleanup, may replace the value.
[[noreturn]] void fail(const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), path);
}

constexpr std::size_t chunk = std::size_t{4} << 20; // hashed at a time
// Shorter holes are hashed each time: looking them up costs about as much.
constexpr std::uint64_t smallestRememberedHole = std::uint64_t{1} << 20;

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

Context newContext()
{
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return context;
}

// An independent state: finishing or extending the copy leaves the original as it was. Both the
// memo's keys and its entries depend on that.
Context copyOf(const EVP_MD_CTX* context)
{
    Context copy(EVP_MD_CTX_new());
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return copy;
}

void update(EVP_MD_CTX* context, const void* bytes, std::size_t size)
{
    if (EVP_DigestUpdate(context, bytes, size) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Ends the context, which takes no more data afterwards. To learn the digest midway, finish a
// copy.
Sha256Digest finish(EVP_MD_CTX* context)
{
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 is not available");
    return digest;
}

void hashZeros(EVP_MD_CTX* context, std::uint64_t length)
{
    static const std::array<unsigned char, chunk> zeros{};
    while (length > 0) {
        // A hole of 10 MiB is fed as 4, 4 and 2 MiB from the one shared block; a length of 0 feeds
        // nothing.
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(length, zeros.size()));
        update(context, zeros.data(), size);
        length -= size;
    }
}

// Hashes [begin, end) of the file as read; stops early when the file ends sooner. Returns where
// it stopped.
std::uint64_t hashRead(int fd, EVP_MD_CTX* context, std::uint64_t begin, std::uint64_t end, std::vector<char>& buffer,
                       const std::string& path)
{
    while (begin < end) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, buffer.size()));
        // pread takes its own offset, so the lseek calls that look for holes do not disturb the
        // reading. It may return less than wanted, and the loop then goes on from there.
        const ssize_t count = ::pread(fd, buffer.data(), wanted, static_cast<off_t>(begin));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        if (count == 0)
            return begin;
        update(context, buffer.data(), static_cast<std::size_t>(count));
        begin += static_cast<std::uint64_t>(count);
    }
    return begin;
}

std::optional<Date> birthTime(const struct statx& info)
{
    // The mask says whether the file system supplied a birth time; without that bit the field
    // means nothing.
    if ((info.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    return Date{static_cast<double>(info.stx_btime.tv_sec) + static_cast<double>(info.stx_btime.tv_nsec) / 1e9 -
                978'307'200.0};
}

BackupFiles::Status statusOf(const std::string& path, bool followLinks)
{
    struct statx info{};
    const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_BTIME, &info) != 0) {
        // ENOTDIR arises when a parent in the path is a file, as in "a.txt/b", so nothing can
        // exist there either. A dangling link ends here too when links are followed, but is
        // Type::link when they are not.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        fail(path);
    }
    BackupFiles::Status status{.device = makedev(info.stx_dev_major, info.stx_dev_minor), .created = birthTime(info)};
    switch (info.stx_mode & S_IFMT) {
    case S_IFREG:
        status.type = BackupFiles::Type::file;
        break;
    case S_IFDIR:
        status.type = BackupFiles::Type::folder;
        break;
    case S_IFLNK:
        status.type = BackupFiles::Type::link;
        break;
    default:
        status.type = BackupFiles::Type::other;
    }
    return status;
}

void syncPath(const std::string& path, int flags)
{
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO. Reading
    // rights are enough for fsync.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        fail(path);
}

} // namespace

struct HoleMemo::State {
    std::mutex mutex;
    // Keyed by the digest of everything before the hole and the hole's length, which together fix
    // the state after it. Entries are copied from but not updated once stored.
    std::map<std::pair<Sha256Digest, std::uint64_t>, Context> after;
};

HoleMemo::HoleMemo() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
HoleMemo::~HoleMemo() = default;

const BackupFiles& BackupFiles::host()
{
    static const BackupFiles files;
    return files;
}

void BackupFiles::willRun(Operation, const std::string&) const {}

BackupFiles::Status BackupFiles::status(const std::string& path) const
{
    willRun(Operation::status, path);
    return statusOf(path, false);
}

BackupFiles::Status BackupFiles::statusFollowingLinks(const std::string& path) const
{
    willRun(Operation::status, path);
    return statusOf(path, true);
}

std::string BackupFiles::resolve(const std::string& path) const
{
    willRun(Operation::resolve, path);
    // With a null buffer realpath allocates the result by malloc, hence the release by free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        fail(path);
    return resolved.get();
}

std::vector<std::string> BackupFiles::list(const std::string& folder) const
{
    willRun(Operation::list, folder);
    DIR* directory = ::opendir(folder.c_str()); // close-on-exec
    if (directory == nullptr)
        fail(folder);
    const std::unique_ptr<DIR, decltype(&::closedir)> closing(directory, &::closedir);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, and
        // readdir leaves it alone at the end.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            if (errno != 0)
                fail(folder);
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

void BackupFiles::makeFolder(const std::string& path, mode_t mode) const
{
    willRun(Operation::makeFolder, path);
    if (::mkdir(path.c_str(), mode) != 0)
        fail(path);
    // mkdir subtracts the umask, so 0777 under 022 would give 0755; chmod sets the exact mode. An
    // existing folder has already failed with EEXIST and keeps its mode.
    if (::chmod(path.c_str(), mode) != 0) {
        // rmdir may overwrite errno, and the caller is to learn why chmod failed.
        const int error = errno;
        ::rmdir(path.c_str());
        errno = error;
        fail(path);
    }
}

void BackupFiles::cloneFile(const std::string& from, const std::string& to) const
{
    willRun(Operation::cloneFile, to);
    files::cloneFile(from, to);
}

void BackupFiles::copyFile(const std::string& from, const std::string& to) const
{
    willRun(Operation::copyFile, to);
    files::copyFile(from, to);
}

std::string BackupFiles::read(const std::string& path) const
{
    willRun(Operation::read, path);
    return files::readAll(path);
}

void BackupFiles::writeAtomically(const std::string& path, const std::string& bytes) const
{
    willRun(Operation::writeAtomically, path);
    files::writeAtomically(path, bytes, 0600);
}

std::string BackupFiles::sha256(const std::string& path, HoleMemo* memo) const
{
    willRun(Operation::hash, path);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info{};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        fail(path);
    const Context context = newContext();
    std::vector<char> buffer(chunk);
    // For anything but a regular file the size says nothing about its content; 0 skips the walk
    // over holes and leaves the reading to the last step.
    const auto size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;

    const auto skipHole = [&](std::uint64_t length) {
        if (memo == nullptr || length < smallestRememberedHole) {
            hashZeros(context.get(), length);
            return;
        }
        // Taken before the zeros go in, since the key must describe the content ahead of the hole.
        const auto key = std::pair(finish(copyOf(context.get()).get()), length);
        {
            const std::lock_guard lock(memo->state_->mutex);
            const auto known = memo->state_->after.find(key);
            if (known != memo->state_->after.end()) {
                // Replaces the whole running state, as if the zeros had just been hashed.
                if (EVP_MD_CTX_copy_ex(context.get(), known->second.get()) != 1)
                    throw std::runtime_error("SHA-256 is not available");
                return;
            }
        }
        hashZeros(context.get(), length);
        // The lock is not held while the zeros are hashed, so other threads need not wait. Two may
        // thus hash the same hole; their states are equal, and try_emplace keeps the first.
        const std::lock_guard lock(memo->state_->mutex);
        memo->state_->after.try_emplace(key, copyOf(context.get()));
    };

    std::uint64_t offset = 0;
    // With 10 MiB and data from 4 to 6, the first round hashes a 4 MiB hole and reads 2 MiB; the
    // second finds no more data and hashes the last 4 MiB as a hole.
    while (offset < size) {
        const off_t data = ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_DATA);
        // These defaults treat the rest as data, and they stand when the file system cannot report
        // holes (EINVAL or EOPNOTSUPP).
        std::uint64_t dataStart = offset;
        std::uint64_t dataEnd = size;
        if (data < 0) {
            if (errno == ENXIO) {
                dataStart = size; // only a hole remains
            } else if (errno != EINVAL && errno != EOPNOTSUPP) {
                fail(path);
            }
        } else {
            dataStart = std::min(static_cast<std::uint64_t>(data), size);
            // The end of a file counts as a hole, so this succeeds for a file without any. The cap
            // at `size` leaves later growth to the final read.
            const off_t hole = ::lseek(fd.get(), data, SEEK_HOLE);
            if (hole < 0)
                fail(path);
            dataEnd = std::min(static_cast<std::uint64_t>(hole), size);
        }
        skipHole(dataStart - offset);
        if (dataStart >= size) {
            offset = size;
            break;
        }
        offset = hashRead(fd.get(), context.get(), dataStart, dataEnd, buffer, path);
        if (offset < dataEnd)
            return sha256Hex(finish(context.get())); // It ended early: it shrank meanwhile.
    }
    // Whatever the file holds past the length it had (it grew meanwhile, or it is no regular file).
    hashRead(fd.get(), context.get(), offset, UINT64_MAX, buffer, path);
    return sha256Hex(finish(context.get()));
}

void BackupFiles::syncFile(const std::string& path) const
{
    willRun(Operation::syncFile, path);
    syncPath(path, 0);
}

void BackupFiles::syncFolder(const std::string& path) const
{
    willRun(Operation::syncFolder, path);
    // O_DIRECTORY makes the open fail with ENOTDIR if the path is no folder.
    syncPath(path, O_DIRECTORY);
}

void BackupFiles::move(const std::string& from, const std::string& to) const
{
    willRun(Operation::move, to);
    files::moveNoReplace(from, to);
}

void BackupFiles::setMode(const std::string& path, mode_t mode) const
{
    willRun(Operation::setMode, path);
    if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
        fail(path);
}

void BackupFiles::remove(const std::string& path) const
{
    willRun(Operation::remove, path);
    std::error_code error;
    // Deletes a link itself, not its target. After a failure, what was already deleted stays
    // deleted.
    std::filesystem::remove_all(path, error);
    if (error)
        throw std::system_error(error, path);
}

} // namespace qb
