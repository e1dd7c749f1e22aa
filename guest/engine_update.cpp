#include "guest/engine_update.h"

#include "platform/files.h"
#include "shared/failure.h"

#include <unistd.h>

#include <sstream>

namespace qb::guest {

namespace {

using namespace std::chrono_literals;

// The host waits 180 s for the check and about 20 minutes for the update.
constexpr auto listsLimit = 150s;
constexpr auto queryLimit = 20s;
constexpr auto installLimit = 15min;

const std::vector<std::string> apt{"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-q"};

std::vector<std::string> joined(std::vector<std::string> command, const std::vector<std::string>& more)
{
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

std::string trimmedLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

std::string upgradeWord(const std::string& package)
{
    return package == "docker.io" ? "docker-engine" : package;
}

std::vector<std::string> upgradeLines(const std::string& simulation)
{
    std::vector<std::string> lines;
    std::istringstream in(simulation);
    for (std::string line; std::getline(in, line);) {
        // Inst docker.io [26.1.5+dfsg1-9] (26.1.5+dfsg1-10 Debian:13/stable [amd64])
        std::istringstream words(line);
        std::string inst, name, installed, candidate;
        if (!(words >> inst >> name >> installed >> candidate) || inst != "Inst")
            continue;
        if (installed.size() < 3 || installed.front() != '[' || installed.back() != ']' || candidate.front() != '(')
            continue;
        installed = installed.substr(1, installed.size() - 2);
        candidate = candidate.substr(1);
        if (!candidate.empty() && candidate.back() == ')')
            candidate.pop_back();
        if (!candidate.empty())
            lines.push_back(upgradeWord(name) + "-" + installed + " < " + candidate);
    }
    return lines;
}

std::vector<std::string> installedPackages(const std::string& query, const std::vector<std::string>& packages)
{
    std::vector<std::string> found;
    std::istringstream in(query);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name, status, rest;
        if (!(words >> name >> status) || (words >> rest) || status != "installed")
            continue;
        for (const auto& package : packages)
            if (package == name)
                found.push_back(name);
    }
    return found;
}

EngineUpdate::Tools EngineUpdate::systemTools(Engine& engine)
{
    return {
        .run = [](const std::vector<std::string>& command,
                  std::chrono::milliseconds limit) { return guest::run(command, limit); },
        .stopEngine = [&engine] { engine.stop(); },
        .startEngine =
            [&engine] {
                engine.start();
                return engine.waitUntilAnswering(100s);
            },
    };
}

EngineUpdate::~EngineUpdate()
{
    if (worker_.joinable())
        worker_.join();
}

bool EngineUpdate::available()
{
    return ::access("/usr/bin/apt-get", X_OK) == 0 && ::access("/usr/bin/dpkg-query", X_OK) == 0;
}

std::vector<std::string> EngineUpdate::installed()
{
    const auto query = tools_.run(
        joined({"dpkg-query", "--show", "--showformat=${Package} ${db:Status-Status}\\n"}, enginePackages), queryLimit);
    // dpkg-query fails when one of the names is unknown and still lists the others.
    auto packages = installedPackages(query.output, enginePackages);
    if (packages.empty())
        throw AppFailure("The Docker Engine's packages are not installed.");
    return packages;
}

void EngineUpdate::refreshLists()
{
    const auto command = joined(apt, {"update"});
    const auto result = tools_.run(command, listsLimit);
    if (result.status != 0)
        throw AppFailure(describeFailure(command, result));
}

std::string EngineUpdate::check()
{
    {
        const std::scoped_lock lock(mutex_);
        if (working_)
            throw AppFailure("An engine update is running.");
        working_ = true;
    }
    struct Done {
        EngineUpdate& update;
        ~Done()
        {
            const std::scoped_lock lock(update.mutex_);
            update.working_ = false;
        }
    } done{*this};

    refreshLists();
    const auto command = joined(joined(apt, {"--simulate", "install", "--only-upgrade"}), installed());
    const auto simulation = tools_.run(command, queryLimit);
    if (simulation.status != 0)
        throw AppFailure(describeFailure(command, simulation));
    std::string list;
    for (const auto& line : upgradeLines(simulation.output))
        list += line + "\n";
    return list;
}

void EngineUpdate::start()
{
    const std::scoped_lock lock(mutex_);
    if (working_)
        throw AppFailure("An engine update is running.");
    working_ = true;
    state_ = "running";
    message_.clear();
    if (worker_.joinable())
        worker_.join(); // the last update's thread, which has ended
    worker_ = std::thread([this] { update(); });
}

json::Value EngineUpdate::progress() const
{
    const std::scoped_lock lock(mutex_);
    json::Value answer{{"state", state_}};
    if (!message_.empty())
        answer["message"] = message_;
    return answer;
}

void EngineUpdate::finish(const char* state, std::string message)
{
    const std::scoped_lock lock(mutex_);
    state_ = state;
    message_ = std::move(message);
    working_ = false;
}

void EngineUpdate::update()
{
    std::string failure;
    bool ownPolicy = false;
    try {
        refreshLists();
        const auto packages = installed();
        if (!files::exists(tools_.policyFile)) {
            files::writeAtomically(tools_.policyFile, "#!/bin/sh\n# The guest service runs dockerd itself.\nexit 101\n",
                                   0755);
            ownPolicy = true;
        }
        tools_.stopEngine();
        const auto command = joined(joined(apt, {"--yes", "-o", "Dpkg::Options::=--force-confdef", "-o",
                                                 "Dpkg::Options::=--force-confold", "install", "--only-upgrade"}),
                                    packages);
        const auto result = tools_.run(command, installLimit);
        if (result.status != 0)
            failure = describeFailure(command, result);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (ownPolicy)
        (void)::unlink(tools_.policyFile.c_str());
    // Whatever happened, the engine runs again: the host keeps using the VM either way.
    const bool answers = tools_.startEngine();
    if (!failure.empty())
        return finish("failed", failure);
    if (!answers)
        return finish("failed", "The Docker Engine did not start after the update; see /run/quillbarrow/dockerd.log.");
    const std::vector<std::string> version{"docker",  "--host",   std::string("unix://") + engineSocket,
                                           "version", "--format", "{{.Server.Version}}"};
    const auto result = tools_.run(version, queryLimit);
    if (result.status != 0 || trimmedLine(result.output).empty())
        return finish("failed", describeFailure(version, result));
    finish("complete", trimmedLine(result.output));
}

} // namespace qb::guest
