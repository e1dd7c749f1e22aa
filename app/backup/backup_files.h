#pragma once

// The file operations of the backup engine, one place for each kind of step that touches the
// disk. Each runs the host's own operation (platform/files.h for writes, clones and copies) and
// throws std::system_error with the errno; `willRun` comes first, so that a caller can watch every
// step or make a chosen one fail. The host's instance watches nothing.
//
// Every operation blocks: run them off the main thread. They may be called from several threads
// at once (files are hashed side by side), and so may `willRun`.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backup/backup_date.h"

namespace qb {

// What hashing learnt of the holes of files: the hash's state after a hole of some length, by
// the content before it. A second pass over the same files (the check after writing) then reads
// every byte of data again and reuses the work done on the holes. Safe to share between threads.
class HoleMemo {
public:
    HoleMemo();
    HoleMemo(const HoleMemo&) = delete;
    HoleMemo& operator=(const HoleMemo&) = delete;
    ~HoleMemo();

private:
    friend class BackupFiles;
    struct State;
    std::unique_ptr<State> state_;
};

class BackupFiles {
public:
    enum class Operation {
        status,
        resolve,
        list,
        makeFolder,
        cloneFile,
        copyFile,
        read,
        writeAtomically,
        hash,
        syncFile,
        syncFolder,
        move,
        remove,
        setMode,
    };

    enum class Type { missing, file, folder, link, other };

    struct Status {
        Type type = Type::missing;
        dev_t device = 0;
        std::optional<Date> created{}; // the file system's birth time, where it keeps one
    };

    BackupFiles() = default;
    BackupFiles(const BackupFiles&) = delete;
    BackupFiles& operator=(const BackupFiles&) = delete;
    virtual ~BackupFiles() = default;

    static const BackupFiles& host();

    // What `path` itself is (a link is not followed); a missing path is Type::missing. Other
    // failures throw.
    Status status(const std::string& path) const;
    // What `path` is after following links.
    Status statusFollowingLinks(const std::string& path) const;
    // `path` with every link resolved; throws when it does not exist.
    std::string resolve(const std::string& path) const;
    // The names in `folder`, hidden ones included, in the order the file system lists them.
    std::vector<std::string> list(const std::string& folder) const;
    // A new folder with exactly `mode`; its parent must exist.
    void makeFolder(const std::string& path, mode_t mode) const;
    // files::cloneFile: a true clone, or EOPNOTSUPP and friends where the file system has none.
    void cloneFile(const std::string& from, const std::string& to) const;
    // files::copyFile: a clone where possible, else a copy that keeps holes, synced.
    void copyFile(const std::string& from, const std::string& to) const;
    std::string read(const std::string& path) const;
    // files::writeAtomically, private to the user.
    void writeAtomically(const std::string& path, const std::string& bytes) const;
    // The SHA-256 of the file's bytes in lower-case hexadecimal. The holes of a sparse file are
    // hashed as the zeros they hold without being read; with `memo`, a hole met again at the same
    // place of the same content is not hashed twice.
    std::string sha256(const std::string& path, HoleMemo* memo = nullptr) const;
    // Makes a file's data or a folder's entries durable.
    void syncFile(const std::string& path) const;
    void syncFolder(const std::string& path) const;
    // files::moveNoReplace: EEXIST when `to` exists.
    void move(const std::string& from, const std::string& to) const;
    // Deletes `path` with everything below it; a missing path is no error.
    void remove(const std::string& path) const;
    // Gives the file or folder itself (a link is not followed) exactly `mode`.
    void setMode(const std::string& path, mode_t mode) const;

protected:
    // Called before each operation, with its main path; what it throws ends the operation.
    virtual void willRun(Operation operation, const std::string& path) const;
};

} // namespace qb
