#pragma once

// Reading a Compose configuration as the Compose plug-in prints it resolved
// (`docker compose … config --format json`): which host paths its containers mount. The terminal
// companion shares them before it hands over to the tool; the app's command dialog also rewrites
// them into absolute paths before it starts the project from that configuration.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"

namespace qb::ComposeConfig {

// One host path of a configuration: the string value that holds it, as Compose printed it.
struct HostPath {
    json::Value* text = nullptr; // a string inside the configuration it was found in
    bool readOnly = false;
};

// The host paths that `configuration` mounts, in this order: the "source" of every volume of type
// "bind" of every service (read-only when its "read_only" is true), then the "file" of each
// secret and then of each config that a service uses (read-only), each definition once. Only
// lists of objects count as a service's volumes, secrets or configs; definitions that no service
// uses, or that hold no file, are left out. None when `configuration` is not an object whose
// "services" is an object of objects. The pointers live as long as the configuration's structure.
std::optional<std::vector<HostPath>> hostPaths(json::Value& configuration);

// Compose prints a literal "$" as "$$", the way a Compose file must spell it: `text` as the path
// that the file system knows.
std::string unescaped(std::string_view text);

// A path as a Compose file must spell it, so that reading the file gives `path` again.
std::string escaped(std::string_view path);

} // namespace qb::ComposeConfig
