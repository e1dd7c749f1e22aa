// Bridged networking on the real VM, on a LAN of the test's own (bridge_lan.h): the runtime lists
// the host's bridges and attaches the VM to one, or says what to set up when the bridge helper
// refuses. The VM takes its LAN address from the DHCP server, or the static one of the settings
// (with a static IPv6 address beside it); the runtime learns it from the guest, and the name that
// it publishes by multicast DNS resolves to it on the neighbour's side of the LAN. Containers are
// reached there: by a published port on the VM's address, and on a macvlan network of their own.

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/linux/avahi_discovery.h"
#include "platform/linux/rclone_mounts.h"
#include "shared/failure.h"
#include "tests/system/bridge_lan.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// One LAN for the process: the D-Bus library reads the bus's address once.
PrivateLan* lan = nullptr;
std::string lanFailure;

struct Finished {
    std::string output;
    int status = -1;
};

// Runs `command` while the event loop goes on.
Finished run(const std::vector<std::string>& command)
{
    QProcess process;
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(command.front()), arguments);
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    auto output = process.readAll().toStdString();
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return {output, process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
}

bool inPool(const std::string& address)
{
    in_addr value{};
    in_addr start{};
    in_addr end{};
    if (::inet_pton(AF_INET, address.c_str(), &value) != 1 || ::inet_pton(AF_INET, lanPoolStart, &start) != 1 ||
        ::inet_pton(AF_INET, lanPoolEnd, &end) != 1)
        return false;
    return ntohl(value.s_addr) >= ntohl(start.s_addr) && ntohl(value.s_addr) <= ntohl(end.s_addr);
}

class BridgeSystem : public RuntimeOnMachine {
protected:
    BridgeSystem() : BridgeSystem(std::make_shared<linux_host::AvahiDiscovery>(3s)) {}
    // Real SMB mounts, which find the VM's SMB service by its multicast DNS name.
    explicit BridgeSystem(const std::shared_ptr<Discovery>& names)
        : RuntimeOnMachine(Choices{.nativeBridgeEnabled = true,
                                   .discovery = names,
                                   .smb = [names](const std::string& sockets, const std::string& data) {
                                       return std::make_shared<linux_host::RcloneMounts>(sockets + "/volumes",
                                                                                         data + "/smb-cache", names);
                                   }})
    {
    }

    // The environment of the rclone that serves the mount on `mountPoint`.
    static std::string rcloneEnvironmentOf(const std::string& mountPoint)
    {
        const auto argument = std::string(1, '\0') + mountPoint + std::string(1, '\0');
        for (const auto& process : std::filesystem::directory_iterator("/proc")) {
            try {
                if (files::readIfPresent(process.path() / "cmdline").value_or("").find(argument) != std::string::npos)
                    return files::readIfPresent(process.path() / "environ").value_or("");
            } catch (const std::exception&) {
                // gone meanwhile, or not ours to read
            }
        }
        return {};
    }

    void SetUp() override
    {
        if (lan == nullptr)
            FAIL() << lanFailure;
    }

    // Bridged to the LAN, with `network` as the stored network settings, and IPv6 when they have it.
    void startBridged(std::optional<VMNetworkSettings> network)
    {
        auto settings = runtime->settings();
        settings.bridgeID = lanBridge;
        settings.setCreatesIPv6Containers(network && network->ipv6);
        settings.network = std::move(network);
        runtime->setSettings(std::move(settings));
        start();
        ASSERT_EQ(runtime->state(), "Läuft") << console();
    }

    // The VM's IPv4 address as the runtime learnt it from the guest, once it has one.
    std::string addressOfVM()
    {
        std::optional<std::string> found;
        waitUntil(
            [&] {
                for (const auto& address : runtime->vmIPAddresses())
                    if (address.find(':') == std::string::npos)
                        found = address;
                return found.has_value();
            },
            60s);
        return found.value_or("");
    }

    // Waits until the neighbour resolves the published name to `address`, and returns what it
    // found last.
    std::string resolvedByNeighbour(const std::string& address)
    {
        std::string last;
        const auto expected = std::string(VMHostname::lookupName) + "\t" + address;
        waitUntil(
            [&] {
                last = run(lan->resolveCommand(VMHostname::lookupName)).output;
                return last == expected;
            },
            90s);
        return last;
    }

    // The body that `url` answers with, once it answers.
    std::string fetched(const std::string& url)
    {
        Finished last;
        waitUntil(
            [&] {
                // (busybox 1.35's wget crashes with -T.)
                last = run({"/usr/bin/busybox", "wget", "-q", "-O", "-", url});
                return last.status == 0;
            },
            60s);
        return last.output;
    }

    bool answersPing(const std::string& address)
    {
        const bool six = address.find(':') != std::string::npos;
        return run({"/usr/bin/busybox", six ? "ping6" : "ping", "-c", "1", "-W", "5", address}).status == 0;
    }
};

TEST_F(BridgeSystem, TheVMTakesItsLANAddressByDHCPOrStaticallyIsFoundByNameAndServesContainersThere)
{
    std::vector<std::string> adapters;
    for (const auto& adapter : machines.adapters())
        adapters.push_back(adapter.identifier);
    EXPECT_EQ(adapters, std::vector<std::string>{lanBridge});

    // A helper that may not attach says so, and what to set up.
    lan->allowBridgeHelper(false);
    try {
        startBridged(std::nullopt);
        ADD_FAILURE() << "started on a bridge that the helper refuses";
    } catch (const std::exception& error) {
        EXPECT_NE(describe(error).find("Die VM kann nicht an die Bridge qbr0 angebunden werden: access denied by acl "
                                       "file. Dafür muss /usr/lib/qemu/qemu-bridge-helper mit Root-Rechten laufen"),
                  std::string::npos)
            << describe(error);
    }
    EXPECT_FALSE(runtime->running());
    lan->allowBridgeHelper(true);

    startBridged(std::nullopt); // DHCP
    const auto leased = addressOfVM();
    EXPECT_TRUE(inPool(leased)) << leased << "\n" << console();
    const auto mac = files::readIfPresent(paths::join(dataFolder, "mac-address")).value_or("?");
    EXPECT_NE(lan->leases().find(mac + " " + leased), std::string::npos) << lan->leases();
    EXPECT_TRUE(answersPing(leased));
    EXPECT_EQ(resolvedByNeighbour(leased), std::string(VMHostname::lookupName) + "\t" + leased) << lan->logs();
    // A published port is served on the VM's own address.
    ASSERT_EQ(docker({"import", environmentPath("QB_TEST_IMAGES") + "/tiny.tar", "quillbarrow-tiny"}).status, 0);
    const auto published =
        docker({"run", "-d", "-p", "8080:80", "quillbarrow-tiny", "httpd", "-f", "-p", "80", "-h", "/www"});
    ASSERT_EQ(published.status, 0) << published.output;
    EXPECT_EQ(fetched("http://" + leased + ":8080/"), "hallo aus dem Container");

    // A volume is mounted over the LAN, from the VM's SMB service found by its published name,
    // and shares its files with the containers.
    ASSERT_EQ(docker({"volume", "create", "lanvolume"}).status, 0);
    const auto mounted = await(runtime->mountVolume("lanvolume"), {}, 120s);
    const auto environment = rcloneEnvironmentOf(mounted);
    EXPECT_NE(environment.find(std::string(1, '\0') + "RCLONE_SMB_HOST=" + leased + std::string(1, '\0')),
              std::string::npos)
        << "rclone reaches the VM on the LAN";
    {
        std::ofstream written(mounted + "/from-lan.txt");
        written << "über das LAN\n";
    }
    EXPECT_EQ(docker({"run", "--rm", "-v", "lanvolume:/data", "quillbarrow-tiny", "cat", "/data/from-lan.txt"}).output,
              "über das LAN");
    ASSERT_EQ(docker({"run", "--rm", "-v", "lanvolume:/data", "quillbarrow-tiny", "sh", "-c",
                      "echo aus dem Container > /data/inside.txt"})
                  .status,
              0);
    EXPECT_TRUE(waitUntil([&] { return files::readIfPresent(mounted + "/inside.txt") == "aus dem Container\n"; }, 30s));
    stop();
    EXPECT_FALSE(files::exists(mounted + "/inside.txt")) << "the stop unmounts it";

    VMNetworkSettings fixed;
    fixed.setIPv4ConfigurationMode(VMIPv4Mode::manual);
    fixed.address = "10.88.0.50";
    fixed.prefix = 24;
    fixed.gateway = lanHostAddress;
    fixed.dns = lanHostAddress;
    fixed.setIPv6Configuration({.mode = VMIPv6Mode::manual, .address = "fd88::50", .prefix = 64});
    startBridged(fixed);
    EXPECT_EQ(addressOfVM(), "10.88.0.50") << console();
    EXPECT_TRUE(answersPing("10.88.0.50"));
    EXPECT_TRUE(waitUntil([&] { return std::ranges::count(runtime->vmIPAddresses(), "fd88::50") == 1; }, 60s));
    EXPECT_TRUE(answersPing("fd88::50"));
    EXPECT_EQ(resolvedByNeighbour("10.88.0.50"), std::string(VMHostname::lookupName) + "\t10.88.0.50") << lan->logs();
    // What the bridge is for: a macvlan container is a host of the LAN itself.
    const auto network = docker({"network", "create", "-d", "macvlan", "--subnet", "10.88.0.0/24", "--gateway",
                                 lanHostAddress, "--ip-range", "10.88.0.192/27", "-o", "parent=eth0", "lan"});
    ASSERT_EQ(network.status, 0) << network.output;
    const auto onLan = docker({"run", "-d", "--network", "lan", "--ip", "10.88.0.200", "quillbarrow-tiny", "httpd",
                               "-f", "-p", "80", "-h", "/www"});
    ASSERT_EQ(onLan.status, 0) << onLan.output;
    EXPECT_EQ(fetched("http://10.88.0.200/"), "hallo aus dem Container");
    stop();
}

} // namespace
} // namespace qb::test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const auto refused = qb::test::enterPrivateNetwork(); !refused.empty()) {
        (void)std::fprintf(stderr, "bridge_system_tests: %s\n", refused.c_str());
        return 1;
    }
    try {
        qb::test::lan = new qb::test::PrivateLan;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", qb::test::lan->hostBusAddress().c_str(), 1);
    } catch (const std::exception& error) {
        qb::test::lanFailure = error.what();
    }
    const QCoreApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    delete qb::test::lan;
    return result;
}
