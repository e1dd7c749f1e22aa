#pragma once

// The terminal's way to the app: the `docker` wrapper, a two-line shell script that becomes the
// terminal companion with the app's socket paths and the bundled Docker tool in front of the
// user's arguments, and the block in the user's ".zshrc" that puts the wrapper's folder first on
// PATH.

#include <string>
#include <string_view>

namespace qb {

struct DockerWrapper {
    std::string companion;   // quillbarrow-cli
    std::string mountSocket; // "terminal-mounts.sock"
    std::string dockerHost;  // "unix://" and the path of "docker.sock"
    std::string dockerTool;  // the bundled Docker command-line tool
    std::string script() const;
};

// The marker of the block; a ".zshrc" that holds it anywhere is never changed again.
inline constexpr std::string_view profileMarker = "# Quillbarrow bundled CLI";

// An empty line, the marker and the line that puts `folder` in front of PATH.
std::string profileBlock(std::string_view folder);

// Appends profileBlock(folder) to the ".zshrc" at `path` unless it holds the marker already.
// The file keeps every byte it had, its mode, and, when `path` is a symbolic link, the link,
// whose target gets the text. A missing file is created (0644). Returns whether it wrote.
// Throws the system's error; a failed write leaves the file as it was.
bool appendProfileBlock(const std::string& path, std::string_view folder);

} // namespace qb
