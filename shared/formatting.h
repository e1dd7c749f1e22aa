#pragma once

// Text helpers that several parts of the system show or write.

#include <string>
#include <string_view>

namespace qb {

// JSON bytes as indented text with sorted keys, for people to read; bytes that are no JSON object
// or array come back as text, invalid UTF-8 replaced. Never fails.
std::string prettyJSON(std::string_view bytes);

// `text` as one single-quoted word for a POSIX shell: "it's" gives 'it'\''s'.
std::string shellQuote(std::string_view text);

// `text` as one segment of a request path: every byte but an unreserved one (letters, digits,
// "-", ".", "_", "~") percent-encoded, so that an outside name cannot change the path.
std::string pathSegment(std::string_view text);

} // namespace qb
