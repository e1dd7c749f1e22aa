/*
 * Holds one JSON object in memory, read once by the constructor, and rewrites the whole file on
 * each set or remove. Changes made to the file from elsewhere in the meantime are not seen, and
 * the next save overwrites them.
 */
#include "shared/preferences.h"

#include <exception>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"

namespace qb {

Preferences::Preferences(std::string path) : path_(std::move(path))
{
    try {
        if (const auto text = files::readIfPresent(path_)) {
            auto stored = json::tryParse(*text);
            // Valid JSON that is not an object is passed over as well.
            if (stored && stored->is_object())
                values_ = std::move(*stored);
        }
    } catch (const std::exception&) {
        // Unreadable preferences are empty ones; the next change writes a readable file.
    }
}

std::string Preferences::defaultPath()
{
    return paths::join(paths::configFolder(), "preferences.json");
}

// The pointer leads into `values_`, so don't keep it across a set or remove.
const json::Value* Preferences::find(const std::string& key) const
{
    const auto found = values_.find(key);
    return found == values_.end() ? nullptr : &*found;
}

bool Preferences::set(const std::string& key, json::Value value)
{
    values_[key] = std::move(value);
    return save();
}

bool Preferences::remove(const std::string& key)
{
    values_.erase(key);
    return save();
}

bool Preferences::save() const
{
    try {
        files::writePrivateFile(path_, json::write(values_));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace qb
