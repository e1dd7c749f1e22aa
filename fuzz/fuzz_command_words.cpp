// The tokenizer reads whatever a user pastes. It either refuses the text with an AppFailure or
// gives words that, quoted again, read back as the same words.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/command_words.h"
#include "shared/failure.h"

namespace {

std::string singleQuoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The text is read with every CR LF as a line feed; words that hold one come back that way.
std::string withLineFeeds(const std::string& word)
{
    std::string result;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (word[i] != '\r' || i + 1 == word.size() || word[i + 1] != '\n')
            result += word[i];
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    try {
        words = qb::CommandWords::parse(text, "/srv/my project", "/home/anna");
    } catch (const qb::AppFailure&) {
        return 0;
    }
    if (words.empty())
        std::abort();
    std::string again;
    for (auto& word : words) {
        again += singleQuoted(word) + " ";
        word = withLineFeeds(word);
    }
    if (qb::CommandWords::parse(again, "/elsewhere", "/nobody") != words)
        std::abort();
    return 0;
}
