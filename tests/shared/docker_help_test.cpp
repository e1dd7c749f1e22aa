// Our option tables against the help texts of the Docker tools that the bundle ships.

#include <sstream>

#include <gtest/gtest.h>

#include "shared/cli_options.h"
#include "shared/docker_run_parser.h"
#include "tests/support/docker_tools.h"

namespace qb {
namespace {

using Words = std::vector<std::string>;

// Every option line of a help text, "  -x, --name type   Description" or "      --name ...": the
// keys it names. Continuation lines of descriptions are indented further and are not options.
std::vector<std::string> optionKeys(const std::string& help)
{
    std::vector<std::string> keys;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || start > 6 || line[start] != '-')
            continue;
        std::istringstream words(line.substr(start));
        for (std::string word; words >> word && word.starts_with('-');) {
            if (word.ends_with(','))
                word.pop_back();
            keys.push_back(word);
        }
    }
    return keys;
}

void expectEveryOptionKnown(const Words& command)
{
    Words args = command;
    args.emplace_back("--help");
    const std::string help = test::dockerOutput(args);
    const CLIOptions table(help);
    const auto keys = optionKeys(help);
    EXPECT_FALSE(keys.empty()) << ::testing::PrintToString(command);
    for (const std::string& key : keys)
        EXPECT_TRUE(table.definitions.contains(key)) << ::testing::PrintToString(command) << ": " << key;
}

TEST(DockerHelp, EveryListedOptionIsInTheTable)
{
    for (const Words& command : std::vector<Words>{{},
                                                   {"run"},
                                                   {"container", "run"},
                                                   {"compose"},
                                                   {"compose", "up"},
                                                   {"compose", "run"},
                                                   {"compose", "create"},
                                                   {"compose", "start"}})
        expectEveryOptionKnown(command);
}

TEST(DockerHelp, TheOptionsWeCallHaveTheirShape)
{
    using Option = CLIOptions::Option;
    const std::vector<std::tuple<Words, std::string, Option>> cases = {
        {{"--help"}, "-H", {"host", true}},
        {{"--help"}, "-c", {"context", true}},
        {{"--help"}, "--config", {"config", true}},
        {{"--help"}, "-D", {"debug", false}},
        {{"run", "--help"}, "-v", {"volume", true}},
        {{"run", "--help"}, "--mount", {"mount", true}},
        {{"run", "--help"}, "-i", {"interactive", false}},
        {{"run", "--help"}, "-t", {"tty", false}},
        {{"run", "--help"}, "-h", {"hostname", true}}, // not help: run lists only "--help"
        {{"run", "--help"}, "--help", {"help", false}},
        {{"run", "--help"}, "--privileged", {"privileged", false}},
        {{"compose", "--help"}, "-f", {"file", true}},
        {{"compose", "--help"}, "-p", {"project-name", true}},
        {{"compose", "run", "--help"}, "-T", {"no-TTY", false}},
        {{"compose", "run", "--help"}, "-v", {"volume", true}},
        {{"compose", "up", "--help"}, "-d", {"detach", false}},
    };
    for (const auto& [command, key, option] : cases) {
        const CLIOptions table(test::dockerOutput(command));
        const auto entry = table.definitions.find(key);
        ASSERT_NE(entry, table.definitions.end()) << ::testing::PrintToString(command) << ": " << key;
        EXPECT_EQ(entry->second, option) << ::testing::PrintToString(command) << ": " << key;
    }
}

TEST(DockerHelp, PreparedRunsReadBackUnchanged)
{
    const std::string help = test::dockerOutput({"run", "--help"});
    const CLIOptions table(help);
    for (const Words& words : std::vector<Words>{
             {"docker", "container", "run", "-it", "--rm", "-v", "/srv:/src:ro", "-w", "/src", "-h", "box", "alpine",
              "sh", "-c", "ls"},
             {"docker", "run", "--mount", "type=bind,\"src=/a,b\",dst=/m,readonly", "-e", "A=-x", "-p8080:80", "img"},
             {"docker", "run", "-d", "--", "-img"},
         }) {
        const auto run = DockerRunParser::prepare(words, "/", help);
        const auto first = table.parse(Words(words.begin() + (words[1] == "container" ? 3 : 2), words.end()));
        const auto again = table.parse(Words(run.arguments.begin() + 1, run.arguments.end()));
        EXPECT_EQ(again.options, first.options) << ::testing::PrintToString(words);
        EXPECT_EQ(again.remainder, first.remainder) << ::testing::PrintToString(words);
    }
}

} // namespace
} // namespace qb
