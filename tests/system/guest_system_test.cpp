// The guest service on the real VM: the control protocol, the engine through the bundled CLI,
// the terminal, and the channel under load. One binary boots one VM; the tests run in order.

#include "app/host/socket_relay.h"
#include "channel/wire.h"
#include "platform/linux/qemu_machine.h"
#include "shared/argument_vector.h"
#include "shared/json.h"
#include "shared/terminal_mount.h"
#include "tests/channel/stream_io.h"
#include "tests/support/docker_tools.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"
#include "tests/system/guest_http.h"
#include "tests/system/machine_fixture.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

namespace qb {
namespace {

using namespace std::chrono_literals;
namespace ports = channel::ports;

using test::HttpAnswer;

// One request on a fresh stream, as the app's client sends it.
HttpAnswer http(int stream, const std::string& method, const std::string& path, const std::string& body = "")
{
    return test::exchange(stream, method, path, body);
}

// Runs a program with `input` on its standard input; its standard output, or what went wrong.
std::string runWithInput(const std::vector<std::string>& command, const std::string& input)
{
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return "no pipes";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const ArgumentVector argv(command);
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, command[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    (void)::close(in[0]);
    (void)::close(out[1]);
    if (failed != 0)
        return "cannot start " + command[0];
    std::thread writer([fd = in[1], &input] {
        std::string_view rest(input);
        while (!rest.empty()) {
            const auto wrote = ::write(fd, rest.data(), rest.size());
            if (wrote <= 0)
                break;
            rest.remove_prefix(static_cast<std::size_t>(wrote));
        }
        (void)::close(fd);
    });
    std::string output;
    char buffer[65536];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    (void)::close(out[0]);
    writer.join();
    int status = 0;
    (void)::waitpid(child, &status, 0);
    return output;
}

std::string randomBytes(std::size_t size)
{
    std::mt19937_64 generator(42);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const auto value = generator();
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

// Blocking work off the main thread, whose event loop serves the relay meanwhile. Its bound is
// generous: 100 MiB through an emulated VM on a busy host take minutes.
template <typename Work>
std::invoke_result_t<Work> waitFor(Work work)
{
    auto result = std::async(std::launch::async, std::move(work));
    const auto ready = [&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    test::waitUntil(ready, std::chrono::seconds(900));
    return result.get();
}

std::unique_ptr<Machine>& theMachine()
{
    static std::unique_ptr<Machine> machine;
    return machine;
}

QCoro::Task<> connectPort(std::uint16_t port, std::function<void(int)> reply)
{
    try {
        auto stream = co_await theMachine()->connect(port);
        reply(stream.release());
    } catch (...) {
        reply(-1);
    }
}

// A relay's connect function to `port` of the guest, as the app makes them.
SocketRelay::Connect connectTo(std::uint16_t port)
{
    return [port](std::function<void(int)> done) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [port, done = std::move(done)] {
                QCoro::connect(connectPort(port, done), QCoreApplication::instance(), [] {});
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> dialAddress(std::string address, std::uint16_t port, std::function<void(int)> reply)
{
    try {
        auto stream = co_await theMachine()->dial(std::move(address), port);
        reply(stream.release());
    } catch (...) {
        reply(-1);
    }
}

// A relay's connect function to `address` and `port` as the guest reaches them: from the
// guest's own LAN address, which is not the loopback.
SocketRelay::Connect dialTo(std::string address, std::uint16_t port)
{
    return [address = std::move(address), port](std::function<void(int)> done) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [address, port, done = std::move(done)] {
                QCoro::connect(dialAddress(address, port, done), QCoreApplication::instance(), [] {});
            },
            Qt::QueuedConnection);
    };
}

class GuestService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new test::TemporaryFolder;
        std::filesystem::create_directory(*folder_ / "runtime");
        ::setenv("XDG_RUNTIME_DIR", (*folder_ / "runtime").c_str(), 1);
        host_ = new qemu::QemuHost(test::hostPrograms());
        auto configuration = test::prepareMachine(folder_->path());
        // Without KVM, emulated processors race on the kernel's own code patching when a container
        // starts (an int3 oops); one processor avoids it.
        configuration.cpus = 1;
        machine_ = host_->create(configuration);
        // The app's end of the guest's bind requests: it records them and says the folders are ready.
        machine_->listen(ports::mounts, [](UniqueFd stream) {
            std::thread([stream = std::move(stream)] {
                try {
                    const auto request = TerminalMountIO::read<TerminalMountRequest>(stream.get());
                    {
                        std::scoped_lock lock(hostMutex_);
                        hostRequests_.push_back(request);
                    }
                    TerminalMountIO::write(TerminalMountReply{.success = true}, stream.get());
                } catch (const std::exception&) {
                    // the test that expected the request fails
                }
            }).detach();
        });
        test::await(machine_->start());

        // docker.sock as the app relays it: every client is one stream to the engine's port.
        relay_ = SocketRelay::unixSocket(*folder_ / "docker.sock").release();
        relay_->start(connectTo(ports::engine));
    }
    static void TearDownTestSuite()
    {
        if (relay_ != nullptr)
            relay_->stop();
        delete relay_;
        machine_.reset();
        delete host_;
        delete folder_;
    }

    static std::string console()
    {
        std::ifstream in(folder_->path() + "/console.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static UniqueFd stream(std::uint16_t port) { return test::await(machine_->connect(port)); }

    static HttpAnswer control(const std::string& method, const std::string& path, const std::string& body = "")
    {
        const auto fd = stream(ports::control);
        const int raw = fd.get();
        return waitFor([raw, method, path, body] { return http(raw, method, path, body); });
    }

    static std::string docker(std::vector<std::string> args, const std::string& input = "")
    {
        std::vector<std::string> command{test::dockerToolsFolder() + "/bin/docker", "--host",
                                         "unix://" + (*folder_ / "docker.sock")};
        command.insert(command.end(), args.begin(), args.end());
        return waitFor([command, &input] { return runWithInput(command, input); });
    }

    // Runs `command` in the VM's shell on the terminal port; what the shell printed until it ended.
    static std::string shell(const std::string& command)
    {
        const auto terminal = stream(ports::terminal);
        if (!test::sendAll(terminal.get(), "24 80\n" + command + "; echo shell-done-$((6*7))\n"))
            return "the terminal took no command";
        return waitFor([fd = terminal.get()] {
            std::string seen;
            char buffer[4096];
            while (seen.find("shell-done-42") == std::string::npos) {
                const auto got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                seen.append(buffer, static_cast<std::size_t>(got));
            }
            return seen;
        });
    }

    static std::vector<TerminalMountRequest> hostRequests()
    {
        std::scoped_lock lock(hostMutex_);
        return hostRequests_;
    }

    static inline std::mutex hostMutex_;
    static inline std::vector<TerminalMountRequest> hostRequests_;
    static test::TemporaryFolder* folder_;
    static qemu::QemuHost* host_;
    static inline std::unique_ptr<Machine>& machine_ = theMachine();
    static SocketRelay* relay_;
};

test::TemporaryFolder* GuestService::folder_ = nullptr;
qemu::QemuHost* GuestService::host_ = nullptr;
SocketRelay* GuestService::relay_ = nullptr;

TEST_F(GuestService, AnswersHealthAndAnnouncesWhatWorks)
{
    HttpAnswer health;
    const bool answered = test::waitUntil(
        [&] {
            try {
                health = control("GET", "/health");
            } catch (const std::exception&) {
                health = {}; // the service is not up yet
            }
            return health.status == 200;
        },
        90s);
    ASSERT_TRUE(answered) << console();
    const auto document = json::parse(health.body);
    for (const char* capability :
         {"ipv6PolicyVersion", "parallelStartupVersion", "networkConfigurationVersion", "missingShareGuardVersion",
          "terminalVersion", "automaticMacBindsVersion", "macvlanPolicyVersion", "volumeSMBVersion"})
        EXPECT_EQ(document.value(capability, 0), 1) << capability << " in " << health.body;
    EXPECT_EQ(document.value("engineUpdateVersion", 0), 2);
    EXPECT_TRUE(document.at("addresses").is_array());
}

TEST_F(GuestService, StartupBringsUpTheNetworkAndWaitsForTheEngine)
{
    const auto answer = control(
        "POST", "/startup", R"({"network":{"mode":"dhcp","ipv6":{"mode":"automatic"}},"shares":[],"bridge":false})");
    ASSERT_EQ(answer.status, 200) << answer.body << console();
    EXPECT_EQ(answer.body, R"({"mounted":[]})");
    const auto health = json::parse(control("GET", "/health").body);
    EXPECT_EQ(health.at("ready"), true);
    EXPECT_EQ(health.at("dockerSocket"), true);
    bool eth0 = false;
    for (const auto& interface : health.at("addresses"))
        for (const auto& address : interface.value("addr_info", json::Value::array()))
            eth0 = eth0 || (interface.value("ifname", "") == "eth0" && address.value("family", "") == "inet" &&
                            address.value("scope", "") == "global");
    EXPECT_TRUE(eth0) << health.dump();
    EXPECT_EQ(control("POST", "/startup", "{}").status, 400);
}

TEST_F(GuestService, RunsContainersThroughTheBundledCli)
{
    // A local image: the host's static busybox, imported.
    const std::string root = *folder_ / "image";
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::copy_file("/bin/busybox", root + "/bin/busybox");
    for (const char* tool : {"sh", "echo", "wc", "cat", "yes", "head"})
        std::filesystem::create_symlink("busybox", root + "/bin/" + tool);
    const auto tarball = waitFor([&] { return runWithInput({"/bin/tar", "-C", root, "-c", "."}, ""); });
    docker({"import", "-", "qb-test-busybox"}, tarball);

    EXPECT_EQ(docker({"run", "--rm", "qb-test-busybox", "echo", "hi"}), "hi\n");
    EXPECT_EQ(docker({"run", "-i", "--rm", "qb-test-busybox", "wc", "-c"}, "abc\n"), "4\n");
    const auto payload = randomBytes(std::size_t{100} << 20);
    const auto echoed = docker({"run", "-i", "--rm", "qb-test-busybox", "cat"}, payload);
    EXPECT_EQ(echoed.size(), payload.size());
    EXPECT_TRUE(echoed == payload);
}

// rclone with the remote "guest" in its environment: the SMB share behind the relay.
std::string rclone(std::uint16_t port, const std::string& password, std::vector<std::string> args,
                   const std::string& input = "")
{
    const auto obscured = runWithInput({"/usr/bin/rclone", "obscure", "-"}, password);
    ::setenv("RCLONE_CONFIG_GUEST_TYPE", "smb", 1);
    ::setenv("RCLONE_CONFIG_GUEST_HOST", "127.0.0.1", 1);
    ::setenv("RCLONE_CONFIG_GUEST_PORT", std::to_string(port).c_str(), 1);
    ::setenv("RCLONE_CONFIG_GUEST_USER", "volumeaccess", 1);
    ::setenv("RCLONE_CONFIG_GUEST_PASS", obscured.substr(0, obscured.find('\n')).c_str(), 1);
    args.insert(args.begin(), {"/usr/bin/rclone", "--config", "/dev/null", "--low-level-retries", "1", "--retries", "1",
                               "--contimeout", "10s"});
    return runWithInput(args, input);
}

TEST_F(GuestService, ServesAVolumeOverSmbOnItsPortWithTheHostsPassword)
{
    const auto health = json::parse(control("GET", "/health").body);
    EXPECT_EQ(health.value("volumeSMBVersion", 0), 1);
    EXPECT_EQ(health.value("volumeSMBLANVersion", 0), 2);
    docker({"volume", "create", "shared-data"});
    docker({"run", "--rm", "-v", "shared-data:/v", "qb-test-busybox", "sh", "-c", "echo from the container >/v/in"});

    const std::string password = "0f3c9a6e21b54d7f8a90c1e2d3b4a5968e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b";
    const json::Value request{{"name", "shared-data"}, {"password", password}, {"lan", false}};
    const auto answer = control("POST", "/volume-smb", request.dump());
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"share":"shared-data"})");
    EXPECT_EQ(control("POST", "/volume-smb", request.dump()).status, 200) << "again, with the same password";
    const json::Value missing{{"name", "no-such-volume"}, {"password", password}, {"lan", false}};
    EXPECT_EQ(control("POST", "/volume-smb", missing.dump()).status, 404);

    // The SMB relay of the app: a loopback port to the guest's port 2377.
    const auto smb = SocketRelay::loopbackTCP();
    smb->start(connectTo(ports::smb));
    const auto port = smb->port();
    EXPECT_EQ(waitFor([&] { return rclone(port, password, {"cat", "guest:shared-data/in"}); }), "from the container\n");
    waitFor([&] { return rclone(port, password, {"rcat", "guest:shared-data/out"}, "from the host\n"); });
    EXPECT_EQ(docker({"run", "--rm", "-v", "shared-data:/v", "qb-test-busybox", "cat", "/v/out"}), "from the host\n");
    EXPECT_EQ(waitFor([&] { return rclone(port, "wrong", {"cat", "guest:shared-data/in"}); }), "");

    // From the LAN (here: from the guest's own address on eth0) only once the host asks for it.
    std::string lanAddress;
    for (const auto& interface : health.at("addresses"))
        for (const auto& address : interface.value("addr_info", json::Value::array()))
            if (interface.value("ifname", "") == "eth0" && address.value("family", "") == "inet")
                lanAddress = address.value("local", "");
    ASSERT_FALSE(lanAddress.empty()) << health.dump();
    const auto lan = SocketRelay::loopbackTCP();
    lan->start(dialTo(lanAddress, 445));
    EXPECT_EQ(waitFor([&] { return rclone(lan->port(), password, {"cat", "guest:shared-data/in"}); }), "");
    const json::Value onLan{{"name", "shared-data"}, {"password", password}, {"lan", true}};
    ASSERT_EQ(control("POST", "/volume-smb", onLan.dump()).status, 200);
    EXPECT_EQ(waitFor([&] { return rclone(lan->port(), password, {"cat", "guest:shared-data/in"}); }),
              "from the container\n");
    lan->stop();

    // A new password replaces the old one.
    const std::string next(64, 'e');
    ASSERT_EQ(control("POST", "/volume-smb", json::Value{{"name", "shared-data"}, {"password", next}}.dump()).status,
              200);
    EXPECT_EQ(waitFor([&] { return rclone(port, next, {"cat", "guest:shared-data/in"}); }), "from the container\n");
    EXPECT_EQ(waitFor([&] { return rclone(port, password, {"cat", "guest:shared-data/in"}); }), "");

    // Neither password is in a file or a log of the guest, nor on the console.
    // The search finds a file that holds a known text, and nothing else.
    const auto found = shell("echo canary-$((3*3)) >/tmp/qb-canary; grep -rlF -e canary-9 -e " + password + " -e " +
                             next + " /run /var/log /etc /var/lib/samba /tmp 2>/dev/null | sed \"s/^/hit-$((1+1)):/\"");
    const auto hit = found.find("hit-2:");
    ASSERT_NE(hit, std::string::npos) << found;
    EXPECT_EQ(found.substr(hit, found.find_first_of("\r\n", hit) - hit), "hit-2:/tmp/qb-canary") << found;
    EXPECT_EQ(found.find("hit-2:", hit + 1), std::string::npos) << found;
    EXPECT_EQ(console().find(password), std::string::npos);
    smb->stop();
}

TEST_F(GuestService, AStreamNobodyReadsStallsNothingElse)
{
    // A shell that prints without end, and nobody reads it.
    const auto terminal = stream(ports::terminal);
    ASSERT_TRUE(test::sendAll(terminal.get(), "24 80\nyes flood\n"));
    std::this_thread::yield();
    EXPECT_EQ(control("GET", "/health").status, 200);
    EXPECT_EQ(docker({"run", "--rm", "qb-test-busybox", "echo", "still"}), "still\n");
    // And it still flows once read.
    std::string seen;
    char buffer[4096];
    while (seen.find("flood") == std::string::npos) {
        const auto got = ::recv(terminal.get(), buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_NE(seen.find("flood"), std::string::npos);
}

TEST_F(GuestService, TwoHundredStreamsAtOnce)
{
    std::vector<UniqueFd> streams;
    for (int i = 0; i < 200; ++i)
        streams.push_back(stream(ports::engine));
    const auto answers = waitFor([&] {
        for (const auto& fd : streams)
            test::sendAll(fd.get(), "GET /_ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        int ok = 0;
        for (const auto& fd : streams)
            ok += test::receiveAll(fd.get()).ends_with("OK") ? 1 : 0;
        return ok;
    });
    EXPECT_EQ(answers, 200);
}

// Last before the power-off: the network changes it makes stay for the rest of the run, which in
// the product happens only when the VM starts.
TEST_F(GuestService, TheEngineProxyAsksTheHostAndFollowsItsNetwork)
{
    const auto socket = *folder_ / "docker.sock";
    const auto created = [&](const json::Value& body) {
        return waitFor([&] { return test::plainRequest(socket, "POST", "/v1.41/containers/create", body.dump()); });
    };
    const auto inspect = [&](const HttpAnswer& answer) {
        const auto id = json::parse(answer.body).at("Id").get<std::string>();
        return json::parse(
            waitFor([&] { return test::plainRequest(socket, "GET", "/containers/" + id + "/json"); }).body);
    };

    // With IPv6 on (the start asked for it), a new container gets the label; the binds go to the
    // host before the engine sees them.
    const auto bound = created({{"Image", "qb-test-busybox"},
                                {"Cmd", {"true"}},
                                {"HostConfig", {{"Binds", {"/home/ann/site:/site:ro", "cache:/cache"}}}}});
    ASSERT_EQ(bound.status, 201) << bound.body;
    ASSERT_EQ(hostRequests().size(), 1u);
    EXPECT_EQ(hostRequests()[0].binds, (std::vector<BindRequirement>{{"/home/ann/site", true}}));
    const auto details = inspect(bound);
    EXPECT_EQ(details["Config"]["Labels"]["com.quillbarrow.ipv6"], "enabled");
    EXPECT_EQ(details["HostConfig"]["Binds"], json::parse(R"(["/home/ann/site:/site:ro", "cache:/cache"])"));

    // Under NAT macvlan is refused, in words the app knows, and the host is asked for the bridge.
    const json::Value macvlan{{"Name", "lan"}, {"Driver", "macvlan"}, {"Options", {{"parent", "eth0"}}}};
    const auto refused =
        waitFor([&] { return test::plainRequest(socket, "POST", "/networks/create", macvlan.dump()); });
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("Macvlan requires Bridge mode"), std::string::npos) << refused.body;
    ASSERT_TRUE(test::waitUntil([] { return hostRequests().size() == 2; }, 30s));
    EXPECT_EQ(hostRequests()[1].requireBridge, true);
    EXPECT_EQ(docker({"network", "ls", "--filter", "name=lan", "--format", "{{.Name}}"}), "");

    // Bridged, without IPv6: macvlan passes, and containers are not labelled.
    const auto bridged = control("POST", "/startup",
                                 R"({"network":{"mode":"dhcp","ipv6":{"mode":"disabled"}},"shares":[],"bridge":true})");
    ASSERT_EQ(bridged.status, 200) << bridged.body;
    EXPECT_EQ(docker({"network", "create", "-d", "macvlan", "-o", "parent=eth0", "lan"}).size(), 65u);
    const auto onLan =
        created({{"Image", "qb-test-busybox"}, {"Cmd", {"true"}}, {"HostConfig", {{"NetworkMode", "lan"}}}});
    ASSERT_EQ(onLan.status, 201) << onLan.body;
    EXPECT_FALSE(inspect(onLan)["Config"]["Labels"].contains("com.quillbarrow.ipv6"));
    EXPECT_EQ(hostRequests().size(), 2u) << "no binds, nothing to ask";

    // Back to NAT: a container on the macvlan network is refused too.
    ASSERT_EQ(control("POST", "/startup",
                      R"({"network":{"mode":"dhcp","ipv6":{"mode":"automatic"}},"shares":[],"bridge":false})")
                  .status,
              200);
    const auto onLanUnderNat =
        created({{"Image", "qb-test-busybox"}, {"Cmd", {"true"}}, {"HostConfig", {{"NetworkMode", "lan"}}}});
    EXPECT_EQ(onLanUnderNat.status, 400);
    EXPECT_NE(onLanUnderNat.body.find("Macvlan requires Bridge mode"), std::string::npos) << onLanUnderNat.body;
    docker({"rm", json::parse(bound.body).at("Id").get<std::string>(),
            json::parse(onLan.body).at("Id").get<std::string>()});
    docker({"network", "rm", "lan"});
}

TEST_F(GuestService, StartsTheEngineAgainWhenItIsKilledAndKeepsItsData)
{
    docker({"volume", "create", "survivor"});
    ASSERT_EQ(docker({"run", "--rm", "-v", "survivor:/data", "qb-test-busybox", "sh", "-c",
                      "echo kept > /data/f && sync && echo written"}),
              "written\n");
    const auto killed = shell("kill -9 $(cat /var/run/docker.pid) && echo killed-$((2+2))");
    ASSERT_NE(killed.find("killed-4"), std::string::npos) << killed;
    ASSERT_TRUE(test::waitUntil(
        [] {
            std::this_thread::sleep_for(100ms);
            return console().find("starting it again") != std::string::npos;
        },
        60s))
        << console();
    EXPECT_NE(console().find("(killed by signal 9 (Killed))"), std::string::npos) << console();
    // The health answer says ready again once the new engine answers.
    EXPECT_TRUE(test::waitUntil(
        [] {
            std::this_thread::sleep_for(500ms);
            return json::parse(control("GET", "/health").body).value("ready", false);
        },
        180s));
    EXPECT_EQ(docker({"run", "--rm", "-v", "survivor:/data", "qb-test-busybox", "cat", "/data/f"}), "kept\n");
    docker({"volume", "rm", "survivor"});
}

TEST_F(GuestService, PreparesThePowerOffWithCleanDisks)
{
    const auto answer = control("POST", "/prepare-poweroff", "{}");
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(console().find("disks quiesced"), std::string::npos) << console();
    test::await(machine_->stop());
    // The power went, and neither file system needs its journal replayed.
    for (const char* disk : {"system.raw", "data.raw"}) {
        const auto header = waitFor([disk] { return runWithInput({"/sbin/dumpe2fs", "-h", *folder_ / disk}, ""); });
        const auto state = header.find("Filesystem state:");
        ASSERT_NE(state, std::string::npos) << disk << header;
        EXPECT_EQ(header.substr(state, header.find('\n', state) - state).substr(17).find_first_not_of(' '),
                  header.substr(state, header.find('\n', state) - state).substr(17).find("clean"))
            << disk << header;
        EXPECT_EQ(header.find("needs_recovery"), std::string::npos) << disk;
    }
}

} // namespace
} // namespace qb
