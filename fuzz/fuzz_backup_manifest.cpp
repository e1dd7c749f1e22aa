// "backup.json" comes from a folder that anybody may have written: a backup copied in from
// elsewhere, damaged or made by hand. Whatever decodes must come back unchanged from the writer,
// and the format's rules must accept or refuse it with their own error, nothing else.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "app/backup/backup_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qb::BackupManifest manifest;
    try {
        manifest = qb::json::decode<qb::BackupManifest>(bytes);
    } catch (const qb::json::Error&) {
        return 0;
    }
    try {
        if (qb::json::decode<qb::BackupManifest>(qb::json::write(manifest.toJson())) != manifest)
            std::abort();
    } catch (const qb::json::Error&) {
        std::abort(); // The reader refused what the writer cannot write already.
    }
    try {
        qb::BackupStore::checkManifest(manifest, "fuzzed.quillbarrowbackup");
    } catch (const std::system_error& error) {
        if (error.code() != qb::BackupFormatError::corruptFile)
            std::abort();
    }
    for (const auto& [path, hash] : manifest.hashes) {
        if (!qb::BackupStore::isAllowedArchivePath(path))
            continue;
        // An allowed path never leaves its folder: no component is empty, "." or "..".
        std::string_view rest = path;
        for (;;) {
            const auto slash = rest.find('/');
            const auto part = rest.substr(0, slash);
            if (part.empty() || part == "." || part == "..")
                std::abort();
            if (slash == std::string_view::npos)
                break;
            rest.remove_prefix(slash + 1);
        }
    }
    return 0;
}
