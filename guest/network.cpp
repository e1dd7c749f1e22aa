#include "guest/network.h"

#include "guest/process.h"
#include "platform/files.h"
#include "shared/failure.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qb::guest {

namespace {

bool isIPv4(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isIPv6(const std::string& text)
{
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

std::vector<std::string> servers(const json::Reader& in, const std::string& key, bool (*valid)(const std::string&))
{
    auto list = in.required<std::vector<std::string>>(key);
    for (const auto& server : list)
        if (!valid(server))
            throw AppFailure("Invalid name server: " + server);
    return list;
}

IPv6Plan parseIPv6(const json::Reader& in)
{
    IPv6Plan plan;
    const auto mode = in.required<std::string>("mode");
    if (mode == "disabled")
        return plan;
    if (mode == "automatic") {
        plan.mode = IPv6Plan::Mode::Automatic;
        return plan;
    }
    if (mode != "manual")
        throw AppFailure("Unknown IPv6 mode: " + mode);
    plan.mode = IPv6Plan::Mode::Manual;
    plan.address = in.required<std::string>("address");
    plan.prefix = in.required<int>("prefix");
    plan.gateway = in.required<std::string>("gateway");
    plan.dns = servers(in, "dns", isIPv6);
    if (!isIPv6(plan.address) || plan.prefix < 1 || plan.prefix > 128 ||
        (!plan.gateway.empty() && !isIPv6(plan.gateway)))
        throw AppFailure("Invalid IPv6 settings.");
    return plan;
}

Step command(std::vector<std::string> words)
{
    return Step{std::move(words), {}, {}};
}

Step file(std::string path, std::string content)
{
    return Step{{}, std::move(path), std::move(content)};
}

std::string ipv6Sysctl(const std::string& interface, const std::string& name)
{
    return "/proc/sys/net/ipv6/conf/" + interface + "/" + name;
}

std::vector<std::string> ipv6Resolvers()
{
    std::vector<std::string> list;
    const auto stored = files::readIfPresent(ipv6ResolversFile).value_or("");
    std::size_t start = 0;
    while (start < stored.size()) {
        const auto end = stored.find('\n', start);
        const auto line = stored.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (isIPv6(line))
            list.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return list;
}

int prefixOfMask(const std::string& mask)
{
    in_addr address{};
    if (::inet_pton(AF_INET, mask.c_str(), &address) != 1)
        return -1;
    const auto bits = ntohl(address.s_addr);
    const int ones = std::popcount(bits);
    return bits == (ones == 0 ? 0u : ~0u << (32 - ones)) ? ones : -1;
}

std::mutex dhcpMutex;
pid_t dhcpClient = -1;

} // namespace

NetworkPlan parseNetwork(const json::Value& document)
{
    const json::Reader in(document);
    NetworkPlan plan;
    const auto mode = in.required<std::string>("mode");
    if (mode == "static") {
        plan.dhcp = false;
        plan.address = in.required<std::string>("address");
        plan.prefix = in.required<int>("prefix");
        plan.gateway = in.required<std::string>("gateway");
        plan.dns = servers(in, "dns", isIPv4);
        if (!isIPv4(plan.address) || plan.prefix < 1 || plan.prefix > 30 ||
            (!plan.gateway.empty() && !isIPv4(plan.gateway)))
            throw AppFailure("Invalid IPv4 settings.");
    } else if (mode != "dhcp") {
        throw AppFailure("Unknown network mode: " + mode);
    }
    plan.ipv6 = parseIPv6(json::Reader(in.required<json::Value>("ipv6"), "$.ipv6"));
    return plan;
}

std::string resolvConf(const std::vector<std::string>& list)
{
    std::string text;
    for (const auto& server : list)
        text += "nameserver " + server + "\n";
    return text;
}

std::vector<Step> staticIPv4Steps(const NetworkPlan& plan)
{
    std::vector<Step> steps{
        command({"ip", "-4", "addr", "flush", "dev", uplink}),
        command({"ip", "-4", "addr", "add", plan.address + "/" + std::to_string(plan.prefix), "dev", uplink}),
        command({"ip", "link", "set", uplink, "up"}),
    };
    if (!plan.gateway.empty())
        steps.push_back(command({"ip", "-4", "route", "replace", "default", "via", plan.gateway, "dev", uplink}));
    auto resolvers = plan.dns;
    const auto v6 = plan.ipv6.dns;
    resolvers.insert(resolvers.end(), v6.begin(), v6.end());
    steps.push_back(file("/etc/resolv.conf", resolvConf(resolvers)));
    return steps;
}

std::vector<Step> ipv6Steps(const IPv6Plan& plan)
{
    const std::string off = plan.mode == IPv6Plan::Mode::Disabled ? "1" : "0";
    std::vector<Step> steps;
    // Docker's own networks need IPv6 in every new interface once the uplink has it.
    for (const char* interface : {"all", "default", uplink})
        steps.push_back(file(ipv6Sysctl(interface, "disable_ipv6"), off + "\n"));
    std::string resolvers;
    if (plan.mode == IPv6Plan::Mode::Automatic) {
        // Router advertisements are taken although the engine turns forwarding on.
        steps.push_back(file(ipv6Sysctl(uplink, "accept_ra"), "2\n"));
        steps.push_back(file(ipv6Sysctl(uplink, "autoconf"), "1\n"));
    } else if (plan.mode == IPv6Plan::Mode::Manual) {
        steps.push_back(file(ipv6Sysctl(uplink, "accept_ra"), "0\n"));
        steps.push_back(file(ipv6Sysctl(uplink, "autoconf"), "0\n"));
        steps.push_back(command({"ip", "-6", "addr", "flush", "dev", uplink, "scope", "global"}));
        steps.push_back(command(
            {"ip", "-6", "addr", "add", plan.address + "/" + std::to_string(plan.prefix), "dev", uplink, "nodad"}));
        if (!plan.gateway.empty())
            steps.push_back(command({"ip", "-6", "route", "replace", "default", "via", plan.gateway, "dev", uplink}));
        for (const auto& server : plan.dns)
            resolvers += server + "\n";
    }
    steps.push_back(file(ipv6ResolversFile, resolvers));
    return steps;
}

std::vector<Step> dhcpLeaseSteps(const std::string& event, const std::function<std::string(const char*)>& variable)
{
    if (event == "deconfig")
        return {command({"ip", "-4", "addr", "flush", "dev", uplink})};
    if (event != "bound" && event != "renew")
        return {};
    const auto address = variable("ip");
    auto prefix = prefixOfMask(variable("subnet"));
    if (prefix < 0) {
        const auto mask = variable("mask");
        prefix = mask.empty() ? -1 : std::atoi(mask.c_str());
    }
    if (!isIPv4(address) || prefix < 1 || prefix > 32)
        return {};
    std::vector<Step> steps{
        command({"ip", "-4", "addr", "flush", "dev", uplink}),
        command({"ip", "-4", "addr", "add", address + "/" + std::to_string(prefix), "dev", uplink}),
    };
    const auto routers = variable("router");
    if (const auto first = routers.substr(0, routers.find(' ')); isIPv4(first))
        steps.push_back(command({"ip", "-4", "route", "replace", "default", "via", first, "dev", uplink}));
    std::vector<std::string> resolvers;
    const auto dns = variable("dns");
    for (std::size_t start = 0; start < dns.size();) {
        const auto end = std::min(dns.find(' ', start), dns.size());
        if (const auto server = dns.substr(start, end - start); isIPv4(server))
            resolvers.push_back(server);
        start = end + 1;
    }
    steps.push_back(file("/etc/resolv.conf", resolvConf(resolvers) + resolvConf(ipv6Resolvers())));
    steps.push_back(file(dhcpBoundMarker, address + "\n"));
    return steps;
}

void apply(const std::vector<Step>& steps)
{
    for (const auto& step : steps) {
        if (!step.command.empty()) {
            const auto result = run(step.command, std::chrono::seconds(20));
            if (result.status != 0)
                throw AppFailure(describeFailure(step.command, result));
            continue;
        }
        if (step.path.starts_with("/proc/")) {
            // Kernel settings take one plain write.
            const int fd = ::open(step.path.c_str(), O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, step.content.data(), step.content.size()) ==
                                                static_cast<ssize_t>(step.content.size());
            if (fd >= 0)
                (void)::close(fd);
            if (!written)
                throw AppFailure("Cannot set " + step.path);
            continue;
        }
        try {
            files::writeAtomically(step.path, step.content, 0644);
        } catch (const std::exception& error) {
            throw AppFailure("Cannot write " + step.path + ": " + error.what());
        }
    }
}

void configureNetwork(const NetworkPlan& plan)
{
    std::scoped_lock lock(dhcpMutex);
    if (dhcpClient > 0) {
        terminate(dhcpClient, std::chrono::seconds(2));
        dhcpClient = -1;
    }
    apply(ipv6Steps(plan.ipv6));
    if (!plan.dhcp) {
        apply(staticIPv4Steps(plan));
        return;
    }
    (void)::unlink(dhcpBoundMarker);
    files::createFolders("/run/quillbarrow", 0755);
    files::writeAtomically(dhcpScript, "#!/bin/sh\nexec /usr/local/sbin/quillbarrow-guest dhcp-event \"$1\"\n", 0755);
    dhcpClient = spawn({"busybox", "udhcpc", "-f", "-i", uplink, "-s", dhcpScript, "-t", "20", "-T", "1", "-A", "3"},
                       "/run/quillbarrow/udhcpc.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!files::exists(dhcpBoundMarker)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw AppFailure("Guest networking did not become ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

json::Value interfaceAddresses()
{
    const auto result = run({"ip", "-j", "addr", "show"}, std::chrono::seconds(5));
    if (result.status == 0)
        if (auto parsed = json::tryParse(result.output); parsed && parsed->is_array())
            return *parsed;
    return json::Value::array();
}

int handleDhcpEvent(const std::string& event)
{
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): a single-threaded helper
        return std::string(value == nullptr ? "" : value);
    };
    try {
        apply(dhcpLeaseSteps(event, variable));
        return 0;
    } catch (const std::exception& error) {
        (void)std::fprintf(stderr, "quillbarrow-guest: %s\n", error.what());
        return 1;
    }
}

} // namespace qb::guest
