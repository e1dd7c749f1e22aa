#pragma once

// The Docker Engine of the guest: started by the service, kept running while the VM runs, asked
// whether it answers, and stopped with its containers before the power goes.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qb::guest {

inline constexpr const char* engineSocket = "/run/docker.sock";

// The engine's settings. The IPv6 pool lets a network with IPv6 and no subnet of its own be
// created; the IPv4 pools are the engine's usual ones.
std::string engineConfiguration();

// How often an engine that ended is started again: at most `limit` times within `window`, so that
// an engine that cannot run is given up on instead of being started without end.
class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(int limit, Clock::duration window) : limit_(limit), window_(window) {}
    // Whether a restart at `now` is within the budget; one that is counts against it.
    bool take(Clock::time_point now);
    void reset() { restarts_.clear(); }
    int limit() const { return limit_; }
    Clock::duration window() const { return window_; }

private:
    int limit_;
    Clock::duration window_;
    std::deque<Clock::time_point> restarts_;
};

// Where the engine keeps the files the service looks at; the defaults are the guest's.
struct EnginePaths {
    std::string socket = engineSocket;
    std::string pidFile = "/var/run/docker.pid";
    // Written by the guest's init: the data disk is mounted on /var/lib/docker, or why it is not.
    std::string dataReady = "/run/quillbarrow/data-ready";
    std::string dataFailure = "/run/quillbarrow/data-failure";
};

// The last thing the engine said in `log` (its log file): the "msg" of its last line, or the line
// itself when it has none; empty for an empty log. It tells how far a start that takes too long got.
std::string lastEngineMessage(std::string_view log);

// Whether `pid` is a dockerd that has not ended: a pid that a dockerd had may since have gone to
// any other process.
bool isRunningDockerd(pid_t pid);
// The dockerd that `pidFile` names, if it runs; else -1.
pid_t runningDockerd(const std::string& pidFile);

class Engine {
public:
    explicit Engine(EnginePaths paths = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Starts dockerd unless one runs already (the service may have been restarted; that one is
    // taken over even before it answers), and from then on starts it again whenever it ends,
    // within its restart budget. It refuses to start
    // while the data disk is not mounted: the engine's data would go to the system disk, which an
    // update of the base image replaces.
    void start();
    // Whether the engine answers /_ping now.
    bool answers() const;
    // Waits until the engine answers; false after `limit`, or at once when it cannot start.
    bool waitUntilAnswering(std::chrono::milliseconds limit);
    // Why the engine cannot start (no data disk, its restart budget spent), if that is known.
    std::optional<std::string> failure();
    // lastEngineMessage of the engine's log.
    std::string lastMessage() const;
    // Stops every container, then the engine, which is not started again until `start`.
    void stop();

private:
    bool runsLocked();
    void startLocked();
    void supervise(std::stop_token stop);

    const EnginePaths paths_;
    std::mutex mutex_;
    std::condition_variable_any checked_;
    pid_t dockerd_ = -1; // the dockerd this service started
    pid_t adopted_ = -1; // one that an earlier run of the service started
    bool known_ = false; // whether this service ever started or took over a dockerd
    bool wanted_ = false;
    std::string ended_; // how the last dockerd ended
    std::optional<std::string> failure_;
    RestartBudget budget_;
    std::jthread supervisor_;
};

} // namespace qb::guest
