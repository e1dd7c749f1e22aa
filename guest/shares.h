#pragma once

// Host folder shares inside the guest. The host exports one virtiofs device, tag "macos", whose
// root holds one directory per share, named by the share's key; the service mounts the tag once
// in a staging folder and binds each share at its host path, or below /macos when Linux owns that
// path. The older layout's single-share tags ("macos0" to "macos15") are mounted directly where
// the host has a device for each; a host with the one device holds their folders in it by key.

#include "shared/json.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qb::guest {

inline constexpr const char* stagingFolder = "/run/quillbarrow/macos";

struct ShareMount {
    std::string path;  // the host path
    std::string mount; // where the guest mounted it
};

struct ShareRequest {
    std::string key;
    std::string tag;
    std::string path;
    std::string directory; // empty with single-share tags
    bool readonly = false;
    bool available = true;
    bool operator==(const ShareRequest&) const = default;
};

// Reads the descriptors; throws AppFailure for one that is unsafe or malformed.
std::vector<ShareRequest> parseShares(const json::Value& array);

// Where the guest mounts the share of host path `path`: the path itself while it is free (missing,
// or an empty folder, below no system folder and no link), else "/macos" followed by it.
// `root` is where the guest's root is seen, for tests.
std::string mountPointFor(const std::string& path, const std::string& root = "");

class Shares {
public:
    // Mounts what `wanted` lists and unmounts what it no longer lists. Returns at once when
    // nothing changed. Returns the mounted answer: {"mounted": [{"path", "mount"}]}.
    json::Value apply(const std::vector<ShareRequest>& wanted);
    // The shares mounted now, for the health answer: [{"path", "readonly"}].
    json::Value mounted() const;
    // Each mounted share's host path and its mount in the guest.
    std::vector<ShareMount> mounts() const;

private:
    struct Mounted {
        ShareRequest request;
        std::string mount;
    };
    json::Value answer() const;
    // Mounts the "macos" device in the staging folder once; 0 or the errno.
    int mountStaging();
    // Binds `folder` of the staged device at `target`; false when the device has no such folder.
    bool bindFromStaging(const std::string& folder, const std::string& target, bool readonly);

    mutable std::mutex mutex_;
    std::optional<std::vector<ShareRequest>> applied_;
    std::vector<Mounted> mounts_;
    bool stagingMounted_ = false;
};

} // namespace qb::guest
