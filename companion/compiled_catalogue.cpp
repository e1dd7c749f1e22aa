#include "companion/compiled_catalogue.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "shared/language.h"
#include "shared/preferences.h"
#include "shared/texts.h"

namespace qb {

std::string_view translated(std::span<const CompiledTranslation> translations, std::string_view german)
{
    const auto found =
        std::lower_bound(translations.begin(), translations.end(), german,
                         [](const CompiledTranslation& entry, std::string_view key) { return entry.german < key; });
    return found != translations.end() && found->german == german ? found->text : std::string_view();
}

void installChosenCatalogue()
{
    struct Choice {
        std::once_flag made;
        std::span<const CompiledTranslation> translations;
    };
    installCatalogue([choice = std::make_shared<Choice>()](std::string_view german) {
        std::call_once(choice->made, [&choice] {
            choice->translations = compiledTranslations(language::chosen(Preferences(Preferences::defaultPath())));
        });
        return std::string(translated(choice->translations, german));
    });
}

} // namespace qb
