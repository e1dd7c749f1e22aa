#pragma once

// Every text the user reads is written in German and is its own key in the catalogue of the
// chosen language. `localized` is the one lookup: the shared code and the app both call it, and
// the app installs the catalogue that answers it. Without one, the German text is the answer.

#include <functional>
#include <string>
#include <string_view>

namespace qb {

using Catalogue = std::function<std::string(std::string_view german)>;

// Replaces the catalogue; an empty function restores German. Call from the main thread only,
// before other threads look texts up, or while none does.
void installCatalogue(Catalogue catalogue);

std::string localized(std::string_view german);

} // namespace qb
