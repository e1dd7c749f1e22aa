/*
 * Works out the app's folders from the environment and sorts paths into two areas, users and
 * volumes. A set variable comes first, then a fallback built with join(), mostly below the home
 * folder. Nothing is cached, so a changed variable shows in the next call. Area lookups use the
 * same home folder, so a home outside /home still counts as users.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace qb::paths {
namespace {

std::optional<std::string> environment(const char* name)
{
    if (const char* value = std::getenv(name); value != nullptr)
        return std::string(value);
    return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below home.
std::string xdgFolder(const char* variable, std::string_view fallback)
{
    // An unset, empty or relative value fails the test for a leading slash and leads to the
    // fallback.
    if (auto value = environment(variable); value && value->starts_with('/'))
        return *value;
    return join(homeFolder(), fallback);
}

bool isBelow(std::string_view path, std::string_view root)
{
    if (root.size() > 1 && root.ends_with('/'))
        root.remove_suffix(1);
    // Strictly below, and only at a component border: for root "/home", "/home/ann" passes, while
    // "/homestead/x" has an "s" at index 5 and "/home/" is too short.
    return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

} // namespace

std::string homeFolder()
{
    if (auto home = environment("HOME"); home && !home->empty())
        return *home;
    passwd entry{};
    passwd* found = nullptr;
    // Holds the strings that entry points to; returning pw_dir as a std::string copies it before
    // the buffer goes.
    std::array<char, 16384> buffer{};
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        entry.pw_dir != nullptr)
        return entry.pw_dir;
    return "/";
}

std::string dataFolder()
{
    if (auto home = environment("QUILLBARROW_HOME"))
        return *home;
    return join(xdgFolder("XDG_DATA_HOME", ".local/share"), "Quillbarrow");
}

std::string configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string configFolder()
{
    return join(configHome(), "Quillbarrow");
}

std::string socketFolder()
{
    if (auto folder = environment("QUILLBARROW_SOCKET_DIR"))
        return *folder;
    return join(homeFolder(), ".quillbarrow");
}

std::string_view areaName(Area area)
{
    return area == Area::users ? "/Users" : "/Volumes";
}

std::optional<Area> areaNamed(std::string_view name)
{
    if (name == "/Users")
        return Area::users;
    if (name == "/Volumes")
        return Area::volumes;
    return std::nullopt;
}

std::vector<std::string> areaRoots(Area area)
{
    if (area == Area::users)
        return {"/Users", "/home", homeFolder()};
    return {"/Volumes", "/media", "/run/media"};
}

std::optional<Area> areaOf(std::string_view path)
{
    for (Area area : {Area::users, Area::volumes}) {
        for (const std::string& root : areaRoots(area)) {
            // A home of "/" would claim "/media/usb" for users before volumes is tried.
            if (root != "/" && isBelow(path, root))
                return area;
        }
    }
    return std::nullopt;
}

std::string join(std::string_view path, std::string_view name)
{
    std::string result(path);
    // Stops at one character so that the root stays: "/" and "b" give "/b", "/a//" and "/b" give
    // "/a/b".
    while (result.size() > 1 && result.ends_with('/'))
        result.pop_back();
    while (name.starts_with('/'))
        name.remove_prefix(1);
    if (result.empty())
        return std::string(name); // Below the working folder, as an empty folder path means.
    if (!result.ends_with('/'))
        result += '/';
    result += name;
    return result;
}

std::string parentOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // A slash at index 0 is the root itself and is kept: "/a" gives "/", "/a/b" gives "/a".
    return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

std::string lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string resourcesFolder()
{
    std::array<char, 4096> program{};
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
    // readlink adds no terminator and cuts silently, so a length that fills the buffer may be a
    // truncated path and counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= program.size())
        return {};
    const std::string_view path(program.data(), static_cast<std::size_t>(length));
    return join(parentOf(path), "Resources");
}

} // namespace qb::paths
