#pragma once

// Fake Docker tools for tests: shell scripts that answer as the test says and record each call.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"

namespace qb::test {

// The first line of such a script: it appends its arguments to the file `calls`, each ended by
// \037 and the call by \036, in one write, so that calls made at the same time (the runtime runs
// the tool in the background too) cannot split one another.
inline std::string recordCallLine(const std::string& calls)
{
    return "record=$(printf '%s\\037' \"$@\"); printf '%s\\036' \"$record\" >>'" + calls + "'\n";
}

// How such a script reads its arguments: it drops "--host" and its value, then sets `key` to the
// first word, or to the first two joined by "-" for "volume", "image" and "container", and `arg`
// to the word after those.
inline const std::string readCallKeyLines =
    "[ \"$1\" = --host ] && shift 2\n"
    "case \"$1\" in volume|image|container) key=\"$1-$2\"; arg=\"$3\";; *) key=\"$1\"; arg=\"$2\";; esac\n";

// Installs the fake Docker tool in the tools folder of `resources`: recordCallLine(calls), then
// `body`; its plug-ins and the companion beside it do nothing.
inline void installFakeDocker(const std::string& resources, const std::string& calls, const std::string& body)
{
    // Written whole under their names: no file that a test runs is ever open for writing.
    const auto script = [tools = paths::join(resources, "DockerTools")](const std::string& name,
                                                                        const std::string& text) {
        const std::string path = paths::join(tools, name);
        files::createFolders(path.substr(0, path.rfind('/')), 0700);
        files::writeAtomically(path, "#!/bin/sh\n" + text + "\n", 0700);
    };
    script("cli-plugins/docker-compose", "exit 0");
    script("cli-plugins/docker-buildx", "exit 0");
    script("bin/quillbarrow-cli", "exit 0");
    script("bin/docker", recordCallLine(calls) + body);
}

// The "--host" value with which the app runs the tool against its engine, whose socket lies in
// `socketFolder`.
inline std::string engineHost(const std::string& socketFolder)
{
    return "unix://" + paths::join(socketFolder, "docker.sock");
}

// The calls recorded in `calls`, each as its arguments, in the order made; a call still being
// written is left out.
inline std::vector<std::vector<std::string>> recordedCalls(const std::string& calls)
{
    std::vector<std::vector<std::string>> found;
    const std::string text = files::readIfPresent(calls).value_or("");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\036', at);
        if (end == std::string::npos)
            break;
        std::vector<std::string> words;
        for (std::size_t word = at; word < end;) {
            const std::size_t stop = text.find('\037', word);
            words.push_back(text.substr(word, stop - word));
            word = stop + 1;
        }
        at = end + 1;
        found.push_back(std::move(words));
    }
    return found;
}

// The calls recorded in `calls` that were made with "--host" `host`, each as its arguments after
// the host, in the order made.
inline std::vector<std::vector<std::string>> callsWithHost(const std::string& calls, const std::string& host)
{
    std::vector<std::vector<std::string>> found;
    for (auto& words : recordedCalls(calls))
        if (words.size() >= 2 && words[0] == "--host" && words[1] == host)
            found.emplace_back(words.begin() + 2, words.end());
    return found;
}

// The calls recorded in `calls`, each as its arguments after the first two, which must be `option`
// and `value` in every call: a call without them fails the test.
inline std::vector<std::vector<std::string>> callsAfter(const std::string& calls, const std::string& option,
                                                        const std::string& value)
{
    std::vector<std::vector<std::string>> found;
    for (auto& words : recordedCalls(calls)) {
        const bool prefixed = words.size() >= 2 && words[0] == option && words[1] == value;
        EXPECT_TRUE(prefixed) << "a call without " << option << " " << value;
        found.emplace_back(words.begin() + (prefixed ? 2 : 0), words.end());
    }
    return found;
}

} // namespace qb::test
