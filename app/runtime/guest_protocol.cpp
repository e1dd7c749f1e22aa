#include "app/runtime/guest_protocol.h"

#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/formatting.h"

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

SocketHTTP::Request control(std::chrono::seconds timeout, std::string method, std::string path,
                            std::optional<std::string> body = std::nullopt)
{
    return onSocket("control.sock", timeout, std::move(method), std::move(path), std::move(body));
}

SocketHTTP::Request engine(std::chrono::seconds timeout, std::string method, std::string path)
{
    return onSocket("docker.sock", timeout, std::move(method), std::move(path));
}

// The answer as JSON; a JSON value that is not an object reads as an object without members.
json::Value answerObject(std::string_view answer)
{
    json::Value value = json::parse(answer);
    return value.is_object() ? value : json::Value::object();
}

std::optional<std::string> textMember(const json::Value& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool announces(const json::Value& health, const char* key, int version)
{
    const auto found = health.find(key);
    return found != health.end() && found->is_number() && *found == version;
}

bool announcesAbove(const json::Value& health, const char* key, int version)
{
    const auto found = health.find(key);
    if (found == health.end())
        return false;
    if (found->is_number_unsigned())
        return found->get<std::uint64_t>() > static_cast<std::uint64_t>(version);
    return found->is_number_integer() && found->get<std::int64_t>() > version;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> found;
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
        index += c.size;
    }
    if (begin != std::string_view::npos)
        found.push_back(line.substr(begin));
    return found;
}

} // namespace

namespace guestRequests {

SocketHTTP::Request health(std::chrono::seconds timeout)
{
    return control(timeout, "GET", "/health");
}

SocketHTTP::Request startup(const json::Value& network, const json::Value& shareDescriptors, bool bridge)
{
    const json::Value body{{"network", network}, {"shares", shareDescriptors}, {"bridge", bridge}};
    return control(120s, "POST", "/startup", json::write(body));
}

SocketHTTP::Request network(std::string payload)
{
    return control(90s, "POST", "/network", std::move(payload));
}

SocketHTTP::Request shares(const json::Value& shareDescriptors)
{
    return control(30s, "POST", "/shares", json::write({{"shares", shareDescriptors}}));
}

SocketHTTP::Request preparePoweroff()
{
    return control(0s, "POST", "/prepare-poweroff", "{}");
}

SocketHTTP::Request shutdown()
{
    return control(5s, "POST", "/shutdown", "{}");
}

SocketHTTP::Request checkEngineUpdates()
{
    return control(180s, "POST", "/engine-update/check");
}

SocketHTTP::Request startEngineUpdate()
{
    return control(30s, "POST", "/engine-update");
}

SocketHTTP::Request engineUpdateProgress()
{
    return control(30s, "GET", "/engine-update");
}

SocketHTTP::Request volumeSMB(std::string_view volume, std::string_view password, bool lan)
{
    return control(30s, "POST", "/volume-smb", json::write({{"name", volume}, {"password", password}, {"lan", lan}}));
}

} // namespace guestRequests

namespace engineRequests {

SocketHTTP::Request ping()
{
    return engine(2s, "GET", "/_ping");
}

SocketHTTP::Request inventory(std::string path)
{
    return engine(8s, "GET", std::move(path));
}

SocketHTTP::Request containers(bool all)
{
    return engine(30s, "GET", all ? "/containers/json?all=1" : "/containers/json");
}

SocketHTTP::Request startContainer(std::string_view id)
{
    auto request = engine(30s, "POST", "/containers/" + pathSegment(id) + "/start");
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
    return {
        .macvlanPolicy = announces(health, "macvlanPolicyVersion", 1),
        .terminal = announces(health, "terminalVersion", 1),
        .automaticMacBinds = announces(health, "automaticMacBindsVersion", 1),
        .ipv6Policy = announces(health, "ipv6PolicyVersion", 1),
        .missingShareGuard = announces(health, "missingShareGuardVersion", 1),
        .parallelStartup = announces(health, "parallelStartupVersion", 1),
        .networkConfiguration = announces(health, "networkConfigurationVersion", 1),
        .engineUpdate = announcesAbove(health, "engineUpdateVersion", 1),
        .volumeSMB = announces(health, "volumeSMBVersion", 1),
        .volumeSMBLAN = announces(health, "volumeSMBLANVersion", 2),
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
    TextMap mounts;
    for (const auto& element : *mounted) {
        if (!element.is_object())
            continue;
        auto path = textMember(element, "path");
        auto mount = textMember(element, "mount");
        if (path && mount)
            mounts.insert_or_assign(std::move(*path), std::move(*mount));
    }
    return mounts;
}

std::string engineVersionOf(std::string_view versionAnswer)
{
    return textMember(answerObject(versionAnswer), "Version").value_or("\u2014");
}

std::string upgradeListOf(std::string_view checkAnswer)
{
    return textMember(answerObject(checkAnswer), "updates").value_or("");
}

EngineUpdateProgress engineUpdateProgressOf(std::string_view pollAnswer)
{
    const json::Value reply = answerObject(pollAnswer);
    const auto state = textMember(reply, "state");
    EngineUpdateProgress progress{.message = textMember(reply, "message")};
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
        if (parts.size() != 3 || parts[1] != "<")
            continue;
        upgrades.lines.emplace_back(line);
        if (!engineVersion && line.starts_with("docker-engine-"))
            engineVersion = std::string(parts[2]);
    }
    upgrades.version = engineVersion.value_or(std::string(installedVersion));
    return upgrades;
}

} // namespace qb
