#pragma once

// The package update of the Docker Engine through apt: "/engine-update/check" lists what an
// upgrade of the engine's packages would install, "/engine-update" runs it on a thread of its own
// and GET "/engine-update" tells how far it got. The host snapshots the disks before it asks for
// the update, so a failed one is rolled back there, not here.

#include "guest/engine.h"
#include "guest/process.h"
#include "shared/json.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qb::guest {

// The engine's packages; those that are installed are upgraded together.
inline const std::vector<std::string> enginePackages{"docker.io", "containerd", "runc", "tini", "docker-cli"};

// The word of a package in the upgrade list: the engine package is "docker-engine" there.
std::string upgradeWord(const std::string& package);

// The upgrade lines of apt's simulated install: one "word-installed < candidate" for each package
// that the install would upgrade ("Inst name [installed] (candidate …)"); new packages that it
// would pull in are no upgrades.
std::vector<std::string> upgradeLines(const std::string& simulation);

// The installed ones among `packages`, from dpkg-query's "name status" lines.
std::vector<std::string> installedPackages(const std::string& query, const std::vector<std::string>& packages);

class EngineUpdate {
public:
    // What the update runs. The service's are the system's; tests pass their own.
    struct Tools {
        std::function<CommandResult(const std::vector<std::string>&, std::chrono::milliseconds)> run;
        std::function<void()> stopEngine;
        std::function<bool()> startEngine; // true once the engine answers again
        // invoke-rc.d's policy: while it says no, no maintainer script starts a second dockerd.
        std::string policyFile = "/usr/sbin/policy-rc.d";
    };

    static Tools systemTools(Engine& engine);

    explicit EngineUpdate(Tools tools) : tools_(std::move(tools)) {}
    ~EngineUpdate();
    EngineUpdate(const EngineUpdate&) = delete;
    EngineUpdate& operator=(const EngineUpdate&) = delete;

    // Whether apt is there to update anything.
    static bool available();

    // The pending upgrades of the engine's packages, one line each. Throws AppFailure, also while
    // an update runs.
    std::string check();
    // Starts the update and returns. Throws AppFailure while a check or an update runs.
    void start();
    // {"state": "idle", "running", "complete" or "failed", "message": the new engine version when
    // complete, the reason when failed}.
    json::Value progress() const;

private:
    void update();
    std::vector<std::string> installed();
    void refreshLists();
    void finish(const char* state, std::string message);

    Tools tools_;
    mutable std::mutex mutex_;
    bool working_ = false; // a check or an update holds apt
    std::string state_ = "idle";
    std::string message_;
    std::thread worker_;
};

} // namespace qb::guest
