/*
 * Generates the wrapper script and adds its folder to the user's shell profile at most once.
 */
#include "app/runtime/docker_wrapper.h"

#include "platform/files.h"
#include "shared/formatting.h"

namespace qb {

std::string DockerWrapper::script() const
{
    // exec hands the process to the companion, so its exit status reaches the caller; "$@" keeps
    // arguments with spaces whole.
    return "#!/bin/sh\nexec " + shellQuote(companion) + " " + shellQuote(mountSocket) + " " + shellQuote(dockerHost) +
           " " + shellQuote(dockerTool) + " \"$@\"\n";
}

std::string profileBlock(std::string_view folder)
{
    return "\n" + std::string(profileMarker) + "\nexport PATH=" + shellQuote(folder) + ":\"$PATH\"\n";
}

bool appendProfileBlock(const std::string& path, std::string_view folder)
{
    const auto text = files::readIfPresent(path);
    if (text && text->find(profileMarker) != std::string::npos)
        return false;
    files::rewriteKeepingMode(path, text.value_or("") + profileBlock(folder), 0644);
    return true;
}

} // namespace qb
