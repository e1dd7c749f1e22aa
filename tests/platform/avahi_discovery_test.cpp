#include "platform/linux/avahi_discovery.h"

#include "app/host/vm_hostname.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qb::linux_host {
namespace {

// An Avahi daemon of the test's own, with a D-Bus system bus of its own, in a network namespace
// whose only LAN is one end of a virtual Ethernet pair, "q0", at 10.77.0.1/24. The bus socket
// lies in the test's folder, where the test process reaches it from outside the namespace.
class PrivateAvahi {
public:
    PrivateAvahi()
    {
        for (const char* program :
             {"/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/bin/unshare", "/usr/sbin/ip"})
            if (::access(program, X_OK) != 0)
                throw std::runtime_error(std::string(program) + " is missing");
        writeFiles();
        start();
    }
    PrivateAvahi(const PrivateAvahi&) = delete;
    PrivateAvahi& operator=(const PrivateAvahi&) = delete;
    ~PrivateAvahi() { stop(); }

    // Ends every process of the namespace (they share one process group) and reaps the first.
    void stop() const
    {
        ::kill(-group_, SIGTERM);
        int status = 0;
        ::waitpid(group_, &status, 0);
    }

    std::string busAddress() const { return "unix:path=" + (folder_ / "bus"); }
    unsigned interfaceIndex() const { return interfaceIndex_; }

private:
    void writeFiles() const
    {
        // For an ordinary user the bus runs in a user namespace, where the test process's uid is
        // not the one it names: the bus in the test's own folder also takes it anonymously.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            << "<busconfig><type>system</type><listen>unix:path=" << (folder_ / "bus")
            << "</listen><auth>EXTERNAL</auth><auth>ANONYMOUS</auth><allow_anonymous/>"
               "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::ofstream(folder_ / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=q0\n"
                                                 "enable-dbus=yes\n[publish]\npublish-workstation=no\n"
                                                 "publish-hinfo=no\n[reflector]\n[rlimits]\n";
        std::ofstream(folder_ / "namespace.sh")
            << "set -e\n"
            << "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n" // an ordinary user's PATH may lack the daemons' folder
            << "ip link add q0 type veth peer name q1\n"
            << "ip link set q1 up\nip link set q0 multicast on up\nip addr add 10.77.0.1/24 dev q0\n"
            << "ip -o link show q0 | cut -d: -f1 > " << (folder_ / "ifindex.new") << "\n"
            << "mv " << (folder_ / "ifindex.new") << " " << (folder_ / "ifindex") << "\n"
            << "mount -t tmpfs tmpfs /run\n" // the daemon's pid file and socket
            // The bus prints its address once it takes connections.
            << "dbus-daemon --config-file=" << (folder_ / "bus.conf") << " --nofork --nopidfile --print-address > "
            << (folder_ / "bus.address") << " &\n"
            << "while [ ! -s " << (folder_ / "bus.address") << " ]; do sleep 0.02; done\n"
            << "export DBUS_SYSTEM_BUS_ADDRESS=" << busAddress() << "\n"
            << "exec avahi-daemon -f " << (folder_ / "avahi.conf") << " --no-drop-root --no-chroot --no-rlimits\n";
    }

    void start()
    {
        const auto log = folder_ / "daemon.log";
        const auto script = folder_ / "namespace.sh";
        const bool root = ::geteuid() == 0;
        group_ = ::fork();
        if (group_ == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (root)
                ::execl("/usr/bin/unshare", "unshare", "-nm", "sh", script.c_str(), nullptr);
            else
                // Root of a user namespace of its own, where the subordinate ids give the daemon its user.
                ::execl("/usr/bin/unshare", "unshare", "-nm", "--map-root-user", "--map-auto", "sh", script.c_str(),
                        nullptr);
            ::_exit(127);
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::stringstream text;
            text << std::ifstream(log).rdbuf();
            if (text.str().find("Server startup complete") != std::string::npos)
                break;
            int status = 0;
            if (::waitpid(group_, &status, WNOHANG) == group_) {
                ::kill(-group_, SIGTERM); // the bus may still run
                throw std::runtime_error("the namespace's daemons ended: " + text.str());
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                stop();
                throw std::runtime_error("avahi-daemon did not start: " + text.str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream(folder_ / "ifindex") >> interfaceIndex_;
    }

    test::TemporaryFolder folder_;
    pid_t group_ = -1;
    unsigned interfaceIndex_ = 0;
};

// The interface "q0" lives in the daemon's namespace; everything else is Avahi's.
class NamespaceDiscovery final : public Discovery {
public:
    NamespaceDiscovery(std::shared_ptr<Discovery> avahi, unsigned index) : avahi_(std::move(avahi)), index_(index) {}
    unsigned interfaceIndex(const std::string& name) const override { return name == "q0" ? index_ : 0; }
    std::unique_ptr<Publication> publishHost(const HostRecord& record) override { return avahi_->publishHost(record); }
    std::unique_ptr<Publication> registerService(const ServiceRecord& service,
                                                 std::function<void(ServiceReply)> reply) override
    {
        return avahi_->registerService(service, std::move(reply));
    }
    std::optional<std::vector<std::string>> resolveIPv4(const std::string& name) const override
    {
        return avahi_->resolveIPv4(name);
    }
    std::optional<ServiceAddress> resolveService(const std::string& name, const std::string& type,
                                                 const std::string& domain) const override
    {
        return avahi_->resolveService(name, type, domain);
    }

private:
    std::shared_ptr<Discovery> avahi_;
    unsigned index_;
};

// One daemon serves every test of the process: the D-Bus library reads the bus's address once.
class AvahiDiscoveryTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            daemon_ = new PrivateAvahi;
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_->busAddress().c_str(), 1);
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete daemon_;
        daemon_ = nullptr;
    }
    void SetUp() override
    {
        if (daemon_ == nullptr)
            FAIL() << failure_;
    }

    static const PrivateAvahi& daemon() { return *daemon_; }

    static inline PrivateAvahi* daemon_ = nullptr;
    static inline std::string failure_;
    std::shared_ptr<AvahiDiscovery> avahi = std::make_shared<AvahiDiscovery>(std::chrono::seconds(3));
};

TEST_F(AvahiDiscoveryTest, APublishedHostNameResolvesUntilItsPublicationEnds)
{
    auto record = avahi->publishHost({.hostName = "quillbarrow.local.",
                                      .address = {10, 77, 0, 9},
                                      .interfaceIndex = daemon().interfaceIndex(),
                                      .timeToLive = 120});
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(test::waitUntil([&] {
        return avahi->resolveIPv4("quillbarrow.local") == std::optional(std::vector<std::string>{"10.77.0.9"});
    }));
    record.reset();
    EXPECT_TRUE(test::waitUntil([&] {
        const auto found = avahi->resolveIPv4("quillbarrow.local");
        return found && found->empty();
    }));
}

TEST_F(AvahiDiscoveryTest, ThePublisherRegistersTheServiceAndTheCheckConfirmsTheAddress)
{
    const auto discovery = std::make_shared<NamespaceDiscovery>(avahi, daemon().interfaceIndex());
    VMHostname publisher(discovery);
    publisher.update("10.77.0.9", "q0");
    ASSERT_EQ(publisher.address(), "10.77.0.9");
    EXPECT_TRUE(test::waitUntil([&] { return publisher.serviceHost().has_value(); }));
    EXPECT_EQ(publisher.serviceHost(), "Quillbarrow._smb._tcp.local");
    EXPECT_TRUE(test::await(VMHostname::verify(discovery, "10.77.0.9")));
    EXPECT_FALSE(test::await(VMHostname::verify(discovery, "10.77.0.10")));

    const auto served = avahi->resolveService("Quillbarrow", "_smb._tcp", "local");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->address, "10.77.0.9");
    EXPECT_EQ(served->port, 445);

    publisher.update(std::nullopt, "q0");
    EXPECT_TRUE(test::waitUntil([&] { return !test::await(VMHostname::verify(discovery, "10.77.0.9")); }));
}

TEST_F(AvahiDiscoveryTest, AServiceNameThatIsTakenIsRefusedRatherThanRenamed)
{
    const ServiceRecord service{.name = "Quillbarrow",
                                .type = "_smb._tcp",
                                .domain = "local.",
                                .host = "quillbarrow.local.",
                                .port = 445,
                                .interfaceIndex = daemon().interfaceIndex()};
    std::optional<ServiceReply> first;
    std::optional<ServiceReply> second;
    const auto one = avahi->registerService(service, [&](ServiceReply reply) { first = reply; });
    ASSERT_NE(one, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->error, 0);
    auto other = service; // the same name for another service
    other.port = 446;
    // The daemon knows the name is taken, so it refuses the request at once.
    EXPECT_EQ(avahi->registerService(other, [&](ServiceReply reply) { second = reply; }), nullptr);
    EXPECT_FALSE(second.has_value());
}

} // namespace
} // namespace qb::linux_host
