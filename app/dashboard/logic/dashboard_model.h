#pragma once

// The dashboard's shared state, without widgets: the selected section, the selection of resource
// rows, the open sheets, the pending deletion and the terminal-context choice. The window's frame
// owns one model; every list and page reads and changes it and follows its `changed` notices.
// Nothing of it is saved: each new dashboard starts on "Container" with everything else empty.

#include <QObject>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/backup/backup_preferences.h"
#include "shared/engine_records.h"

namespace qb {

class LaunchController;
class Launcher;
class RuntimeManager;

// ---- Sections ------------------------------------------------------------------------------------
// A section key is internal and never shown; the sidebar shows its localised title.

inline constexpr std::string_view resourceSections[] = {"Container", "Images", "Volumes", "Netzwerke"};
inline constexpr std::string_view toolSections[] = {"Builds", "Backups", "Mac-Freigaben", "Befehle", "Runtime"};

bool isResourceSection(std::string_view key);

// The named colours of the section table; `accent` is the desktop's accent colour.
enum class SectionColor { blue, indigo, teal, cyan, orange, green, purple, accent };

// The symbol name of a section's icon, "circle" for any other text.
std::string_view sectionIcon(std::string_view key);
// The colour of a section, the accent colour for any other text.
SectionColor sectionColor(std::string_view key);

// ---- Deletion requests -----------------------------------------------------------------------------

// One object of a request for several images, volumes or networks.
struct ResourceDeletion {
    std::string name;     // the object's display name, for the message and the failure lines
    std::string endpoint; // the engine path that DELETE is sent to
    bool operator==(const ResourceDeletion&) const = default;
};

// What a confirmed deletion runs.
struct DeleteRequest {
    struct Containers {
        std::set<std::string> ids;
        bool operator==(const Containers&) const = default;
    };
    struct Resources {
        std::vector<ResourceDeletion> deletions;
        bool operator==(const Resources&) const = default;
    };
    struct Endpoint {
        std::string path;
        bool operator==(const Endpoint&) const = default;
    };
    using Target = std::variant<Containers, Resources, Endpoint>;

    std::string title; // the dialog's title, already localised
    Target target;
    std::optional<std::string> message{}; // shown verbatim under the title
    bool operator==(const DeleteRequest&) const = default;
};

// ---- The model -------------------------------------------------------------------------------------

// X(type, name, Name, initial value): the shared state in declaration order.
#define QB_DASHBOARD_STATE(X)                                                                                          \
    X(std::string, section, Section, "Container")                                                                      \
    X(std::set<std::string>, resourceSelection, ResourceSelection, {})                                                 \
    X(std::optional<std::string>, selectionAnchor, SelectionAnchor, std::nullopt)                                      \
    X(std::optional<std::string>, selectionCursor, SelectionCursor, std::nullopt)                                      \
    X(bool, resourcesFocused, ResourcesFocused, false)                                                                 \
    X(bool, containerBatchInProgress, ContainerBatchInProgress, false)                                                 \
    X(std::string, terminalSelection, TerminalSelection, "")                                                           \
    X(std::optional<std::string>, creation, Creation, std::nullopt)                                                    \
    X(std::optional<DeleteRequest>, deletion, Deletion, std::nullopt)                                                  \
    X(std::optional<IndividualBackupTarget>, backupTarget, BackupTarget, std::nullopt)                                 \
    X(std::optional<DockerVolume>, renamingVolume, RenamingVolume, std::nullopt)                                       \
    X(std::optional<DockerNetwork>, renamingNetwork, RenamingNetwork, std::nullopt)                                    \
    X(std::shared_ptr<LaunchController>, launchController, LaunchController, nullptr)

// Names one field of the model in a change notice.
enum class DashboardProperty {
#define QB_DASHBOARD_PROPERTY_ID(type, name, Name, initial) name,
    QB_DASHBOARD_STATE(QB_DASHBOARD_PROPERTY_ID)
#undef QB_DASHBOARD_PROPERTY_ID
};

class DashboardModel : public QObject {
    Q_OBJECT

public:
    // `launcher` opens what the dashboard hands to the desktop (terminals, ports, folders); with
    // none, nothing can be opened. Both outlive the model.
    explicit DashboardModel(RuntimeManager& runtime, Launcher* launcher = nullptr, QObject* parent = nullptr);

    RuntimeManager& runtime() const { return runtime_; }
    Launcher* launcher() const { return launcher_; }

    // Every setter announces a real change through `changed`, and only a real change.
#define QB_DASHBOARD_ACCESSORS(type, name, Name, initial)                                                              \
    const type& name() const { return state_.name; }                                                                   \
    void set##Name(type value) { assign(state_.name, std::move(value), DashboardProperty::name); }
    QB_DASHBOARD_STATE(QB_DASHBOARD_ACCESSORS)
#undef QB_DASHBOARD_ACCESSORS

signals:
    void changed(qb::DashboardProperty property);

private:
    template <typename T>
    void assign(T& field, T value, DashboardProperty property)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed(property);
    }

    struct State {
#define QB_DASHBOARD_FIELD(type, name, Name, initial) type name = initial;
        QB_DASHBOARD_STATE(QB_DASHBOARD_FIELD)
#undef QB_DASHBOARD_FIELD
    };

    RuntimeManager& runtime_;
    Launcher* launcher_;
    State state_;
};

} // namespace qb
