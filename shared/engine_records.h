#pragma once

// Records of the Docker Engine API, decoded from its list replies under the engine's own
// capitalised keys (which are also the member names here), and the rules the dashboard, the menu
// and the port-opening action apply to them. Integers are signed 64-bit, as the engine sends
// them; whoever narrows one checks its range first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"

namespace qb {

struct DockerPort {
    std::optional<std::string> IP{}; // the guest address it is bound to: "0.0.0.0", "::", …
    std::int64_t PrivatePort = 0;
    std::optional<std::int64_t> PublicPort{}; // absent when only exposed
    std::string Type{};                       // "tcp", "udp", …

    // "IP|PublicPort|PrivatePort|Type", with "" and 0 for absent values.
    std::string id() const;
    // "8080 → 80/tcp", "127.0.0.1 · 8080 → 80/tcp", or the localized "5432/tcp · intern".
    std::string label() const;
    // Published over TCP and bound to an address that the host can reach (no loopback).
    bool browserCapable() const;

    // The published TCP ports (1 to 65535) of a list, each once, ordered by public port, private
    // port and address text.
    static std::vector<DockerPort> publishedTCP(const std::vector<DockerPort>& ports);

    // The address to open in a browser, such as "http://192.168.64.5:8080". `health` is the body
    // of the guest service's "/health" answer; the VM's address is taken from it when neither
    // `preferredHost` nor the binding names a host. Throws AppFailure, or json::Error when
    // `health` is not JSON.
    std::string browserURL(std::string_view health, const std::optional<std::string>& scheme = std::nullopt,
                           const std::optional<std::string>& preferredHost = std::nullopt) const;

    static DockerPort fromJson(const json::Reader& in);
    bool operator==(const DockerPort&) const = default;
};

struct ContainerMount {
    std::optional<std::string> Name{}; // the volume of a volume mount
    std::optional<std::string> Type{}; // "volume", "bind", …
    std::optional<std::string> Source{};
    std::string Destination{};

    static ContainerMount fromJson(const json::Reader& in);
    bool operator==(const ContainerMount&) const = default;
};

struct DockerContainer {
    std::string Id{};
    std::vector<std::string> Names{}; // the engine writes them with a leading "/"
    std::string Image{};
    std::string State{}; // "running", "exited", …
    std::string Status{};
    std::optional<std::vector<DockerPort>> Ports{};
    std::optional<std::string> ImageID{};
    std::optional<std::vector<ContainerMount>> Mounts{};
    std::optional<std::map<std::string, std::string>> Labels{};

    // The first name without its slashes, else the short id.
    std::string name() const;
    bool usesVolume(std::string_view volume) const;

    static DockerContainer fromJson(const json::Reader& in);
    bool operator==(const DockerContainer&) const = default;
};

struct DockerImage {
    std::string Id{};
    std::optional<std::vector<std::string>> RepoTags{};
    std::int64_t Size = 0; // bytes

    // The first tag, else the first 24 characters of the id.
    std::string name() const;

    static DockerImage fromJson(const json::Reader& in);
    bool operator==(const DockerImage&) const = default;
};

struct DockerVolume {
    std::string Name{};
    std::string Driver{};
    std::string Mountpoint{};

    static DockerVolume fromJson(const json::Reader& in);
    bool operator==(const DockerVolume&) const = default;
};

// The engine's answer to "/volumes".
struct VolumeList {
    std::optional<std::vector<DockerVolume>> Volumes{};

    static VolumeList fromJson(const json::Reader& in);
    bool operator==(const VolumeList&) const = default;
};

struct DockerNetwork {
    std::string Id{};
    std::string Name{};
    std::string Driver{};

    static constexpr std::array<std::string_view, 3> builtInNames{"host", "bridge", "none"};
    bool isBuiltIn() const;

    static DockerNetwork fromJson(const json::Reader& in);
    bool operator==(const DockerNetwork&) const = default;
};

} // namespace qb

template <>
struct std::hash<qb::DockerPort> {
    std::size_t operator()(const qb::DockerPort& port) const noexcept;
};
