#pragma once

// The one fake of multicast DNS. It knows the interfaces it is given, keeps what is published
// for as long as its publication lives, hands a service registration's reply over when the test
// says so, and resolves names and services to the addresses it is told.

#include "platform/discovery.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qb::test {

class FakeDiscovery final : public Discovery {
public:
    std::map<std::string, unsigned> interfaces{{"eth0", 2}};
    bool failHosts = false;
    bool failServices = false;

    unsigned interfaceIndex(const std::string& name) const override
    {
        const auto found = interfaces.find(name);
        return found == interfaces.end() ? 0 : found->second;
    }

    std::unique_ptr<Publication> publishHost(const HostRecord& record) override
    {
        if (failHosts)
            return nullptr;
        hostRecords.push_back(record);
        return std::make_unique<Entry>(*this, liveHosts_);
    }

    std::unique_ptr<Publication> registerService(const ServiceRecord& service,
                                                 std::function<void(ServiceReply)> reply) override
    {
        if (failServices)
            return nullptr;
        services.push_back(service);
        pendingReply_ = std::move(reply);
        return std::make_unique<Entry>(*this, liveServices_);
    }

    std::optional<std::vector<std::string>> resolveIPv4(const std::string& name) const override
    {
        const std::lock_guard lock(mutex_);
        lookups_.push_back(name);
        return resolved_;
    }

    std::optional<ServiceAddress> resolveService(const std::string& name, const std::string& type,
                                                 const std::string& domain) const override
    {
        const std::lock_guard lock(mutex_);
        lookups_.push_back(name + "|" + type + "|" + domain);
        return service_;
    }

    void serviceAt(std::optional<ServiceAddress> address)
    {
        const std::lock_guard lock(mutex_);
        service_ = std::move(address);
    }

    // Delivers the reply of the latest live registration; false when there is none.
    bool reply(const ServiceReply& answer)
    {
        if (!pendingReply_)
            return false;
        pendingReply_(answer);
        return true;
    }

    void resolveTo(std::optional<std::vector<std::string>> addresses)
    {
        const std::lock_guard lock(mutex_);
        resolved_ = std::move(addresses);
    }

    std::vector<std::string> lookups() const
    {
        const std::lock_guard lock(mutex_);
        return lookups_;
    }

    int liveHosts() const { return liveHosts_; }
    int liveServices() const { return liveServices_; }

    std::vector<HostRecord> hostRecords;
    std::vector<ServiceRecord> services;

private:
    class Entry final : public Publication {
    public:
        Entry(FakeDiscovery& owner, int& live) : owner_(owner), live_(live) { ++live_; }
        ~Entry() override
        {
            --live_;
            if (&live_ == &owner_.liveServices_)
                owner_.pendingReply_ = nullptr; // no reply after the registration ends
        }

    private:
        FakeDiscovery& owner_;
        int& live_;
    };

    int liveHosts_ = 0;
    int liveServices_ = 0;
    std::function<void(ServiceReply)> pendingReply_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> lookups_;
    std::optional<std::vector<std::string>> resolved_;
    std::optional<ServiceAddress> service_;
};

} // namespace qb::test
