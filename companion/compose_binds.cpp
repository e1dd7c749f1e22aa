/*
 * Turns a resolved compose model into the host paths to share, each with its read-only flag.
 */
#include "companion/terminal_mount_client.h"
#include "shared/compose_config.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "shared/json.h"

namespace qb {

std::vector<BindRequirement> TerminalMountClient::composeBinds(std::string_view model, std::string_view directory)
{
    json::Value configuration = json::parse(model);
    const auto paths = ComposeConfig::hostPaths(configuration);
    // No result means an unusable model and throws; an empty list passes and yields no binds.
    if (!paths)
        throw AppFailure("Ungültige Compose-Konfiguration.");
    std::vector<BindRequirement> binds;
    binds.reserve(paths->size());
    for (const auto& path : *paths) {
        // Unescaping comes first, so the path is made absolute from its real text.
        const auto source = ComposeConfig::unescaped(path.text->get_ref<const std::string&>());
        binds.push_back({.source = DockerRunParser::absolutePath(source, directory), .readOnly = path.readOnly});
    }
    return binds;
}

} // namespace qb
