/*
 * Reads, replaces, copies and sets aside files through direct system calls, and reports failures
 * as std::system_error made from errno. Replacing goes through a temporary file beside the target
 * and a rename, so readers find either the old content or the new. Copies first try to share
 * blocks with the source and otherwise carry over data extents while leaving holes. Retries after
 * EINTR and loops over partial writes are built into the helpers, and functions that create a file
 * remove it again when a later step fails.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <random>
#include <system_error>
#include <vector>

#include "channel/unique_fd.h"
#include "platform/paths.h"

namespace qb::files {
namespace {

// Takes errno as it is at the call, so code that cleans up first has to save and restore it.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// The file that a write to `path` should replace: the final target of a chain of links.
std::string resolveLinks(std::string path)
{
    // The limit ends a cycle such as a -> b -> a, which then fails with ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0)
            return path; // Not a link (or missing): write the path itself.
        std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target counts from the folder of the link, not from the working directory.
        path = next.starts_with('/') ? next : paths::join(paths::parentOf(path), next);
    }
    errno = ELOOP;
    fail(path);
}

std::string temporaryName(const std::string& path)
{
    // The name stays in the target's folder, since rename works only within one file system. For
    // "/a/b.txt" the last slash is at 2, which gives "/a/" + "." + "b.txt" + ".tmp-" and a random
    // number. Each thread has its own generator, so no lock is needed.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".tmp-" + std::to_string(random());
}

void writeFully(int fd, std::string_view bytes, const std::string& path)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        // write may take fewer bytes than offered; the next round goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Offsets of files are off_t; sizes and counts arrive as unsigned values.
off_t toOffset(std::uint64_t value, const std::string& path)
{
    // A larger value would turn negative in the cast and address a wrong place.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EOVERFLOW;
        fail(path);
    }
    return static_cast<off_t>(value);
}

std::uint64_t toCount(ssize_t value)
{
    return static_cast<std::uint64_t>(std::max<ssize_t>(value, 0));
}

// The source of a clone or copy: a regular file. O_NONBLOCK keeps a FIFO from stalling the open.
UniqueFd openRegular(const std::string& path, struct stat& info)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        fail(path);
    // The check uses the open descriptor, so it holds for the very file that is read later, even
    // if the path is replaced meanwhile.
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        fail(path);
    }
    return fd;
}

// A new file with exactly `mode`, which the umask does not narrow.
UniqueFd createExclusive(const std::string& path, mode_t mode)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0)
        fail(path);
    // O_EXCL guarantees that this call created the file, so the unlink on failure cannot delete
    // someone else's.
    if (::fchmod(fd.get(), mode) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
        fail(path);
    }
    return fd;
}

void pwriteFully(int fd, const char* data, std::size_t size, std::uint64_t offset, const std::string& path)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, toOffset(offset, path));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        const auto count = static_cast<std::size_t>(written);
        data += count;
        size -= count;
        offset += count;
    }
}

// Copies the bytes [begin, end) of `source` to the same place in `target`.
void copyRange(int source, int target, std::uint64_t begin, std::uint64_t end, const std::string& path)
{
    // Starts with copy_file_range and switches to the buffer for good once the kernel refuses this
    // pair of files. The switch resumes at begin, so bytes already copied are not copied again.
    bool inKernel = true;
    std::vector<char> buffer;
    while (begin < end) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - begin, 1U << 30));
        if (inKernel) {
            // The kernel advances these two local offsets instead of the descriptors' own
            // positions; progress is kept in begin alone.
            off_t from = toOffset(begin, path);
            off_t to = from;
            const ssize_t copied = ::copy_file_range(source, &from, target, &to, wanted, 0);
            if (copied > 0) {
                begin += toCount(copied);
                continue;
            }
            if (copied == 0)
                return; // The source ended early: it shrank meanwhile.
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                fail(path);
            inKernel = false; // This pair of file systems copies through a buffer.
            buffer.resize(1U << 20);
        }
        const ssize_t count = ::pread(source, buffer.data(), std::min(wanted, buffer.size()), toOffset(begin, path));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        if (count == 0)
            return;
        pwriteFully(target, buffer.data(), static_cast<std::size_t>(count), begin, path);
        begin += toCount(count);
    }
}

// Copies the data extents of `source` and leaves its holes as holes.
void copyKeepingHoles(int source, int target, off_t end, const std::string& path)
{
    // Example: a file of 1 MiB with data just from 65536 to 131072. SEEK_DATA from 0 gives 65536,
    // SEEK_HOLE gives 131072, and that range is copied. The next SEEK_DATA fails with ENXIO, and
    // ftruncate then sets the full length.
    off_t offset = 0;
    while (offset < end) {
        const off_t data = ::lseek(source, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // Only a hole remains.
            if (errno != EINVAL && errno != EOPNOTSUPP)
                fail(path);
            // No map of holes here: the rest is copied whole.
            copyRange(source, target, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(end), path);
            break;
        }
        off_t hole = ::lseek(source, data, SEEK_HOLE);
        if (hole < 0)
            fail(path);
        // The source may have grown since its size was taken; nothing past end is copied.
        hole = std::min(hole, end);
        copyRange(source, target, static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole), path);
        offset = hole;
    }
    // Writing stops at the last data, so a hole at the end exists only through this call.
    if (::ftruncate(target, end) != 0)
        fail(path);
}

} // namespace

// A rename or a new name is durable only once its folder has been synced too.
void syncFolder(const std::string& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        fail(folder);
}

// Creates missing parents first, with the same mode, which the umask narrows here. The recursion
// ends at an existing folder, an empty path or a path that is its own parent.
void createFolders(const std::string& folder, mode_t mode)
{
    if (folder.empty() || isFolder(folder))
        return;
    const std::string parent = paths::parentOf(folder);
    if (parent != folder)
        createFolders(parent, mode);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        fail(folder);
    // EEXIST is accepted because another process may have made the folder first, but it also comes
    // when a file has that name.
    if (!isFolder(folder)) {
        errno = ENOTDIR;
        fail(folder);
    }
}

void writeAtomically(const std::string& path, std::string_view bytes, mode_t mode)
{
    // Renaming over a link would replace the link itself, so the file it leads to is the target.
    const std::string target = resolveLinks(path);
    const std::string temporary = temporaryName(target);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        const int error = errno;
        throw CannotCreate(error, std::generic_category(), target);
    }
    try {
        // The umask may have taken bits away from `mode`; the file must have exactly `mode`.
        if (::fchmod(fd.get(), mode) != 0)
            fail(target);
        writeFully(fd.get(), bytes, target);
        // The content must reach the disk before the rename; otherwise a crash could leave the new
        // name on a file without its data.
        if (::fsync(fd.get()) != 0)
            fail(target);
        // release gives up ownership first, so that the descriptor is not closed a second time,
        // and an error of the close is still noticed.
        if (::close(fd.release()) != 0)
            fail(target);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            fail(target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // If this throws, the new content is already in place under the target's name.
    syncFolder(paths::parentOf(target));
}

void rewriteKeepingMode(const std::string& path, std::string_view bytes, mode_t modeWhenNew)
{
    struct stat info{};
    mode_t mode = modeWhenNew;
    // stat follows links, so the mode comes from the file that will be replaced. The mask drops
    // the file type: 0100644 becomes 0644.
    if (::stat(path.c_str(), &info) == 0)
        mode = info.st_mode & 07777;
    else if (errno != ENOENT)
        fail(path);
    writeAtomically(path, bytes, mode);
}

void writePrivateFile(const std::string& path, std::string_view bytes)
{
    // Just the folders created here get 0700; existing ones keep their mode.
    createFolders(paths::parentOf(path), 0700);
    writeAtomically(path, bytes, 0600);
}

std::string readAll(const std::string& path)
{
    auto content = readIfPresent(path);
    if (!content) {
        errno = ENOENT;
        fail(path);
    }
    return std::move(*content);
}

std::optional<std::string> readIfPresent(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file counts as absent; a file without read permission, for example,
        // throws.
        if (errno == ENOENT)
            return std::nullopt;
        fail(path);
    }
    std::string content;
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        if (count == 0)
            return content;
        content.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

namespace {

std::string keptName(const std::string& file, int number)
{
    // Number 1 gives "x.unreadable", number 2 gives "x.unreadable-2".
    return file + ".unreadable" + (number == 1 ? "" : "-" + std::to_string(number));
}

// Whether `path` holds exactly `bytes`; a file that cannot be read holds something else.
bool holds(const std::string& path, std::string_view bytes)
{
    try {
        return readAll(path) == bytes;
    } catch (const std::system_error&) {
        return false;
    }
}

void moveAside(const std::string& file)
{
    for (int number = 1;; ++number) {
        try {
            // The move itself tests whether the name is free, so no other process can take it
            // between a check and the rename. A taken name leads to the next number; other errors
            // go to the caller.
            moveNoReplace(file, keptName(file, number));
            return;
        } catch (const std::system_error& error) {
            if (error.code() != std::errc::file_exists)
                throw;
        }
    }
}

} // namespace

// Nothing kept earlier is replaced, so that a damaged file never takes what it held with it.
void keepUnreadable(const std::string& file, const std::function<bool(std::string_view bytes)>& readable)
{
    std::optional<std::string> bytes;
    try {
        bytes = readIfPresent(file);
    } catch (const std::system_error&) {
        // Content that cannot be read cannot be copied, so the file itself is moved. In the case
        // below the original stays where it is and a copy is kept.
        moveAside(file);
        return;
    }
    if (!bytes || bytes->empty() || readable(*bytes))
        return;
    for (int number = 1;; ++number) {
        const std::string copy = keptName(file, number);
        if (!exists(copy)) {
            writeAtomically(copy, *bytes, 0600);
            return;
        }
        // The same damaged content met again adds no further copy. If "x.unreadable" holds A and
        // the file now holds B, the first call writes "x.unreadable-2" and the next one stops
        // there.
        if (holds(copy, *bytes))
            return;
    }
}

void moveNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        fail(to);
}

bool exists(const std::string& path)
{
    struct stat info{};
    // lstat does not follow links, so a link whose target is missing still exists here, whereas
    // isFolder judges the target.
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void cloneFile(const std::string& from, const std::string& to)
{
    struct stat info{};
    const UniqueFd source = openRegular(from, info);
    const UniqueFd target = createExclusive(to, info.st_mode & 07777);
    // Shares the blocks instead of copying them, which needs a file system that supports it for
    // both files. There is no fallback here: the empty target is removed and the error thrown.
    if (::ioctl(target.get(), FICLONE, source.get()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        errno = error;
        fail(to);
    }
}

void copyFile(const std::string& from, const std::string& to)
{
    struct stat info{};
    const UniqueFd source = openRegular(from, info);
    const UniqueFd target = createExclusive(to, info.st_mode & 07777);
    // The target is created before the try block, so a file that already stood at `to` makes
    // createExclusive throw and is not deleted by the cleanup.
    try {
        if (::ioctl(target.get(), FICLONE, source.get()) == 0)
            return;
        copyKeepingHoles(source.get(), target.get(), info.st_size, to);
        if (::fsync(target.get()) != 0)
            fail(to);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
}

// Writes at offsets counted from 0 and skips zero blocks, so the output must be empty at the
// start: a skipped block leaves what is there. Returns the full length, holes included.
std::uint64_t writeSparse(int input, int output)
{
    constexpr std::size_t block = 4096;
    static const std::array<char, block> zeros{};
    std::vector<char> buffer(256 * block);
    std::uint64_t length = 0;
    for (;;) {
        std::size_t filled = 0;
        // A pipe delivers short reads. Filling the whole buffer first keeps the blocks aligned to
        // 4096 bytes in the output.
        while (filled < buffer.size()) {
            const ssize_t count = ::read(input, buffer.data() + filled, buffer.size() - filled);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                fail("input");
            }
            if (count == 0)
                break;
            filled += static_cast<std::size_t>(count);
        }
        // Each run of blocks that hold data is written at once; zero blocks are passed over.
        std::size_t runStart = 0;
        // Example with four blocks, data, data, zero, data: at 8192 the run from 0 to 8192 is
        // written and runStart becomes 12288; the write after the loop takes 12288 to 16384.
        for (std::size_t at = 0; at < filled; at += block) {
            const std::size_t size = std::min(block, filled - at);
            if (std::memcmp(buffer.data() + at, zeros.data(), size) != 0)
                continue;
            if (runStart < at)
                pwriteFully(output, buffer.data() + runStart, at - runStart, length + runStart, "output");
            runStart = at + size;
        }
        if (runStart < filled)
            pwriteFully(output, buffer.data() + runStart, filled - runStart, length + runStart, "output");
        length += filled;
        // The buffer stays partly filled only when the input has ended.
        if (filled < buffer.size())
            break;
    }
    // Zeros at the end were not written, so the length has to be set explicitly.
    if (::ftruncate(output, toOffset(length, "output")) != 0)
        fail("output");
    return length;
}

} // namespace qb::files
