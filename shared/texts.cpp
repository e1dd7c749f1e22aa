/*
 * Holds the process's one catalogue behind a mutex and answers lookups from it. A lookup copies
 * the shared pointer under the lock and calls the catalogue after releasing it; the pattern form
 * goes through the plain form before it fills in arguments.
 */
#include "shared/texts.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qb {
namespace {

std::mutex catalogueMutex;
std::shared_ptr<const Catalogue> current;

} // namespace

void installCatalogue(Catalogue catalogue)
{
    // An empty function becomes null, the state the lookup tests for.
    auto next = catalogue ? std::make_shared<const Catalogue>(std::move(catalogue)) : nullptr;
    const std::lock_guard lock(catalogueMutex);
    current = std::move(next);
}

std::string localized(std::string_view german)
{
    std::shared_ptr<const Catalogue> catalogue;
    {
        const std::lock_guard lock(catalogueMutex);
        // This copy keeps the catalogue alive should another be installed during the call.
        catalogue = current;
    }
    if (!catalogue)
        return std::string(german);
    std::string text = (*catalogue)(german);
    // An empty answer counts as no translation.
    return text.empty() ? std::string(german) : text;
}

std::string localized(std::string_view germanPattern, std::initializer_list<std::string_view> arguments)
{
    const std::string pattern = localized(germanPattern);
    const std::vector<std::string_view> values(arguments);
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool placeholder =
            pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9';
        // With one argument, "%2" gives index 1, so '%' and then '2' are copied unchanged.
        const auto index = placeholder ? static_cast<std::size_t>(pattern[i + 1] - '1') : values.size();
        if (index < values.size()) {
            text += values[index];
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

} // namespace qb
