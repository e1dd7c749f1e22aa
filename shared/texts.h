#pragma once

// Every text the user reads is written in German and is its own key in the catalogue of the
// chosen language. `localized` is the one lookup: the shared code and the app both call it, and
// the app installs the catalogue that answers it. Without one, the German text is the answer.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qb {

using Catalogue = std::function<std::string(std::string_view german)>;

// Replaces the catalogue; an empty function restores German. Call from the main thread only,
// before other threads look texts up, or while none does.
void installCatalogue(Catalogue catalogue);

std::string localized(std::string_view german);

// A text with placeholders "%1" to "%9": the pattern is looked up as its own key, then each
// placeholder is replaced by its argument in one pass, so an argument is never scanned again.
// A placeholder without an argument stays as it is.
std::string localized(std::string_view germanPattern, std::initializer_list<std::string_view> arguments);

} // namespace qb
