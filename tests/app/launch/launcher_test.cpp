// Terminal scripts and published ports on the runtime of the fakes. The scripts are run by zsh as
// a terminal would run them, with standard input at its end, so that the shell they leave open
// ends at once.

#include "app/launch/launcher.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "app/host/cli_process.h"
#include "app/launch/terminal_scripts.h"
#include "shared/formatting.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/shell_script.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> scriptsIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("terminal-"))
            names.push_back(name);
    }
    return names;
}

// The bundled Docker tool is a script that writes down its arguments, working folder and the
// Docker variables it sees.
class LauncherTest : public RuntimeFixture {
protected:
    LauncherTest()
    {
        writeScript(tool("cli-plugins/docker-compose"), "exit 0");
        writeScript(tool("cli-plugins/docker-buildx"), "exit 0");
        writeScript(tool("bin/docker"), "{ printf '%s\\n' \"$@\"; echo \"pwd=$PWD\"; "
                                        "echo \"context=${DOCKER_CONTEXT-unset}\"; echo \"host=$DOCKER_HOST\"; "
                                        "echo \"config=$DOCKER_CONFIG\"; } >\"$QB_CALL\"");
        environment.set("QB_CALL", call);
        environment.set("DOCKER_CONTEXT", "elsewhere");
        environment.set("DOCKER_TLS_VERIFY", "1");
        desktop.terminal = [this](const std::string& script) {
            struct stat info{};
            ASSERT_EQ(::stat(script.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            const std::string command =
                "/bin/zsh " + shellQuote(script) + " </dev/null >" + shellQuote(output) + " 2>&1";
            ASSERT_NE(std::system(command.c_str()), -1);
        };
    }

    std::string tool(const std::string& name) const { return paths::join(resourcesFolder, "DockerTools/" + name); }

    std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    FakeDesktop desktop;
    Launcher launcher{*runtime, desktop, resourcesFolder};
    const std::string call = folder / "docker-call";
    const std::string output = folder / "terminal-output";
};

TEST_F(LauncherTest, TheDockerTerminalRunsItsCommandAgainstTheAppsEngineInItsFolder)
{
    struct Case {
        std::string folder;
        std::optional<std::vector<std::string>> arguments;
        std::optional<std::vector<std::string>> called; // none: the tool did not run
        std::string closing;
    };
    const std::string quoted = folder / "it's a folder";
    fs::create_directories(quoted);
    const std::string host = "unix://" + socketFolder + "/docker.sock";
    const std::vector<Case> cases = {
        {quoted, std::vector<std::string>{"run", "--rm", "alpine", "sh", "-c", "echo 'it''s' \"$HOME\""},
         std::vector<std::string>{"--host", host, "run", "--rm", "alpine", "sh", "-c", "echo 'it''s' \"$HOME\""},
         "Docker-Befehl beendet. Dieses Terminal verwendet weiterhin Quillbarrow."},
        {homeFolder, std::vector<std::string>{}, std::vector<std::string>{"--host", host},
         "Docker-Befehl beendet. Dieses Terminal verwendet weiterhin Quillbarrow."},
        {homeFolder, std::nullopt, std::nullopt, "Quillbarrow-Terminal: docker run, docker compose, docker ps"},
        {folder / "gone", std::vector<std::string>{"ps"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        fs::remove(call);
        launcher.openDockerTerminal(c.arguments, c.folder == homeFolder ? std::nullopt : std::optional(c.folder));
        ASSERT_FALSE(desktop.terminals.empty());
        EXPECT_FALSE(fs::exists(desktop.terminals.back().script)) << "the script removes itself";
        const auto lines = linesOf(output);
        if (!c.called) {
            EXPECT_FALSE(fs::exists(call)) << c.folder;
        } else {
            std::vector<std::string> expected = *c.called;
            expected.push_back("pwd=" + c.folder);
            expected.push_back("context=unset");
            expected.push_back("host=" + host);
            expected.push_back("config=" + dataFolder + "/docker-config");
            EXPECT_EQ(linesOf(call), expected) << c.folder;
        }
        if (c.closing.empty())
            EXPECT_TRUE(std::find(lines.begin(), lines.end(), c.closing) == lines.end());
        else
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.closing), lines.end()) << c.closing;
    }
    EXPECT_TRUE(scriptsIn(socketFolder).empty());
}

TEST_F(LauncherTest, ScriptsHaveNamesOfTheirOwnAndNoCommandLineWithoutACommand)
{
    desktop.terminal = {};
    launcher.openDockerTerminal();
    launcher.openDockerTerminal();
    ASSERT_EQ(desktop.terminals.size(), 2u);
    EXPECT_NE(desktop.terminals[0].script, desktop.terminals[1].script);
    for (const auto& terminal : desktop.terminals)
        EXPECT_TRUE(fs::path(terminal.script).filename().string().starts_with("terminal-")) << terminal.script;
    EXPECT_EQ(fs::path(desktop.terminals[0].script).extension(), ".command");
    EXPECT_EQ(fs::path(desktop.terminals[0].script).parent_path(), socketFolder);

    const std::string& text = desktop.terminals[0].text;
    const auto config = text.find("export DOCKER_CONFIG=");
    const auto next = text.find('\n', config) + 1;
    EXPECT_TRUE(text.compare(next, 16, "/usr/bin/printf ") == 0) << text;
}

TEST_F(LauncherTest, EveryWordOfTheCommandLineIsQuoted)
{
    desktop.terminal = {};
    launcher.openDockerTerminal(std::vector<std::string>{"exec", "-it", "abc", "/bin/sh"});
    ASSERT_EQ(desktop.terminals.size(), 1u);
    const auto& text = desktop.terminals[0].text;
    const auto config = text.find("export DOCKER_CONFIG=");
    ASSERT_NE(config, std::string::npos) << text;
    const auto start = text.find('\n', config) + 1;
    EXPECT_EQ(text.substr(start, text.find('\n', start) - start),
              shellQuote(CLIProcess::dockerExecutable(resourcesFolder)) + " '--host' " +
                  shellQuote("unix://" + socketFolder + "/docker.sock") + " 'exec' '-it' 'abc' '/bin/sh'");
}

TEST_F(LauncherTest, ATerminalThatCannotOpenLeavesNoScriptAndSaysSo)
{
    desktop.terminalFails = true;
    EXPECT_EQ(
        failureOf([&] { launcher.openDockerTerminal(std::vector<std::string>{"exec", "-it", "abc", "/bin/sh"}); }),
        "Terminal konnte nicht geöffnet werden: no emulator in this test");
    EXPECT_TRUE(scriptsIn(socketFolder).empty());

    // One that started and ended without running the script: the runtime's error tells it.
    desktop.terminalFails = false;
    launcher.openDockerTerminal(std::nullopt);
    ASSERT_EQ(desktop.terminals.size(), 1u);
    desktop.terminals.back().lateFailure("Terminal konnte nicht geöffnet werden: xterm");
    EXPECT_EQ(runtime->error(), "Terminal konnte nicht geöffnet werden: xterm");
}

TEST_F(LauncherTest, TheVMTerminalNeedsARunningVMWhoseImageServesIt)
{
    for (const auto& [running, served] : {std::pair(false, false), std::pair(false, true), std::pair(true, false)}) {
        runtime->setRunning(running);
        runtime->setVmTerminalAvailable(served);
        EXPECT_EQ(failureOf([&] { launcher.openVMTerminal(); }),
                  "Für diese App-Version bitte unter Runtime das Basisimage aktualisieren.");
    }
    EXPECT_TRUE(scriptsIn(socketFolder).empty());
    EXPECT_TRUE(desktop.terminals.empty());

    desktop.terminal = {};
    runtime->setRunning(true);
    runtime->setVmTerminalAvailable(true);
    launcher.openVMTerminal();
    ASSERT_EQ(desktop.terminals.size(), 1u);
    EXPECT_EQ(desktop.terminals[0].text, vmTerminalScript(socketFolder + "/vm-terminal.sock"));
}

TEST(PreferredPortHost, TheHostsOwnAddressOnlyForAPortItForwards)
{
    const PortHosts nat{
        .hostIPv4 = "192.168.1.20",
        .hostIPv6 = {"2001:db8::20", "2001:db8::21"},
        .vmAddresses = {"10.0.2.15"},
        .forwardedTCPPorts = {8080, 443},
        .forwardedIPv6TCPPorts = {8080},
    };
    const auto port = [](std::optional<std::string> ip, std::optional<std::int64_t> published,
                         std::string type = "tcp") {
        return DockerPort{.IP = std::move(ip), .PrivatePort = 80, .PublicPort = published, .Type = std::move(type)};
    };
    PortHosts bridged = nat;
    bridged.bridged = true;
    PortHosts noAddresses = nat;
    noAddresses.hostIPv4.reset();
    noAddresses.hostIPv6.clear();
    struct Case {
        DockerPort port;
        const PortHosts& hosts;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases = {
        {port("0.0.0.0", 8080), nat, "192.168.1.20"},
        {port(std::nullopt, 8080), nat, "192.168.1.20"},
        {port("10.0.2.15", 8080), nat, "192.168.1.20"},
        {port("172.17.0.1", 8080), nat, std::nullopt}, // a specific binding stays
        {port("0.0.0.0", 9090), nat, std::nullopt},    // not forwarded (yet)
        {port("0.0.0.0", 8080, "udp"), nat, std::nullopt},
        {port("0.0.0.0", 8080), bridged, std::nullopt},
        {port("0.0.0.0", 8080), noAddresses, std::nullopt},
        {port("::", 8080), nat, "2001:db8::20"},
        {port("::", 443), nat, std::nullopt}, // forwarded on IPv4 only
        {port("::", 8080), noAddresses, std::nullopt},
        {port("::", 8080), bridged, std::nullopt},
        // Out of range ports are never narrowed into a forwarded one.
        {port("::", 8080 + 65536), nat, std::nullopt},
        {port("::", 0), nat, std::nullopt},
        {port("::", -65536 + 8080), nat, std::nullopt},
        {port("0.0.0.0", 8080 + 65536), nat, std::nullopt},
        {port("0.0.0.0", std::nullopt), nat, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredPortHost(c.port, c.hosts), c.host) << c.port.id();
}

TEST_F(LauncherTest, APortOpensOnceTheGuestAnsweredAndAFailedOpenerIsReported)
{
    const DockerPort port{.IP = "0.0.0.0", .PrivatePort = 80, .PublicPort = 8080, .Type = "tcp"};
    EXPECT_EQ(failureOf([&] { await(launcher.openPort(port)); }), "VM zuerst starten.");
    EXPECT_TRUE(desktop.urls.empty());

    serveGuestSockets();
    runtime->setRunning(true);
    runtime->setMacIPAddress("192.168.1.20");
    runtime->setForwardedTCPPorts({8080});
    await(launcher.openPort(port));
    await(launcher.openPort(port, "https"));
    runtime->setForwardedTCPPorts({});
    await(launcher.openPort(port)); // not forwarded: the VM's address from the guest's answer
    EXPECT_EQ(desktop.urls, (std::vector<std::string>{"http://192.168.1.20:8080", "https://192.168.1.20:8080",
                                                      "http://10.0.2.15:8080"}));

    desktop.openerFails = true;
    EXPECT_EQ(failureOf([&] { await(launcher.openPort(port)); }),
              "Browser konnte nicht geöffnet werden: http://10.0.2.15:8080");
    const DockerPort loopback{.IP = "127.0.0.1", .PrivatePort = 80, .PublicPort = 8080, .Type = "tcp"};
    EXPECT_THAT(failureOf([&] { await(launcher.openPort(loopback)); }), testing::StartsWith("Dieser Port ist nicht"));
}

TEST_F(LauncherTest, AFolderOpensAsAFileAddressWhateverItsName)
{
    await(launcher.openFolder("/home/ann/my site #1"));
    desktop.openerFails = true;
    await(launcher.openFolder("/gone"));
    EXPECT_EQ(desktop.urls, (std::vector<std::string>{"file:///home/ann/my%20site%20%231", "file:///gone"}));
}

} // namespace
} // namespace qb::test
