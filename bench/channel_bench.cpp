// The channel beside the raw virtio-serial port of the same VM, in the same run. The VM gets a
// second port, org.quillbarrow.bench, that nothing but this program and a `head` in the guest
// use. The channel's streams end at a netcat inside the guest, which the guest end dials, and
// which hands the connection to the same `head` at once: netcat's own copying moves a kilobyte
// per read and would be measured in place of the channel.
//
// channel_bench IMAGE_FOLDER WORK_FOLDER MIB prints four lines: raw-in, raw-out, channel-in and
// channel-out in MB/s ("in" is host to guest).

#include "channel/host_channel.h"
#include "channel/wire.h"
#include "platform/linux/qemu_command.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace qb;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

UniqueFd connectUnix(const std::string& path)
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        std::this_thread::sleep_for(50ms);
    }
    fail("cannot connect " + path);
}

void sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            fail("send failed");
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// Writes `bytes` zero bytes; returns the seconds it took.
double pushZeros(int fd, std::size_t bytes)
{
    const std::vector<char> chunk(1 << 16, '\0');
    const auto start = Clock::now();
    for (std::size_t left = bytes; left > 0;) {
        const auto n = std::min(left, chunk.size());
        sendAll(fd, chunk.data(), n);
        left -= n;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads `bytes` bytes; returns the seconds from the first to the last.
double pull(int fd, std::size_t bytes)
{
    std::vector<char> buffer(1 << 16);
    std::size_t got = 0;
    Clock::time_point first;
    while (got < bytes) {
        const auto n = ::recv(fd, buffer.data(), std::min(buffer.size(), bytes - got), 0);
        if (n <= 0)
            fail("stream ended after " + std::to_string(got) + " bytes");
        if (got == 0)
            first = Clock::now();
        got += static_cast<std::size_t>(n);
    }
    return std::chrono::duration<double>(Clock::now() - first).count();
}

// The guest's shell, reached through the channel's terminal port.
class Shell {
public:
    explicit Shell(channel::HostChannel& channel)
    {
        auto connection = channel.connect(channel::ports::terminal, 30s);
        if (!connection)
            fail("no terminal: " + connection.failure);
        fd_ = std::move(connection.stream);
        run("24 200"); // the window size comes first
        run("stty -echo");
    }
    // Sends a command line; waits until `marker` appears in the output.
    void run(const std::string& line, const std::string& marker = "")
    {
        const std::string text = line + "\n";
        sendAll(fd_.get(), text.data(), text.size());
        if (!marker.empty())
            waitFor(marker);
    }
    void waitFor(const std::string& marker)
    {
        char buffer[4096];
        const auto deadline = Clock::now() + 300s;
        while (seen_.find(marker) == std::string::npos) {
            pollfd ready{fd_.get(), POLLIN, 0};
            if (Clock::now() > deadline)
                fail("the guest did not print " + marker +
                     "; it printed: " + seen_.substr(seen_.size() > 2000 ? seen_.size() - 2000 : 0));
            if (::poll(&ready, 1, 200) <= 0)
                continue;
            const auto n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                fail("the terminal ended");
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        seen_.erase(0, seen_.find(marker) + marker.size());
    }

private:
    UniqueFd fd_;
    std::string seen_;
};

UniqueFd dialWhenListening(channel::HostChannel& channel, std::uint16_t port)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (auto connection = channel.dial("127.0.0.1", port, 30s))
            return std::move(connection.stream);
        std::this_thread::sleep_for(50ms);
    }
    fail("nothing listens on " + std::to_string(port) + " in the guest");
}

int bench(const std::string& image, const std::string& work, std::size_t mib)
{
    const std::size_t bytes = mib << 20;
    std::filesystem::create_directories(work);
    if (std::system(("gzip -dc '" + image + "/system.raw.gz' > '" + work + "/system.raw'").c_str()) != 0)
        fail("cannot unpack the system disk");
    std::ofstream(work + "/data.raw").close();
    std::filesystem::resize_file(work + "/data.raw", std::uint64_t{4} << 30);

    MachineConfiguration configuration;
    configuration.kernel = image + "/vmlinuz";
    configuration.initialRamdisk = image + "/initramfs";
    configuration.commandLine = "console=hvc0 root=/dev/vda rw rootfstype=ext4 modules=virtio_pci,virtio_blk,ext4 "
                                "ipv6.disable_ipv6=1 quiet";
    configuration.disks = {work + "/system.raw", work + "/data.raw"};
    configuration.cpus = 4;
    configuration.memoryBytes = std::uint64_t{1} << 30;
    configuration.macAddress = MacAddress::randomLocallyAdministered();
    configuration.consoleLog = work + "/console.log";
    const qemu::RunFiles files{work + "/qmp.sock", work + "/channel.sock", ""};
    auto command = qemu::commandLine(configuration, files, qemu::usableAccelerator());
    const std::string benchSocket = work + "/bench.sock";
    command.insert(command.end(),
                   {"-chardev", "socket,id=bench,path=" + qemu::optionValue(benchSocket) + ",server=on,wait=off",
                    "-device", "virtserialport,bus=serial.0,chardev=bench,name=org.quillbarrow.bench"});
    std::vector<char*> argv;
    for (auto& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t qemu = -1;
    if (::posix_spawn(&qemu, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot start QEMU");
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            (void)::kill(pid, SIGKILL);
            (void)::waitpid(pid, nullptr, 0);
        }
    } reaper{qemu};

    auto raw = connectUnix(benchSocket);
    channel::HostChannel channel(connectUnix(files.channelSocket));
    const auto deadline = Clock::now() + 300s;
    while (!channel.ready()) {
        if (Clock::now() > deadline)
            fail("the guest service did not come up");
        std::this_thread::sleep_for(20ms);
    }
    std::fprintf(stderr, "channel_bench: %s\n", "the guest service answers");
    Shell shell(channel);
    // The guest starts its engine on boot, which under emulation takes the machine's whole time
    // for a while: measure after it, or each figure gets a different share of it.
    shell.run("until docker info > /dev/null 2>&1; do sleep 1; done; echo ENGINE''-UP", "ENGINE-UP");
    const std::string port = "/dev/virtio-ports/org.quillbarrow.bench";
    const std::string size = std::to_string(bytes);

    // Raw, host to guest: the guest reads the port to the end of the count.
    shell.run("echo RE''ADY; head -c " + size + " " + port + " > /dev/null; echo RAW-IN-DO''NE", "READY");
    const auto start = Clock::now();
    pushZeros(raw.get(), bytes);
    shell.waitFor("RAW-IN-DONE");
    const double rawIn = static_cast<double>(bytes) / std::chrono::duration<double>(Clock::now() - start).count();

    std::fprintf(stderr, "channel_bench: %s\n", "raw, host to guest: done");
    // Raw, guest to host.
    shell.run("head -c " + size + " /dev/zero > " + port);
    const double rawOut = static_cast<double>(bytes) / pull(raw.get(), bytes);

    std::fprintf(stderr, "channel_bench: %s\n", "raw, guest to host: done");
    // The channel, host to guest: a stream the guest end dials to the same reader as the port's.
    // Paths, not names: busybox would run its own sh and head, which copy a byte at a time.
    shell.run("busybox nc -l -p 5000 -e /bin/sh -c 'exec /usr/bin/head -c " + size + " > /dev/null' &");
    auto in = dialWhenListening(channel, 5000);
    const auto channelStart = Clock::now();
    pushZeros(in.get(), bytes);
    (void)::shutdown(in.get(), SHUT_WR);
    char end = 0;
    (void)::recv(in.get(), &end, 1, 0); // head ends when it has read everything
    const double channelIn =
        static_cast<double>(bytes) / std::chrono::duration<double>(Clock::now() - channelStart).count();

    std::fprintf(stderr, "channel_bench: %s\n", "channel, host to guest: done");
    // The channel, guest to host: the same writer as the port's.
    shell.run("busybox nc -l -p 5001 -e /usr/bin/head -c " + size + " /dev/zero &");
    auto out = dialWhenListening(channel, 5001);
    const double channelOut = static_cast<double>(bytes) / pull(out.get(), bytes);

    std::printf("raw-in %.1f\nraw-out %.1f\nchannel-in %.1f\nchannel-out %.1f\n", rawIn / 1e6, rawOut / 1e6,
                channelIn / 1e6, channelOut / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: channel_bench IMAGE_FOLDER WORK_FOLDER MIB\n");
        return 2;
    }
    try {
        return bench(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "channel_bench: %s\n", error.what());
        return 1;
    }
}
