#pragma once

// The one JSON reader of the system. It is strict where the records need it: integers are exact
// 64-bit values that must fit the field they are read into, a value of the wrong type is an
// error, invalid UTF-8 and trailing bytes are errors. A record reads its fields through a Reader:
//
//     Share Share::fromJson(const json::Reader& in)
//     {
//         return {.id = in.required<Uuid>("id"), .path = in.required<std::string>("path"),
//                 .automatic = in.optional<bool>("automatic")};
//     }
//
// Missing optional keys and null both read as absent; unknown keys are ignored.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/uuid.h"

namespace qb::json {

using Value = nlohmann::json; // Objects keep their keys sorted.

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One whole document. Throws Error.
Value parse(std::string_view text);

// One whole document, or nothing when it is not valid JSON.
std::optional<Value> tryParse(std::string_view text);

// Compact text with every "/" written as "\/", the form of the system's own files.
// Throws Error for a string that is not valid UTF-8.
std::string write(const Value& value);

class Reader;

// How a C++ type is read from a JSON value. Records provide `static T fromJson(const Reader&)`.
template <class T, class = void>
struct Decode;

template <class T>
T as(const Value& value, const std::string& where)
{
    return Decode<T>::read(value, where);
}

class Reader {
public:
    // Throws Error unless `object` is a JSON object.
    explicit Reader(const Value& object, std::string where = "$");

    template <class T>
    T required(const std::string& key) const
    {
        const Value* member = find(key);
        if (member == nullptr || member->is_null())
            throw Error(where_ + "." + key + ": missing");
        return as<T>(*member, where_ + "." + key);
    }

    template <class T>
    std::optional<T> optional(const std::string& key) const
    {
        const Value* member = find(key);
        if (member == nullptr || member->is_null())
            return std::nullopt;
        return as<T>(*member, where_ + "." + key);
    }

    // The raw member, or nullptr when the key is missing.
    const Value* find(const std::string& key) const;
    const Value& value() const { return object_; }
    const std::string& where() const { return where_; }

private:
    const Value& object_;
    std::string where_;
};

[[noreturn]] void typeError(const std::string& where, std::string_view expected);

template <>
struct Decode<bool> {
    static bool read(const Value& v, const std::string& where)
    {
        if (!v.is_boolean())
            typeError(where, "a Boolean");
        return v.get<bool>();
    }
};

template <>
struct Decode<std::string> {
    static std::string read(const Value& v, const std::string& where)
    {
        if (!v.is_string())
            typeError(where, "a string");
        return v.get<std::string>();
    }
};

template <class T>
struct Decode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T read(const Value& v, const std::string& where)
    {
        if (v.is_number_unsigned()) {
            const auto n = v.get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                typeError(where, "an integer in range");
            return static_cast<T>(n);
        }
        if (v.is_number_integer()) {
            const auto n = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                typeError(where, "a non-negative integer");
            } else {
                if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    typeError(where, "an integer in range");
                return static_cast<T>(n);
            }
        }
        typeError(where, "an integer");
    }
};

template <>
struct Decode<double> {
    static double read(const Value& v, const std::string& where)
    {
        if (!v.is_number())
            typeError(where, "a number");
        return v.get<double>();
    }
};

template <>
struct Decode<Uuid> {
    static Uuid read(const Value& v, const std::string& where)
    {
        auto id = Uuid::parse(Decode<std::string>::read(v, where));
        if (!id)
            typeError(where, "a UUID");
        return *id;
    }
};

template <>
struct Decode<Value> {
    static Value read(const Value& v, const std::string&) { return v; }
};

template <class T>
struct Decode<std::vector<T>> {
    static std::vector<T> read(const Value& v, const std::string& where)
    {
        if (!v.is_array())
            typeError(where, "an array");
        std::vector<T> items;
        items.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            items.push_back(as<T>(v[i], where + "[" + std::to_string(i) + "]"));
        return items;
    }
};

template <class T>
struct Decode<std::map<std::string, T>> {
    static std::map<std::string, T> read(const Value& v, const std::string& where)
    {
        if (!v.is_object())
            typeError(where, "an object");
        std::map<std::string, T> items;
        for (const auto& [key, member] : v.items())
            items.emplace(key, as<T>(member, where + "." + key));
        return items;
    }
};

template <class T>
struct Decode<T, std::void_t<decltype(T::fromJson(std::declval<const Reader&>()))>> {
    static T read(const Value& v, const std::string& where) { return T::fromJson(Reader(v, where)); }
};

// A whole document as a record. Throws Error.
template <class T>
T decode(std::string_view text)
{
    return as<T>(parse(text), "$");
}

} // namespace qb::json
