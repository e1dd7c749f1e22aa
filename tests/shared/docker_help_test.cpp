// Our option tables against the help texts of the Docker tools that the bundle ships.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "shared/cli_options.h"
#include "shared/docker_run_parser.h"
#include "shared/json.h"
#include "tests/support/docker_tools.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using Words = std::vector<std::string>;

// Every option line of a help text, "  -x, --name type   Description" or "      --name ...": the
// keys it names. Continuation lines of descriptions are indented further and are not options.
std::vector<std::string> optionKeys(const std::string& help)
{
    // This reading of the help is kept apart from the one in CLIOptions, so that each can show a
    // gap in the other.
    std::vector<std::string> keys;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        // An option with a short name starts after two spaces, one with only a long name after
        // six. Anything deeper belongs to a description, even if it begins with "-".
        if (start == std::string::npos || start > 6 || line[start] != '-')
            continue;
        std::istringstream words(line.substr(start));
        // Stops at the first word without a dash, the value type or the description: "  -v,
        // --volume list" gives "-v" and "--volume".
        for (std::string word; words >> word && word.starts_with('-');) {
            if (word.ends_with(','))
                word.pop_back();
            keys.push_back(word);
        }
    }
    return keys;
}

// An engine that only listens: it answers pings, keeps the body of the last container create and
// refuses it, so the tool shows what it would have created. One request per connection.
class ListeningEngine {
public:
    // The socket listens before the thread starts, so a tool can connect as soon as the
    // constructor returns, even if nothing has been accepted yet.
    ListeningEngine()
    {
        // Close-on-exec keeps the descriptor out of programs that are started meanwhile.
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is left over, so the path ends with a NUL.
        std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
        // The order matters: a failed step ends the chain, so bind never sees an invalid
        // descriptor.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0)
            throw std::runtime_error("no socket for the engine");
        thread_ = std::thread([this] { serve(); });
    }
    // The thread holds a pointer to this object, and the object owns the descriptor, so it can't
    // be copied.
    ListeningEngine(const ListeningEngine&) = delete;
    ListeningEngine& operator=(const ListeningEngine&) = delete;
    // The order is fixed. Shutdown makes the waiting accept fail, which ends the loop in serve;
    // join waits for that; only then is the descriptor closed, so the thread can't use a number
    // that was given to another file.
    ~ListeningEngine()
    {
        ::shutdown(listener_, SHUT_RDWR); // wakes the accept
        thread_.join();
        ::close(listener_);
    }

    // The container the tool asks for when it runs `words` (without "docker"), as JSON.
    std::optional<json::Value> created(const Words& words)
    {
        {
            // Clears the body of an earlier run, or a tool that sends no create request would seem
            // to have repeated it. The lock ends before the tool runs, because answer needs it to
            // store the new body.
            const std::lock_guard lock(mutex_);
            created_.reset();
        }
        test::runDocker(words, socket_);
        const std::lock_guard lock(mutex_);
        // No value means that no create request arrived during the run.
        return created_ ? std::optional(json::parse(*created_)) : std::nullopt;
    }

private:
    // Runs on the thread and handles one connection after the other. An interrupted accept is
    // repeated; any other error, such as the one after the shutdown, ends the loop.
    void serve()
    {
        for (;;) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0 && errno == EINTR)
                continue;
            if (connection < 0)
                return;
            // A read waits ten seconds at most. Without a limit, a client that stays silent would
            // keep the thread busy and the destructor waiting in join.
            const timeval limit{.tv_sec = 10, .tv_usec = 0};
            ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            answer(connection);
            ::close(connection);
        }
    }

    // Reads one request up to its full length, answers it and leaves closing the connection to
    // serve. A create request gets status 500 with a JSON message, and everything else an "OK".
    void answer(int connection)
    {
        std::string request;
        std::array<char, 4096> buffer{};
        // While this is npos the header is incomplete; afterwards it is the position where the
        // body begins.
        std::size_t end = std::string::npos;
        std::size_t length = 0;
        for (;;) {
            // The whole text is searched after each read, as the blank line that ends the header
            // may arrive in two pieces.
            if (end == std::string::npos && (end = request.find("\r\n\r\n")) != std::string::npos) {
                // Header names ignore case, so the search runs on a lower-case copy; the request
                // itself stays unchanged for the body that is stored later.
                std::string head = request.substr(0, end);
                for (char& c : head)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // The pattern is 17 characters long, so the number starts right after it; stoul
                // skips the space and stops at the line end. Without this header the length stays
                // 0.
                if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
                    length = std::stoul(head.substr(at + 17));
                // Steps over the blank line. If it is found at 200, the body starts at 204, and
                // with a length of 50 the request is complete at 254 bytes.
                end += 4;
            }
            // Checked before the next read, which would otherwise wait for bytes that never come.
            if (end != std::string::npos && request.size() >= end + length)
                break;
            const ssize_t n = ::read(connection, buffer.data(), buffer.size());
            // The client has closed, the read failed or the time is up: there is no answer, and
            // the stored body stays untouched.
            if (n <= 0)
                return;
            request.append(buffer.data(), static_cast<std::size_t>(n));
        }
        // Only the request line is searched, so a body with the same text doesn't count. The path
        // may begin with an API version, hence a search and not a comparison of the start.
        const bool create = request.substr(0, request.find("\r\n")).find("/containers/create") != std::string::npos;
        const std::string body = create ? R"({"message":"this engine creates nothing"})" : "OK";
        // The Docker client takes the API version to use from the Api-Version header of the ping.
        std::string response =
            std::string(create ? "HTTP/1.1 500 Internal Server Error" : "HTTP/1.1 200 OK") +
            "\r\nApi-Version: 1.47\r\nContent-Type: " + (create ? "application/json" : "text/plain") +
            "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        // An answer to HEAD has the same headers, length included, but must not carry a body.
        if (!request.starts_with("HEAD "))
            response += body;
        if (create) {
            // Stored before the answer is written, so the body is in place by the time the tool
            // learns of the refusal.
            const std::lock_guard lock(mutex_);
            created_ = request.substr(end, length);
        }
        (void)::write(connection, response.data(), response.size());
    }

    test::TemporaryFolder folder_;
    // Built from folder_, which therefore has to be declared first.
    std::string socket_ = folder_.path() + "/engine.sock";
    int listener_ = -1;
    std::mutex mutex_;
    // The raw JSON body, written by the thread and read by the test, so it is touched under mutex_
    // only.
    std::optional<std::string> created_;
    std::thread thread_;
};

// Reads the same help text in two ways, with optionKeys and with CLIOptions, and expects each key
// of the first in the table of the second.
void expectEveryOptionKnown(const Words& command)
{
    Words args = command;
    args.emplace_back("--help");
    const std::string help = test::dockerOutput(args);
    const CLIOptions table(help);
    const auto keys = optionKeys(help);
    // With no keys the loop below would check nothing and still pass.
    EXPECT_FALSE(keys.empty()) << ::testing::PrintToString(command);
    for (const std::string& key : keys)
        EXPECT_TRUE(table.definitions.contains(key)) << ::testing::PrintToString(command) << ": " << key;
}

TEST(DockerHelp, EveryListedOptionIsInTheTable)
{
    // The empty command stands for the options of docker itself.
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
        // Ends the test here, as the end iterator must not be dereferenced below.
        ASSERT_NE(entry, table.definitions.end()) << ::testing::PrintToString(command) << ": " << key;
        EXPECT_EQ(entry->second, option) << ::testing::PrintToString(command) << ": " << key;
    }
}

TEST(DockerHelp, PreparedRunsReadBackUnchanged)
{
    const std::string help = test::dockerOutput({"run", "--help"});
    const CLIOptions table(help);
    // The host paths are absolute and already in the form that prepare writes, so the values can
    // be compared as they are.
    for (const Words& words : std::vector<Words>{
             {"docker", "container", "run", "-it", "--rm", "-v", "/srv:/src:ro", "-w", "/src", "-h", "box", "alpine",
              "sh", "-c", "ls"},
             {"docker", "run", "--mount", "type=bind,\"src=/a,b\",dst=/m,readonly", "-e", "A=-x", "-p8080:80", "img"},
             {"docker", "run", "-d", "--", "-img"},
         }) {
        const auto run = DockerRunParser::prepare(words, "/", help);
        // Skips "docker run" or "docker container run", two or three words, as the table knows
        // options only. The prepared arguments begin with "run", so one word is skipped there.
        const auto first = table.parse(Words(words.begin() + (words[1] == "container" ? 3 : 2), words.end()));
        const auto again = table.parse(Words(run.arguments.begin() + 1, run.arguments.end()));
        EXPECT_EQ(again.options, first.options) << ::testing::PrintToString(words);
        EXPECT_EQ(again.remainder, first.remainder) << ::testing::PrintToString(words);
    }
}

// The tool itself reads the normal form as it reads the command it came from.
TEST(DockerHelp, TheToolCreatesTheSameContainerFromTheNormalForm)
{
    const std::string help = test::dockerOutput({"run", "--help"});
    ListeningEngine engine;
    // The rows mix spellings that the normal form changes, such as "-eA=-x" and "-p8080:80", with
    // values that are easily damaged: a comma or a line feed in a source, keys in capitals, a name
    // that looks like an option, and a "--" after the image that belongs to the container.
    for (const Words& words : std::vector<Words>{
             {"docker", "container", "run", "-i", "--rm", "-v", "/srv/a:/a:ro", "-w", "/src", "-h", "box", "-eA=-x",
              "-p8080:80", "-t=false", "alpine", "sh", "-c", "ls"},
             {"docker", "run", "--mount", "type=bind,\"src=/srv/a,b\",dst=/m,readonly", "--mount",
              "type=volume,src=v,dst=/v", "img"},
             {"docker", "run", "--mount", "type=bind,dst=/d,\"src=/srv/a\nb\"", "img"},
             {"docker", "run", "--mount", "Type=BIND,SRC=/srv/a,DST=/d,readonly,ro=0", "img"},
             {"docker", "run", "-p", "80", "-P", "--name", "--x", "img", "--", "-a"},
         }) {
        const auto run = DockerRunParser::prepare(words, "/", help);
        const auto original = engine.created(Words(words.begin() + 1, words.end()));
        // Needed before the comparison: two runs without a create request would also be equal.
        ASSERT_TRUE(original.has_value()) << ::testing::PrintToString(words);
        EXPECT_EQ(engine.created(run.arguments), original) << ::testing::PrintToString(run.arguments);
    }
}

} // namespace
} // namespace qb
