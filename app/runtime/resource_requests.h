#pragma once

// What the resource actions read from their requests and answers, apart from the runtime that
// sends them: the parts of an engine path, the activity a container action shows, the volume a
// deletion names, the engine's multiplexed log stream and the progress stream of an image pull.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// The non-empty segments of a request path split at "/"; a query stays in the last segment.
std::vector<std::string> pathSegments(std::string_view path);

// The per-container activity of a POST to "/containers/<id>/<action>" (a query after the action
// is ignored): "start", "stop" and "restart" show a text while they run; other actions show none.
struct ContainerActivity {
    std::string id;   // as written in the path
    std::string text; // German original
    bool operator==(const ContainerActivity&) const = default;
};
std::optional<ContainerActivity> containerActivity(std::string_view method, std::string_view path);

// The volume that a DELETE of "/volumes/<name>" removes, percent-decoded when it decodes (else as
// written), without the query; empty when the path names none. None for every other request.
std::optional<std::string> deletedVolume(std::string_view method, std::string_view path);

// Whether the request deletes one network ("/networks/<id or name>"), whose name must then be
// checked against the engine's default networks.
bool deletesNetwork(std::string_view method, std::string_view path);

// `text` with every "%" and two hexadecimal digits replaced by that byte; none when a "%" is not
// followed by two hexadecimal digits or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

// The output of a log answer: the payloads of its frames in order when the whole answer is a
// sequence of complete frames of the engine's multiplexed format, else the answer unchanged (the
// raw stream of a container with a terminal, or one cut short).
std::string demultiplexedLogs(std::string_view answer);

// The request path of a pull: the reference percent-encoded byte by byte (only letters and digits
// stay), with "&tag=latest" when the reference names neither a tag nor a digest, so that the
// engine fetches one image and not every tag of the repository.
std::string imagePullPath(std::string_view reference);

// The first error that the pull's progress stream reports: a line that is a JSON object with a
// text "error". Lines that are no JSON are skipped.
std::optional<std::string> pullFailure(std::string_view progress);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);

} // namespace qb
