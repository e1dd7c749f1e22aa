/*
 * Checks the pieces that prepare a QEMU run on Linux, and the fake machine, without booting a
 * guest. The host helpers work on temporary folders: they list bridges, read and create console
 * logs and make locked run folders. Further tests cover the text of QMP commands, a client that
 * connects to a socket served by a thread, and the German messages for a missing program or a
 * refused bridge. The last test takes FakeMachine through start, connect, power-off and failure,
 * and compares what its callbacks recorded.
 */
#include "platform/linux/qemu_machine.h"
#include "platform/linux/qmp.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "channel/unique_fd.h"
#include "tests/support/event_loop.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_machine.h"
#include "tests/support/file_mode.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

TEST(QemuHost, AdaptersAreTheHostsBridges)
{
    test::TemporaryFolder net;
    for (const char* name : {"eth0", "br1", "br0", "virbr0"})
        std::filesystem::create_directory(net / name);
    // An interface counts as a bridge when its folder holds a "bridge" entry, as under
    // /sys/class/net. eth0 gets none and must stay out of the list.
    std::filesystem::create_directory(net / "br0/bridge");
    std::filesystem::create_directory(net / "br1/bridge");
    std::filesystem::create_directory(net / "virbr0/bridge");
    std::vector<std::string> names;
    for (const auto& adapter : qemu::bridgesIn(net.path()))
        names.push_back(adapter.identifier);
    // br1 was created before br0, so this also holds the result to sorted order, whatever order
    // the directory is read in.
    EXPECT_EQ(names, (std::vector<std::string>{"br0", "br1", "virbr0"}));
    EXPECT_TRUE(qemu::bridgesIn(net / "missing").empty());
}

TEST(QemuHost, ErrorsQuoteTheEndOfTheConsole)
{
    test::TemporaryFolder folder;
    std::ofstream(folder / "console.log") << std::string(3000, 'x') << "kernel panic\n\n";
    const auto tail = qemu::tailOf(folder / "console.log", 100);
    // The last 100 bytes are 86 times x, the 12 of "kernel panic" and two newlines. The newlines
    // are trimmed after the cut, which leaves 98.
    EXPECT_EQ(tail.size(), 98u);
    EXPECT_TRUE(tail.ends_with("kernel panic"));
    EXPECT_EQ(qemu::tailOf(folder / "missing", 100), "");
}

TEST(QemuHost, EachRunHasANewConsoleOnlyTheUserReads)
{
    test::TemporaryFolder folder;
    const auto log = folder / "console.log";
    std::ofstream(log) << "the last run";
    ::chmod(log.c_str(), 0644);
    qemu::createConsoleLog(log);
    // The old text must be gone and the mode narrowed from 0644 to 0600, so reusing the existing
    // file with its old mode would not do.
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
    EXPECT_EQ(test::modeOf(log), 0600u);
    // A link there goes, and its target stays as it was.
    std::ofstream(folder / "elsewhere") << "kept";
    // create_symlink fails on a name that exists, so the log of the first half has to go first.
    std::filesystem::remove(log);
    std::filesystem::create_symlink(folder / "elsewhere", log);
    qemu::createConsoleLog(log);
    EXPECT_FALSE(std::filesystem::is_symlink(log));
    // Still the 4 bytes of "kept": opening the log through the link would have truncated this file
    // to 0.
    EXPECT_EQ(std::filesystem::file_size(folder / "elsewhere"), 4u);
}

// A killed app leaves its run's folder behind; the next run removes it, and only it.
TEST(QemuHost, ARunRemovesTheFoldersOfEndedRunsOnly)
{
    test::TemporaryFolder base;
    // The returned object holds the lock of its run, so this one has to stay in scope until the
    // end of the test to count as living.
    const auto living = qemu::makeRunFolder(base.path());
    std::string ended;
    {
        auto run = qemu::makeRunFolder(base.path());
        // The path is copied because it is needed after the run object is gone.
        ended = run.path;
        // With a file and nested folders inside, the ended run can only be removed recursively.
        std::ofstream(ended + "/qmp.sock") << "";
        std::filesystem::create_directories(ended + "/shares/staging");
    } // its lock goes, as with the process
    // It has the prefix of a run folder but no run.lock, so nothing tells whether its run has
    // ended, and it is kept.
    std::filesystem::create_directory(base / "quillbarrow-vm-unlocked"); // none of ours to judge
    std::filesystem::create_directory(base / "elsewhere");

    const auto next = qemu::makeRunFolder(base.path());
    EXPECT_FALSE(std::filesystem::exists(ended));
    for (const auto& kept : {living.path, next.path, base / "quillbarrow-vm-unlocked", base / "elsewhere"})
        EXPECT_TRUE(std::filesystem::is_directory(kept)) << kept;
    EXPECT_TRUE(next.path.starts_with(base / "quillbarrow-vm-")) << next.path;
    EXPECT_EQ(std::filesystem::status(next.path).permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::exists(next.path + "/run.lock"));
}

TEST(QemuHost, QmpCommandsCarryTheirId)
{
    // Null arguments leave the "arguments" key out altogether. Keys are in alphabetical order, and
    // the newline ends the command.
    EXPECT_EQ(qemu::commandLine("query-status", 7, nullptr), "{\"execute\":\"query-status\",\"id\":7}\n");
    EXPECT_EQ(qemu::commandLine("set_password", 8, {{"password", "a\"b"}}),
              "{\"arguments\":{\"password\":\"a\\\"b\"},\"execute\":\"set_password\",\"id\":8}\n");
}

// QEMU binds its machine-protocol socket a moment before it listens on it.
TEST(QemuHost, QmpWaitsForASocketThatIsThereButNotListeningYet)
{
    // The first round starts to listen after 300 ms, well within the 2 s that open() is given. The
    // second never listens, so open() has to give up with an error.
    for (const bool listens : {true, false}) {
        test::TemporaryFolder folder;
        const auto path = folder / "qmp.sock";
        // Bound but not listening, the socket file exists while connect() is refused. That is the
        // state the client has to wait through.
        UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        std::thread qemu([&] {
            if (!listens)
                return;
            std::this_thread::sleep_for(300ms);
            ::listen(server.get(), 1);
            // The wait has a limit of 20 s, so that join() below returns even if the client never
            // connects.
            pollfd ready{.fd = server.get(), .events = POLLIN, .revents = 0};
            if (::poll(&ready, 1, 20000) != 1)
                return;
            UniqueFd client(::accept(server.get(), nullptr, nullptr));
            // The reply to id 1 goes out together with the greeting, before a request is read. It
            // fits because the client's first command carries id 1.
            const std::string greeting = "{\"QMP\":{}}\n{\"return\":{},\"id\":1}\n";
            (void)!::write(client.get(), greeting.data(), greeting.size());
            // Reading the request keeps the connection open until the client has sent it; closing
            // earlier could make its write fail.
            char request[256];
            (void)!::read(client.get(), request, sizeof(request));
        });
        qemu::QmpClient client;
        // The failure is caught as text, so that join() is reached in both rounds. Destroying a
        // thread that is still joinable would end the whole test program.
        const auto failure = test::describedFailureOf([&] { test::await(client.open(path, 2s)); });
        qemu.join();
        if (listens)
            EXPECT_EQ(failure, test::noFailure);
        else
            EXPECT_TRUE(failure.starts_with("QMP: ")) << failure;
    }
}

TEST(QemuHost, AMissingProgramIsNamedBeforeAnythingStartsAndLeavesNothing)
{
    test::TemporaryFolder folder;
    // These files exist, so the program under test is the one thing that start() can find missing.
    for (const char* name : {"vmlinuz", "initramfs", "system.raw"})
        std::ofstream(folder / name) << "x";
    // In the first case QEMU itself is missing and no bridge is asked for. In the second /bin/true
    // passes as QEMU, so the check gets as far as the helper that br0 needs.
    const struct {
        std::string qemu, bridgeHelper, bridge, expected;
    } cases[] = {
        {folder / "qemu-system-x86_64", "", "",
         "QEMU fehlt: " + folder / "qemu-system-x86_64" + ". Bitte das Paket installieren: qemu-system-x86"},
        {"/bin/true", folder / "qemu-bridge-helper", "br0",
         "qemu-bridge-helper fehlt: " + folder / "qemu-bridge-helper" +
             ". Bitte das Paket installieren: qemu-system-common"},
    };
    for (const auto& c : cases) {
        MachineConfiguration configuration;
        configuration.kernel = folder / "vmlinuz";
        configuration.initialRamdisk = folder / "initramfs";
        configuration.disks = {folder / "system.raw"};
        configuration.macAddress = MacAddress::randomLocallyAdministered();
        configuration.consoleLog = folder / "console.log";
        configuration.bridge = c.bridge;
        qemu::HostPrograms programs;
        programs.qemu.qemu = c.qemu;
        // Without a path in the case, the default helper of HostPrograms stays in place.
        if (!c.bridgeHelper.empty())
            programs.qemu.bridgeHelper = c.bridgeHelper;
        qemu::QemuHost host(programs);
        auto machine = host.create(configuration);
        EXPECT_EQ(test::failureOf([&] { test::await(machine->start()); }), c.expected);
        EXPECT_EQ(machine->state(), MachineState::stopped);
        // The programs are checked before the console log is created, so a refused start leaves no
        // file.
        EXPECT_FALSE(std::filesystem::exists(folder / "console.log")) << c.expected;
    }
}

TEST(QemuHost, ARefusedBridgeSaysWhatToSetUp)
{
    const std::string helper = "/usr/lib/qemu/qemu-bridge-helper";
    // QEMU's own line says no more than that the helper failed. The reason, if there is one, is on
    // the line the helper printed before it.
    const std::string qemuLine =
        "qemu-system-x86_64: -netdev bridge,id=uplink,br=br0,helper=" + helper + ": bridge helper failed";
    const std::string advice = ". Dafür muss " + helper +
                               " mit Root-Rechten laufen (setuid root), und /etc/qemu/bridge.conf muss die Zeile "
                               "„allow br0“ enthalten.";
    // A line before QEMU's is quoted as the reason; with QEMU's line alone, its "bridge helper
    // failed" is quoted instead. Errors that do not come from the helper, and no errors, give an
    // empty string, which means that the bridge is not to blame.
    const struct {
        std::string errors;
        std::string expected;
    } cases[] = {
        {"failed to parse default acl file `/etc/qemu/bridge.conf'\n" + qemuLine,
         "Die VM kann nicht an die Bridge br0 angebunden werden: failed to parse default acl file "
         "`/etc/qemu/bridge.conf'" +
             advice},
        {"access denied by acl file\n" + qemuLine,
         "Die VM kann nicht an die Bridge br0 angebunden werden: access denied by acl file" + advice},
        {"failed to open /dev/net/tun: Permission denied\n" + qemuLine,
         "Die VM kann nicht an die Bridge br0 angebunden werden: failed to open /dev/net/tun: Permission denied" +
             advice},
        {qemuLine, "Die VM kann nicht an die Bridge br0 angebunden werden: bridge helper failed" + advice},
        {"qemu-system-x86_64: -blockdev driver=file: Could not open 'x': No such file or directory", ""},
        {"", ""},
    };
    for (const auto& [errors, expected] : cases)
        EXPECT_EQ(qemu::bridgeHelperFailure(errors, "br0", helper), expected) << errors;
}

TEST(FakeMachine, ServesGuestPortsAndEndsRunsThroughTheCallbacks)
{
    test::FakeMachine machine;
    std::vector<std::string> ends;
    machine.onGuestStopped = [&] { ends.emplace_back("off"); };
    machine.onStoppedWithError = [&](const std::string& reason) { ends.push_back(reason); };
    UniqueFd guestEnd;
    // The service receives the guest's end of the stream and has to keep it: a UniqueFd that went
    // out of scope here would close the connection.
    machine.services[2376] = [&](UniqueFd guest) { guestEnd = std::move(guest); };
    EXPECT_THROW(test::await(machine.connect(2376)), AppFailure); // not running
    test::await(machine.start());
    auto stream = test::await(machine.connect(2376));
    ASSERT_EQ(::write(stream.get(), "hi", 2), 2);
    char buffer[2] = {};
    ASSERT_EQ(::read(guestEnd.get(), buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "hi");
    // The machine runs now, but nothing serves port 2375, so the connection is refused for that
    // reason.
    EXPECT_THROW(test::await(machine.connect(2375)), AppFailure);
    machine.powerOff();
    // Power-off ended the run, so a second one is started for fail() to end.
    test::await(machine.start());
    machine.fail("QEMU wurde beendet.");
    // One entry for each run: fail() reports its reason alone, without an "off" as well.
    EXPECT_EQ(ends, (std::vector<std::string>{"off", "QEMU wurde beendet."}));
}

} // namespace
} // namespace qb
