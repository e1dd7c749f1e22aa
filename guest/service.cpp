#include "guest/service.h"

#include "guest/network.h"
#include "guest/process.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/guest_protocol.h"

#include <algorithm>
#include <cstdio>
#include <future>

namespace qb::guest {

namespace {

// The host waits 120 s for the answer to "/startup"; the guest answers within this, so that its own
// reason reaches the user, not the host's time-out.
constexpr auto startupLimit = std::chrono::seconds(105);
constexpr const char* policyFile = "/run/quillbarrow/policy.json";

} // namespace

Capabilities probeCapabilities()
{
    Capabilities capabilities;
    capabilities.ipv6 = files::exists("/proc/sys/net/ipv6/conf/all/disable_ipv6");
    capabilities.network = (executable("/usr/sbin/ip") || executable("/sbin/ip") || executable("/usr/bin/ip")) &&
                           (executable("/usr/bin/busybox") || executable("/bin/busybox"));
    capabilities.terminal = executable("/bin/bash") || executable("/bin/sh");
    capabilities.macvlan = files::exists("/sys/module/macvlan");
    capabilities.packages = EngineUpdate::available();
    capabilities.smb = VolumeShares::available();
    return capabilities;
}

json::Value healthDocument(const Capabilities& capabilities, json::Value addresses, json::Value shares, bool ready,
                           bool dockerSocket)
{
    namespace capability = guestProtocol::capabilities;
    json::Value health{
        {"addresses", std::move(addresses)},
        {"shares", std::move(shares)},
        {"ready", ready},
        {"dockerSocket", dockerSocket},
    };
    guestProtocol::announce(health, capability::missingShareGuard);
    // The engine proxy asks the host for the binds of every container it creates.
    guestProtocol::announce(health, capability::automaticMacBinds);
    if (capabilities.ipv6 && capabilities.network)
        guestProtocol::announce(health, capability::ipv6Policy);
    if (capabilities.network) {
        guestProtocol::announce(health, capability::networkConfiguration);
        guestProtocol::announce(health, capability::parallelStartup);
    }
    if (capabilities.terminal)
        guestProtocol::announce(health, capability::terminal);
    if (capabilities.macvlan)
        guestProtocol::announce(health, capability::macvlanPolicy);
    if (capabilities.packages)
        guestProtocol::announce(health, capability::engineUpdate);
    if (capabilities.smb) {
        guestProtocol::announce(health, capability::volumeSMB);
        guestProtocol::announce(health, capability::volumeSMBLAN);
    }
    return health;
}

GuestService::GuestService(Engine& engine)
    : engine_(engine)
    , capabilities_(probeCapabilities())
    , engineUpdate_(EngineUpdate::systemTools(engine))
{
    if (const auto stored = json::tryParse(files::readIfPresent(policyFile).value_or(""))) {
        bridged_ = stored->value("bridge", false);
        ipv6_ = stored->value("ipv6", false);
    }
}

void GuestService::setPolicy(std::optional<bool> bridged, bool ipv6)
{
    if (bridged)
        bridged_ = *bridged;
    ipv6_ = ipv6;
    files::writeAtomically(policyFile, json::Value{{"bridge", bridged_.load()}, {"ipv6", ipv6_.load()}}.dump(), 0644);
}

json::Value GuestService::health()
{
    return healthDocument(capabilities_, interfaceAddresses(), shares_.mounted(), ready_ && engine_.answers(),
                          files::exists(engineSocket));
}

void GuestService::waitForEngine(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (engine_.waitUntilAnswering(std::max(left, std::chrono::milliseconds(0))))
        return;
    if (auto failure = engine_.failure())
        throw AppFailure(*failure);
    // The host stops the VM on this answer: the reason names how far the engine got, and the
    // console, which the host keeps, has it too.
    const auto last = engine_.lastMessage();
    std::string reason = "The Docker Engine did not answer within " + std::to_string(startupLimit.count()) + " s" +
                         (last.empty() ? std::string(" and wrote nothing yet") : "; its last message: " + last);
    if (!reason.ends_with('.'))
        reason += '.';
    mark(reason);
    throw AppFailure(reason);
}

json::Value GuestService::startup(const json::Value& body)
{
    const auto deadline = std::chrono::steady_clock::now() + startupLimit;
    const auto request = json::as<guestProtocol::StartupRequest>(body, "$");
    const auto plan = parseNetwork(request.network);
    const auto wanted = parseShares(request.shares);
    std::scoped_lock lock(configuring_);
    setPolicy(request.bridge.value_or(false), plan.ipv6.mode != IPv6Plan::Mode::Disabled);
    // The network, the shares and the engine come up side by side.
    auto networking = std::async(std::launch::async, [&plan] { configureNetwork(plan); });
    auto mounted = shares_.apply(wanted);
    networking.get();
    waitForEngine(deadline);
    ready_ = true;
    return mounted;
}

void GuestService::network(const json::Value& payload)
{
    const auto plan = parseNetwork(payload);
    std::scoped_lock lock(configuring_);
    setPolicy(std::nullopt, plan.ipv6.mode != IPv6Plan::Mode::Disabled);
    configureNetwork(plan);
}

json::Value GuestService::shares(const json::Value& body)
{
    const auto wanted = parseShares(json::as<guestProtocol::SharesRequest>(body, "$").shares);
    std::scoped_lock lock(configuring_);
    auto mounted = shares_.apply(wanted);
    if (!ready_ && engine_.waitUntilAnswering(std::chrono::milliseconds(0)))
        ready_ = true;
    return mounted;
}

void GuestService::preparePoweroff()
{
    std::scoped_lock lock(configuring_);
    ready_ = false;
    volumes_.stop(); // its open files would keep the data disk busy
    engine_.stop();
    const std::vector<std::string> quiesce{"/usr/local/sbin/quillbarrow-init", "quiesce"};
    const auto result = run(quiesce, std::chrono::seconds(60));
    (void)std::fputs(result.output.c_str(), stdout); // its marks belong on the console
    (void)std::fflush(stdout);
    if (result.status != 0)
        throw AppFailure(describeFailure(quiesce, result));
}

void GuestService::shutdown()
{
    // The engine and its containers stop as for a prepared power-off, and the disks are left
    // clean; the power goes even when that fails, as it was asked to.
    try {
        preparePoweroff();
    } catch (const std::exception& failure) {
        (void)std::fprintf(stderr, "quillbarrow-guest: %s\n", failure.what());
    }
    (void)run({"busybox", "poweroff"}, std::chrono::seconds(10));
}

std::string GuestService::checkEngineUpdates()
{
    return engineUpdate_.check();
}

void GuestService::startEngineUpdate()
{
    engineUpdate_.start();
}

json::Value GuestService::engineUpdateProgress()
{
    return engineUpdate_.progress();
}

std::string GuestService::shareVolume(const json::Value& body)
{
    return volumes_.share(parseVolumeShareRequest(body));
}

} // namespace qb::guest
