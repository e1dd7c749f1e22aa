#include "app/shell/labels.h"

#include <array>
#include <utility>

#include "shared/texts.h"

namespace qb {

std::string sectionTitle(std::string_view key)
{
    static constexpr std::array<std::string_view, 8> localisedAsTheyAre = {
        "Images", "Volumes", "Netzwerke", "Mac-Freigaben", "Befehle", "Runtime", "Backups", "Builds"};
    if (key == "Container")
        return localized("Containers");
    for (const auto title : localisedAsTheyAre) {
        if (key == title)
            return localized(title);
    }
    return std::string(key);
}

std::string createActionTitle(std::string_view key)
{
    if (key == "Images")
        return localized("Image herunterladen");
    if (key == "Volumes")
        return localized("Volume erstellen");
    if (key == "Netzwerke")
        return localized("Netzwerk erstellen");
    return localized("Container erstellen");
}

std::string containerStateLabel(std::string_view state)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> labels = {{
        {"running", "Läuft"},
        {"created", "Erstellt"},
        {"exited", "Beendet"},
        {"paused", "Pausiert"},
        {"restarting", "Wird neu gestartet"},
        {"removing", "Wird entfernt"},
        {"dead", "Defekt"},
    }};
    for (const auto& [engineState, label] : labels) {
        if (state == engineState)
            return localized(label);
    }
    return std::string(state);
}

} // namespace qb
