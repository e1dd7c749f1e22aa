#pragma once

// The manifest "backup.json" of a backup folder, and the error of a backup whose manifest or
// layout breaks the rules.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/backup/backup_date.h"
#include "shared/json.h"
#include "shared/settings.h"
#include "shared/uuid.h"

namespace qb {

struct BackupManifest {
    // Absent for a full VM backup; "resources" or "volumes" for a shared-resource backup;
    // "individual" for a backup of one container or volume.
    std::optional<std::string> kind{};
    std::int64_t format = 1;
    Uuid id = Uuid::random(); // new for every run
    Date created{};           // when the backup was finalized
    bool automatic = false;   // the scheduler started the run
    std::vector<std::string> containers{};
    RuntimeSettings settings{};
    // Every file but "backup.json", by its "/"-separated path in the folder: its SHA-256 in
    // lower-case hexadecimal.
    std::map<std::string, std::string> hashes{};
    std::optional<std::map<std::string, std::string>> imageNames{};
    std::optional<std::string> retentionKey{}; // individual backups: their plan's series

    static BackupManifest fromJson(const json::Reader& in);
    json::Value toJson() const;
    bool operator==(const BackupManifest&) const = default;
};

// A manifest or a backup folder of a shape that the format does not allow; a symbolic link where
// a backup takes none.
enum class BackupFormatError { corruptFile = 1, unsupportedLink = 2 };

const std::error_category& backupFormatCategory();
std::error_code make_error_code(BackupFormatError error);

// Throws std::system_error with BackupFormatError::corruptFile for `path`.
[[noreturn]] void throwCorruptBackup(const std::string& path);

} // namespace qb

template <>
struct std::is_error_code_enum<qb::BackupFormatError> : std::true_type {};
