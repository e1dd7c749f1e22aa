/*
 * Checks how internal keys become the titles the user reads: sections, create buttons and
 * container states. The installed language is shared by the whole process and the lookups take
 * just a key, so the order of the blocks matters. Sections run under German and then English, and
 * the catalogue is emptied before the German button and state tables.
 */
#include "app/shell/labels.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/language.h"
#include "shared/texts.h"

namespace qb {
namespace {

TEST(Labels, SectionsCreateButtonsAndContainerStates)
{
    installLanguage("de");
    // The German catalogue turns the text "Containers" into "Container", so the sixth row would
    // fail if any key were looked up without checking that it names a section.
    const std::vector<std::pair<std::string, std::string>> sections = {
        {"Container", "Container"},         {"Images", "Images"}, {"Netzwerke", "Netzwerke"},
        {"Mac-Freigaben", "Mac-Freigaben"}, {"Builds", "Builds"}, {"Containers", "Containers"}, // not a section key
        {"container", "container"},
    };
    for (const auto& [key, title] : sections)
        EXPECT_EQ(sectionTitle(key), title) << key;

    installLanguage("en");
    EXPECT_EQ(sectionTitle("Container"), "Containers");
    EXPECT_EQ(sectionTitle("Netzwerke"), "Networks");
    EXPECT_EQ(sectionTitle("Mac-Freigaben"), "Host Shares");
    EXPECT_EQ(sectionTitle("Läuft"), "Läuft"); // an unknown key is not looked up
    installCatalogue({});

    // A section without a button title of its own, such as Builds or the empty key, gets the
    // container one.
    const std::vector<std::pair<std::string, std::string>> buttons = {
        {"Images", "Image herunterladen"},    {"Volumes", "Volume erstellen"},   {"Netzwerke", "Netzwerk erstellen"},
        {"Container", "Container erstellen"}, {"Builds", "Container erstellen"}, {"", "Container erstellen"},
    };
    for (const auto& [key, title] : buttons)
        EXPECT_EQ(createActionTitle(key), title) << key;

    // States match by exact case; the last two rows come back unchanged.
    const std::vector<std::pair<std::string, std::string>> states = {
        {"running", "Läuft"},
        {"created", "Erstellt"},
        {"exited", "Beendet"},
        {"paused", "Pausiert"},
        {"restarting", "Wird neu gestartet"},
        {"removing", "Wird entfernt"},
        {"dead", "Defekt"},
        {"Running", "Running"},
        {"unknown", "unknown"},
    };
    for (const auto& [state, label] : states)
        EXPECT_EQ(containerStateLabel(state), label) << state;
}

} // namespace
} // namespace qb
