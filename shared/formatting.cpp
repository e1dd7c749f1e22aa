#include "shared/formatting.h"

#include "shared/json.h"
#include "shared/unicode.h"

namespace qb {

std::string prettyJSON(std::string_view bytes)
{
    try {
        const json::Value value = json::parse(bytes);
        if (value.is_object() || value.is_array())
            return value.dump(2); // Objects keep their keys sorted.
    } catch (const std::exception&) {
        // Not JSON: shown as it came.
    }
    return unicode::repaired(bytes);
}

std::string shellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace qb
