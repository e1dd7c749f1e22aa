#pragma once

// The engine's containers by id with their states, as the fake engine lists and starts them: the
// state that the runtime's container helpers, its maintenance and the full backup act on.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shared/json.h"
#include "tests/support/fake_guest.h"

namespace qb::test {

class EngineContainers {
public:
    void set(const std::string& id, const std::string& state)
    {
        const std::lock_guard lock(mutex_);
        states_[id] = state;
    }
    void remove(const std::string& id)
    {
        const std::lock_guard lock(mutex_);
        states_.erase(id);
    }
    std::string state(const std::string& id) const
    {
        const std::lock_guard lock(mutex_);
        const auto found = states_.find(id);
        return found == states_.end() ? "" : found->second;
    }
    // Every running container stops with the VM; those started with --rm are gone then.
    void stopAll(const std::vector<std::string>& removedOnStop)
    {
        const std::lock_guard lock(mutex_);
        for (auto& [id, state] : states_)
            state = "exited";
        for (const auto& id : removedOnStop)
            states_.erase(id);
    }
    // "/containers/json", with "all=1" every container, else the running ones.
    FakeResponse list(const FakeRequest& request) const
    {
        const bool all = request.target.ends_with("?all=1");
        const std::lock_guard lock(mutex_);
        json::Value list = json::Value::array();
        for (const auto& [id, state] : states_) {
            if (all || state == "running")
                list.push_back(
                    {{"Id", id}, {"Names", {"/" + id}}, {"Image", "busybox"}, {"State", state}, {"Status", state}});
        }
        return {200, json::write(list)};
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> states_;
};

} // namespace qb::test
