#pragma once

// Where Quillbarrow keeps its files, and the two host areas that folder shares may come from.
// Every function reads the environment anew, so tests can point the app at a folder of their own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::paths {

// The current user's home folder: $HOME, else the password database.
std::string homeFolder();

// The data folder: $QUILLBARROW_HOME when set, else $XDG_DATA_HOME/Quillbarrow
// (with the usual fallback to ~/.local/share).
std::string dataFolder();

// The user's configuration base: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string configHome();

// The folder of the app's preferences: "Quillbarrow" in configHome().
std::string configFolder();

// The socket folder: $QUILLBARROW_SOCKET_DIR when set, else ~/.quillbarrow. Nothing is created.
std::string socketFolder();

// The areas keep their historic names "/Users" and "/Volumes" in settings, texts and interfaces.
// Each stands for several roots of this host.
enum class Area { users, volumes };

std::string_view areaName(Area area);

// The area of an area's name ("/Users" or "/Volumes", exactly), if it is one.
std::optional<Area> areaNamed(std::string_view name);

// Users: "/Users", "/home" and the home folder. Volumes: "/Volumes", "/media" and "/run/media".
std::vector<std::string> areaRoots(Area area);

// The area that holds `path` strictly below one of its roots ("/home/anna/x" but not "/home").
// The path is taken as it stands: callers pass absolute, normalised paths.
std::optional<Area> areaOf(std::string_view path);

// The app's resources: the folder "Resources" beside the running program, as the built bundle
// lays it out ("DockerTools", "LinuxImage", "Info.json"). Empty when the program's own path
// cannot be read.
std::string resourcesFolder();

// `path` joined with `name` by exactly one slash; an empty `path` gives `name` alone.
std::string join(std::string_view path, std::string_view name);

// The folder that holds `path`: what stands before its last slash, "/" for an entry of the root,
// "." for a bare name.
std::string parentOf(std::string_view path);

// What follows the last slash of `path`: a bare name whole, nothing after a trailing slash.
std::string lastComponent(std::string_view path);

} // namespace qb::paths
