#pragma once

// File operations with the guarantees the rest of the system relies on. Failures are thrown as
// std::system_error carrying the errno, so their text is the system's own.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace qb::files {

// What writeAtomically throws when the temporary file cannot even be created: nothing was written.
class CannotCreate : public std::system_error {
public:
    using std::system_error::system_error;
};

// Creates `folder` and its missing parents. New folders get `mode`; existing ones are left alone.
void createFolders(const std::string& folder, mode_t mode = 0755);

// Replaces `path` whole: a temporary file beside it is created with `mode`, written and synced,
// renamed over `path`, and the folder is synced. A reader sees the old or the new file, never a
// mix; after a failure the old file is untouched and the temporary file is gone. A temporary file
// that cannot be created throws CannotCreate.
// A symbolic link at `path` is written through: its target is replaced and the link stays.
void writeAtomically(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// writeAtomically for a file that someone else may have given its mode: the new content keeps the
// permission bits of the file there now (of its target, for a link), and gets `modeWhenNew` when
// there is none.
void rewriteKeepingMode(const std::string& path, std::string_view bytes, mode_t modeWhenNew);

// writeAtomically into a private folder: the folder (and missing parents) is created 0700 and
// the file 0600.
void writePrivateFile(const std::string& path, std::string_view bytes);

// Before a save replaces `file`: when it holds bytes that `readable` refuses, they are kept beside
// it as "<file>.unreadable", or, when that holds other bytes, the next free "<file>.unreadable-N",
// unless one of those holds the same bytes already. A file that cannot even be read is moved
// there. A missing or empty file needs nothing. Throws the system's error.
void keepUnreadable(const std::string& file, const std::function<bool(std::string_view bytes)>& readable);

// The whole content of a file. Throws when it cannot be opened or read.
std::string readAll(const std::string& path);

// The whole content, or nothing when the file does not exist. Other failures throw.
std::optional<std::string> readIfPresent(const std::string& path);

// Makes the renames and new entries of `folder` durable (fsync of the folder itself).
void syncFolder(const std::string& folder);

// Renames `from` to `to` only when `to` does not exist yet (EEXIST otherwise).
void moveNoReplace(const std::string& from, const std::string& to);

// A copy-on-write clone of the regular file `from` (FICLONE): no data is copied. `to` must not
// exist yet and must lie on the same file system, which must support clones (ext4 does not:
// EOPNOTSUPP). The new file gets the source's permissions from the start. After a failure nothing
// is left at `to`.
void cloneFile(const std::string& from, const std::string& to);

// A copy of the regular file `from` at `to`, which must not exist yet: a clone where the file
// system allows it, else a copy of the data that keeps the source's holes, synced to disk. The
// new file gets the source's permissions from the start. After a failure nothing is left at `to`.
void copyFile(const std::string& from, const std::string& to);

// Writes everything `input` yields until its end into the empty file `output`, skipping whole
// blocks of zeros so that they stay holes, and gives the file its full length. Returns that
// length.
std::uint64_t writeSparse(int input, int output);

bool exists(const std::string& path);
bool isFolder(const std::string& path);

} // namespace qb::files
