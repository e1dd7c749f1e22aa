#include "shared/formatting.h"

#include "shared/characters.h"
#include "shared/json.h"

namespace qb {

std::string prettyJSON(std::string_view bytes)
{
    const std::optional<json::Value> value = json::tryParse(bytes);
    if (value && (value->is_object() || value->is_array())) {
        // Objects keep their keys sorted. The reader refused invalid UTF-8, so writing cannot fail.
        return value->dump(2, ' ', false, json::Value::error_handler_t::replace);
    }
    return characters::repaired(bytes); // Not JSON: shown as it came.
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
