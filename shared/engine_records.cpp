/*
 * Builds Docker's container, image, volume, network and port records from JSON and derives what is
 * shown or opened from them. Each fromJson lists which fields must be there and which may be
 * missing; the methods then give missing ones a meaning, such as a port without a public number
 * being internal. The longest path is browserURL: it checks the port, picks a host from the
 * caller, the binding or the VM's health answer, and validates all parts before joining them. The
 * helpers on top serve that path alone.
 */
#include "shared/engine_records.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool isScheme(std::string_view text)
{
    // The empty test must come first, because front() needs a character.
    if (text.empty() || !isAsciiLetter(text.front()))
        return false;
    return std::ranges::all_of(
        text, [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'; });
}

// A host of a URL: an IPv6 literal in brackets, or a registered name or IPv4 address made of
// unreserved characters, sub-delimiters and percent-escapes.
bool isURLHost(std::string_view host)
{
    if (host.starts_with('[')) {
        // Fewer than three characters means "[" or "[]", which hold no address.
        if (host.size() < 3 || !host.ends_with(']'))
            return false;
        const std::string literal(host.substr(1, host.size() - 2));
        in6_addr address{};
        // inet_pton reads up to the first NUL, so without this test an address followed by NUL and
        // more text would pass.
        return literal.find('\0') == std::string::npos && ::inet_pton(AF_INET6, literal.c_str(), &address) == 1;
    }
    if (host.empty())
        return false;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '%') {
            // Both digits must lie inside the host: "a%20" passes, "a%2" does not.
            if (i + 2 >= host.size() || !isHexDigit(host[i + 1]) || !isHexDigit(host[i + 2]))
                return false;
            i += 2;
        } else if (!isAsciiLetter(c) && !isAsciiDigit(c) &&
                   std::string_view("-._~!$&'()*+,;=").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The "addr_info" entries of the guest's "eth0", in order; whatever has another shape adds nothing.
std::vector<json::Value> uplinkAddresses(const json::Value& health)
{
    std::vector<json::Value> entries;
    if (!health.is_object())
        return entries;
    const auto interfaces = health.find("addresses");
    // A single entry that is not an object discards the whole list, since the loop below looks up
    // keys in each one. A malformed "addr_info" further down only skips its own interface.
    if (interfaces == health.end() || !interfaces->is_array() ||
        !std::ranges::all_of(*interfaces, [](const json::Value& v) { return v.is_object(); }))
        return entries;
    for (const json::Value& interface : *interfaces) {
        const auto name = interface.find("ifname");
        if (name == interface.end() || *name != "eth0")
            continue;
        const auto info = interface.find("addr_info");
        if (info == interface.end() || !info->is_array() ||
            !std::ranges::all_of(*info, [](const json::Value& v) { return v.is_object(); }))
            continue;
        entries.insert(entries.end(), info->begin(), info->end());
    }
    return entries;
}

// Takes the first "eth0" entry of the wanted family with scope "global", so link-local addresses
// are passed over. If there is none, it throws with a text for that family.
std::string vmAddress(const json::Value& health, bool ipv6)
{
    const std::string family = ipv6 ? "inet6" : "inet";
    for (const json::Value& entry : uplinkAddresses(health)) {
        const auto entryFamily = entry.find("family");
        const auto scope = entry.find("scope");
        if (entryFamily == entry.end() || *entryFamily != family || scope == entry.end() || *scope != "global")
            continue;
        const auto local = entry.find("local");
        if (local != entry.end() && local->is_string())
            return local->get<std::string>();
        break; // The first usable entry names no address.
    }
    throw AppFailure(
        ipv6 ? localized("Die VM hat noch keine IPv6-Adresse. Unter Runtime die Netzwerkverbindung prüfen.")
             : localized("Die VM hat noch keine IPv4-Adresse. Unter Runtime die Netzwerkverbindung prüfen."));
}

} // namespace

// Joins the fields with "|"; a missing address becomes empty text and a missing public port 0, so
// an internal port 80 gives "|0|80|tcp".
std::string DockerPort::id() const
{
    return IP.value_or("") + "|" + std::to_string(PublicPort.value_or(0)) + "|" + std::to_string(PrivatePort) + "|" +
           Type;
}

// A port published on all IPv4 addresses, or without an address, reads "8080 → 80/tcp"; other
// addresses, "::" included, are put in front.
std::string DockerPort::label() const
{
    if (!PublicPort)
        return localized("%1/%2 · intern", {std::to_string(PrivatePort), Type});
    const std::string address = IP.value_or("");
    const std::string prefix = address.empty() || address == "0.0.0.0" ? "" : address + " · ";
    return prefix + std::to_string(*PublicPort) + " → " + std::to_string(PrivatePort) + "/" + Type;
}

// A missing address counts as reachable; loopback addresses do not, because they belong to the VM
// and not to the Mac. The number itself is not checked here, so a public port 0 passes and is
// stopped by the range test in browserURL.
bool DockerPort::browserCapable() const
{
    const std::string address = IP.value_or("");
    return Type == "tcp" && PublicPort && !address.starts_with("127.") && address != "::1";
}

std::vector<DockerPort> DockerPort::publishedTCP(const std::vector<DockerPort>& ports)
{
    std::vector<DockerPort> published;
    // Has to run before the sort: key reads PublicPort without checking that it is there.
    std::ranges::copy_if(ports, std::back_inserter(published), [](const DockerPort& port) {
        return port.Type == "tcp" && port.PublicPort && *port.PublicPort > 0 && *port.PublicPort <= 65535;
    });
    // Ordered by all four fields, so that equal ports meet; an absent address sorts with an empty one.
    const auto key = [](const DockerPort& port) {
        const std::string_view address = port.IP ? std::string_view(*port.IP) : std::string_view();
        // has_value() separates a missing address from an empty one, with the missing one first.
        return std::make_tuple(*port.PublicPort, port.PrivatePort, address, port.IP.has_value(),
                               std::string_view(port.Type));
    };
    std::ranges::sort(published, [&](const DockerPort& a, const DockerPort& b) { return key(a) < key(b); });
    const auto duplicates = std::ranges::unique(published);
    published.erase(duplicates.begin(), duplicates.end());
    return published;
}

std::string DockerPort::browserURL(std::string_view health, const std::optional<std::string>& scheme,
                                   const std::optional<std::string>& preferredHost) const
{
    if (!browserCapable())
        throw AppFailure(localized("Dieser Port ist nicht als TCP-Port für den Mac erreichbar. Nur veröffentlichte "
                                   "Ports öffnen; Loopback-Bindings gelten innerhalb der VM."));
    const json::Value answer = json::parse(health);
    const std::int64_t published = PublicPort.value_or(0);
    const std::string binding = IP.value_or("");
    std::string host;
    if (preferredHost)
        host = *preferredHost;
    else if (!binding.empty() && binding != "0.0.0.0" && binding != "::")
        host = binding;
    else
        host = vmAddress(answer, binding == "::");
    // Without a given scheme, 443 on either side means https: 8443 → 443 gives https, 8443 → 8443
    // gives http.
    const std::string chosenScheme = scheme ? *scheme : (PrivatePort == 443 || published == 443 ? "https" : "http");
    // Brackets keep the address apart from the colon before the port: "::5" becomes "[::5]". A
    // host that carries its own port, such as "name:80", is bracketed too and then fails as an
    // IPv6 literal.
    if (host.find(':') != std::string::npos && !host.starts_with('['))
        host = "[" + host + "]";
    if (!isScheme(chosenScheme) || !isURLHost(host) || published < 1 || published > 65535)
        throw AppFailure(localized("Ungültige Port-Adresse."));
    return chosenScheme + "://" + host + ":" + std::to_string(published);
}

// A missing "PublicPort" stays missing rather than becoming 0; label and publishedTCP depend on
// that.
DockerPort DockerPort::fromJson(const json::Reader& in)
{
    return {.IP = in.optional<std::string>("IP"),
            .PrivatePort = in.required<std::int64_t>("PrivatePort"),
            .PublicPort = in.optional<std::int64_t>("PublicPort"),
            .Type = in.required<std::string>("Type")};
}

ContainerMount ContainerMount::fromJson(const json::Reader& in)
{
    return {.Name = in.optional<std::string>("Name"),
            .Type = in.optional<std::string>("Type"),
            .Source = in.optional<std::string>("Source"),
            .Destination = in.required<std::string>("Destination")};
}

// Uses the first name without its outer slashes, so "/web" gives "web"; without names, the first
// 12 characters of the Id stand in.
std::string DockerContainer::name() const
{
    if (Names.empty())
        return std::string(characters::prefix(Id, 12));
    std::string_view first = Names.front();
    while (first.starts_with('/'))
        first.remove_prefix(1);
    while (first.ends_with('/'))
        first.remove_suffix(1);
    return std::string(first);
}

bool DockerContainer::usesVolume(std::string_view volume) const
{
    if (!Mounts)
        return false;
    return std::ranges::any_of(*Mounts, [&](const ContainerMount& mount) {
        // A missing Type never equals "volume", so such a mount does not count, nor does a bind
        // mount with the same name. The name must match exactly.
        return mount.Type == "volume" && mount.Name && *mount.Name == volume;
    });
}

// "Ports", "Mounts" and "Labels" may be absent; usesVolume then answers false for missing mounts.
DockerContainer DockerContainer::fromJson(const json::Reader& in)
{
    return {.Id = in.required<std::string>("Id"),
            .Names = in.required<std::vector<std::string>>("Names"),
            .Image = in.required<std::string>("Image"),
            .State = in.required<std::string>("State"),
            .Status = in.required<std::string>("Status"),
            .Ports = in.optional<std::vector<DockerPort>>("Ports"),
            .ImageID = in.optional<std::string>("ImageID"),
            .Mounts = in.optional<std::vector<ContainerMount>>("Mounts"),
            .Labels = in.optional<std::map<std::string, std::string>>("Labels")};
}

// Only the first tag is used. Without tags the Id is cut to 24 characters, which after a leading
// "sha256:" leaves 17 of the digest.
std::string DockerImage::name() const
{
    if (RepoTags && !RepoTags->empty())
        return RepoTags->front();
    return std::string(characters::prefix(Id, 24));
}

DockerImage DockerImage::fromJson(const json::Reader& in)
{
    return {.Id = in.required<std::string>("Id"),
            .RepoTags = in.optional<std::vector<std::string>>("RepoTags"),
            .Size = in.required<std::int64_t>("Size")};
}

DockerVolume DockerVolume::fromJson(const json::Reader& in)
{
    return {.Name = in.required<std::string>("Name"),
            .Driver = in.required<std::string>("Driver"),
            .Mountpoint = in.required<std::string>("Mountpoint")};
}

// A missing "Volumes" stays distinct from an empty list, so callers have to check before they read
// it.
VolumeList VolumeList::fromJson(const json::Reader& in)
{
    return {.Volumes = in.optional<std::vector<DockerVolume>>("Volumes")};
}

// Compares the exact name only; Id and Driver play no part.
bool DockerNetwork::isBuiltIn() const
{
    return std::ranges::find(builtInNames, Name) != builtInNames.end();
}

DockerNetwork DockerNetwork::fromJson(const json::Reader& in)
{
    return {.Id = in.required<std::string>("Id"),
            .Name = in.required<std::string>("Name"),
            .Driver = in.required<std::string>("Driver")};
}

} // namespace qb

// Equal ports give equal texts, as a hash needs; ports that differ but share a text merely
// collide.
std::size_t std::hash<qb::DockerPort>::operator()(const qb::DockerPort& port) const noexcept
{
    // The identity text holds all four fields; only an absent and an empty address share one.
    return std::hash<std::string>{}(port.id());
}
