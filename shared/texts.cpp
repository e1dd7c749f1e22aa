#include "shared/texts.h"

#include <memory>
#include <mutex>

namespace qb {
namespace {

std::mutex catalogueMutex;
std::shared_ptr<const Catalogue> current;

} // namespace

void installCatalogue(Catalogue catalogue)
{
    auto next = catalogue ? std::make_shared<const Catalogue>(std::move(catalogue)) : nullptr;
    const std::lock_guard lock(catalogueMutex);
    current = std::move(next);
}

std::string localized(std::string_view german)
{
    std::shared_ptr<const Catalogue> catalogue;
    {
        const std::lock_guard lock(catalogueMutex);
        catalogue = current;
    }
    if (!catalogue)
        return std::string(german);
    std::string text = (*catalogue)(german);
    return text.empty() ? std::string(german) : text;
}

} // namespace qb
