// The engine update on the real VM, through the runtime, from a package repository of the test's
// own on this host's loopback, which the guest reaches through its NAT gateway, and its roll-back
// through the recovery snapshot taken before it. The repository offers the guest's own engine
// package again under a higher version, so that apt really upgrades it and nothing leaves this host.

#include <unistd.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/clock.h"
#include "platform/files.h"
#include "platform/linux/qemu_machine.h"
#include "tests/support/app_folders.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_smb_mounts.h"
#include "tests/system/loopback_http.h"
#include "tests/system/machine_fixture.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// Serves the files of one folder on 127.0.0.1.
class LoopbackRepository {
public:
    explicit LoopbackRepository(std::string folder) : folder_(std::move(folder)) {}

    std::uint16_t port() const { return server_.port(); }
    // "METHOD path" of every request so far.
    std::vector<std::string> requested() const { return server_.requested(); }

private:
    test::LoopbackHttpServer::Answer answer(const std::string& path) const
    {
        const auto name = std::filesystem::path(path).filename().string();
        const auto body =
            name.empty() || name.starts_with('.') ? std::nullopt : files::readIfPresent(folder_ + "/" + name);
        if (!body)
            return {};
        return {"200 OK", {}, *body};
    }

    std::string folder_;
    test::LoopbackHttpServer server_{[this](const std::string&, const std::string& path) { return answer(path); }};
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

// The Docker CLI of the bundle against one relayed "docker.sock".
class GuestDocker {
public:
    GuestDocker(std::string socket, std::string configFolder)
        : socket_(std::move(socket))
        , configFolder_(std::move(configFolder))
    {
    }

    ProgramRun operator()(const std::vector<std::string>& args) const
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DOCKER_HOST", QString::fromStdString("unix://" + socket_));
        environment.insert("DOCKER_CONFIG", QString::fromStdString(configFolder_));
        return runProgram(test::environmentPath("QB_DOCKER_TOOLS") + "/bin/docker", args, environment);
    }

    // The version of the engine package that dpkg records in the guest.
    std::string packageVersion() const
    {
        const auto run = (*this)({"run", "--rm", "-v", "/var/lib/dpkg:/var/lib/dpkg:ro", "debian:bookworm-slim",
                                  "dpkg-query", "-W", "-f=${Version}", "docker.io"});
        EXPECT_EQ(run.status, 0) << run.output;
        return run.output;
    }

    // Fills `repository` with the guest's engine package one version up and its index, and makes
    // the repository at `port` of this host's loopback the guest's only package source.
    void offerEngineOneVersionUp(const std::string& repository, std::uint16_t port) const
    {
        ASSERT_EQ(
            (*this)({"import", test::environmentPath("QB_TEST_IMAGES") + "/bookworm-slim.tar", "debian:bookworm-slim"})
                .status,
            0);
        files::createFolders(repository, 0700);
        const auto built =
            (*this)({"run", "--name", "repackage", "-v", "/:/host:ro", "debian:bookworm-slim", "sh", "-c", repackage});
        ASSERT_EQ(built.status, 0) << built.output;
        const std::string deb = repository + "/docker.io.deb";
        const auto copied = (*this)({"cp", "repackage:/out/docker.io.deb", deb});
        ASSERT_EQ(copied.status, 0) << copied.output;
        (*this)({"rm", "repackage"});
        const auto fields = runProgram("/usr/bin/dpkg-deb", {"--field", deb});
        const auto sha256 = runProgram("/usr/bin/sha256sum", {deb});
        ASSERT_EQ(fields.status, 0) << fields.output;
        files::writeAtomically(
            repository + "/Packages",
            fields.output + "Filename: ./docker.io.deb\nSize: " + std::to_string(std::filesystem::file_size(deb)) +
                "\nSHA256: " + sha256.output.substr(0, 64) + "\n\n",
            0644);
        // The NAT gateway's address is this host's loopback, seen from the guest.
        const auto sources = (*this)({"run", "--rm", "-v", "/etc/apt:/apt", "debian:bookworm-slim", "sh", "-c",
                                      "mkdir -p /apt/saved && for f in /apt/sources.list /apt/sources.list.d/*; do "
                                      "if [ -e \"$f\" ]; then mv \"$f\" /apt/saved/; fi; done && "
                                      "echo 'deb [trusted=yes] http://10.0.2.2:" +
                                          std::to_string(port) + " ./' > /apt/sources.list.d/loopback.list"});
        ASSERT_EQ(sources.status, 0) << sources.output;
    }

private:
    std::string socket_;
    std::string configFolder_;
};

bool fetched(const LoopbackRepository& server, const std::string& name)
{
    return std::ranges::any_of(server.requested(), [&](const std::string& path) { return path.ends_with("/" + name); });
}

// The runtime's check, its update with the snapshot and the containers that ran, and its restore
// of that snapshot.
class RuntimeEngineUpdate : public ::testing::Test, protected test::AppFolders {
protected:
    RuntimeEngineUpdate()
    {
        environment.set("XDG_RUNTIME_DIR", folder / "runtime");
        files::createFolders(folder / "runtime", 0700);
        // The bundle's resources: this build's base image and Docker tools.
        const std::string& resources = resourcesFolder;
        files::createFolders(resources, 0700);
        files::writeAtomically(
            resources + "/Info.json",
            R"({"CFBundleShortVersionString":"1.0","CFBundleVersion":"1","QuillbarrowNativeBridgeEnabled":false})");
        std::filesystem::create_directory_symlink(test::environmentPath("QB_LINUX_IMAGE"), resources + "/LinuxImage");
        std::filesystem::create_directory_symlink(test::environmentPath("QB_DOCKER_TOOLS"), resources + "/DockerTools");
        // One processor: emulated ones race on the guest kernel's code patching.
        auto settings = RuntimeSettings::load();
        settings.cpus = 1;
        settings.memoryGiB = 2;
        settings.dataGiB = 8;
        settings.save();
        machines = std::make_unique<qemu::QemuHost>(test::hostPrograms());
        runtime = std::make_unique<RuntimeManager>(RuntimeManager::Services{
            .machines = *machines,
            .clock = clock,
            .makeVolumeFinder = [this] { return std::make_unique<VolumeFinder>(smbMounts, discovery, socketFolder); },
            .hostname = std::make_unique<VMHostname>(discovery),
            .resourcesFolder = resources,
        });
    }
    ~RuntimeEngineUpdate() override
    {
        if (runtime->running())
            (void)test::await(runtime->stop(), {}, 300s);
    }

    GuestDocker docker() const { return GuestDocker(socketFolder + "/docker.sock", folder / "docker-config"); }

    bool webRuns() const { return docker()({"inspect", "--format", "{{.State.Running}}", "web"}).output == "true\n"; }

    std::unique_ptr<qemu::QemuHost> machines;
    MonotonicClock clock;
    std::shared_ptr<test::FakeSMBMounts> smbMounts = std::make_shared<test::FakeSMBMounts>();
    std::shared_ptr<test::FakeDiscovery> discovery = std::make_shared<test::FakeDiscovery>();
    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(RuntimeEngineUpdate, UpdatesFromALoopbackRepositoryAndRestoresTheSnapshot)
{
    test::await(runtime->start(), {}, 600s);
    ASSERT_TRUE(runtime->running()) << runtime->state();
    LoopbackRepository server(folder / "repository");
    docker().offerEngineOneVersionUp(folder / "repository", server.port());
    const std::string before = docker().packageVersion();
    const auto started = docker()({"run", "-d", "--name", "web", "debian:bookworm-slim", "sleep", "infinity"});
    ASSERT_EQ(started.status, 0) << started.output;

    ASSERT_NO_THROW(test::await(runtime->checkEngineUpdates(), {}, 300s)) << runtime->engineUpdateStatus();
    EXPECT_TRUE(runtime->engineUpdateAvailable()) << runtime->engineUpdateStatus();
    const std::string engine = runtime->engineVersion();
    EXPECT_EQ(runtime->engineUpdateStatus(), "Installiert: " + engine + "\nVerfügbar: " + before +
                                                 "+qb1\ndocker-engine-" + before + " < " + before + "+qb1");

    ASSERT_NO_THROW(test::await(runtime->updateEngine(), {}, 1800s)) << runtime->engineUpdateStatus();
    EXPECT_EQ(runtime->engineUpdateStatus(),
              "Docker wurde aktualisiert. Die Wiederherstellungssicherung bleibt erhalten.");
    EXPECT_EQ(runtime->engineVersion(), engine); // the same engine, packaged anew
    EXPECT_FALSE(runtime->engineUpdateAvailable());
    EXPECT_TRUE(runtime->engineRecoveryAvailable());
    EXPECT_TRUE(fetched(server, "docker.io.deb"));
    EXPECT_EQ(docker().packageVersion(), before + "+qb1");
    EXPECT_TRUE(webRuns());

    ASSERT_NO_THROW(test::await(runtime->restoreFromRecovery(), {}, 1200s)) << runtime->state();
    EXPECT_EQ(runtime->engineUpdateStatus(), "System und Docker-Daten wurden aus der Sicherung wiederhergestellt.");
    ASSERT_TRUE(runtime->running()) << runtime->state();
    EXPECT_EQ(docker().packageVersion(), before);
    EXPECT_TRUE(webRuns());
}

} // namespace
} // namespace qb
