// The run preparation reads whatever a user types or a terminal passes. It either refuses the
// command with an AppFailure or gives a normal form that is stable: preparing it again gives the
// same arguments, binds and interactive flag, and every bind source is absolute.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/docker_run_parser.h"
#include "shared/failure.h"
#include "tests/support/docker_run_help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qb::PreparedRun run;
    try {
        run = qb::DockerRunParser::prepareText(text, "/nonexistent/work", qb::test::dockerRunHelp);
    } catch (const qb::AppFailure&) {
        return 0;
    }
    if (run.arguments.empty() || run.arguments.front() != "run")
        std::abort();
    for (const auto& bind : run.binds)
        if (!bind.source.starts_with('/'))
            std::abort();
    std::vector<std::string> words{"docker"};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    if (qb::DockerRunParser::prepare(words, "/nonexistent/elsewhere", qb::test::dockerRunHelp) != run)
        std::abort();
    return 0;
}
