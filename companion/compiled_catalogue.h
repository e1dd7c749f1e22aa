#pragma once

// The app's catalogues for a program without Qt. The build writes their finished translations
// from the very files the app compiles (scripts/texts table) as constant data: the texts of a
// language one after the other, and entries of offsets into them, sorted by the bytes of the
// German key. Nothing holds an address, so nothing is relocated, read, parsed or allocated for
// them when the program starts, and a lookup is a binary search.
//
// The whole catalogue, not only the companion's own texts: the app's reply to a terminal-mount
// request carries the German message of whichever of its failures occurred.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qb {

// Where one German key and its translation lie in the texts of their catalogue.
struct CompiledEntry {
    std::uint32_t german;
    std::uint32_t germanLength;
    std::uint32_t text;
    std::uint32_t textLength;
};

struct CompiledCatalogue {
    std::string_view texts;
    std::span<const CompiledEntry> entries; // sorted by their German key

    std::string_view german(const CompiledEntry& entry) const { return texts.substr(entry.german, entry.germanLength); }
    std::string_view text(const CompiledEntry& entry) const { return texts.substr(entry.text, entry.textLength); }

    // The translation of `german`, or an empty text when it has none.
    std::string_view translated(std::string_view german) const;
};

// The catalogue of `language` ("de", "en"); an empty one for another language.
CompiledCatalogue compiledCatalogue(std::string_view language);

// Makes qb::localized answer in the language the app chooses (language::chosen). The choice is
// made at the first lookup, so a command that prints nothing never reads the preferences.
void installChosenCatalogue();

} // namespace qb
