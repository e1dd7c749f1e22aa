/*
 * Builds argument lists for the Docker tool and judges the text it prints; running the tool is
 * left to the caller. The output of listArguments goes to listed, that of inspectArguments to
 * requireEndpoint, which protects a context of the same name that points elsewhere.
 */
#include "app/runtime/docker_context.h"

#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"

namespace qb::DockerContext {

std::vector<std::string> listArguments()
{
    // The format prints bare names, one per line, as listed expects.
    return {"context", "ls", "--format", "{{.Name}}"};
}

std::vector<std::string> inspectArguments()
{
    return {"context", "inspect", std::string(name)};
}

std::vector<std::string> createArguments(std::string_view endpoint)
{
    return {"context",
            "create",
            std::string(name),
            "--description",
            std::string(description),
            "--docker",
            "host=" + std::string(endpoint)};
}

bool listed(std::string_view listOutput)
{
    while (!listOutput.empty()) {
        const auto end = listOutput.find('\n');
        // Whole lines are compared, so "quillbarrow-old" does not match. Without a final newline,
        // end is npos and substr takes the rest.
        if (listOutput.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        listOutput.remove_prefix(end + 1);
    }
    return false;
}

void requireEndpoint(std::string_view inspectOutput, std::string_view endpoint)
{
    const json::Value contexts = json::parse(inspectOutput);
    // Stays null when a level is missing or of another kind, so such answers end in the same error
    // as a foreign endpoint.
    const json::Value* host = nullptr;
    if (contexts.is_array() && !contexts.empty() && contexts[0].is_object()) {
        const auto& first = contexts[0];
        const auto endpoints = first.find("Endpoints");
        if (endpoints != first.end() && endpoints->is_object()) {
            const auto docker = endpoints->find("docker");
            if (docker != endpoints->end() && docker->is_object()) {
                const auto found = docker->find("Host");
                if (found != docker->end())
                    host = &*found;
            }
        }
    }
    if (host == nullptr || !host->is_string() || host->get<std::string>() != endpoint)
        throw AppFailure(localized("Ein anderer Docker-Context namens quillbarrow existiert bereits. Bitte diesen im "
                                   "Terminal umbenennen; er wird nicht überschrieben."));
}

} // namespace qb::DockerContext
