// The engine update on the real VM, from a package repository of the test's own on this host's
// loopback, which the guest reaches through its NAT gateway, and its roll-back through the
// recovery snapshot taken before it. The repository offers the guest's own engine package again
// under a higher version, so that apt really upgrades it and nothing leaves this host.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <list>
#include <thread>

#include "app/host/socket_http.h"
#include "app/host/socket_relay.h"
#include "app/runtime/guest_protocol.h"
#include "app/runtime/recovery_snapshots.h"
#include "channel/unique_fd.h"
#include "platform/async/main_thread.h"
#include "platform/files.h"
#include "platform/linux/qemu_machine.h"
#include "shared/json.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"
#include "tests/system/machine_fixture.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// Serves the files of one folder over HTTP/1.0 on 127.0.0.1, one request per connection.
class LoopbackRepository {
public:
    explicit LoopbackRepository(std::string folder) : folder_(std::move(folder))
    {
        listener_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_.get(), 16) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the repository cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackRepository()
    {
        stopping_ = true;
        (void)::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }

    std::uint16_t port() const { return port_; }
    std::vector<std::string> requested() const
    {
        const std::scoped_lock lock(mutex_);
        return requested_;
    }

private:
    void serve()
    {
        while (!stopping_) {
            const UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client)
                continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto got = ::recv(client.get(), buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            const auto start = head.find(' ') + 1;
            std::string path = head.substr(start, head.find(' ', start) - start);
            {
                const std::scoped_lock lock(mutex_);
                requested_.push_back(path);
            }
            const auto name = std::filesystem::path(path).filename().string();
            const auto body =
                name.empty() || name.starts_with('.') ? std::nullopt : files::readIfPresent(folder_ + "/" + name);
            const std::string answer =
                body ? "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body->size()) +
                           "\r\n\r\n" + *body
                     : "HTTP/1.0 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
            for (std::size_t sent = 0; sent < answer.size();) {
                const auto n = ::send(client.get(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    std::string folder_;
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requested_;
    std::thread thread_;
};

struct ProgramRun {
    std::string output;
    int status = -1;
};

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QStringList arguments;
    for (const auto& arg : args)
        arguments << QString::fromStdString(arg);
    process.start(QString::fromStdString(program), arguments);
    process.waitForStarted();
    test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 900s);
    return {process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString(),
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
}

// Makes a package of the installed engine under its version plus "+qb1", from the guest's own
// dpkg database, in /out of the container.
constexpr const char* repackage = R"(set -e
db=/host/var/lib/dpkg
mkdir -p /build/DEBIAN /out
while IFS= read -r f; do
  if [ -d "/host$f" ] && [ ! -L "/host$f" ]; then mkdir -p "/build$f"
  elif [ -e "/host$f" ] || [ -L "/host$f" ]; then mkdir -p "/build${f%/*}"; cp -a "/host$f" "/build$f"; fi
done < $db/info/docker.io.list
for script in preinst postinst prerm postrm; do
  if [ -f $db/info/docker.io.$script ]; then cp $db/info/docker.io.$script /build/DEBIAN/; fi
done
dpkg-query --admindir=$db -W -f='${Conffiles}\n' docker.io | awk 'NF {print $1}' > /build/DEBIAN/conffiles
[ -s /build/DEBIAN/conffiles ] || rm /build/DEBIAN/conffiles
dpkg-query --admindir=$db -W -f='Package: ${Package}\nVersion: ${Version}+qb1\nArchitecture: ${Architecture}\nMaintainer: ${Maintainer}\nDepends: ${Depends}\nDescription: Docker Engine, again under a higher version\n' docker.io > /build/DEBIAN/control
dpkg-deb --root-owner-group -Znone --build /build /out/docker.io.deb
)";

class EngineUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new test::TemporaryFolder;
        std::filesystem::create_directory(*folder_ / "runtime");
        ::setenv("XDG_RUNTIME_DIR", (*folder_ / "runtime").c_str(), 1);
        host_ = new qemu::QemuHost(test::hostPrograms());
    }
    static void TearDownTestSuite()
    {
        powerOff();
        delete host_;
        delete folder_;
    }

    // The data folder's layout: "image" with the kernel, the initramfs and the system disk, and
    // "data.raw" beside it, as the recovery snapshots expect.
    static MachineConfiguration configuration()
    {
        const std::string image = *folder_ / "image";
        files::createFolders(image, 0700);
        auto configuration = test::prepareMachine(image);
        const std::string data = *folder_ / "data.raw";
        if (!files::exists(data))
            std::filesystem::rename(image + "/data.raw", data);
        std::filesystem::remove(image + "/data.raw");
        for (const char* file : {"vmlinuz", "initramfs"})
            if (!files::exists(image + "/" + file))
                std::filesystem::copy_file(test::environmentPath("QB_LINUX_IMAGE") + "/" + file, image + "/" + file);
        configuration.kernel = image + "/vmlinuz";
        configuration.initialRamdisk = image + "/initramfs";
        configuration.disks = {image + "/system.raw", data};
        configuration.consoleLog = *folder_ / "console.log";
        return configuration;
    }

    // Boots a VM on the data folder, relays docker.sock and control.sock, hands the guest its
    // network, and waits for the engine.
    static void boot()
    {
        machine_ = host_->create(configuration());
        test::await(machine_->start());
        relays_.clear();
        relays_.push_back(relay("docker.sock", 2375));
        relays_.push_back(relay("control.sock", 2376));
        ASSERT_TRUE(test::waitUntil(
            [] {
                try {
                    return healthObject(control(guestRequests::health(guestRequests::healthAtStart))).has_value();
                } catch (const std::exception&) {
                    return false;
                }
            },
            180s))
            << console();
        control(guestRequests::startup(json::parse(R"({"mode":"dhcp","ipv6":{"mode":"disabled"}})"),
                                       json::Value::array(), false));
    }

    static void powerOff()
    {
        if (!machine_)
            return;
        try {
            control(guestRequests::preparePoweroff());
        } catch (const std::exception&) {
        }
        if (machine_->canStop())
            test::await(machine_->stop());
        relays_.clear();
        machine_.reset();
    }

    static std::unique_ptr<SocketRelay> relay(const std::string& name, std::uint16_t port)
    {
        auto relay = SocketRelay::unixSocket(*folder_ / name);
        relay->start([port](std::function<void(int)> done) {
            async::postToMainThread([port, done] {
                [](std::uint16_t guestPort, std::function<void(int)> reply) -> QCoro::Task<> {
                    int fd = -1;
                    try {
                        fd = (co_await machine_->connect(guestPort)).release();
                    } catch (const std::exception&) {
                    }
                    reply(fd);
                }(port, done);
            });
        });
        return relay;
    }

    // A request of the app's own, on this test's sockets.
    static std::string control(SocketHTTP::Request request)
    {
        request.socket = *folder_ / std::filesystem::path(request.socket).filename().string();
        return test::await(SocketHTTP::request(std::move(request)));
    }

    static ProgramRun docker(const std::vector<std::string>& args)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DOCKER_HOST", QString::fromStdString("unix://" + *folder_ / "docker.sock"));
        environment.insert("DOCKER_CONFIG", QString::fromStdString(*folder_ / "docker-config"));
        return runProgram(test::environmentPath("QB_DOCKER_TOOLS") + "/bin/docker", args, environment);
    }

    // The version of the engine package that dpkg records in the guest.
    static std::string installedPackageVersion()
    {
        const auto run = docker({"run", "--rm", "-v", "/var/lib/dpkg:/var/lib/dpkg:ro", "debian:bookworm-slim",
                                 "dpkg-query", "-W", "-f=${Version}", "docker.io"});
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }

    static std::string console()
    {
        std::ifstream in(*folder_ / "console.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static test::TemporaryFolder* folder_;
    static qemu::QemuHost* host_;
    static std::unique_ptr<Machine> machine_;
    static std::list<std::unique_ptr<SocketRelay>> relays_;
};

test::TemporaryFolder* EngineUpdate::folder_ = nullptr;
qemu::QemuHost* EngineUpdate::host_ = nullptr;
std::unique_ptr<Machine> EngineUpdate::machine_;
std::list<std::unique_ptr<SocketRelay>> EngineUpdate::relays_;

TEST_F(EngineUpdate, FromALoopbackRepositoryAndBackFromTheSnapshot)
{
    boot();
    const auto health = json::parse(control(guestRequests::health(guestRequests::healthForMaintenance)));
    ASSERT_TRUE(guestCapabilities(health).engineUpdate) << health.dump();
    ASSERT_EQ(docker({"import", test::environmentPath("QB_TEST_IMAGES") + "/bookworm-slim.tar", "debian:bookworm-slim"})
                  .status,
              0);
    const std::string before = installedPackageVersion();
    const std::string engineBefore = engineVersionOf(control(engineRequests::version()));

    // The repository: the engine package again, one version up, with its index.
    const std::string repository = *folder_ / "repository";
    files::createFolders(repository, 0700);
    const auto built =
        docker({"run", "--name", "repackage", "-v", "/:/host:ro", "debian:bookworm-slim", "sh", "-c", repackage});
    ASSERT_EQ(built.status, 0) << built.output;
    const auto copied = docker({"cp", "repackage:/out/docker.io.deb", repository + "/docker.io.deb"});
    ASSERT_EQ(copied.status, 0) << copied.output;
    docker({"rm", "repackage"});
    const std::string deb = repository + "/docker.io.deb";
    const auto fields = runProgram("/usr/bin/dpkg-deb", {"--field", deb});
    const auto sha256 = runProgram("/usr/bin/sha256sum", {deb});
    ASSERT_EQ(fields.status, 0) << fields.output;
    files::writeAtomically(repository + "/Packages",
                           fields.output +
                               "Filename: ./docker.io.deb\nSize: " + std::to_string(std::filesystem::file_size(deb)) +
                               "\nSHA256: " + sha256.output.substr(0, 64) + "\n\n",
                           0644);
    LoopbackRepository server(repository);

    // The guest's sources: only the test's repository, at the NAT gateway's address for this host.
    const auto sources = docker({"run", "--rm", "-v", "/etc/apt:/apt", "debian:bookworm-slim", "sh", "-c",
                                 "mkdir -p /apt/saved && for f in /apt/sources.list /apt/sources.list.d/*; do "
                                 "if [ -e \"$f\" ]; then mv \"$f\" /apt/saved/; fi; done && "
                                 "echo 'deb [trusted=yes] http://10.0.2.2:" +
                                     std::to_string(server.port()) + " ./' > /apt/sources.list.d/loopback.list"});
    ASSERT_EQ(sources.status, 0) << sources.output;

    // The check lists the engine package's upgrade as the runtime reads it.
    const auto updates = upgradeListOf(control(guestRequests::checkEngineUpdates()));
    const auto upgrades = parseAPKUpgrades(updates, engineBefore);
    EXPECT_EQ(upgrades.version, before + "+qb1") << updates;
    EXPECT_EQ(upgrades.lines, std::vector<std::string>{"docker-engine-" + before + " < " + before + "+qb1"});

    // As the runtime does it: the VM stops, the disks are snapshotted, the VM starts again.
    powerOff();
    RecoveryStore(folder_->path()).createRecoverySnapshot({"none"}, RecoveryKind::engineUpdate);
    boot();
    const auto created = docker({"create", "--name", "kept", "debian:bookworm-slim", "true"});
    ASSERT_EQ(created.status, 0) << created.output;

    control(guestRequests::startEngineUpdate());
    EngineUpdateProgress progress;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            progress = engineUpdateProgressOf(control(guestRequests::engineUpdateProgress()));
            return progress.state != EngineUpdateProgress::State::running;
        },
        900s));
    ASSERT_EQ(progress.state, EngineUpdateProgress::State::complete) << progress.message.value_or("") << console();
    EXPECT_EQ(progress.message, engineVersionOf(control(engineRequests::version())));
    EXPECT_EQ(installedPackageVersion(), before + "+qb1");
    EXPECT_EQ(docker({"inspect", "--format", "{{.Name}}", "kept"}).output, "/kept\n");
    EXPECT_TRUE(std::ranges::any_of(server.requested(), [](const std::string& path) {
        return path.ends_with("/docker.io.deb");
    })); // apt fetched it from here

    // The roll-back: the snapshot's disks in place of the updated ones.
    powerOff();
    EXPECT_EQ(RecoveryStore(folder_->path()).restoreLatestRecoverySnapshot(RecoveryKind::engineUpdate),
              std::vector<std::string>{"none"});
    boot();
    EXPECT_EQ(installedPackageVersion(), before);
    EXPECT_NE(docker({"inspect", "kept"}).status, 0); // made after the snapshot
}

} // namespace
} // namespace qb
