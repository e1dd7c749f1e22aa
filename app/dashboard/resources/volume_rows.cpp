/*
 * Supplies the rows of the volume section and the actions behind their buttons. prepare() builds
 * lookups of users and automatic volumes from the runtime, and content() combines them with the
 * runtime's current state, so prepare() has to run first and again after a change. The button
 * handlers lead to the free functions here, which start tracked tasks or put a deletion request in
 * the model. Handlers hold references to the runtime, the model or the row kind, which therefore
 * must outlive them.
 */
#include "app/dashboard/resources/volume_rows.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "app/backup/backup_controller.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "app/dashboard/resources/container_rows.h"
#include "app/dashboard/resources/image_rows.h"
#include "app/dashboard/resources/resource_context_menu.h"
#include "app/host/socket_http.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/localized_text.h"
#include "shared/formatting.h"
#include "shared/json.h"

namespace qb {

using namespace std::chrono_literals;

// Builds the JSON filter and percent-encodes every byte that is not an ASCII letter or digit, so
// the result can stand in a query string. Even a hyphen is encoded: "my-db" contributes my%2Ddb,
// which decodes to the same name.
std::string volumeUsersFilter(std::string_view name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string filter = json::write(json::Value{{"volume", json::Value::array({std::string(name)})}});
    std::string encoded;
    for (const char c : filter) {
        // char may be signed, and a negative value would give a wrong index into `hex`. As
        // unsigned, the UTF-8 byte 0xC3 splits into 12 and 3 and becomes %C3.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4U];
            encoded += hex[byte & 0x0FU];
        }
    }
    return encoded;
}

// `name` is taken by value because the coroutine still needs it after the caller has returned. The
// runtime is only referenced, so the QPointer watches whether it still exists after the waits.
QCoro::Task<> loadVolumeDetails(RuntimeManager& runtime, std::string name)
{
    const QPointer self(&runtime);
    // The load's mark and the socket path are taken before the first wait, so the second request
    // does not have to touch the runtime.
    const auto load = runtime.beginDetailLoad();
    const auto socket = runtime.dockerSocketPath();
    const auto volume = co_await SocketHTTP::request(
        {.timeout = 30s, .socket = socket, .method = "GET", .path = "/volumes/" + pathSegment(name)});
    // all=1 includes stopped containers, which still refer to the volume.
    const auto users =
        co_await SocketHTTP::request({.timeout = 30s,
                                      .socket = socket,
                                      .method = "GET",
                                      .path = "/containers/json?all=1&filters=" + volumeUsersFilter(name)});
    // `self` is tested first, since asking a destroyed runtime would be invalid. If volume B is
    // opened while A is loading, A's replies end here and do not overwrite B's details.
    if (!self || !runtime.isLatestDetailLoad(load))
        co_return; // another detail load was asked for meanwhile
    runtime.setDetails(prettyJSON(volume) + localized("\n\nVerwendende Container:\n") + prettyJSON(users));
    runtime.resetDetailPanes();
    runtime.setInventorySummary(InventorySummary{.section = "Volumes", .data = volume});
}

void showVolumeDetails(RuntimeManager& runtime, const std::string& name)
{
    // The lambda is no coroutine itself: it passes a copy of `name` into the task, which then
    // needs nothing from the lambda.
    startTracked(runtime, [&runtime, name] { return loadVolumeDetails(runtime, name); });
}

void revealVolume(RuntimeManager& runtime, const std::string& name)
{
    startTracked(runtime, [&runtime, name] { return runtime.openVolumeInFinder(name); });
}

// Deletes nothing itself; it leaves the question and the endpoint in the model as a request.
void confirmVolumeDeletion(DashboardModel& model, const DockerVolume& volume)
{
    model.setDeletion(DeleteRequest{.title = localized("Volume %1 und seine Daten endgültig löschen?", {volume.Name}),
                                    .target = DeleteRequest::Endpoint{volumeEndpoint(volume.Name)}});
}

namespace {

bool isLocal(const DockerVolume& volume)
{
    return volume.Driver == "local";
}

// One instance serves the whole section and finds each volume by name. Some handlers capture
// `this`, so it must live as long as the buttons can be pressed.
class VolumeRows : public ResourceRowKind {
public:
    explicit VolumeRows(DashboardModel& model) : model_(model), runtime_(model.runtime()) {}

    // Whatever content() reads from the runtime needs its property here, or a change to it would
    // not be known to concern these rows.
    std::vector<RuntimeProperty> runtimeDependencies() const override
    {
        return {RuntimeProperty::volumes, RuntimeProperty::containers, RuntimeProperty::settings,
                RuntimeProperty::automaticVolumeErrors, RuntimeProperty::running, RuntimeProperty::busy,
                RuntimeProperty::commandRunning, RuntimeProperty::volumeMountBusy,
                // the backup plan button's state
                RuntimeProperty::engineMaintenance, RuntimeProperty::activeOperations};
    }

    // Turns the containers' mounts around into a map from volume to containers, in one pass, so
    // that content() need not search every container for each row. Clearing first keeps names from
    // piling up over repeated calls.
    void prepare() override
    {
        users_.clear();
        for (const DockerContainer& container : runtime_.containers()) {
            if (!container.Mounts)
                continue;
            std::set<std::string> used;
            for (const ContainerMount& mount : *container.Mounts) {
                // `used` belongs to one container: if "web" mounts "data" at two paths, the second
                // insert fails and "web" is listed once. Bind mounts and mounts without a name are
                // skipped before the insert.
                if (mount.Type == "volume" && mount.Name && used.insert(*mount.Name).second)
                    users_[*mount.Name].push_back(container.name());
            }
        }
        const auto& automatic = runtime_.settings().automaticSMBVolumes;
        automatic_ = automatic ? std::set<std::string>(automatic->begin(), automatic->end()) : std::set<std::string>{};
    }

    // These are the names visibleResourceIDs gives for this section, in the same order. Keep the
    // two alike, since Shift ranges are cut from that order.
    std::vector<std::string> identifiers() const override
    {
        std::vector<std::string> ids;
        ids.reserve(runtime_.volumes().size());
        for (const DockerVolume& volume : runtime_.volumes())
            ids.push_back(volume.Name);
        return ids;
    }

    RowContent content(const std::string& name) const override
    {
        const DockerVolume* volume = find(name);
        // The volume may have gone since the identifiers were read; its row is then empty.
        if (volume == nullptr)
            return {};
        // A volume without containers has no entry, which counts as an empty list. find is used
        // because operator[] would insert and cannot be called in a const method.
        const auto users = users_.find(name);
        RowContent row{.section = "Volumes", .title = QString::fromStdString(name)};
        const QString line = usersLine(users == users_.end() ? std::vector<std::string>{} : users->second,
                                       QString::fromStdString(volume->Driver));
        row.lines.push_back(RowLine{.text = line, .tooltip = line});

        // Lambdas that capture these references refer to the objects themselves, not to the
        // locals, so they stay valid after content() returns.
        RuntimeManager& runtime = runtime_;
        DashboardModel& model = model_;
        const bool local = isLocal(*volume);
        const bool automatic = automatic_.contains(name);

        row.buttons.push_back(iconButton(uiText("Details / Nutzung"), "info.circle",
                                         [&runtime, name] { showVolumeDetails(runtime, name); }));
        // Looks the volume up again when pressed, because the pointer found above may no longer be
        // valid by then. If the volume is gone, nothing happens.
        RowButton rename = iconButton(uiText("Volume umbenennen"), "pencil", [this, name] {
            if (const DockerVolume* volume = find(name))
                model_.setRenamingVolume(*volume);
        });
        rename.enabled = !runtime.busy() && !runtime.commandRunning() && local;
        row.buttons.push_back(std::move(rename));
        RowButton finder =
            iconButton(uiText("Im Finder öffnen"), "folder", [&runtime, name] { revealVolume(runtime, name); });
        finder.enabled = runtime.running() && !runtime.volumeMountBusy() && local;
        row.buttons.push_back(std::move(finder));

        // Symbol, colour and spoken value all follow `automatic`, so the state does not rest on
        // colour alone.
        RowButton smb = iconButton(uiText("Nach dem VM-Start automatisch per SMB einbinden"),
                                   automatic ? "externaldrive.badge.checkmark" : "externaldrive.badge.plus",
                                   [&runtime, name] { runtime.toggleAutomaticSMBVolume(name); });
        smb.color = automatic ? RowColor::accent() : RowColor::secondary();
        smb.accessibleValue = automatic ? uiText("Ein") : uiText("Aus");
        // An error recorded for this volume replaces the tooltip; otherwise the button keeps the
        // one it was made with.
        if (const auto error = runtime.automaticVolumeErrors().find(name);
            error != runtime.automaticVolumeErrors().end())
            smb.tooltip = QString::fromStdString(error->second);
        smb.enabled = !runtime.busy() && !runtime.volumeMountBusy() && local;
        row.buttons.push_back(std::move(smb));

        DashboardModel& plans = model_;
        // Volumes have no separate identifier here, so the name serves as reference too. The
        // handler copies the target and does not depend on this local.
        const IndividualBackupTarget target{
            .kind = IndividualBackupTarget::Kind::volume, .reference = name, .name = name};
        row.buttons.push_back(
            individualBackupButton(runtime.backups(), target, [&plans, target] { plans.setBackupTarget(target); }));
        row.buttons.push_back(deleteButton([&model, this, name] {
            if (const DockerVolume* volume = find(name))
                confirmVolumeDeletion(model, *volume);
        }));
        return row;
    }

    void fillContextMenu(QMenu& menu, const std::set<std::string>& targets) override
    {
        fillResourceContextMenu(menu, model_, targets);
    }

    void showDetails(const std::string& name) override { showVolumeDetails(runtime_, name); }

private:
    // The pointer leads into the runtime's own list, so use it at once and do not keep it across a
    // change of the volumes.
    const DockerVolume* find(const std::string& name) const
    {
        const auto& volumes = runtime_.volumes();
        const auto found = std::ranges::find(volumes, name, &DockerVolume::Name);
        return found == volumes.end() ? nullptr : &*found;
    }

    DashboardModel& model_;
    RuntimeManager& runtime_;
    // Holds only volumes that some container mounts, with the container names in the runtime's
    // order.
    std::unordered_map<std::string, std::vector<std::string>> users_; // by volume name
    std::set<std::string> automatic_;
};

} // namespace

std::unique_ptr<ResourceRowKind> makeVolumeRows(DashboardModel& model)
{
    return std::make_unique<VolumeRows>(model);
}

} // namespace qb
