#pragma once

// File operations with the guarantees the rest of the system relies on. Failures are thrown as
// std::system_error carrying the errno, so their text is the system's own.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace qb::files {

// Creates `folder` and its missing parents. New folders get `mode`; existing ones are left alone.
void createFolders(const std::string& folder, mode_t mode = 0755);

// Replaces `path` whole: a temporary file beside it is created with `mode`, written and synced,
// renamed over `path`, and the folder is synced. A reader sees the old or the new file, never a
// mix; after a failure the old file is untouched and the temporary file is gone.
// A symbolic link at `path` is written through: its target is replaced and the link stays.
void writeAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// writeAtomically into a private folder: the folder (and missing parents) is created 0700 and
// the file 0600.
void writePrivateFile(const std::string& path, std::string_view bytes);

// The whole content of a file. Throws when it cannot be opened or read.
std::string readAll(const std::string& path);

// The whole content, or nothing when the file does not exist. Other failures throw.
std::optional<std::string> readIfPresent(const std::string& path);

// Renames `from` to `to` only when `to` does not exist yet (EEXIST otherwise).
void moveNoReplace(const std::string& from, const std::string& to);

bool exists(const std::string& path);
bool isFolder(const std::string& path);

} // namespace qb::files
