/*
 * Turns request paths, log answers and pull progress into plain values, and builds the path of a
 * pull. The functions share no state and call each other freely: the path readers split with parts
 * or firstPart, and the volume reader also decodes percent escapes. Input that does not fit yields
 * none, false or the text as it came; nothing here throws an error of its own. The request readers
 * compare method and path literally, so upper and lower case matter.
 */
#include "app/runtime/resource_requests.h"

#include <cstdint>

#include "shared/characters.h"
#include "shared/json.h"

namespace qb {

namespace {

// The non-empty parts of `text` split at `separator`.
std::vector<std::string_view> parts(std::string_view text, char separator)
{
    // The results are views into the caller's text, which must outlive them.
    std::vector<std::string_view> found;
    std::size_t begin = 0;
    // The bound includes text.size() so that an empty rest after a final separator ends normally.
    // "/a//b" gives "a" and "b", because a part of length zero is dropped.
    while (begin <= text.size()) {
        auto end = text.find(separator, begin);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > begin)
            found.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return found;
}

std::optional<std::string_view> firstPart(std::string_view text, char separator)
{
    const auto found = parts(text, separator);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

bool isValidUTF8(std::string_view bytes)
{
    // The step is the size that the decoder reports, so the loop relies on it being at least one
    // for valid characters.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto character = characters::at(bytes, i);
        if (!character.valid)
            return false;
        i += character.size;
    }
    return true;
}

} // namespace

std::vector<std::string> pathSegments(std::string_view path)
{
    std::vector<std::string> segments;
    for (const auto part : parts(path, '/'))
        segments.emplace_back(part);
    return segments;
}

std::optional<ContainerActivity> containerActivity(std::string_view method, std::string_view path)
{
    if (method != "POST")
        return std::nullopt;
    const auto segments = pathSegments(path);
    if (segments.size() != 3 || segments[0] != "containers")
        return std::nullopt;
    // The query is still attached to the last segment: "restart?t=5" is cut to "restart" before
    // the comparison.
    const auto action = firstPart(segments[2], '?');
    if (!action)
        return std::nullopt;
    if (*action == "restart")
        return ContainerActivity{.id = segments[1], .text = "Wird neu gestartet …"};
    if (*action == "start")
        return ContainerActivity{.id = segments[1], .text = "Wird gestartet …"};
    if (*action == "stop")
        return ContainerActivity{.id = segments[1], .text = "Wird gestoppt …"};
    return std::nullopt;
}

std::optional<std::string> deletedVolume(std::string_view method, std::string_view path)
{
    constexpr std::string_view prefix = "/volumes/";
    if (method != "DELETE" || !path.starts_with(prefix))
        return std::nullopt;
    // The query is cut before decoding, so an encoded "%3F" stays part of the name.
    // "/volumes/my%20data?force=1" gives "my data".
    const auto written = firstPart(path.substr(prefix.size()), '?').value_or(std::string_view{});
    return percentDecoded(written).value_or(std::string(written));
}

bool deletesNetwork(std::string_view method, std::string_view path)
{
    if (method != "DELETE")
        return false;
    const auto segments = pathSegments(path);
    return segments.size() == 2 && segments[0] == "networks";
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" at the end gives none, while "%41" passes and
        // becomes 4 * 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = characters::hexValue(text[i + 1]);
        const int low = characters::hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result, since one character may be spread over several escapes.
    if (!isValidUTF8(decoded))
        return std::nullopt;
    return decoded;
}

std::string demultiplexedLogs(std::string_view answer)
{
    std::string output;
    std::size_t offset = 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(answer[i]); };
    // A frame has an 8-byte header: a stream number from 0 to 2, three zero bytes and a big-endian
    // payload length. The offset never passes the end, so the subtraction cannot wrap.
    while (answer.size() - offset >= 8) {
        if (byte(offset) > 2 || byte(offset + 1) != 0 || byte(offset + 2) != 0 || byte(offset + 3) != 0)
            break;
        const std::uint64_t length = (std::uint64_t{byte(offset + 4)} << 24U) |
                                     (std::uint64_t{byte(offset + 5)} << 16U) |
                                     (std::uint64_t{byte(offset + 6)} << 8U) | std::uint64_t{byte(offset + 7)};
        // Bytes 01 00 00 00 00 00 00 03 followed by "abc" give length 3 and move the offset to 11.
        // A payload that runs past the end stops the loop.
        if (offset + 8 + length > answer.size())
            break;
        output.append(answer.substr(offset + 8, length));
        offset += 8 + length;
    }
    // Only when the frames use up every byte is the collected output valid; otherwise it is
    // discarded and the answer returned whole.
    if (offset == answer.size())
        return output;
    return std::string(answer);
}

std::string imagePullPath(std::string_view reference)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string path = "/images/create?fromImage=";
    for (const char c : reference) {
        // Unsigned, so that the shift below yields an index from 0 to 15 for bytes above 127 too.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            path += c;
        } else {
            path += '%';
            path += hex[byte >> 4U];
            path += hex[byte & 0x0FU];
        }
    }
    // A tag follows the last ":" of the last path component ("host:5000/app" names a registry
    // port, not a tag); a digest follows "@".
    const auto slash = reference.rfind('/');
    const auto lastComponent = slash == std::string_view::npos ? reference : reference.substr(slash + 1);
    // "nginx" gets the suffix and so does "host:5000/app", whose last component is "app";
    // "nginx:1.25" does not.
    if (reference.find('@') == std::string_view::npos && lastComponent.find(':') == std::string_view::npos)
        path += "&tag=latest";
    return path;
}

std::optional<std::string> pullFailure(std::string_view progress)
{
    // This copy must stay in scope through the loop, because the lines are views into it.
    const auto text = validUTF8(progress);
    for (const auto line : parts(text, '\n')) {
        const auto parsed = json::tryParse(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
        if (!parsed || !parsed->is_object())
            continue;
        const auto error = parsed->find("error");
        if (error != parsed->end() && error->is_string())
            return error->get<std::string>();
    }
    return std::nullopt;
}

std::string validUTF8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // Invalid bytes also advance by the reported size, each such step adding one replacement
        // character; valid input comes out unchanged.
        const auto character = characters::at(bytes, i);
        if (character.valid)
            text.append(bytes.substr(i, character.size));
        else
            text += "\uFFFD";
        i += character.size;
    }
    return text;
}

} // namespace qb
