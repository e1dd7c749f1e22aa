/*
 * Wraps the JSON library so that its parse and write exceptions leave as json::Error, and gives
 * Reader its checked view of an object. The templates in the header build on Reader::find and
 * typeError.
 */
#include "shared/json.h"

namespace qb::json {

Value parse(std::string_view text)
{
    try {
        return Value::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        throw Error(e.what());
    }
}

std::optional<Value> tryParse(std::string_view text)
{
    // With exceptions turned off, the library reports bad input as a discarded value, which must
    // not reach callers.
    Value value = Value::parse(text.begin(), text.end(), nullptr, false, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string write(const Value& value)
{
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::exception& e) {
        throw Error(e.what());
    }
    // Outside strings compact JSON has no slash, so every slash is inside one.
    std::string escaped;
    // A minimum only: each slash adds one more character.
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Only a reference to `object` is kept, so the value must outlive the Reader and any pointer that
// find returns.
Reader::Reader(const Value& object, std::string where) : object_(object), where_(std::move(where))
{
    if (!object_.is_object())
        typeError(where_, "an object");
}

const Value* Reader::find(const std::string& key) const
{
    // A null member still gives a pointer; required and optional test for null themselves.
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

void typeError(const std::string& where, std::string_view expected)
{
    throw Error(where + ": expected " + std::string(expected));
}

} // namespace qb::json
