#include "shared/failure.h"

#include <cstring>
#include <system_error>

#include "shared/texts.h"

namespace qb {

std::string describe(const std::exception& error)
{
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // what() repeats the context first; users read the system's own sentence.
        return system->code().message();
    }
    return error.what();
}

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return localized("Unbekannter Fehler");
    }
}

} // namespace qb
