// quillbarrow-shares: serves the VM's "macos" device. Started by the app as
//
//     unshare -m [--map-root-user --map-auto] --propagation slave -- quillbarrow-shares VIRTIOFSD RUN
//
// with virtiofsd's listening socket on descriptor 3. See shares_protocol.h for what it says.
// Everything it mounts lives in its own mount namespace and goes with it.

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/linux/shares_protocol.h"
#include "platform/machine_configuration.h"
#include "shared/json.h"

#ifndef MOUNT_ATTR_RDONLY
// Older system headers lack these two constants; the values are part of the kernel's interface.
#define MOUNT_ATTR_RDONLY 0x00000001
#endif
#ifndef AT_RECURSIVE
#define AT_RECURSIVE 0x8000
#endif

namespace qb::shares {
namespace {

// Laid out as the kernel's mount_attr: four 64-bit fields, 32 bytes, passed with their size. Order
// and widths must not change.
struct MountAttributes {
    std::uint64_t set;
    std::uint64_t clear;
    std::uint64_t propagation;
    std::uint64_t userns;
};

// Reads errno, so it must be called right after the call that failed, before any cleanup.
std::string failure(const std::string& what)
{
    return what + ": " + std::generic_category().message(errno);
}

// Read-only for the whole tree at `path`, keeping every other flag (some are locked in a user
// namespace, and a plain remount would have to repeat them).
bool makeReadOnly(const std::string& path)
{
    MountAttributes attributes{.set = MOUNT_ATTR_RDONLY, .clear = 0, .propagation = 0, .userns = 0};
    return ::syscall(SYS_mount_setattr, AT_FDCWD, path.c_str(), AT_RECURSIVE, &attributes, sizeof attributes) == 0;
}

// Builds the tree that virtiofsd serves. Its methods return an empty string on success and the
// reason otherwise; prepare must succeed before add or remove is used.
class Staging {
public:
    explicit Staging(Layout layout) : layout_(std::move(layout)) {}

    // The writable tmpfs, shared with its read-only twin, so what is mounted in one shows in both.
    std::string prepare()
    {
        if (::mount("quillbarrow-shares", layout_.staging.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            return failure("tmpfs on " + layout_.staging);
        // Must come before the bind: the twin then joins the same peer group, and shares mounted
        // later in staging appear in it. Bound earlier, it would show only empty folders.
        if (::mount(nullptr, layout_.staging.c_str(), nullptr, MS_SHARED, nullptr) != 0)
            return failure("sharing " + layout_.staging);
        if (::mount(layout_.staging.c_str(), layout_.exported.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return failure("binding " + layout_.exported);
        // The flag belongs to this one mount, so staging stays writable for mkdir and rmdir.
        // Shares that arrive later keep their own mode.
        if (!makeReadOnly(layout_.exported))
            return failure("read-only " + layout_.exported);
        return {};
    }

    std::string add(const std::string& key, const std::string& source, bool readOnly)
    {
        // The key becomes part of a path, so it is checked before that path is built.
        if (!isShareKey(key))
            return "not a share key: " + key;
        const std::string target = layout_.staging + "/" + key;
        // Fails for a key that is already there, so a share must be removed before it is added
        // with other settings.
        if (::mkdir(target.c_str(), 0755) != 0)
            return failure(target);
        const char* preparing = layout_.preparing.c_str();
        std::string error;
        // The share is bound aside and made read-only there, then moved into place in one step.
        // Bound directly at the target, it would be writable for the guest for a moment. MS_REC
        // brings along the file systems mounted below the source.
        if (::mount(source.c_str(), preparing, nullptr, MS_BIND | MS_REC, nullptr) != 0)
            error = failure(source);
        else if (readOnly && !makeReadOnly(layout_.preparing))
            error = failure("read-only " + source);
        else if (::mount(preparing, target.c_str(), nullptr, MS_MOVE, nullptr) != 0)
            error = failure("moving " + source);
        // The text already holds the errno of the failed step, so cleanup may change it. Removing
        // the folder lets the same key be tried again.
        if (!error.empty()) {
            ::umount2(preparing, MNT_DETACH);
            ::rmdir(target.c_str());
        }
        return error;
    }

    std::string remove(const std::string& key)
    {
        if (!isShareKey(key))
            return "not a share key: " + key;
        const std::string target = layout_.staging + "/" + key;
        // Detaching works even while the guest has files open. EINVAL means that the folder is
        // there but nothing is mounted on it, and then only the folder is left to remove. A key
        // without a folder fails here with ENOENT.
        if (::umount2(target.c_str(), MNT_DETACH) != 0 && errno != EINVAL)
            return failure(target);
        if (::rmdir(target.c_str()) != 0 && errno != ENOENT)
            return failure(target);
        return {};
    }

private:
    Layout layout_;
};

// Turns one request line into a call on the staging tree. Malformed input, too, comes back as text
// and never ends the helper.
std::string answer(Staging& staging, const std::string& line)
{
    const auto request = json::tryParse(line);
    if (!request || !request->is_object())
        return "not a request";
    try {
        const json::Reader in(*request);
        if (const auto* add = in.find("add")) {
            const json::Reader share(*add, "add");
            return staging.add(share.required<std::string>("key"), share.required<std::string>("source"),
                               share.required<bool>("readOnly"));
        }
        if (in.find("remove") != nullptr)
            return staging.remove(in.required<std::string>("remove"));
    } catch (const json::Error& error) {
        return error.what();
    }
    return "unknown request";
}

void say(const json::Value& message)
{
    // The app reads one message per line and waits for it, so the text must stay on one line and
    // be flushed at once.
    std::cout << message.dump() << '\n' << std::flush;
}

// Returns the child's pid, or -1 if fork failed, which the caller reports. The listening socket is
// inherited as descriptor 3.
pid_t startVirtiofsd(const std::string& program, const std::string& exported)
{
    const std::string options = "source=" + fuseOptionValue(exported) + ",sandbox=chroot,announce_submounts";
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died before, the
        // parent pid has changed and the child must end by itself.
        if (::getppid() != parent)
            ::_exit(1);
        ::execl(program.c_str(), program.c_str(), "--fd=3", "-o", options.c_str(), static_cast<char*>(nullptr));
        std::cerr << "quillbarrow-shares: cannot run " << program << ": " << std::generic_category().message(errno)
                  << '\n';
        ::_exit(127);
    }
    return child;
}

int serve(const std::string& virtiofsd, const std::string& runFolder)
{
    Staging staging(layoutIn(runFolder));
    // The tree has to stand before virtiofsd starts, since it is given the exported folder as its
    // root.
    if (const auto error = staging.prepare(); !error.empty()) {
        say({{"error", error}});
        return 1;
    }
    const pid_t child = startVirtiofsd(virtiofsd, layoutIn(runFolder).exported);
    if (child < 0) {
        say({{"error", failure("fork")}});
        return 1;
    }
    ::close(3); // virtiofsd has it now
    // This descriptor becomes readable when virtiofsd ends, so one poll covers both the app and
    // the child. If the kernel cannot provide it, it is negative and poll watches the input alone.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    say({{"ready", true}});

    // Keeps an incomplete line between reads. If "A\nB" arrives, A is answered and B waits for its
    // newline.
    std::string pending;
    for (;;) {
        pollfd watched[2] = {{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0},
                             {.fd = exited, .events = POLLIN, .revents = 0}};
        if (::poll(watched, exited >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents != 0)
            break; // virtiofsd ended: the guest's device is gone
        if (watched[0].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break; // the app is gone or done
        // An interrupted read returns -1 and appends nothing.
        pending.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const auto error = answer(staging, pending.substr(0, end));
            pending.erase(0, end + 1);
            say(error.empty() ? json::Value{{"ok", true}} : json::Value{{"error", error}});
        }
    }
    ::kill(child, SIGTERM);
    // If virtiofsd has already ended, its pid stays reserved until this wait, so the signal cannot
    // hit another process.
    int status = 0;
    ::waitpid(child, &status, 0);
    return 0;
}

} // namespace
} // namespace qb::shares

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Process 1 as parent means that the real one died before prctl took effect, so no signal
    // would ever come.
    if (::getppid() == 1)
        return 1;
    if (argc != 3) {
        std::cerr << "usage: quillbarrow-shares VIRTIOFSD RUN_FOLDER (socket on descriptor 3)\n";
        return 2;
    }
    return qb::shares::serve(argv[1], argv[2]);
}
