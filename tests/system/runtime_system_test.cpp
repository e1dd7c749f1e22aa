// The runtime on the real machine of this host: a start from a fresh data folder to "Läuft", the
// Docker CLI through the runtime's docker.sock, and a volume's data through a stop and a start.

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/clock.h"
#include "platform/files.h"
#include "platform/linux/qemu_machine.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_smb_mounts.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"
#include "tests/system/machine_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using paths::join;

struct DockerRun {
    std::string output;
    int status = -1;
};

class RuntimeSystem : public testing::Test {
protected:
    RuntimeSystem()
    {
        environment.set("QUILLBARROW_HOME", folder / "data");
        environment.set("QUILLBARROW_SOCKET_DIR", socketFolder);
        environment.set("XDG_CONFIG_HOME", folder / "config");
        environment.set("HOME", folder / "home");
        files::createFolders(folder / "home", 0700);

        // The app's resources: its version and the base image that the LinuxImage fixture built.
        files::createFolders(resources);
        files::writeAtomically(join(resources, "Info.json"),
                               R"({"CFBundleShortVersionString":"1.0","CFBundleVersion":"1"})");
        std::filesystem::create_directory_symlink(environmentPath("QB_LINUX_IMAGE"), join(resources, "LinuxImage"));

        // One CPU: see machine_fixture.h.
        RuntimeSettings settings = RuntimeSettings::defaults();
        settings.cpus = 1;
        settings.memoryGiB = 2;
        settings.dataGiB = 8;
        settings.save();
        runtime = std::make_unique<RuntimeManager>(RuntimeManager::Services{
            .machines = machines,
            .clock = clock,
            .makeVolumeFinder = [this] { return std::make_unique<VolumeFinder>(smbMounts, discovery, socketFolder); },
            .hostname = std::make_unique<VMHostname>(discovery),
            .resourcesFolder = resources,
            .nativeBridgeEnabled = false,
            .bridgePrompt = nullptr,
        });
    }

    ~RuntimeSystem() override
    {
        if (runtime->running())
            stop();
        if (runtime->canForceStop())
            await(runtime->forceStop(), {}, 120s);
    }

    void start() { await(runtime->start(), {}, 900s); }
    void stop() { await(runtime->stop(), {}, 300s); }

    // The bundled Docker CLI against the runtime's docker.sock, while the event loop runs on.
    DockerRun docker(const std::vector<std::string>& args)
    {
        QProcess process;
        auto variables = QProcessEnvironment::systemEnvironment();
        variables.insert("DOCKER_HOST", QString::fromStdString("unix://" + join(socketFolder, "docker.sock")));
        variables.insert("DOCKER_CONFIG", QString::fromStdString(folder / "docker-config"));
        process.setProcessEnvironment(variables);
        QStringList arguments;
        for (const auto& arg : args)
            arguments << QString::fromStdString(arg);
        process.start(QString::fromStdString(environmentPath("QB_DOCKER_TOOLS") + "/bin/docker"), arguments);
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, 300s);
        auto output = process.readAllStandardOutput().toStdString();
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        if (process.exitCode() != 0)
            output += process.readAllStandardError().toStdString();
        return {output, process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
    }

    TemporaryFolder folder;
    ScopedEnvironment environment;
    const std::string socketFolder = folder / "s";
    const std::string resources = folder / "Resources";
    qemu::QemuHost machines{hostPrograms()};
    MonotonicClock clock;
    std::shared_ptr<FakeSMBMounts> smbMounts = std::make_shared<FakeSMBMounts>();
    std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(RuntimeSystem, StartsToRunningServesDockerAndKeepsAVolumeThroughARestart)
{
    start();
    ASSERT_EQ(runtime->state(), "Läuft");
    EXPECT_TRUE(runtime->running());
    EXPECT_FALSE(runtime->busy());
    EXPECT_TRUE(runtime->vmTerminalAvailable());
    EXPECT_NE(runtime->guestInfo(), "");

    const auto version = docker({"version", "--format", "{{.Server.Version}}"});
    ASSERT_EQ(version.status, 0) << version.output;
    EXPECT_FALSE(version.output.empty());
    ASSERT_EQ(docker({"import", environmentPath("QB_TEST_IMAGES") + "/tiny.tar", "quillbarrow-tiny"}).status, 0);
    ASSERT_EQ(docker({"volume", "create", "kept"}).status, 0);
    const auto written =
        docker({"run", "--rm", "-v", "kept:/data", "quillbarrow-tiny", "sh", "-c", "echo bleibt > /data/f && sync"});
    ASSERT_EQ(written.status, 0) << written.output;

    stop();
    EXPECT_EQ(runtime->state(), "Gestoppt");
    EXPECT_FALSE(runtime->running());

    start();
    ASSERT_EQ(runtime->state(), "Läuft");
    const auto read = docker({"run", "--rm", "-v", "kept:/data", "quillbarrow-tiny", "cat", "/data/f"});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.output, "bleibt");
}

} // namespace
} // namespace qb::test
