#pragma once

// The app's preferences: the small values that the app keeps for itself (the interface language,
// the update check's dates and switches), one JSON object in "preferences.json" of the
// preferences folder, under the keys the app has always used. A file that is missing or cannot be
// read or decoded counts as empty. Values keep the types they were stored with; readers check.

#include <string>

#include "shared/json.h"

namespace qb {

class Preferences {
public:
    // Reads `path` once; nothing is created.
    explicit Preferences(std::string path);

    // "preferences.json" in paths::configFolder().
    static std::string defaultPath();

    // The stored value, or nullptr when the key is absent.
    const json::Value* find(const std::string& key) const;

    // Stores or removes one value and writes the whole file atomically (folder 0700, file 0600).
    // The value takes effect in memory in any case; false when the file could not be written.
    bool set(const std::string& key, json::Value value);
    bool remove(const std::string& key);

private:
    bool save() const;

    std::string path_;
    json::Value values_ = json::Value::object();
};

} // namespace qb
