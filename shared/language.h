#pragma once

// The interface language that the app chooses, read without Qt. The user picks German, English
// or the system's language; the choice is stored as "AppleLanguages" in the app's preferences.
// The system language gives German for a German locale and English otherwise.

#include <string>
#include <string_view>

#include "shared/preferences.h"

namespace qb::language {

// The selections, in the order the app's language menu offers them.
inline constexpr std::string_view system = "system";
inline constexpr std::string_view german = "de";
inline constexpr std::string_view english = "en";

// The preference that holds the choice: a list of language codes, the first one counts.
inline constexpr const char* preferenceKey = "AppleLanguages";

// The stored choice: the first entry of an "AppleLanguages" list of texts, cut at "-" ("de-CH"
// is "de"), when it is "de" or "en"; anything else is "system".
std::string storedSelection(const Preferences& preferences);

// The system's interface language as the app reads the locale of its environment: the first
// entry of LANGUAGE (a list separated by ":"), else the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty. "de" when that locale's language is German ("de", "de_AT.UTF-8",
// "de-CH", in either case), else "en", also when none is set.
std::string systemLanguage();

// "de" or "en": the stored choice, or the system's language when the choice is "system".
std::string chosen(const Preferences& preferences);

} // namespace qb::language
