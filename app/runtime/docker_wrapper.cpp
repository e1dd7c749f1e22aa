#include "app/runtime/docker_wrapper.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/files.h"
#include "shared/formatting.h"

namespace qb {

std::string DockerWrapper::script() const
{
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
    mode_t mode = 0644;
    struct stat info{};
    if (::stat(path.c_str(), &info) == 0)
        mode = info.st_mode & 07777;
    else if (errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), path);
    files::writeAtomically(path, text.value_or("") + profileBlock(folder), mode);
    return true;
}

} // namespace qb
