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

bool dockerdRuns(pid_t child)
{
    if (child <= 0)
        return false;
    int status = 0;
    return ::waitpid(child, &status, WNOHANG) == 0;
}

} // namespace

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

void Engine::start()
{
    if (answers())
        return;
    std::scoped_lock lock(mutex_);
    if (dockerdRuns(dockerd_))
        return;
    files::createFolders("/run/quillbarrow", 0755);
    files::writeAtomically(configurationFile, engineConfiguration(), 0644);
    dockerd_ = spawn({"dockerd", "--host", std::string("unix://") + engineSocket, "--config-file", configurationFile},
                     engineLog);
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
        {
            std::scoped_lock lock(mutex_);
            if (dockerd_ > 0 && !dockerdRuns(dockerd_))
                return false;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void Engine::stop()
{
    pid_t dockerd = -1;
    {
        std::scoped_lock lock(mutex_);
        dockerd = std::exchange(dockerd_, -1);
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
        // A dockerd of an earlier run of the service: stop it through its pid file.
        const auto pid = files::readIfPresent("/var/run/docker.pid").value_or("");
        if (const int other = std::atoi(pid.c_str()); other > 1) {
            (void)::kill(other, SIGTERM);
            for (int i = 0; i < 600 && ::kill(other, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace qb::guest
