/*
 * Encodes and decodes the JSON bodies that host and guest exchange, and the capability members of
 * a health answer. Requests are read through a json::Reader, and a missing or mistyped required
 * member throws. Answers are read from a plain value instead, and an unsuitable one yields nothing
 * or an empty text, so the caller needs no handler for it.
 */
#include "shared/guest_protocol.h"

namespace qb::guestProtocol {

namespace {

// A member that must be there; null counts as there, for the guest's own checks to judge.
json::Value member(const json::Reader& in, const char* key)
{
    const auto* found = in.find(key);
    if (found == nullptr)
        throw json::Error(std::string("The request lacks \"") + key + "\".");
    return *found;
}

} // namespace

void announce(json::Value& health, const Capability& capability)
{
    // Replaces a member already there; a null `health` becomes an object here, while other
    // non-objects make the library throw.
    health[capability.key] = capability.version;
}

bool announces(const json::Value& health, const Capability& capability)
{
    // On a value that is not an object, find returns end(), so nothing counts as announced.
    const auto found = health.find(capability.key);
    return found != health.end() && found->is_number() && *found == capability.version;
}

json::Value StartupRequest::toJson() const
{
    // An unset `bridge` is left out rather than written as null.
    json::Value body{{"network", network}, {"shares", shares}};
    if (bridge)
        body["bridge"] = *bridge;
    return body;
}

StartupRequest StartupRequest::fromJson(const json::Reader& in)
{
    return {.network = member(in, "network"), .shares = member(in, "shares"), .bridge = in.optional<bool>("bridge")};
}

json::Value SharesRequest::toJson() const
{
    return {{"shares", shares}};
}

SharesRequest SharesRequest::fromJson(const json::Reader& in)
{
    return {.shares = member(in, "shares")};
}

json::Value VolumeShareRequest::toJson() const
{
    return {{"name", name}, {"password", password}, {"lan", lan}};
}

VolumeShareRequest VolumeShareRequest::fromJson(const json::Reader& in)
{
    // A missing or null "lan" reads as false, but one of another type throws, as do a missing name
    // or password.
    return {.name = in.required<std::string>("name"),
            .password = in.required<std::string>("password"),
            .lan = in.optional<bool>("lan").value_or(false)};
}

json::Value VolumeShareAnswer::toJson() const
{
    return {{"share", share}};
}

std::optional<VolumeShareAnswer> VolumeShareAnswer::read(const json::Value& answer)
{
    if (!answer.is_object() || !answer.contains("share"))
        return std::nullopt;
    // One member that is not a text rejects the whole answer: {"share":"a","port":1} gives none,
    // even though "share" itself is usable.
    for (const auto& item : answer.items())
        if (!item.value().is_string())
            return std::nullopt;
    return VolumeShareAnswer{.share = answer.at("share").get<std::string>()};
}

json::Value EngineUpdateCheckAnswer::toJson() const
{
    return {{"updates", updates}};
}

EngineUpdateCheckAnswer EngineUpdateCheckAnswer::read(const json::Value& answer)
{
    if (!answer.is_object())
        return {};
    // Calling find before the type check lets a missing member and one of another type end in the
    // same empty result.
    const auto found = answer.find("updates");
    if (found == answer.end() || !found->is_string())
        return {};
    return {.updates = found->get<std::string>()};
}

json::Value refusal(std::string_view message)
{
    return {{"message", message}};
}

} // namespace qb::guestProtocol
