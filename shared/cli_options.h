#pragma once

// The option table of one Docker command, read from that command's own "--help" text so that it
// always matches the tool that will run. It parses the leading options of a word list and writes
// parsed options back as words in one normal form: "--name" or "--name=value".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct CLIOptions {
    struct Option {
        std::string longName; // without dashes
        bool takesValue = false;

        bool operator==(const Option&) const = default;
    };

    // One parsed option: always its long name without dashes, whatever form the input had.
    struct Pair {
        std::string name;
        std::optional<std::string> value; // absent when the input gave none

        bool operator==(const Pair&) const = default;
    };

    struct Parsed {
        std::vector<Pair> options;
        std::vector<std::string> remainder; // from the first word that is not an option
    };

    // "--" + long name, and "-" + letter for a one-letter form; both keys hold equal options.
    std::map<std::string, Option> definitions;

    CLIOptions() = default;
    // Reads every line of the Docker help format "  -x, --long-name type   Description".
    // Lines of another shape are ignored; a later line with the same key wins. Never fails.
    explicit CLIOptions(std::string_view help);

    // Parses options from the first word up to "--", a lone "-" or the first word that does not
    // begin with "-". Throws AppFailure "Unbekannte Option: KEY" or "Wert für KEY fehlt.".
    Parsed parse(const std::vector<std::string>& words) const;

    // Each pair as one word, in order: "--name", or "--name=value" (also for an empty value).
    static std::vector<std::string> arguments(const std::vector<Pair>& options);
};

} // namespace qb
