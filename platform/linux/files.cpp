#include "platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <random>
#include <system_error>

#include "channel/unique_fd.h"
#include "platform/paths.h"

namespace qb::files {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a write to `path` should replace: the final target of a chain of links.
std::string resolveLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0)
            return path; // Not a link (or missing): write the path itself.
        std::string next(target.data(), static_cast<std::size_t>(length));
        path = next.starts_with('/') ? next : paths::join(parentOf(path), next);
    }
    errno = ELOOP;
    fail(path);
}

std::string temporaryName(const std::string& path)
{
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
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void syncFolder(const std::string& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        fail(folder);
}

} // namespace

void createFolders(const std::string& folder, mode_t mode)
{
    if (folder.empty() || isFolder(folder))
        return;
    const std::string parent = parentOf(folder);
    if (parent != folder)
        createFolders(parent, mode);
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        fail(folder);
    if (!isFolder(folder)) {
        errno = ENOTDIR;
        fail(folder);
    }
}

void writeAtomically(const std::string& path, std::string_view bytes, mode_t mode)
{
    const std::string target = resolveLinks(path);
    const std::string temporary = temporaryName(target);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0)
        fail(target);
    try {
        // The umask may have taken bits away from `mode`; the file must have exactly `mode`.
        if (::fchmod(fd.get(), mode) != 0)
            fail(target);
        writeFully(fd.get(), bytes, target);
        if (::fsync(fd.get()) != 0)
            fail(target);
        if (::close(fd.release()) != 0)
            fail(target);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            fail(target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(parentOf(target));
}

void writePrivateFile(const std::string& path, std::string_view bytes)
{
    createFolders(parentOf(path), 0700);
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

void moveNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        fail(to);
}

bool exists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace qb::files
