#pragma once

// Text helpers that several parts of the system show or write.

#include <cstdint>
#include <string>
#include <string_view>

namespace qb {

// JSON bytes as indented text with sorted keys, for people to read; bytes that are no JSON object
// or array come back as text, invalid UTF-8 replaced. Never fails.
std::string prettyJSON(std::string_view bytes);

// A size in bytes as a file size, in decimal units (1 kB = 1000 bytes) with one decimal:
// "2.0 MB", with a decimal point in every language; below 1 kB the bytes as they are ("999 B").
std::string fileSize(std::int64_t bytes);

// `text` as one single-quoted word for a POSIX shell: "it's" gives 'it'\''s'.
std::string shellQuote(std::string_view text);

// `text` as one segment of a request path: every byte but an unreserved one (letters, digits,
// "-", ".", "_", "~") percent-encoded, so that an outside name cannot change the path.
std::string pathSegment(std::string_view text);

} // namespace qb
