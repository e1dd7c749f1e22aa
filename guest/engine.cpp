#include "guest/engine.h"

#include "guest/process.h"
#include "platform/files.h"
#include "shared/json.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

namespace qb::guest {

namespace {

constexpr const char* configurationFile = "/run/quillbarrow/dockerd.json";
constexpr const char* engineLog = "/run/quillbarrow/dockerd.log";
constexpr const char* enginePidFile = "/var/run/docker.pid";
// Written by the guest's init: the data disk is mounted on /var/lib/docker, or why it is not.
constexpr const char* dataReady = "/run/quillbarrow/data-ready";
constexpr const char* dataFailure = "/run/quillbarrow/data-failure";

constexpr int restartLimit = 5;
constexpr auto restartWindow = std::chrono::minutes(10);
constexpr auto checkInterval = std::chrono::seconds(1);

std::string describeEnd(int status)
{
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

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

Engine::Engine() : budget_(restartLimit, restartWindow) {}

Engine::~Engine() = default;

void Engine::start()
{
    std::scoped_lock lock(mutex_);
    wanted_ = true;
    failure_.reset();
    budget_.reset();
    if (!runsLocked()) {
        // A dockerd that an earlier run of the service started goes on serving.
        const auto pid = std::atoi(files::readIfPresent(enginePidFile).value_or("").c_str());
        if (pid > 1 && ::kill(pid, 0) == 0 && answers())
            adopted_ = pid;
        else
            startLocked();
    }
    if (!supervisor_.joinable())
        supervisor_ = std::jthread([this](std::stop_token stop) { supervise(std::move(stop)); });
}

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
    if (adopted_ > 1 && ::kill(adopted_, 0) == 0)
        return true;
    if (adopted_ > 1)
        ended_ = "ended";
    adopted_ = -1;
    return false;
}

void Engine::startLocked()
{
    if (!files::exists(dataReady)) {
        auto reason = files::readIfPresent(dataFailure).value_or("");
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
            reason.pop_back();
        failure_ = "The data disk could not be mounted" + (reason.empty() ? std::string() : ": " + reason) +
                   ". The Docker Engine was not started, so that it writes nothing to the system disk, which an "
                   "update of the base image replaces.";
        mark(*failure_);
        return;
    }
    files::createFolders("/run/quillbarrow", 0755);
    files::writeAtomically(configurationFile, engineConfiguration(), 0644);
    dockerd_ = spawn({"dockerd", "--host", std::string("unix://") + engineSocket, "--config-file", configurationFile},
                     engineLog);
    if (dockerd_ < 0)
        ended_ = "could not be started";
}

void Engine::supervise(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!checked_.wait_for(lock, stop, checkInterval, [&stop] { return stop.stop_requested(); })) {
        if (!wanted_ || failure_ || runsLocked())
            continue;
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

bool Engine::answers()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, engineSocket, sizeof address.sun_path - 1);
    timeval timeout{2, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET /_ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        char answer[64]{};
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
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

void Engine::stop()
{
    pid_t dockerd = -1;
    pid_t adopted = -1;
    {
        std::scoped_lock lock(mutex_);
        wanted_ = false;
        dockerd = std::exchange(dockerd_, -1);
        adopted = std::exchange(adopted_, -1);
    }
    const std::string host = std::string("unix://") + engineSocket;
    if (answers()) {
        const auto listed = run({"docker", "--host", host, "ps", "--quiet"}, std::chrono::seconds(30));
        std::vector<std::string> command{"docker", "--host", host, "stop", "--time", "10"};
        std::istringstream ids(listed.output);
        for (std::string id; ids >> id;)
            command.push_back(id);
        if (listed.status == 0 && command.size() > 6)
            (void)run(command, std::chrono::seconds(60));
    }
    if (dockerd > 0) {
        terminate(dockerd, std::chrono::seconds(30));
    } else {
        // A dockerd of an earlier run of the service: stop it through its pid.
        if (adopted <= 1)
            adopted = std::atoi(files::readIfPresent(enginePidFile).value_or("").c_str());
        if (adopted > 1) {
            (void)::kill(adopted, SIGTERM);
            for (int i = 0; i < 600 && ::kill(adopted, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace qb::guest
