/*
 * Checks the option table that is read from a Docker help text, and the parsing that relies on it.
 * One constant help text feeds the table, which maps each spelling of an option to its long name
 * and whether it takes a value. Parsing then splits words into leading options and a remainder,
 * and the normal form writes such options back as words. Failures are compared by their German
 * message, or by a translation while a catalogue is installed.
 */
#include "shared/cli_options.h"

#include <gtest/gtest.h>

#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

using Words = std::vector<std::string>;
using Pairs = std::vector<CLIOptions::Pair>;

// The shapes of the Docker help format, with the traps around them.
constexpr std::string_view help = R"(Usage:  docker run [OPTIONS] IMAGE [COMMAND] [ARG...]

Options:
  -d, --detach                           Run container in background
  -e, --env list                         Set environment variables
      --help                             Print usage
  -i, --interactive                      Keep STDIN open
  -T, --no-TTY                           Disable pseudo-TTY allocation
  -t, --tty                              Allocate a pseudo-TTY
  -v, --volume list                      Bind mount a volume
      --gpus gpu-request                 GPU devices to add
      --one-space string Description after one space
      --name string                      Assign a name
                                         --continued. Not an option
      --name                             A later line wins
  -x,--tight string  No space after the comma
)";

// Keeps two cases apart that the parser must not mix up: {} means that no value was given, "" that
// an empty one was. "--env=" has to give the second.
Pairs pairs(std::initializer_list<std::pair<const char*, std::optional<std::string>>> list)
{
    Pairs result;
    for (const auto& [name, value] : list)
        result.push_back({name, value});
    return result;
}

TEST(CLIOptions, ReadsTheHelpFormat)
{
    const CLIOptions table(help);
    using Option = CLIOptions::Option;
    // Short and long spellings are separate keys with the same entry. A word after the name counts
    // as a value type only if two or more spaces follow it, so "--env list" takes a value and
    // "--tty" does not. The "--one-space" line fits neither form and is left out, and the second
    // "--name" line replaces the first.
    const std::map<std::string, Option> expected = {
        {"--detach", {"detach", false}}, {"-d", {"detach", false}},       {"--env", {"env", true}},
        {"-e", {"env", true}},           {"--help", {"help", false}},     {"--interactive", {"interactive", false}},
        {"-i", {"interactive", false}},  {"--no-TTY", {"no-TTY", false}}, {"-T", {"no-TTY", false}},
        {"--tty", {"tty", false}},       {"-t", {"tty", false}},          {"--volume", {"volume", true}},
        {"-v", {"volume", true}},        {"--gpus", {"gpus", true}},      {"--name", {"name", false}},
        {"--tight", {"tight", true}},    {"-x", {"tight", true}},
    };
    EXPECT_EQ(table.definitions, expected);
    EXPECT_TRUE(CLIOptions("").definitions.empty());
}

TEST(CLIOptions, ParsesLeadingOptions)
{
    const CLIOptions table(help);
    // Each row holds the words, the options read and the remainder. In "-de" the d takes no value,
    // so e follows, and as nothing is left in the word it takes the next one, even "-x". After a
    // short option one "=" is dropped: "-e=A=1" and "-eA=1" both give "A=1". The first word that
    // is no option ends the parsing, a lone "-" included; "--" ends it too but is itself removed.
    const std::vector<std::tuple<Words, Pairs, Words>> cases = {
        {{"-dit", "img"}, pairs({{"detach", {}}, {"interactive", {}}, {"tty", {}}}), {"img"}},
        {{"-eA=1", "img"}, pairs({{"env", "A=1"}}), {"img"}},
        {{"-e=A=1", "img"}, pairs({{"env", "A=1"}}), {"img"}},
        {{"-de", "-x", "img"}, pairs({{"detach", {}}, {"env", "-x"}}), {"img"}},
        {{"-d=false", "-T", "img"}, pairs({{"detach", "false"}, {"no-TTY", {}}}), {"img"}},
        {{"--env", "--tty", "img"}, pairs({{"env", "--tty"}}), {"img"}},
        {{"--env=", "--tty=x", "img"}, pairs({{"env", ""}, {"tty", "x"}}), {"img"}},
        {{"--no-TTY", "img", "-d"}, pairs({{"no-TTY", {}}}), {"img", "-d"}},
        {{"-d", "-", "x"}, pairs({{"detach", {}}}), {"-", "x"}},
        {{"-d", "--", "-i", "img"}, pairs({{"detach", {}}}), {"-i", "img"}},
        {{"--", "img"}, {}, {"img"}},
        {{"-d"}, pairs({{"detach", {}}}), {}},
        {{}, {}, {}},
    };
    for (const auto& [words, options, remainder] : cases) {
        const auto parsed = table.parse(words);
        EXPECT_EQ(parsed.options, options) << ::testing::PrintToString(words);
        EXPECT_EQ(parsed.remainder, remainder) << ::testing::PrintToString(words);
    }
}

TEST(CLIOptions, RefusesUnknownOptionsAndMissingValues)
{
    const CLIOptions table(help);
    // In a cluster the message names the one unknown letter: "-dq" passes d and then complains
    // about "-q".
    const std::vector<std::pair<Words, std::string>> cases = {
        {{"--privileged", "img"}, "Unbekannte Option: --privileged"},
        {{"--one-space", "img"}, "Unbekannte Option: --one-space"},
        {{"--no-tty", "img"}, "Unbekannte Option: --no-tty"}, // names are exact
        {{"--=x"}, "Unbekannte Option: --"},
        {{"-dq", "img"}, "Unbekannte Option: -q"},
        {{"-d\xc3\xa9", "img"}, "Unbekannte Option: -\xc3\xa9"}, // a whole character, not a byte of it
        {{"-d", "-e"}, "Wert für -e fehlt."},
        {{"--volume"}, "Wert für --volume fehlt."},
    };
    for (const auto& [words, message] : cases) {
        try {
            table.parse(words);
            // Reached only if nothing was thrown, so a case that is wrongly accepted fails here.
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(words);
        } catch (const AppFailure& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(CLIOptions, MessagesAreLookedUpWithTheKeyInserted)
{
    // The catalogue is asked for the German text with "%1" still in it. If the key were inserted
    // before the lookup, "Wert für -e fehlt." would find no entry.
    installCatalogue([](std::string_view german) { return german == "Wert für %1 fehlt." ? "%1 needs a value." : ""; });
    try {
        CLIOptions(help).parse({"-e"});
        ADD_FAILURE() << "accepted";
    } catch (const AppFailure& error) {
        EXPECT_EQ(error.message(), "-e needs a value.");
    }
    // The catalogue outlives the test, so it is taken out again; the tests above expect German
    // texts.
    installCatalogue({});
}

TEST(CLIOptions, WritesTheNormalForm)
{
    EXPECT_EQ(CLIOptions::arguments({}), Words{});
    // The long name is used and the value joined with "=". An option without a value gets no "=",
    // while an empty value keeps it, as in "--name=".
    EXPECT_EQ(CLIOptions::arguments(pairs({{"detach", {}}, {"env", "A=1"}, {"name", ""}})),
              (Words{"--detach", "--env=A=1", "--name="}));
}

} // namespace
} // namespace qb
