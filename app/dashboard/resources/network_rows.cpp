/*
 * Supplies the network section of the resource list and the network helpers that the row buttons
 * and the context menu share. prepare() takes a snapshot of the runtime's networks in display
 * order; identifiers() and content() then read only that snapshot, so prepare() has to come first.
 * The button actions carry an identifier and search again when pressed, because the snapshot may
 * have been replaced by then. Renaming and deleting only leave a request in the dashboard model,
 * while details start a tracked inspect call on the runtime.
 */
#include "app/dashboard/resources/network_rows.h"

#include <algorithm>
#include <array>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "app/dashboard/resources/image_rows.h"
#include "app/dashboard/resources/resource_context_menu.h"
#include "app/dashboard/resources/resource_selection.h"
#include "app/runtime/runtime_manager.h"
#include "app/views/localized_text.h"
#include "shared/formatting.h"

namespace qb {

bool isRenameableDriver(std::string_view driver)
{
    static constexpr std::array<std::string_view, 3> drivers{"bridge", "macvlan", "ipvlan"};
    // The comparison is exact, case included: "bridge" matches, "Bridge" or "overlay" does not.
    return std::ranges::find(drivers, driver) != drivers.end();
}

bool isBlockedMacvlan(const DockerNetwork& network, const RuntimeManager& runtime)
{
    return network.Driver == "macvlan" && !runtime.macvlanAvailable();
}

void showNetworkDetails(RuntimeManager& runtime, const std::string& id)
{
    // The path is built before the operation starts, so the closure does not depend on the
    // caller's identifier; the runtime is held by reference and must outlive the operation.
    startTracked(runtime, [&runtime, path = "/networks/" + pathSegment(id)] { return runtime.inspect(path); });
}

void confirmNetworkDeletion(DashboardModel& model, const DockerNetwork& network)
{
    model.setDeletion(DeleteRequest{.title = localized("Netzwerk %1 löschen?", {network.Name}),
                                    .target = DeleteRequest::Endpoint{networkEndpoint(network)}});
}

namespace {

class NetworkRows : public ResourceRowKind {
public:
    explicit NetworkRows(DashboardModel& model) : model_(model), runtime_(model.runtime()) {}

    // The macvlan state comes from the settings and the guest's policy, both published.
    std::vector<RuntimeProperty> runtimeDependencies() const override
    {
        // content() reads all of these. A value it reads that is missing here would leave the row
        // stale until another listed property changes.
        return {RuntimeProperty::networks, RuntimeProperty::busy, RuntimeProperty::commandRunning,
                RuntimeProperty::settings, RuntimeProperty::macvlanPolicyAvailable};
    }

    void prepare() override { networks_ = networkList(runtime_.networks()); }

    std::vector<std::string> identifiers() const override
    {
        std::vector<std::string> ids;
        ids.reserve(networks_.size());
        for (const DockerNetwork& network : networks_)
            ids.push_back(network.Id);
        return ids;
    }

    RowContent content(const std::string& id) const override
    {
        const DockerNetwork* network = find(id);
        // An identifier that has left the snapshot gives an empty row instead of a failure.
        if (network == nullptr)
            return {};
        const bool blocked = isBlockedMacvlan(*network, runtime_);
        const bool builtIn = network->isBuiltIn();
        RowContent row{.section = "Netzwerke",
                       .title = QString::fromStdString(network->Name),
                       .titleAside = QString::fromStdString(network->Driver),
                       .dimmed = blocked};
        if (blocked)
            row.lines.push_back(RowLine{.text = QString::fromStdString(runtime_.macvlanUnavailableReason())});

        RuntimeManager& runtime = runtime_;
        row.buttons.push_back(iconButton(uiText("Subnetze / Container"), "info.circle",
                                         [&runtime, id] { showNetworkDetails(runtime, id); }));
        // The captured pointer is this row kind, not the network found above: that one points into
        // networks_ and dangles after the next prepare().
        RowButton rename = iconButton(uiText("Netzwerk umbenennen"), "pencil", [this, id] {
            if (const DockerNetwork* network = find(id))
                model_.setRenamingNetwork(*network);
        });
        // A user-made "bridge" network can be renamed while the runtime is idle; a built-in one,
        // an "overlay" one or a blocked macvlan one cannot.
        rename.enabled =
            !blocked && !runtime.busy() && !runtime.commandRunning() && !builtIn && isRenameableDriver(network->Driver);
        row.buttons.push_back(std::move(rename));
        RowButton remove = deleteButton([this, id] {
            if (const DockerNetwork* network = find(id))
                confirmNetworkDeletion(model_, *network);
        });
        // Depends on the network alone, so a blocked macvlan network can still be deleted.
        remove.enabled = !builtIn;
        remove.tooltip = builtIn ? uiText("Docker-Standardnetzwerke können nicht gelöscht werden.") : QString();
        row.buttons.push_back(std::move(remove));
        return row;
    }

    void fillContextMenu(QMenu& menu, const std::set<std::string>& targets) override
    {
        fillResourceContextMenu(menu, model_, targets);
    }

    void showDetails(const std::string& id) override { showNetworkDetails(runtime_, id); }

private:
    // The first network of the display order with that identifier.
    const DockerNetwork* find(const std::string& id) const
    {
        // The pointer is good until prepare() assigns networks_ again, so it must not be stored.
        const auto found = std::ranges::find(networks_, id, &DockerNetwork::Id);
        return found == networks_.end() ? nullptr : &*found;
    }

    DashboardModel& model_;
    RuntimeManager& runtime_;
    std::vector<DockerNetwork> networks_; // in display order
};

} // namespace

std::unique_ptr<ResourceRowKind> makeNetworkRows(DashboardModel& model)
{
    return std::make_unique<NetworkRows>(model);
}

} // namespace qb
