/*
 * Turns typed calls into HTTP requests for two Unix sockets, the guest's control service and the
 * Docker engine, and reads the answers into the host's own types. The builders only fill in a
 * request, with a timeout chosen per operation; sending it is up to the caller. The readers differ
 * in strictness: healthObject and decodeShareMounts return nothing for text they cannot use,
 * whereas the engine version, upgrade list and progress readers let a parse error through.
 */
#include "app/runtime/guest_protocol.h"

#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/formatting.h"
#include "shared/guest_protocol.h"

namespace qb {

namespace {

using namespace std::chrono_literals;

SocketHTTP::Request onSocket(const char* socket, std::chrono::seconds timeout, std::string method, std::string path,
                             std::optional<std::string> body = std::nullopt)
{
    return {.timeout = timeout,
            .socket = paths::join(paths::socketFolder(), socket),
            .method = std::move(method),
            .path = std::move(path),
            .body = std::move(body)};
}

SocketHTTP::Request control(std::chrono::seconds timeout, const guestProtocol::Route& route,
                            std::optional<std::string> body = std::nullopt)
{
    return onSocket("control.sock", timeout, std::string(route.method), std::string(route.path), std::move(body));
}

SocketHTTP::Request engine(std::chrono::seconds timeout, std::string method, std::string path)
{
    return onSocket("docker.sock", timeout, std::move(method), std::move(path));
}

// The answer as JSON; a JSON value that is not an object reads as an object without members.
json::Value answerObject(std::string_view answer)
{
    // Text that is no JSON still throws here. Only valid JSON of another kind, such as [1],
    // becomes the empty object, whose members then all read as missing.
    json::Value value = json::parse(answer);
    return value.is_object() ? value : json::Value::object();
}

// A member of another type counts as missing, so callers need only one fallback.
std::optional<std::string> textMember(const json::Value& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// Whether the member is an integer above 1: every version of the capability from the first one
// that the host knows.
bool announcesAbove1(const json::Value& health, const guestProtocol::Capability& capability)
{
    const auto found = health.find(capability.key);
    if (found == health.end())
        return false;
    // Unsigned values are read as such, because one beyond the signed range could turn negative in
    // the conversion below. A 2 passes, a 1 does not, and neither do text, booleans or fractions
    // like 2.5.
    if (found->is_number_unsigned())
        return found->get<std::uint64_t>() > 1;
    return found->is_number_integer() && found->get<std::int64_t>() > 1;
}

// The returned views point into `line`, so its text must outlive them.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> found;
    // npos means that no word is open. For "a  b" the word opens at 0 and is stored at 1, the
    // second blank stores nothing, and "b" opens at 3 and is stored after the loop.
    std::size_t begin = std::string_view::npos;
    for (std::size_t index = 0; index < line.size();) {
        const characters::Character c = characters::at(line, index);
        if (characters::isWhiteSpace(c)) {
            if (begin != std::string_view::npos)
                found.push_back(line.substr(begin, index - begin));
            begin = std::string_view::npos;
        } else if (begin == std::string_view::npos) {
            begin = index;
        }
        // Advances by the whole character, so that a white space of several bytes is one separator
        // and no view starts in the middle of a character.
        index += c.size;
    }
    if (begin != std::string_view::npos)
        found.push_back(line.substr(begin));
    return found;
}

} // namespace

namespace guestRequests {

namespace routes = guestProtocol::routes;

SocketHTTP::Request health(std::chrono::seconds timeout)
{
    return control(timeout, routes::health);
}

SocketHTTP::Request startup(const json::Value& network, const json::Value& shareDescriptors, bool bridge)
{
    const guestProtocol::StartupRequest body{.network = network, .shares = shareDescriptors, .bridge = bridge};
    return control(120s, routes::startup, json::write(body.toJson()));
}

// The payload must already be serialized JSON; unlike in startup and shares, it goes out as it is.
SocketHTTP::Request network(std::string payload)
{
    return control(90s, routes::network, std::move(payload));
}

SocketHTTP::Request shares(const json::Value& shareDescriptors)
{
    return control(30s, routes::shares, json::write(guestProtocol::SharesRequest{shareDescriptors}.toJson()));
}

SocketHTTP::Request preparePoweroff()
{
    return control(0s, routes::preparePoweroff, "{}");
}

SocketHTTP::Request shutdown()
{
    return control(5s, routes::shutdown, "{}");
}

SocketHTTP::Request checkEngineUpdates()
{
    return control(180s, routes::checkEngineUpdates);
}

SocketHTTP::Request startEngineUpdate()
{
    return control(30s, routes::startEngineUpdate);
}

SocketHTTP::Request engineUpdateProgress()
{
    return control(30s, routes::engineUpdateProgress);
}

} // namespace guestRequests

namespace engineRequests {

SocketHTTP::Request ping()
{
    return engine(2s, "GET", "/_ping");
}

SocketHTTP::Request inventory(std::string path)
{
    // The path is sent as given, so the caller must have encoded its variable parts and added any
    // query.
    return engine(8s, "GET", std::move(path));
}

SocketHTTP::Request containers(bool all)
{
    // Without all=1 Docker lists running containers only.
    return engine(30s, "GET", all ? "/containers/json?all=1" : "/containers/json");
}

SocketHTTP::Request startContainer(std::string_view id)
{
    auto request = engine(30s, "POST", "/containers/" + pathSegment(id) + "/start");
    // Docker answers 304 when the container is already running, which is the wanted outcome here
    // and must not count as a failure.
    request.allowedStatuses = {304};
    return request;
}

SocketHTTP::Request version()
{
    return engine(30s, "GET", "/version");
}

} // namespace engineRequests

GuestCapabilities guestCapabilities(const json::Value& health)
{
    if (!health.is_object())
        return {};
    namespace capability = guestProtocol::capabilities;
    using guestProtocol::announces;
    // engineUpdate alone needs a version above 1: a guest that announces 1 is treated as unable to
    // update its engine.
    return {
        .macvlanPolicy = announces(health, capability::macvlanPolicy),
        .terminal = announces(health, capability::terminal),
        .automaticMacBinds = announces(health, capability::automaticMacBinds),
        .ipv6Policy = announces(health, capability::ipv6Policy),
        .missingShareGuard = announces(health, capability::missingShareGuard),
        .parallelStartup = announces(health, capability::parallelStartup),
        .networkConfiguration = announces(health, capability::networkConfiguration),
        .engineUpdate = announcesAbove1(health, capability::engineUpdate),
        .volumeSMB = announces(health, capability::volumeSMB),
        .volumeSMBLAN = announces(health, capability::volumeSMBLAN),
    };
}

std::optional<json::Value> healthObject(std::string_view answer)
{
    auto value = json::tryParse(answer);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

std::optional<TextMap> decodeShareMounts(std::string_view answer)
{
    const auto value = json::tryParse(answer);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto mounted = value->find("mounted");
    if (mounted == value->end() || !mounted->is_array())
        return std::nullopt;
    // From here on the answer counts as valid: an empty map means that no usable mount was
    // reported, while nothing means that the answer itself was unusable.
    TextMap mounts;
    for (const auto& element : *mounted) {
        if (!element.is_object())
            continue;
        auto path = textMember(element, "path");
        auto mount = textMember(element, "mount");
        // An entry without both texts is skipped and does not spoil the others; when a path occurs
        // twice, the later mount wins.
        if (path && mount)
            mounts.insert_or_assign(std::move(*path), std::move(*mount));
    }
    return mounts;
}

std::string engineVersionOf(std::string_view versionAnswer)
{
    // A JSON answer without a textual Version shows a dash instead of failing.
    return textMember(answerObject(versionAnswer), "Version").value_or("\u2014");
}

std::string upgradeListOf(std::string_view checkAnswer)
{
    return guestProtocol::EngineUpdateCheckAnswer::read(json::parse(checkAnswer)).updates;
}

EngineUpdateProgress engineUpdateProgressOf(std::string_view pollAnswer)
{
    const json::Value reply = answerObject(pollAnswer);
    const auto state = textMember(reply, "state");
    EngineUpdateProgress progress{.message = textMember(reply, "message")};
    // Any other state, or none, keeps the default of EngineUpdateProgress, so an unknown word from
    // the guest is neither success nor failure.
    if (state == "complete")
        progress.state = EngineUpdateProgress::State::complete;
    else if (state == "failed")
        progress.state = EngineUpdateProgress::State::failed;
    return progress;
}

EngineUpgrades parseAPKUpgrades(std::string_view list, std::string_view installedVersion)
{
    EngineUpgrades upgrades;
    std::optional<std::string> engineVersion;
    for (const std::string_view line : characters::nonEmptyLines(list)) {
        const auto parts = words(line);
        // Keeps lines of the form "docker-engine-1.0-r0 < 1.1-r0", which split into three words
        // with "<" in the middle; headings and other output drop out.
        if (parts.size() != 3 || parts[1] != "<")
            continue;
        upgrades.lines.emplace_back(line);
        // The third word is the new version, "1.1-r0" in that example. The first matching line
        // decides, and later ones are only listed.
        if (!engineVersion && line.starts_with("docker-engine-"))
            engineVersion = std::string(parts[2]);
    }
    // When no engine package is listed, the version stays the installed one, even if other
    // packages have upgrades.
    upgrades.version = engineVersion.value_or(std::string(installedVersion));
    return upgrades;
}

} // namespace qb
