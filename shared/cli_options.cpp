/*
 * Learns a command's options from its help text and uses them to split a word list. The
 * constructor runs each line through matchHelpLine() and stores what fits in `definitions`;
 * parse() looks options up there to know whether the next word is a value or not. arguments()
 * turns parsed pairs back into words without the table. With an empty table, parse() refuses the
 * first option it meets.
 */
#include "shared/cli_options.h"

#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

// Compares bytes directly, so neither the locale nor a negative char matters, as they would with
// std::isspace.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameCharacter(char c)
{
    return isLetter(c) || (c >= '0' && c <= '9') || c == '-';
}

struct HelpLine {
    std::optional<char> letter;
    std::string longName;
    bool takesValue = false;
};

// Matches the whole start of a help line against
//     \A\s*(?:-([A-Za-z]),\s*)?--([A-Za-z0-9-]+)(?: ([A-Za-z0-9-]+))?\s{2,}
// Every run is greedy and no shorter run can succeed: each is followed by a character that the
// run itself cannot hold, so a single pass gives the expression's match.
std::optional<HelpLine> matchHelpLine(std::string_view line)
{
    std::size_t i = 0;
    const auto skipSpaces = [&] {
        const std::size_t start = i;
        while (i < line.size() && isSpace(line[i]))
            ++i;
        return i - start;
    };
    const auto name = [&] {
        const std::size_t start = i;
        while (i < line.size() && isNameCharacter(line[i]))
            ++i;
        return line.substr(start, i - start);
    };
    HelpLine match;
    skipSpaces();
    if (line.substr(i, 1) == "-" && i + 2 < line.size() && isLetter(line[i + 1]) && line[i + 2] == ',') {
        match.letter = line[i + 1];
        i += 3;
        skipSpaces();
    }
    if (line.substr(i, 2) != "--")
        return std::nullopt;
    i += 2;
    match.longName = name();
    if (match.longName.empty())
        return std::nullopt;
    // In "  -v, --volume list   Text" one blank and "list" follow the name, then three blanks, so
    // the option takes a value. In "--rm   Text" a second blank follows the first, so this branch
    // is skipped.
    if (i + 1 < line.size() && line[i] == ' ' && isNameCharacter(line[i + 1])) {
        const std::size_t before = i;
        ++i;
        name();
        if (skipSpaces() >= 2) {
            match.takesValue = true;
            return match;
        }
        // Reached for lines such as "--name one two": from here only one blank counts, and the
        // check below refuses the line.
        i = before; // the value type did not fit: try the line without one
    }
    if (skipSpaces() < 2)
        return std::nullopt;
    return match;
}

[[noreturn]] void unknownOption(std::string_view key)
{
    throw AppFailure(localized("Unbekannte Option: %1", {key}));
}

[[noreturn]] void missingValue(std::string_view key)
{
    throw AppFailure(localized("Wert für %1 fehlt.", {key}));
}

} // namespace

CLIOptions::CLIOptions(std::string_view help)
{
    std::size_t start = 0;
    while (start <= help.size()) {
        // find() gives npos on the last line; min() turns that into the size, so `start` then
        // passes the size and the loop ends.
        const std::size_t end = std::min(help.find('\n', start), help.size());
        if (const auto match = matchHelpLine(help.substr(start, end - start))) {
            const Option option{.longName = match->longName, .takesValue = match->takesValue};
            definitions.insert_or_assign("--" + match->longName, option);
            if (match->letter)
                definitions.insert_or_assign(std::string("-") + *match->letter, option);
        }
        start = end + 1;
    }
}

CLIOptions::Parsed CLIOptions::parse(const std::vector<std::string>& words) const
{
    Parsed parsed;
    std::size_t index = 0;
    for (; index < words.size(); ++index) {
        const std::string& word = words[index];
        // "--" itself is dropped, while a lone "-" or a plain word stays as the first of the
        // remainder.
        if (word == "--") {
            ++index;
            break;
        }
        if (!word.starts_with('-') || word == "-")
            break;
        if (word.starts_with("--")) {
            const std::size_t equals = word.find('=');
            const std::string key = word.substr(0, equals);
            const auto entry = definitions.find(key);
            if (entry == definitions.end())
                unknownOption(key);
            std::optional<std::string> value;
            // A value after "=" is kept even for an option that takes none: "--rm=false" gives
            // "false", and "--rm=" an empty value, not an absent one.
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (entry->second.takesValue) {
                if (index + 1 == words.size())
                    missingValue(key);
                // The next word is the value whatever it looks like, even "--".
                value = words[++index];
            }
            parsed.options.push_back({entry->second.longName, std::move(value)});
            continue;
        }
        // A cluster of one-letter options after one dash.
        std::size_t at = 1;
        // In "-itp80", where only p takes a value, i and t give pairs without one and p takes the
        // rest, "80"; "-p=80" gives the same value.
        while (at < word.size()) {
            // Steps by whole UTF-8 characters, so that the error names the full character and not
            // just its first byte.
            const auto letter = characters::at(word, at);
            const std::string key = "-" + word.substr(at, letter.size);
            at += letter.size;
            const auto entry = definitions.find(key);
            if (entry == definitions.end())
                unknownOption(key);
            std::optional<std::string> value;
            if (!entry->second.takesValue) {
                if (at < word.size() && word[at] == '=') {
                    value = word.substr(at + 1);
                    at = word.size();
                }
            } else if (at < word.size()) {
                value = word.substr(word[at] == '=' ? at + 1 : at);
                at = word.size();
            } else {
                if (index + 1 == words.size())
                    missingValue(key);
                value = words[++index];
            }
            parsed.options.push_back({entry->second.longName, std::move(value)});
        }
    }
    // `index` is at the word that ended the loop, or at the size when the options used up all
    // words, which leaves the remainder empty.
    parsed.remainder.assign(words.begin() + static_cast<std::ptrdiff_t>(std::min(index, words.size())), words.end());
    return parsed;
}

std::vector<std::string> CLIOptions::arguments(const std::vector<Pair>& options)
{
    std::vector<std::string> words;
    words.reserve(options.size());
    // One word per pair keeps a value that begins with a dash from being read as an option when
    // the words are parsed again.
    for (const auto& [name, value] : options)
        words.push_back("--" + name + (value ? "=" + *value : ""));
    return words;
}

} // namespace qb
