// The host folders shared into the VM: the check of a Docker command's host binds, the share list's
// changes, and bringing a changed list to a running VM without a restart.

#include <QPointer>

#include <algorithm>
#include <iterator>

#include "app/host/socket_http.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/mac_binds.h"
#include "app/runtime/runtime_manager.h"
#include "app/runtime/vm_configuration.h"
#include "platform/files.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

bool overlaps(std::string_view a, std::string_view b)
{
    const auto inside = [](std::string_view path, std::string_view folder) {
        return path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/';
    };
    return a == b || inside(a, b) || inside(b, a);
}

// A running VM takes only shares appended to those it exports.
bool extends(const std::vector<HostShare>& shares, const std::vector<HostShare>& exported)
{
    return exported.size() <= shares.size() && std::equal(exported.begin(), exported.end(), shares.begin());
}

} // namespace

QCoro::Task<std::vector<std::string>> RuntimeManager::prepareMacBinds(std::vector<BindRequirement> binds,
                                                                      bool automatic, std::optional<Uuid> run,
                                                                      CancellationToken token)
{
    const auto turn = co_await macBindQueue_.acquire();
    token.check();
    co_return co_await prepareMacBindsInTurn(std::move(binds), automatic, run);
}

QCoro::Task<std::vector<std::string>> RuntimeManager::prepareMacBindsInTurn(std::vector<BindRequirement> binds,
                                                                            bool automatic, std::optional<Uuid> run)
{
    if (run)
        ensureCurrentRun(*run);

    // From here to the append nothing waits, so the shares cannot change under the check.
    const auto added = planMacBinds(binds, settings().shares);
    requireAutomaticSharing(added, settings(), automatic && !engineMaintenance());
    auto changed = settings();
    changed.shares.insert(changed.shares.end(), added.begin(), added.end());
    setSettings(std::move(changed));

    co_await applyShares();
    std::vector<std::string> folders;
    std::ranges::transform(added, std::back_inserter(folders), &HostShare::path);
    co_return folders;
}

void RuntimeManager::addShare(const std::string& folder)
{
    const std::string path = DockerRunParser::standardized(folder);
    if (!path.starts_with('/') || path == "/") {
        setError(localized("Bitte einen Mac-Ordner unterhalb des Root-Verzeichnisses auswählen."));
        return;
    }
    if (std::ranges::any_of(settings().shares, [&](const HostShare& share) { return overlaps(path, share.path); })) {
        setError(localized("Dieser Ordner überschneidet sich mit einer bestehenden Freigabe."));
        return;
    }
    auto changed = settings();
    changed.shares.push_back({.path = path});
    setSettings(std::move(changed));
    applySharesInBackground();
}

void RuntimeManager::setAutomaticSharing(bool enabled, const std::string& root)
{
    if (running() || busy() || engineMaintenance() || (root != "/Users" && root != "/Volumes"))
        return;
    auto changed = settings();
    changed.setAutomaticSharing(enabled, root);
    setSettings(std::move(changed));
    applySharesInBackground();
}

void RuntimeManager::applySharesInBackground()
{
    TaskHandle::start([weak = QPointer(this)](CancellationToken) -> QCoro::Task<> {
        if (weak)
            co_await weak->trackOperation([weak]() -> QCoro::Task<> {
                if (weak)
                    co_await weak->applyShares();
            });
    });
}

QCoro::Task<> RuntimeManager::applyShares()
{
    // One apply at a time: each exports what the one before it left, and the machine is never
    // asked for two share sets at once.
    const auto turn = co_await shareApplyQueue_.acquire();
    if (!vm_) {
        settings().save();
        co_return;
    }
    const std::vector<HostShare> shares = settings().shares;
    if (!extends(shares, exportedShares_))
        throw AppFailure(localized("Bestehende Freigaben erst bei gestoppter VM verändern."));

    const auto run = generation();
    Machine& machine = *vm_;
    const auto use = useMachine(machine);
    if (multipleDirectorySharing_) {
        std::vector<HostShare> available;
        std::ranges::copy_if(shares, std::back_inserter(available),
                             [](const HostShare& share) { return files::isFolder(share.path); });
        co_await machine.setShares(multipleDirectoryShares(available));
    } else {
        // One folder per slot of the older images' layout, in the one device the machine has.
        std::vector<MachineShare> slotted;
        for (const auto& slot : legacyShareDevices(shares))
            if (slot)
                slotted.push_back(*slot);
        co_await machine.setShares(std::move(slotted));
    }
    if (run != generation()) {
        // The VM stopped meanwhile; a new one is configured from these settings.
        settings().save();
        co_return;
    }
    exportedShares_ = shares;
    // The guest hears of what the machine exports now: a share appended while the machine was
    // busy has no folder there yet, and the guest would keep an empty one in its place.
    co_await tellGuestShares(shares);
    // Only what the guest accepted: a share appended meanwhile waits for its own apply.
    auto accepted = settings();
    accepted.shares = shares;
    accepted.save();
}

QCoro::Task<> RuntimeManager::updateGuestShares()
{
    co_await tellGuestShares(settings().shares);
}

QCoro::Task<> RuntimeManager::tellGuestShares(std::vector<HostShare> shares)
{
    const auto run = generation();
    const auto answer = co_await SocketHTTP::request(
        guestRequests::shares(qb::guestShareDescriptors(shares, multipleDirectorySharing_)));
    if (run == generation())
        applyShareMounts(answer);
}

void RuntimeManager::ensureCurrentRun(const Uuid& run) const
{
    if (run != generation() || !running() || startStopRequested_ || !vm_ || vm_->state() != MachineState::running)
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
}

} // namespace qb
