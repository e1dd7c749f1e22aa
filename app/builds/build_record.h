#pragma once

// The records of the build history: one entry of a builder's Buildx history as the history list
// command writes it, and a builder whose history can be shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.h"

namespace qb {

struct BuildRecord {
    std::string ref;
    std::string name;
    std::string status; // as received; compared only after lower-casing
    std::optional<std::string> created_at;
    std::optional<std::string> completed_at;
    std::optional<std::int64_t> total_steps;
    std::optional<std::int64_t> completed_steps;
    std::optional<std::int64_t> cached_steps;

    // Two records with one reference are one entry.
    const std::string& id() const { return ref; }

    // The last non-empty piece of `ref` between slashes; `ref` itself when there is none.
    std::string shortRef() const;
    // Completion minus creation as "%.1f s" (at least 0.0 s), when both timestamps parse.
    std::optional<std::string> duration() const;

    // The list command's standard output: a JSON array, or one JSON object per line. Throws
    // json::Error when any part that it reads is not a valid record; nothing is skipped.
    static std::vector<BuildRecord> parseList(std::string_view output);

    static BuildRecord fromJson(const json::Reader& reader);

    bool operator==(const BuildRecord&) const = default;
};

struct HistoryBuilder {
    std::string id;   // "default" for the engine's own builder, else the BuildKit container's id
    std::string name; // the title in the builder picker
    std::optional<std::string> containerID;

    bool operator==(const HistoryBuilder&) const = default;
};

// An RFC 3339 date-time ("2024-05-01T10:00:00.5Z", "2024-05-01T12:00:00+02:00"), with or without
// fractional seconds, as seconds since 1970-01-01 00:00:00 UTC; none when it is no such text.
std::optional<double> parseInternetDateTime(std::string_view text);

} // namespace qb
