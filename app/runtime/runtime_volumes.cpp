// Docker volumes of the guest as SMB shares on this host: the one road to the volume finder's
// mount, opening a volume in the file manager, and the volumes mounted automatically once per run.

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include <QUrl>

#include <QScopeGuard>

#include "app/host/socket_relay.h"
#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/task_handle.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

using namespace std::chrono_literals;

QCoro::Task<std::string> RuntimeManager::mountVolume(std::string volume)
{
    if (!running() || busy() || volumeMountBusy() || !smbRelay_ || !volumeFinder_)
        throw Cancelled();
    if (bridgeActive() && !firstIPv4Address(vmIPAddresses()))
        throw AppFailure(localized("Noch keine Adresse zugewiesen"));

    const QPointer self(this);
    setVolumeMountBusy(true);
    const auto done = qScopeGuard([self] {
        if (self)
            self->setVolumeMountBusy(false);
    });

    // On the LAN the share is reached by the service's host name, which the publisher learns
    // shortly after the address.
    for (int look = 0; look < 20 && bridgeActive() && vmHostname_ && !vmHostname_->serviceHost(); ++look) {
        co_await sleep(services_.clock, 100ms);
        if (!self)
            throw Cancelled();
    }
    if (!smbRelay_ || !volumeFinder_)
        throw Cancelled(); // The run ended while it waited.
    auto lanAddress = bridgeActive() ? firstIPv4Address(vmIPAddresses()) : std::nullopt;
    auto serviceHost = vmHostname_ ? vmHostname_->serviceHost() : std::nullopt;
    co_return co_await volumeFinder_->open(std::move(volume), paths::join(socketDirectory(), "control.sock"),
                                           smbRelay_->port(), std::move(lanAddress), std::move(serviceHost));
}

QCoro::Task<> RuntimeManager::openVolumeInFinder(std::string volume)
{
    const auto folder = co_await mountVolume(std::move(volume));
    if (services_.openURL)
        services_.openURL(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void RuntimeManager::toggleAutomaticSMBVolume(const std::string& volume)
{
    auto changed = settings();
    const auto listed = changed.automaticSMBVolumes.value_or(std::vector<std::string>{});
    std::set<std::string> names(listed.begin(), listed.end());
    if (!names.insert(volume).second)
        names.erase(volume);
    changed.automaticSMBVolumes = std::vector<std::string>(names.begin(), names.end());
    try {
        changed.save();
    } catch (const std::exception& failure) {
        setError(describe(failure));
        return;
    }
    setSettings(std::move(changed));
    attemptedAutomaticVolumes_.erase(volume);
    auto errors = automaticVolumeErrors();
    errors.erase(volume);
    setAutomaticVolumeErrors(std::move(errors));
    TaskHandle::start([weak = QPointer(this)](CancellationToken) -> QCoro::Task<> {
        if (weak)
            co_await weak->mountAutomaticVolumes();
    });
}

QCoro::Task<> RuntimeManager::mountAutomaticVolumes()
{
    if (!running() || busy() || volumeMountBusy() || engineMaintenance())
        co_return;
    const QPointer self(this);
    const auto run = generation();
    auto names = settings().automaticSMBVolumes.value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
        if (!self || generation() != run || !running() || busy() || volumeMountBusy())
            co_return; // A later pass tries the rest.
        const auto& listed = settings().automaticSMBVolumes;
        if (!listed || std::find(listed->begin(), listed->end(), name) == listed->end())
            continue; // switched off meanwhile
        if (attemptedAutomaticVolumes_.contains(name))
            continue;
        const bool present = std::any_of(volumes().begin(), volumes().end(), [&](const DockerVolume& volume) {
            return volume.Name == name && volume.Driver == "local";
        });
        if (!present)
            continue; // tried once it exists
        attemptedAutomaticVolumes_.insert(name);
        try {
            co_await mountVolume(name);
        } catch (const std::exception& error) {
            if (!self || generation() != run)
                co_return; // The run this mount belonged to is over.
            auto errors = automaticVolumeErrors();
            errors[name] = describe(error);
            setAutomaticVolumeErrors(std::move(errors));
        }
    }
}

} // namespace qb
