#pragma once

// The labels that several views share: the dashboard's sections, its create buttons and the
// container states that the dashboard and the tray menu show. Localised when asked for, so that
// they follow the installed language.

#include <string>
#include <string_view>

namespace qb {

// The shown title of a dashboard section key ("Container", "Images", …): localised, except for
// an unknown key, which stays as it is. The container section is looked up under "Containers".
std::string sectionTitle(std::string_view key);

// The title of a section's create button: "Image herunterladen", "Volume erstellen",
// "Netzwerk erstellen", and "Container erstellen" for every other key; localised.
std::string createActionTitle(std::string_view key);

// The label of a container state as the engine reports it ("running", "exited", …); an unknown
// state stays as it is. Exact comparison.
std::string containerStateLabel(std::string_view state);

} // namespace qb
