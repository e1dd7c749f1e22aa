/*
 * Converts a backup manifest to and from JSON and supplies the error category behind
 * BackupFormatError. fromJson and toJson have to agree on the key names, since one reads back what
 * the other writes. throwCorruptBackup turns its enumerator into an error code through
 * make_error_code, which ties the number to the category object from backupFormatCategory.
 */
#include "app/backup/backup_manifest.h"

#include "shared/texts.h"

namespace qb {
namespace {

class FormatCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "backup format"; }
    std::string message(int code) const override
    {
        // Code 2 has a text of its own; other values, corruptFile included, get the general
        // message below.
        if (code == static_cast<int>(BackupFormatError::unsupportedLink))
            return localized("Symbolische Links werden nicht unterstützt.");
        return localized("Die Sicherung hat ein ungültiges Format.");
    }
};

} // namespace

BackupManifest BackupManifest::fromJson(const json::Reader& in)
{
    return {.kind = in.optional<std::string>("kind"),
            .format = in.required<std::int64_t>("format"),
            .id = in.required<Uuid>("id"),
            .created = in.required<Date>("created"),
            .automatic = in.required<bool>("automatic"),
            .containers = in.required<std::vector<std::string>>("containers"),
            .settings = in.required<RuntimeSettings>("settings"),
            .hashes = in.required<std::map<std::string, std::string>>("hashes"),
            .imageNames = in.optional<std::map<std::string, std::string>>("imageNames"),
            .retentionKey = in.optional<std::string>("retentionKey")};
}

json::Value BackupManifest::toJson() const
{
    json::Value out = {{"format", format},       {"id", id.text()},          {"created", qb::toJson(created)},
                       {"automatic", automatic}, {"containers", containers}, {"settings", settings.toJson()},
                       {"hashes", hashes}};
    // An empty optional leaves its key out instead of writing null.
    if (kind)
        out["kind"] = *kind;
    if (imageNames)
        out["imageNames"] = *imageNames;
    if (retentionKey)
        out["retentionKey"] = *retentionKey;
    return out;
}

const std::error_category& backupFormatCategory()
{
    // Error categories compare by address, so one static object has to serve every code; with a
    // second instance, equal codes would compare unequal.
    static const FormatCategory category;
    return category;
}

std::error_code make_error_code(BackupFormatError error)
{
    return {static_cast<int>(error), backupFormatCategory()};
}

void throwCorruptBackup(const std::string& path)
{
    throw std::system_error(BackupFormatError::corruptFile, path);
}

} // namespace qb
