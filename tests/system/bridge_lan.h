#pragma once

// A LAN of the test's own, built in the network and mount namespace that the test process entered
// at its start (enterPrivateNetwork): the Linux bridge "qbr0" at 10.88.0.1/24 and fd88::1/64 with
// a DHCP server (busybox udhcpd) and an Avahi daemon on it, and one neighbour behind a port of the
// bridge, in a network namespace of its own at 10.88.0.2 with an Avahi daemon of its own, whose
// lookups therefore travel over the LAN. Each daemon has a D-Bus system bus of its own; the buses'
// sockets lie in the LAN's folder. The bridge helper of QEMU is allowed onto "qbr0" in an overlay
// of /etc that only this mount namespace sees. Every process dies with the test process.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "shared/argument_vector.h"
#include "tests/support/temporary_folder.h"

namespace qb::test {

inline constexpr const char* lanBridge = "qbr0";
inline constexpr const char* lanHostAddress = "10.88.0.1";
inline constexpr const char* lanHostIPv6Address = "fd88::1";
inline constexpr const char* lanNeighbourAddress = "10.88.0.2";
// What the DHCP server hands out.
inline constexpr const char* lanPoolStart = "10.88.0.100";
inline constexpr const char* lanPoolEnd = "10.88.0.150";

// Moves the process into a network and a mount namespace of its own, with the sysfs of the new
// network namespace (where the host's bridges are listed). Must run before any thread starts.
// Returns what stands in the way, or empty.
inline std::string enterPrivateNetwork()
{
    if (::geteuid() != 0)
        return "this test builds a network namespace with a bridge, a DHCP server and Avahi daemons, and attaches "
               "the VM through qemu-bridge-helper: it needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN). Run it as root, "
               "as CI does.";
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return std::string("cannot enter a network and mount namespace of its own: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
        return std::string("cannot mount a private sysfs: ") + std::strerror(errno);
    return {};
}

// Runs `script` with sh -e; throws with its output when it fails.
inline void shell(const std::string& script, const std::string& log)
{
    const std::string command = "sh -ec '" + script + "' >>" + log + " 2>&1";
    if (std::system(command.c_str()) != 0) { // NOLINT(concurrency-mt-unsafe): test setup
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        throw std::runtime_error("LAN setup failed: " + script + "\n" + text.str());
    }
}

// A daemon in a process group of its own. The kernel kills it when the test process ends, also
// by a crash; the destructor ends its whole group.
class LanProcess {
public:
    LanProcess(const std::vector<std::string>& command, const std::string& log)
    {
        const ArgumentVector argv(command);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execv(argv.program(), argv.data());
            ::_exit(127);
        }
        if (pid_ < 0)
            throw std::runtime_error("cannot start " + command.front());
    }
    LanProcess(const LanProcess&) = delete;
    LanProcess& operator=(const LanProcess&) = delete;
    ~LanProcess()
    {
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::kill(-pid_, SIGKILL); // what it started and left behind
    }

    pid_t pid() const { return pid_; }
    bool ended() const
    {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == pid_;
    }

private:
    pid_t pid_ = -1;
};

class PrivateLan {
public:
    PrivateLan()
    {
        for (const auto& [program, package] : std::vector<std::pair<std::string, std::string>>{
                 {"/usr/bin/busybox", "busybox-static"},
                 {"/usr/sbin/avahi-daemon", "avahi-daemon"},
                 {"/usr/bin/avahi-resolve-host-name", "avahi-utils"},
                 {"/usr/bin/dbus-daemon", "dbus-daemon"},
                 {"/usr/sbin/ip", "iproute2"},
                 {"/usr/bin/unshare", "util-linux"},
                 {"/usr/lib/qemu/qemu-bridge-helper", "qemu-system-common"}})
            if (::access(program.c_str(), X_OK) != 0)
                throw std::runtime_error(program + " is missing: install the package " + package);
        shell(std::string("ip link set lo up; ip link add ") + lanBridge + " type bridge; ip addr add " +
                  lanHostAddress + "/24 dev " + lanBridge + "; ip -6 addr add " + lanHostIPv6Address + "/64 dev " +
                  lanBridge + " nodad; ip link set " + lanBridge + " multicast on up",
              log());
        overlayEtc();
        allowBridgeHelper(true);
        startDHCPServer();
        hostAvahi_ = startAvahi("host", lanBridge, false);
        neighbourAvahi_ = startAvahi("neighbour", "qlan0", true);
        waitForStartup("host");
        waitForStartup("neighbour");
    }
    PrivateLan(const PrivateLan&) = delete;
    PrivateLan& operator=(const PrivateLan&) = delete;

    // The daemons end first, then the overlay of /etc goes, so that the folder can go too.
    ~PrivateLan()
    {
        neighbourAvahi_.reset();
        hostAvahi_.reset();
        buses_.clear();
        dhcp_.reset();
        ::umount2("/etc", MNT_DETACH);
        ::umount2((folder_ / "etc-layer").c_str(), MNT_DETACH);
    }

    // The address that the neighbour's Avahi finds for `name` on the LAN; empty when it finds none.
    // Blocks for up to the lookup's timeout of a few seconds.
    std::vector<std::string> resolveCommand(const std::string& name) const
    {
        return {"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress("neighbour"),
                "/usr/bin/avahi-resolve-host-name", "-4", name};
    }

    // Lets qemu-bridge-helper attach to the bridge, or refuses it. The helper reads its access list
    // from /etc/qemu/bridge.conf and nowhere else.
    void allowBridgeHelper(bool allowed) const
    {
        files::writeAtomically("/etc/qemu/bridge.conf", allowed ? "allow " + std::string(lanBridge) + "\n" : "", 0644);
    }

    // The bus of the Avahi daemon on the bridge, as the runtime's discovery reaches it.
    std::string hostBusAddress() const { return busAddress("host"); }

    // The MAC address of each lease of the DHCP server, as "mac address" lines.
    std::string leases() const
    {
        ::kill(dhcp_->pid(), SIGUSR1); // writes the lease file
        const std::string file = folder_ / "udhcpd.leases";
        for (int look = 0; look < 100 && !files::exists(file); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string listing = folder_ / "leases.txt";
        shell("busybox dumpleases -f " + file + " > " + listing, log());
        return files::readIfPresent(listing).value_or("");
    }

    // Everything the daemons said, for failure messages.
    std::string logs() const
    {
        std::string text;
        for (const char* name : {"setup", "udhcpd", "host-avahi", "neighbour-avahi"})
            text += std::string("--- ") + name + "\n" +
                    files::readIfPresent(folder_ / (name + std::string(".log"))).value_or("");
        return text;
    }

private:
    std::string log() const { return folder_ / "setup.log"; }
    std::string busAddress(const std::string& side) const { return "unix:path=" + folder_ / (side + "-bus"); }

    // /etc of this mount namespace, made writable over the host's.
    void overlayEtc() const
    {
        const std::string layer = folder_ / "etc-layer";
        shell("mkdir " + layer + "; mount -t tmpfs tmpfs " + layer + "; mkdir " + layer + "/upper " + layer +
                  "/work; mount -t overlay overlay -o lowerdir=/etc,upperdir=" + layer + "/upper,workdir=" + layer +
                  "/work /etc; mkdir -p /etc/qemu",
              log());
    }

    void startDHCPServer()
    {
        std::ofstream(folder_ / "udhcpd.conf")
            << "start " << lanPoolStart << "\nend " << lanPoolEnd << "\ninterface " << lanBridge << "\nlease_file "
            << (folder_ / "udhcpd.leases") << "\npidfile " << (folder_ / "udhcpd.pid")
            << "\noption subnet 255.255.255.0\n"
            << "option router " << lanHostAddress << "\noption dns " << lanHostAddress << "\nmax_leases 50\n";
        dhcp_ = std::make_unique<LanProcess>(
            std::vector<std::string>{"/usr/bin/busybox", "udhcpd", "-f", folder_ / "udhcpd.conf"},
            folder_ / "udhcpd.log");
    }

    // A bus and an Avahi daemon restricted to `interface`. The neighbour's lives in a network
    // namespace of its own, which gets the far end of a new port of the bridge as `interface`.
    std::unique_ptr<LanProcess> startAvahi(const std::string& side, const std::string& interface, bool ownNetwork)
    {
        const std::string bus = folder_ / (side + "-bus");
        std::ofstream(folder_ / (side + "-bus.conf"))
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            << "<busconfig><type>system</type><listen>unix:path=" << bus
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        buses_.push_back(std::make_unique<LanProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + folder_ / (side + "-bus.conf"),
                                     "--nofork", "--nopidfile"},
            folder_ / (side + "-bus.log")));
        for (int look = 0; look < 500 && !files::exists(bus); ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        std::ofstream(folder_ / (side + "-avahi.conf"))
            << "[server]\nhost-name=qb-" << side << "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces="
            << interface << "\nenable-dbus=yes\n[publish]\npublish-workstation=no\npublish-hinfo=no\n[reflector]\n[rlimits]\n";
        std::string script;
        if (ownNetwork)
            script += "while ! ip link show " + interface +
                      " >/dev/null 2>&1; do sleep 0.02; done\n"
                      "ip link set lo up\nip addr add " +
                      std::string(lanNeighbourAddress) + "/24 dev " + interface + "\nip link set " + interface +
                      " multicast on up\n";
        script += "mount -t tmpfs tmpfs /run\n" // the daemon's pid file and socket
                  "export DBUS_SYSTEM_BUS_ADDRESS=" +
                  busAddress(side) + "\nexec avahi-daemon -f " + folder_ / (side + "-avahi.conf") +
                  " --no-drop-root --no-chroot --no-rlimits\n";
        std::ofstream(folder_ / (side + "-avahi.sh")) << script;
        auto daemon =
            std::make_unique<LanProcess>(std::vector<std::string>{"/usr/bin/unshare", ownNetwork ? "-nm" : "-m", "sh",
                                                                  "-e", folder_ / (side + "-avahi.sh")},
                                         folder_ / (side + "-avahi.log"));
        if (ownNetwork) {
            waitForOwnNetwork(daemon->pid());
            shell("ip link add qport0 type veth peer name " + interface + "; ip link set " + interface + " netns " +
                      std::to_string(daemon->pid()) + "; ip link set qport0 master " + lanBridge + " up",
                  log());
        }
        return daemon;
    }

    // An interface moved into the neighbour's namespace before unshare made it would stay here.
    static void waitForOwnNetwork(pid_t pid)
    {
        const auto own = std::filesystem::read_symlink("/proc/self/ns/net");
        for (int look = 0; look < 500; ++look) {
            std::error_code error;
            const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
            if (!error && theirs != own)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("the neighbour did not enter a network namespace of its own");
    }

    void waitForStartup(const std::string& side) const
    {
        const auto& daemon = side == "host" ? hostAvahi_ : neighbourAvahi_;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const auto text = files::readIfPresent(folder_ / (side + "-avahi.log")).value_or("");
            if (text.find("Server startup complete") != std::string::npos)
                return;
            if (daemon->ended() || std::chrono::steady_clock::now() > giveUp)
                throw std::runtime_error("the " + side + " Avahi daemon did not start:\n" + logs());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    TemporaryFolder folder_;
    std::unique_ptr<LanProcess> dhcp_;
    std::vector<std::unique_ptr<LanProcess>> buses_;
    std::unique_ptr<LanProcess> hostAvahi_;
    std::unique_ptr<LanProcess> neighbourAvahi_;
};

} // namespace qb::test
