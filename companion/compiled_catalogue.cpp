/*
 * Finds translations by German key in constant tables and installs a lookup whose catalogue is
 * picked on first use.
 */
#include "companion/compiled_catalogue.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "shared/language.h"
#include "shared/preferences.h"
#include "shared/texts.h"

namespace qb {

std::string_view CompiledCatalogue::translated(std::string_view german) const
{
    // The search stops at the first key not below the wanted one, possibly a different key, hence
    // the equality test afterwards.
    const auto found = std::lower_bound(
        entries.begin(), entries.end(), german,
        [this](const CompiledEntry& entry, std::string_view key) { return this->german(entry) < key; });
    return found != entries.end() && this->german(*found) == german ? text(*found) : std::string_view();
}

void installChosenCatalogue()
{
    struct Choice {
        std::once_flag made;
        CompiledCatalogue catalogue;
    };
    // Copies of the lambda share one Choice, since a once_flag cannot be copied.
    installCatalogue([choice = std::make_shared<Choice>()](std::string_view german) {
        std::call_once(choice->made, [&choice] {
            choice->catalogue = compiledCatalogue(language::chosen(Preferences(Preferences::defaultPath())));
        });
        return std::string(choice->catalogue.translated(german));
    });
}

} // namespace qb
