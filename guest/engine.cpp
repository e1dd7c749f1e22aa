/*
 * Starts dockerd, watches it from a supervisor thread and stops it again. A dockerd is either a
 * child of this process, held in dockerd_ and reaped with waitpid, or an adopted one, held in
 * adopted_ and followed through /proc. The supervisor looks once per checkInterval and starts an
 * ended engine again until the budget is spent; the reason then stays in failure_ until the next
 * start. mutex_ guards this shared state, and the methods whose names end in Locked expect it to
 * be held.
 */
#include "guest/engine.h"

#include "guest/process.h"
#include "platform/files.h"
#include "shared/json.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <utility>

namespace qb::guest {

namespace {

constexpr const char* configurationFile = "/run/quillbarrow/dockerd.json";
constexpr const char* engineLog = "/run/quillbarrow/dockerd.log";

constexpr int restartLimit = 5;
constexpr auto restartWindow = std::chrono::minutes(10);
constexpr auto checkInterval = std::chrono::seconds(1);
constexpr auto adoptedGrace = std::chrono::seconds(30);

// Turns a waitpid status into words for ended_, such as "exit status 1" or "killed by signal 9
// (Killed)".
std::string describeEnd(int status)
{
    if (WIFSIGNALED(status)) {
        // sigdescr_np, unlike strsignal, shares no buffer between threads.
        const char* description = ::sigdescr_np(WTERMSIG(status));
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) +
               (description != nullptr ? std::string(" (") + description + ")" : std::string());
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

// A sliding window: restarts at minutes 0, 1, 2, 3 and 4 use up a limit of 5 in 10 minutes, so one
// at minute 9 is refused, while at minute 10 the first has expired and one more is granted.
// Refused attempts are not recorded. Times must not decrease, since expiry looks only at the
// front.
bool RestartBudget::take(Clock::time_point now)
{
    while (!restarts_.empty() && now - restarts_.front() >= window_)
        restarts_.pop_front();
    if (static_cast<int>(restarts_.size()) >= limit_)
        return false;
    restarts_.push_back(now);
    return true;
}

std::string engineConfiguration()
{
    const json::Value pools = json::Value::array({
        {{"base", "172.17.0.0/16"}, {"size", 16}},
        {{"base", "172.18.0.0/15"}, {"size", 16}},
        {{"base", "172.20.0.0/14"}, {"size", 16}},
        {{"base", "172.24.0.0/14"}, {"size", 16}},
        {{"base", "172.28.0.0/14"}, {"size", 16}},
        {{"base", "192.168.0.0/16"}, {"size", 20}},
        {{"base", "fd51:7142:6261::/48"}, {"size", 64}},
    });
    return json::Value{{"default-address-pools", pools}}.dump();
}

std::string lastEngineMessage(std::string_view log)
{
    // Without trimming, a log that ends in a newline would have an empty last line.
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == ' '))
        log.remove_suffix(1);
    const auto lineStart = log.rfind('\n');
    std::string_view line = lineStart == std::string_view::npos ? log : log.substr(lineStart + 1);
    constexpr std::string_view key = "msg=\"";
    const auto at = line.find(key);
    if (at == std::string_view::npos)
        return std::string(line.substr(0, 300));
    std::string message;
    // Copies up to the closing quote and drops the backslash of an escape, so msg="open \"a\""
    // gives: open "a". A value with no closing quote runs to the end of the line.
    for (std::size_t index = at + key.size(); index < line.size() && line[index] != '"'; ++index) {
        if (line[index] == '\\' && index + 1 < line.size())
            ++index;
        message += line[index];
    }
    return message.substr(0, 300);
}

bool isRunningDockerd(pid_t pid)
{
    if (pid <= 1)
        return false;
    // "PID (COMM) STATE ...": the name may itself hold parentheses, so it ends at the last one.
    const auto stat = files::readIfPresent("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size())
        return false;
    // In "812 (dockerd) S 1" the parenthesis closes at 12 and the state is at 14. Z is a zombie
    // and X a dead process; both may still have an entry in /proc.
    const char state = stat[close + 2];
    return stat.compare(open + 1, close - open - 1, "dockerd") == 0 && state != 'Z' && state != 'X';
}

pid_t runningDockerd(const std::string& pidFile)
{
    const auto text = files::readIfPresent(pidFile).value_or("");
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    // Rejects text without a leading number, pids up to 1, which kill would treat as groups or
    // init, and values that the cast to pid_t would change.
    if (end == text.c_str() || pid <= 1 || pid > std::numeric_limits<pid_t>::max())
        return -1;
    return isRunningDockerd(static_cast<pid_t>(pid)) ? static_cast<pid_t>(pid) : -1;
}

Engine::Engine(EnginePaths paths) : paths_(std::move(paths)), budget_(restartLimit, restartWindow) {}

// supervisor_ is the last member and so is destroyed first: it is asked to stop and joined while
// the mutex and the condition variable still exist. No signal is sent to dockerd here.
Engine::~Engine() = default;

void Engine::start()
{
    std::scoped_lock lock(mutex_);
    wanted_ = true;
    // An explicit start clears an earlier failure and grants a full budget, which also lets the
    // supervisor act again.
    failure_.reset();
    budget_.reset();
    if (!runsLocked()) {
        // A dockerd that an earlier run of the service started goes on serving, though it may not
        // answer yet: a second one would only fail on its pid file.
        adopted_ = runningDockerd(paths_.pidFile);
        if (adopted_ > 0)
            known_ = true;
        else
            startLocked();
    }
    // The thread is created once and survives stop, idling while wanted_ is false.
    if (!supervisor_.joinable())
        supervisor_ = std::jthread([this](std::stop_token stop) { supervise(std::move(stop)); });
}

// More than a query: it reaps a child that has ended, records how in ended_ and clears the pid, so
// that the number is not used after the system may have given it away.
bool Engine::runsLocked()
{
    if (dockerd_ > 0) {
        int status = 0;
        const auto reaped = ::waitpid(dockerd_, &status, WNOHANG);
        if (reaped == 0)
            return true;
        ended_ = reaped == dockerd_ ? describeEnd(status) : "ended";
        dockerd_ = -1;
        return false;
    }
    if (isRunningDockerd(adopted_))
        return true;
    if (adopted_ > 1)
        ended_ = "ended";
    adopted_ = -1;
    return false;
}

void Engine::startLocked()
{
    if (!files::exists(paths_.dataReady)) {
        auto reason = files::readIfPresent(paths_.dataFailure).value_or("");
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        // failure_ also keeps the supervisor from retrying, so a disk that is mounted later needs
        // another call of start.
        failure_ = "The data disk could not be mounted" + (reason.empty() ? std::string() : ": " + reason) +
                   ". The Docker Engine was not started, so that it writes nothing to the system disk, which an "
                   "update of the base image replaces.";
        mark(*failure_);
        return;
    }
    files::createFolders("/run/quillbarrow", 0755);
    files::writeAtomically(configurationFile, engineConfiguration(), 0644);
    dockerd_ = spawn({"dockerd", "--host", "unix://" + paths_.socket, "--config-file", configurationFile}, engineLog);
    // A failed spawn leaves dockerd_ negative, so the next check counts it against the budget like
    // an engine that ended.
    if (dockerd_ < 0)
        ended_ = "could not be started";
    else
        known_ = true;
}

void Engine::supervise(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so start, stop and failure can run between checks. A stop
    // request ends the wait at once.
    while (!checked_.wait_for(lock, stop, checkInterval, [&stop] { return stop.stop_requested(); })) {
        if (!wanted_ || failure_ || runsLocked())
            continue;
        // One that ended because another dockerd holds the pid file did not really end: the
        // other one serves, and the budget is kept for engines that do end.
        if (const auto other = runningDockerd(paths_.pidFile); other > 0) {
            mark("taking over the Docker Engine that runs already");
            adopted_ = other;
            continue;
        }
        if (!budget_.take(RestartBudget::Clock::now())) {
            failure_ = "The Docker Engine ended " + std::to_string(budget_.limit()) + " times within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::minutes>(budget_.window()).count()) +
                       " minutes and is not started again (last: " + ended_ +
                       "); see /run/quillbarrow/dockerd.log in the VM.";
            mark(*failure_);
            continue;
        }
        mark("the Docker Engine ended (" + ended_ + "); starting it again");
        startLocked();
    }
}

bool Engine::answers() const
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, paths_.socket.c_str(), sizeof address.sun_path - 1);
    timeval timeout{2, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /_ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        char answer[64]{};
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            // MSG_WAITALL gathers a status line that arrives in pieces; the read ends early when
            // the engine closes or the 2 seconds pass. The 12 bytes compared are "HTTP/1.1 200".
            const auto got = ::recv(fd, answer, sizeof answer - 1, MSG_WAITALL);
            ok = got >= 12 && std::strncmp(answer, "HTTP/1.1 200", 12) == 0;
        }
    }
    (void)::close(fd);
    return ok;
}

bool Engine::waitUntilAnswering(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!answers()) {
        // Tested only after a failed probe, so even a limit of 0 asks the engine once.
        if (failure() || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::optional<std::string> Engine::failure()
{
    std::scoped_lock lock(mutex_);
    return failure_;
}

std::string Engine::lastMessage() const
{
    // The log's end is enough for its last line; the whole log can be long after days of running.
    constexpr std::streamoff tail = 16384;
    std::ifstream in(engineLog, std::ios::binary);
    in.seekg(0, std::ios::end);
    // A log that cannot be opened counts as size 0 and yields an empty message.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    in.seekg(std::max<std::streamoff>(0, size - tail));
    std::string text(static_cast<std::size_t>(std::min(size, tail)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return lastEngineMessage(text);
}

void Engine::stop()
{
    pid_t dockerd = -1;
    pid_t adopted = -1;
    bool known = false;
    {
        std::scoped_lock lock(mutex_);
        // Clearing wanted_ and taking the pids under one lock keeps the supervisor from restarting
        // the engine or reaping the child that is ended below. The slow steps then run without the
        // mutex.
        wanted_ = false;
        dockerd = std::exchange(dockerd_, -1);
        adopted = std::exchange(adopted_, -1);
        known = known_;
    }
    const std::string host = "unix://" + paths_.socket;
    if (answers()) {
        const auto listed = run({"docker", "--host", host, "ps", "--quiet"}, std::chrono::seconds(30));
        std::vector<std::string> command{"docker", "--host", host, "stop", "--time", "10"};
        std::istringstream ids(listed.output);
        for (std::string id; ids >> id;)
            command.push_back(id);
        // Six words make up the command without ids, so a larger size means that at least one
        // container runs.
        if (listed.status == 0 && command.size() > 6)
            (void)run(command, std::chrono::seconds(60));
    }
    if (dockerd > 0) {
        terminate(dockerd, std::chrono::seconds(30));
        return;
    }
    // A dockerd of an earlier run of the service: stopped through its pid. The pid file is asked
    // only when this service never knew a dockerd; once one has ended, the file names a pid that
    // may have gone to another process.
    if (adopted <= 1 && !known)
        adopted = runningDockerd(paths_.pidFile);
    if (!isRunningDockerd(adopted))
        return;
    (void)::kill(adopted, SIGTERM);
    // An adopted dockerd is not a child and cannot be waited for, so its end is polled through
    // /proc.
    const auto deadline = std::chrono::steady_clock::now() + adoptedGrace;
    while (isRunningDockerd(adopted) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace qb::guest
