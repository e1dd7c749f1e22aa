#pragma once

// The guest's base image that the app carries in "Resources/LinuxImage" (kernel, initial RAM disk
// and the gzip-compressed system disk) and its installed copy, the folder "image" of the data
// folder. An install builds the new image in a staging folder beside it and swaps it in by
// renames with rollback, so that a failed install leaves the previous image in place. The data
// disk is never written here.
//
// Every operation blocks on the disk: run it off the main thread (qb::async::runBlocking).

#include <cstdint>
#include <optional>
#include <string>

#include "shared/json.h"

namespace qb {

class BundledImageInstaller {
public:
    BundledImageInstaller() = delete;

    // Which app installed an image: "installed-app-version.json" in the image folder.
    struct AppVersion {
        std::string version;                                 // CFBundleShortVersionString
        std::int64_t build = 1;                              // CFBundleVersion, at least 1
        std::optional<std::int64_t> directorySharingVersion; // generation of the folder-sharing scheme

        // The generation of this app's folder sharing, which every current version carries.
        static constexpr std::int64_t currentDirectorySharingVersion = 2;

        // The running app's version from "Info.json" in its resources; nothing when the short
        // version is not text or the build is not a decimal integer of at least 1.
        static std::optional<AppVersion> current(const std::string& resourcesFolder);
        static std::optional<AppVersion> fromInfo(const json::Value& info);

        static AppVersion fromJson(const json::Reader& in);
        json::Value toJson() const;

        bool operator==(const AppVersion&) const = default;
    };

    // Installs the image of `source` ("vmlinuz", "initramfs", "system.raw.gz") as `image` and
    // records `version` in it. Without `force`, a complete image stays, and an incomplete one next
    // to an existing `dataDisk` is refused (only the manual update replaces it). No lock of its own.
    static void install(const std::string& source, const std::string& image, const std::string& dataDisk, bool force,
                        const std::optional<AppVersion>& version);

    // "vmlinuz", "initramfs" and "system.raw" are regular files of at least one byte each.
    static bool isComplete(const std::string& folder);

    // Writes the record atomically into the image folder.
    static void recordVersion(const AppVersion& version, const std::string& folder);

    // The record of the image folder; nothing when it is missing or cannot be read or decoded.
    static std::optional<AppVersion> recordedVersion(const std::string& folder);
};

} // namespace qb
