#include "app/host/cli_process.h"

#include "app/host/descriptor.h"
#include "platform/async/blocking.h"
#include "platform/async/cancellation.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/argument_vector.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

extern char** environ;

namespace qb {

// The runner's shared part: a run's thread and a delayed kill may outlive the CLIProcess object.
struct CLIProcess::State {
    std::mutex mutex;
    std::condition_variable runEnded;
    bool cancelled = false;
    // Children whose run has not finished, each the leader of its own process group. A child
    // stays unreaped until its run is over, so its group id cannot pass to another process
    // while it may still be signalled.
    std::set<pid_t> children;

    void signalChildren(int signal)
    {
        for (const pid_t child : children)
            (void)::kill(-child, signal);
    }
};

namespace {

using namespace std::chrono_literals;

constexpr std::array pluginNames{"docker-compose", "docker-buildx"};
constexpr std::size_t chunkSize = std::size_t{16} * 1024;
constexpr auto killDelay = 3s;

std::string toolsFolder(const std::string& resources)
{
    return paths::join(resources, "DockerTools");
}

bool isExecutableFile(const std::string& path)
{
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

[[noreturn]] void throwSystemError(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

using Chunk = std::shared_ptr<const std::string>;

// Keeps the last `CLIProcess::outputLimit` bytes of what is appended to it. Chunks are kept as
// they came (one stream's buffer and the combined one share them) and whole ones are dropped from
// the front once the rest still fills the limit, so a long stream costs time in proportion to
// its size and memory in proportion to the limit.
class TailBuffer {
public:
    void append(Chunk chunk)
    {
        size_ += chunk->size();
        chunks_.push_back(std::move(chunk));
        while (size_ - chunks_.front()->size() >= CLIProcess::outputLimit) {
            size_ -= chunks_.front()->size();
            chunks_.pop_front();
            cut_ = true;
        }
    }

    std::string take(bool& truncated)
    {
        std::size_t skip = size_ > CLIProcess::outputLimit ? size_ - CLIProcess::outputLimit : 0;
        truncated = truncated || cut_ || skip > 0;
        std::string text;
        text.reserve(size_ - skip);
        for (const auto& chunk : chunks_) {
            const auto from = std::min(skip, chunk->size());
            text.append(*chunk, from);
            skip -= from;
        }
        return text;
    }

private:
    std::deque<Chunk> chunks_;
    std::size_t size_ = 0;
    bool cut_ = false;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe makePipe()
{
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        throwSystemError(errno, "pipe2");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// posix_spawn's attribute and file-action objects, destroyed on every way out.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }

    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
};

// Starts `program` as the leader of a process group of its own, so that a cancel reaches the
// plug-ins it starts as well, with default signal handling and no blocked signals.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const std::string& directory, int output, int error)
{
    SpawnSetup setup;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes_, &none);
    posix_spawnattr_setsigdefault(&setup.attributes_, &all);
    posix_spawnattr_setpgroup(&setup.attributes_, 0);
    posix_spawnattr_setflags(
        &setup.attributes_, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions_, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions_, error, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&setup.actions_, directory.c_str());

    const ArgumentVector argv(program, arguments);
    const ArgumentVector envp(environment);

    pid_t child = -1;
    const int failed =
        ::posix_spawn(&child, program.c_str(), &setup.actions_, &setup.attributes_, argv.data(), envp.data());
    if (failed != 0)
        throwSystemError(failed, program);
    return child;
}

// Reads both pipes to their end, in 16 KiB chunks, keeping the tails and reporting each chunk.
void capture(UniqueFd output, UniqueFd error, const CLIProcess::Run& run, CLIResult& result)
{
    TailBuffer standardOutput;
    TailBuffer standardError;
    TailBuffer combined;
    std::vector<char> buffer(chunkSize);
    std::array<pollfd, 2> streams{pollfd{.fd = output.get(), .events = POLLIN, .revents = 0},
                                  pollfd{.fd = error.get(), .events = POLLIN, .revents = 0}};
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        if (::poll(streams.data(), streams.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            const ssize_t count = ::read(streams[i].fd, buffer.data(), buffer.size());
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (count <= 0) {
                // End of file or a read error: this stream is done. Its reading end closes now, so
                // that a tool still writing to it is told so instead of blocking on a full pipe.
                streams[i].fd = -1;
                (i == 0 ? output : error).reset();
                continue;
            }
            auto chunk = std::make_shared<const std::string>(buffer.data(), static_cast<std::size_t>(count));
            (i == 0 ? standardOutput : standardError).append(chunk);
            combined.append(chunk);
            if (run.onOutput)
                run.onOutput(*chunk);
        }
    }
    result.standardOutput = standardOutput.take(result.truncated);
    result.standardError = standardError.take(result.truncated);
    result.combined = combined.take(result.truncated);
}

// Waits for the child's end without reaping it.
void awaitExit(pid_t child)
{
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

std::int32_t exitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 128;
}

} // namespace

std::string CLIResult::combinedText() const
{
    return characters::repaired(combined);
}

const CLIResult& CLIResult::requireSuccess() const
{
    if (status != 0)
        throw AppFailure(localized("Docker CLI (Exit %1):\n", {std::to_string(status)}) + combinedText());
    return *this;
}

CLIProcess::CLIProcess(std::string resources) : resources_(std::move(resources)), state_(std::make_shared<State>()) {}

std::string CLIProcess::configDirectory()
{
    if (const char* configured = std::getenv("QUILLBARROW_CLI_CONFIG"))
        return configured;
    return paths::join(paths::dataFolder(), "docker-config");
}

std::string CLIProcess::dockerExecutable(const std::string& resources)
{
    auto docker = paths::join(toolsFolder(resources), "bin/docker");
    if (!isExecutableFile(docker))
        throw AppFailure(
            localized("Die mitgelieferte Docker CLI fehlt. Bitte die vollständige Quillbarrow-App verwenden."));
    return docker;
}

void CLIProcess::prepareConfiguration(const std::string& resources)
{
    static std::mutex preparing;
    const std::lock_guard lock(preparing);
    namespace fs = std::filesystem;

    const auto config = configDirectory();
    files::createFolders(config, 0700);
    const auto plugins = paths::join(config, pluginFolderName);
    files::createFolders(plugins);
    for (const std::string name : pluginNames) {
        const auto source = paths::join(toolsFolder(resources), "cli-plugins/" + name);
        if (!isExecutableFile(source))
            throw AppFailure(localized("Mitgeliefertes Werkzeug fehlt: ") + name);
        const fs::path link = paths::join(plugins, name);
        std::error_code unreadable;
        if (fs::is_symlink(link) && fs::read_symlink(link, unreadable) == source)
            continue;
        if (fs::symlink_status(link).type() != fs::file_type::not_found)
            fs::remove_all(link);
        fs::create_symlink(source, link);
    }
}

std::vector<std::string> CLIProcess::environment(const std::string& resources, const std::string& directory)
{
    static const std::set<std::string, std::less<>> removed{
        "DOCKER_HOST",      "DOCKER_CONTEXT",     "DOCKER_TLS_VERIFY",
        "DOCKER_CERT_PATH", "DOCKER_API_VERSION", "DOCKER_CLI_PLUGIN_EXTRA_DIRS",
        "BUILDX_BUILDER",   "BUILDX_CONFIG",      "BUILDKIT_HOST"};
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || removed.contains(text.substr(0, equals)))
            continue;
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    variables["DOCKER_CONFIG"] = configDirectory();
    variables["PATH"] = paths::join(toolsFolder(resources), "bin") + ":/usr/bin:/bin:/usr/sbin:/sbin";
    variables["PWD"] = directory;
    variables["COMPOSE_ANSI"] = "never";
    variables["COMPOSE_MENU"] = "false"; // no interactive menu in output that nobody can type into
    std::vector<std::string> entries;
    entries.reserve(variables.size());
    for (const auto& [name, value] : variables) {
        auto& entry = entries.emplace_back(name);
        entry += '=';
        entry += value;
    }
    return entries;
}

CLIResult CLIProcess::execute(const Run& run) const
{
    prepareConfiguration(resources_);
    const auto program = dockerExecutable(resources_);
    std::vector<std::string> arguments;
    if (run.host)
        arguments = {"--host", *run.host};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    auto environment = CLIProcess::environment(resources_, run.directory);
    if (run.host)
        environment.push_back("DOCKER_HOST=" + *run.host);
    if (run.buildxConfig)
        environment.push_back("BUILDX_CONFIG=" + *run.buildxConfig);

    auto output = makePipe();
    auto error = makePipe();
    pid_t child = -1;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            throw Cancelled();
        child = spawn(program, arguments, environment, run.directory, output.write.get(), error.write.get());
        state_->children.insert(child);
    }
    output.write.reset();
    error.write.reset();

    // Reaps the child on every way out, also when the capture fails (no memory, or an output
    // callback that throws): then the whole group is killed first, so that nothing is left over.
    std::int32_t status = -1;
    bool cancelled = false;
    const auto finish = [&](bool kill) {
        if (kill)
            (void)::kill(-child, SIGKILL);
        awaitExit(child);
        {
            const std::lock_guard lock(state_->mutex);
            int raw = 0;
            pid_t reaped = -1;
            while ((reaped = ::waitpid(child, &raw, 0)) < 0 && errno == EINTR) {
            }
            state_->children.erase(child);
            cancelled = state_->cancelled;
            // A child that someone else reaped has no status to give: never report success then.
            status = reaped == child ? exitStatus(raw) : -1;
        }
        state_->runEnded.notify_all();
    };

    CLIResult result;
    try {
        capture(std::move(output.read), std::move(error.read), run, result);
    } catch (...) {
        finish(true);
        throw;
    }
    finish(false);
    if (cancelled)
        throw Cancelled();
    result.status = status;
    return result;
}

QCoro::Task<CLIResult> CLIProcess::run(Run run) const
{
    co_return co_await async::runBlocking([process = *this, run = std::move(run)] { return process.execute(run); });
}

void CLIProcess::cancel() const
{
    std::set<pid_t> running;
    {
        const std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        state_->signalChildren(SIGTERM);
        running = state_->children;
    }
    if (!running.empty())
        std::thread([state = state_, running] { forceKill(*state, running); }).detach();
}

void CLIProcess::forceKill(State& state, const std::set<pid_t>& children)
{
    // The hard kill goes to every group still running after the delay: also when the tool itself
    // has gone and a plug-in it started still holds the output open.
    std::unique_lock lock(state.mutex);
    const auto anyLeft = [&] {
        return std::any_of(children.begin(), children.end(),
                           [&](pid_t child) { return state.children.contains(child); });
    };
    if (state.runEnded.wait_for(lock, killDelay, [&] { return !anyLeft(); }))
        return;
    for (const pid_t child : children) {
        if (state.children.contains(child))
            (void)::kill(-child, SIGKILL);
    }
}

} // namespace qb
