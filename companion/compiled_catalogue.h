#pragma once

// The app's catalogues for a program without Qt. The build writes their finished translations
// from the very files the app compiles (scripts/texts table), as constant data sorted by the
// bytes of the German key: nothing is read, parsed or allocated for them when the program
// starts, and a lookup is a binary search.
//
// The whole catalogue, not only the companion's own texts: the app's reply to a terminal-mount
// request carries the German message of whichever of its failures occurred.

#include <span>
#include <string>
#include <string_view>

namespace qb {

struct CompiledTranslation {
    std::string_view german;
    std::string_view text;
};

// The translations of `language` ("de", "en"), sorted by `german`; none for another language.
std::span<const CompiledTranslation> compiledTranslations(std::string_view language);

// The translation of `german` in `translations`, or an empty text when it has none.
std::string_view translated(std::span<const CompiledTranslation> translations, std::string_view german);

// Makes qb::localized answer in the language the app chooses (language::chosen). The choice is
// made at the first lookup, so a command that prints nothing never reads the preferences.
void installChosenCatalogue();

} // namespace qb
