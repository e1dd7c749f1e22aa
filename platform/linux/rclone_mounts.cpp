#include "platform/linux/rclone_mounts.h"

#include "platform/files.h"
#include "platform/linux/child_signals.h"
#include "shared/argument_vector.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace qb::linux_host {

using namespace std::chrono_literals;

namespace {

constexpr auto mountAppearsWithin = 30s;
constexpr auto mountPollInterval = 20ms;
// rclone can hang in its own unmount when a request is under way as it ends.
constexpr auto serverEndsWithin = 60s;

struct Spawn {
    std::vector<std::string> command;
    std::vector<std::string> environment;
    int input = -1;  // becomes standard input; /dev/null when -1
    int output = -1; // becomes standard output; /dev/null when -1
    int deathSignal = SIGKILL;
    // A mount's server runs under a keeper of its own, which outlives the app: once the app's
    // end closes `life` (the read end of a pipe whose write end only the app holds), the keeper
    // detaches the mount with the command `detach` and waits until the server has served the
    // files that are still open there. The keeper's exit status is the server's.
    int life = -1;
    std::vector<std::string> detach{};
};

int exitStatus(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 1;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return 1;
    return exitStatus(status);
}

// Waits for the child to end; one that is still there after `grace` is killed, with the rest of
// its process group.
int waitOrKill(pid_t pid, std::chrono::milliseconds grace)
{
    const auto giveUp = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (std::chrono::steady_clock::now() < giveUp) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return exitStatus(status);
        if (ended < 0 && errno != EINTR)
            return 1;
        std::this_thread::sleep_for(mountPollInterval);
    }
    if (::kill(-pid, SIGKILL) != 0)
        ::kill(pid, SIGKILL);
    return waitFor(pid);
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        read = ends[0];
        write = ends[1];
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (read >= 0)
            ::close(std::exchange(read, -1));
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(std::exchange(write, -1));
    }
};

std::string unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digit = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
            if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
                text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto end = line.find(' ', at);
        result.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return result;
}

// A program named without a folder is looked up in the app's search path.
std::string programPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const auto candidate = std::string(folders.substr(0, end)) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
    }
    return name;
}

std::vector<MountEntry> currentMounts()
{
    try {
        return parseMountInfo(files::readAll("/proc/self/mountinfo"));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// Starts children from one thread that lives as long as the mounts: a child's death signal
// follows the thread that forked it, and a mount's rclone must not end with a passing worker.
class ChildLauncher {
public:
    ChildLauncher() : thread_([this] { run(); }) {}
    ChildLauncher(const ChildLauncher&) = delete;
    ChildLauncher& operator=(const ChildLauncher&) = delete;
    ~ChildLauncher()
    {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // The child's process id, or -1 when it could not be started.
    pid_t start(Spawn spawn)
    {
        std::packaged_task<pid_t()> job([&spawn] { return forkAndExec(spawn); });
        auto pid = job.get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
        return pid.get();
    }

private:
    void run()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
        }
    }

    static pid_t forkAndExec(Spawn& spawn)
    {
        const auto program = programPath(spawn.command.front());
        const ArgumentVector argv(spawn.command);
        const ArgumentVector envp(spawn.environment);
        const auto detachProgram = spawn.detach.empty() ? std::string() : programPath(spawn.detach.front());
        const ArgumentVector detachArgv(spawn.detach);
        const ArgumentVector detachEnvp({"PATH=/usr/bin:/bin"});
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0)
            return -1;
        const int input = spawn.input >= 0 ? spawn.input : null;
        const int output = spawn.output >= 0 ? spawn.output : null;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only calls that are safe between fork and exec from here on.
            if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(null, 2) < 0)
                ::_exit(notStartedStatus);
            if (spawn.life >= 0) {
                if (::dup2(spawn.life, keeperLife) < 0)
                    ::_exit(notStartedStatus);
                ::close_range(keeperLife + 1, ~0U, 0);
                keep(program.c_str(), argv.data(), envp.data(), detachProgram.c_str(), detachArgv.data(),
                     detachEnvp.data());
            }
            ::prctl(PR_SET_PDEATHSIG, spawn.deathSignal);
            if (::getppid() != parent)
                ::_exit(notStartedStatus); // the app ended before the signal was armed
            linux_host::unblockSignalsInChild();
            ::close_range(3, ~0U, 0); // rclone holds nothing of the app's
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(notStartedStatus);
        }
        if (null >= 0)
            ::close(null);
        return pid;
    }

    // The keeper, in the forked child; it never returns. In its own session, so that a Ctrl+C in
    // the app's terminal reaches the app alone and the app decides what becomes of its mounts.
    [[noreturn]] static void keep(const char* program, char* const* argv, char* const* envp, const char* detach,
                                  char* const* detachArgv, char* const* detachEnvp)
    {
        ::setsid();
        // It ends with its rclone, never before: the app's end must find it waiting.
        sigset_t ends;
        ::sigemptyset(&ends);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
            ::sigaddset(&ends, signal);
        ::sigprocmask(SIG_BLOCK, &ends, nullptr); // NOLINT(concurrency-mt-unsafe): the keeper has one thread
        const pid_t keeper = ::getpid();
        const pid_t server = ::fork();
        if (server == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // a keeper that is killed asks rclone to unmount
            if (::getppid() != keeper)
                ::_exit(notStartedStatus);
            linux_host::unblockSignalsInChild();
            ::close_range(3, ~0U, 0);
            ::execve(program, argv, envp);
            ::_exit(notStartedStatus);
        }
        if (server < 0)
            ::_exit(notStartedStatus);
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
        bool appEnded = false;
        while (exited >= 0 && !appEnded) {
            pollfd events[2] = {{.fd = keeperLife, .events = POLLIN, .revents = 0},
                                {.fd = exited, .events = POLLIN, .revents = 0}};
            if (::poll(events, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (events[1].revents != 0)
                break;                         // the server ended: unmounted, or failed
            appEnded = events[0].revents != 0; // nothing is ever written: this is the app's end
        }
        if (appEnded) {
            // Out of the mount table at once; the files still open there are served to the end,
            // and the server ends when the last of them is closed.
            const pid_t detaching = ::fork();
            if (detaching == 0) {
                ::close_range(3, ~0U, 0);
                ::execve(detach, detachArgv, detachEnvp);
                ::_exit(notStartedStatus);
            }
            if (detaching > 0)
                (void)waitFor(detaching);
        }
        ::_exit(waitFor(server));
    }

    static constexpr int keeperLife = 3;

    static constexpr int notStartedStatus = RcloneMounts::notStarted;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<pid_t()>> jobs_;
    bool ending_ = false;
    std::thread thread_;
};

RcloneMounts::RcloneMounts(std::string mountsFolder, std::string cacheFolder, std::shared_ptr<const Discovery> names,
                           std::string rclone, std::string fusermount)
    : mountsFolder_(std::move(mountsFolder))
    , cacheFolder_(std::move(cacheFolder))
    , rclone_(std::move(rclone))
    , names_(std::move(names))
    , fusermount_(std::move(fusermount))
    , launcher_(std::make_unique<ChildLauncher>())
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    lifeRead_ = ends[0];
    lifeWrite_ = ends[1];
    clearLeftovers();
}

RcloneMounts::~RcloneMounts()
{
    std::map<std::string, pid_t> servers;
    {
        const std::lock_guard lock(mutex_);
        servers.swap(servers_);
    }
    for (const auto& [mountPoint, keeper] : servers)
        if (fuseUnmount(mountPoint))
            waitOrKill(keeper, serverEndsWithin);
    // The keepers of the mounts still in use detach them, as at the app's end, and stay until the
    // files open there are closed.
    ::close(lifeWrite_);
    ::close(lifeRead_);
}

SMBMountResult RcloneMounts::mount(const SMBShare& requested, const std::string& folder)
{
    const auto share = reachable(requested);
    if (!share)
        return {.status = hostUnknown, .mountPoints = {}};
    const auto environment = environmentFor(*share);
    const auto remote = ":smb:" + share->share;
    const std::vector<std::string> options{"--config", "", "--contimeout", "10s", "--low-level-retries", "1"};

    auto check = std::vector<std::string>{rclone_};
    check.insert(check.end(), options.begin(), options.end());
    check.insert(check.end(), {"lsjson", "--stat", "--", remote});
    const pid_t checker = launcher_->start({.command = check, .environment = environment});
    if (checker < 0)
        return {.status = notStarted, .mountPoints = {}};
    if (const int status = waitFor(checker); status != 0)
        return {.status = status, .mountPoints = {}};

    files::createFolders(cacheFolder_, 0700);
    auto serve = std::vector<std::string>{rclone_};
    serve.insert(serve.end(), options.begin(), options.end());
    // Every write goes straight to the server, and an unmount waits for what is being sent.
    // rclone's file cache would allow editing in place, but it loses an edit that is renamed
    // before its upload ends, so opening a file for reading and writing is refused instead.
    // Names are encoded as SMB requires, except that a name ending in a period stays as it is:
    // that encoding makes rclone create a folder "．" for the root.
    serve.insert(serve.end(),
                 {"mount", "--vfs-cache-mode", "off", "--dir-cache-time", "5s", "--cache-dir", cacheFolder_,
                  "--smb-encoding",
                  "Slash,LtGt,DoubleQuote,Colon,Question,Asterisk,Pipe,BackSlash,Ctl,RightSpace,InvalidUtf8", "--",
                  remote, folder});
    const pid_t server = launcher_->start({.command = serve,
                                           .environment = environment,
                                           .life = lifeRead_,
                                           .detach = {fusermount_, "-u", "-z", "-q", "--", folder}});
    if (server < 0)
        return {.status = notStarted, .mountPoints = {}};

    const auto giveUp = std::chrono::steady_clock::now() + mountAppearsWithin;
    for (;;) {
        struct stat served{};
        if (isSMBMount(folder) && ::stat(folder.c_str(), &served) == 0) { // rclone answers
            const std::lock_guard lock(mutex_);
            servers_[folder] = server;
            return {.status = 0, .mountPoints = {folder}};
        }
        int waitStatus = 0;
        if (::waitpid(server, &waitStatus, WNOHANG) == server)
            return {.status = exitStatus(waitStatus), .mountPoints = {}};
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(-server, SIGKILL); // the keeper's group; nothing was mounted, so nothing is lost
            waitFor(server);
            return {.status = timedOut, .mountPoints = {}};
        }
        std::this_thread::sleep_for(mountPollInterval);
    }
}

bool RcloneMounts::unmount(const std::string& mountPoint)
{
    if (!fuseUnmount(mountPoint))
        return false;
    std::optional<pid_t> server;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = servers_.find(mountPoint); found != servers_.end()) {
            server = found->second;
            servers_.erase(found);
        }
    }
    if (server)
        waitOrKill(*server, serverEndsWithin); // rclone ends once all was written, and its keeper with it
    return true;
}

bool RcloneMounts::isSMBMount(const std::string& path)
{
    const auto entries = currentMounts();
    const auto* entry = topMountAt(entries, path);
    return entry != nullptr && isSMBEntry(*entry);
}

bool RcloneMounts::isDeadMount(const std::string& mountPoint)
{
    if (!isSMBMount(mountPoint))
        return false;
    // The kernel answers for a FUSE mount whose rclone has ended: not connected. (A stat may
    // still be answered from the attributes the kernel keeps for a while.)
    return ::access(mountPoint.c_str(), F_OK) != 0 && errno == ENOTCONN;
}

std::string RcloneMounts::obscured(const std::string& password) const
{
    // rclone takes the password in its own reversible encoding, which `rclone obscure` makes
    // from standard input: it appears on no command line.
    Pipe input;
    Pipe output;
    const pid_t pid = launcher_->start({.command = {rclone_, "obscure", "-"},
                                        .environment = {"PATH=/usr/local/bin:/usr/bin:/bin"},
                                        .input = input.read,
                                        .output = output.write});
    input.closeRead();
    output.closeWrite();
    if (pid < 0)
        return {};
    std::string_view rest = password;
    while (!rest.empty()) {
        const auto written = ::write(input.write, rest.data(), rest.size());
        if (written <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    input.closeWrite();
    std::string text;
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(output.read, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    if (waitFor(pid) != 0)
        return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::optional<SMBShare> RcloneMounts::reachable(const SMBShare& share) const
{
    auto target = share;
    if (names_ == nullptr)
        return target;
    if (const auto service = serviceNameOf(share.host)) {
        const auto served = names_->resolveService(service->name, service->type, service->domain);
        if (!served)
            return std::nullopt;
        target.host = served->address;
        target.port = served->port;
        return target;
    }
    auto host = std::string_view(share.host);
    if (host.ends_with('.'))
        host.remove_suffix(1);
    if (host.ends_with(".local")) {
        const auto addresses = names_->resolveIPv4(std::string(host));
        if (!addresses || addresses->empty())
            return std::nullopt;
        target.host = addresses->front();
    }
    return target;
}

std::vector<std::string> RcloneMounts::environmentFor(const SMBShare& share) const
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (!entry.starts_with("RCLONE_")) // the user's own rclone settings stay out of this
            environment.emplace_back(entry);
    }
    environment.push_back("RCLONE_SMB_HOST=" + share.host);
    if (share.port)
        environment.push_back("RCLONE_SMB_PORT=" + std::to_string(*share.port));
    environment.push_back("RCLONE_SMB_USER=" + share.user);
    environment.push_back("RCLONE_SMB_PASS=" + obscured(share.password));
    return environment;
}

bool RcloneMounts::fuseUnmount(const std::string& mountPoint) const
{
    const pid_t pid = launcher_->start(
        {.command = {fusermount_, "-u", "-q", "--", mountPoint}, .environment = {"PATH=/usr/bin:/bin"}});
    return pid >= 0 && waitFor(pid) == 0;
}

void RcloneMounts::clearLeftovers()
{
    if (mountsFolder_.empty())
        return;
    // The mounts of an earlier run: its rclone died with it (a dead mount), or is still ending.
    const auto prefix = mountsFolder_ + "/";
    for (const auto& entry : currentMounts())
        if (entry.mountPoint.starts_with(prefix) && isSMBEntry(entry))
            fuseUnmount(entry.mountPoint); // one in use stays
}

std::optional<ServiceName> serviceNameOf(std::string_view host)
{
    std::vector<std::string_view> labels;
    for (std::size_t at = 0; at <= host.size();) {
        const auto end = std::min(host.find('.', at), host.size());
        labels.push_back(host.substr(at, end - at));
        at = end + 1;
    }
    if (!labels.empty() && labels.back().empty())
        labels.pop_back(); // the root's dot
    for (std::size_t i = 1; i + 2 < labels.size(); ++i) {
        if (!labels[i].starts_with('_') || labels[i].size() < 2 || (labels[i + 1] != "_tcp" && labels[i + 1] != "_udp"))
            continue;
        const auto join = [&](std::size_t from, std::size_t to) {
            std::string text;
            for (std::size_t k = from; k < to; ++k)
                text += (k == from ? "" : ".") + std::string(labels[k]);
            return text;
        };
        return ServiceName{.name = join(0, i), .type = join(i, i + 2), .domain = join(i + 2, labels.size())};
    }
    return std::nullopt;
}

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // id parent major:minor root mount-point options [optional fields] - type source options
        const auto parts = fields(line);
        std::size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-")
            ++separator;
        if (parts.size() < 5 || separator + 2 >= parts.size())
            continue;
        entries.push_back({.mountPoint = unescaped(parts[4]),
                           .type = unescaped(parts[separator + 1]),
                           .source = unescaped(parts[separator + 2])});
    }
    return entries;
}

bool isSMBEntry(const MountEntry& entry)
{
    if (entry.type == "fuse.rclone")
        return entry.source.starts_with(":smb:") || entry.source.starts_with(":smb{") ||
               entry.source.starts_with(":smb,");
    return entry.type == "cifs" || entry.type == "smb3";
}

const MountEntry* topMountAt(const std::vector<MountEntry>& entries, std::string_view path)
{
    const MountEntry* top = nullptr;
    for (const auto& entry : entries)
        if (entry.mountPoint == path)
            top = &entry; // later lines are mounted over earlier ones
    return top;
}

} // namespace qb::linux_host
