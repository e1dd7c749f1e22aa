// The automatic base-image update on the real VM, on this host's file system (ext4, no clones):
// a new app version replaces the image before the start and the containers stay; an image that
// cannot boot is rolled back to the one before, which then starts again.

#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/bundled_image_installer.h"
#include "app/runtime/recovery_snapshots.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "tests/support/event_loop.h"
#include "tests/support/failure_text.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"
#include "tests/system/machine_fixture.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using paths::join;

struct DockerRun {
    std::string output;
    int status = -1;
};

class BaseImageUpdate : public testing::Test {
protected:
    BaseImageUpdate()
    {
        environment.set("QUILLBARROW_HOME", dataFolder);
        environment.set("QUILLBARROW_SOCKET_DIR", socketFolder);
        environment.set("XDG_CONFIG_HOME", folder / "config");
        environment.set("HOME", folder / "home");
        environment.set("XDG_RUNTIME_DIR", folder / "runtime");
        files::createFolders(folder / "runtime", 0700);
        files::createFolders(folder / "home", 0700);
        files::createFolders(resources, 0755);
        // One CPU (under emulation several can oops the guest at boot) and a small data disk.
        RuntimeSettings settings = RuntimeSettings::load();
        settings.cpus = 1;
        settings.memoryGiB = 2;
        settings.dataGiB = 4;
        settings.save();
        std::filesystem::create_directory_symlink(test::environmentPath("QB_LINUX_IMAGE"), goodImage());
        writeBrokenImage();
    }

    // The app of `build`, carrying the image of `linuxImage`.
    void becomeApp(int build, const std::string& linuxImage)
    {
        files::writeAtomically(join(resources, "Info.json"),
                               R"({"CFBundleShortVersionString":"1.0","CFBundleVersion":")" + std::to_string(build) +
                                   R"(","QuillbarrowNativeBridgeEnabled":false})");
        std::error_code ignored;
        std::filesystem::remove(join(resources, "LinuxImage"), ignored);
        std::filesystem::create_directory_symlink(linuxImage, join(resources, "LinuxImage"));
    }

    // Files that install as an image and cannot boot: the kernel is no kernel.
    void writeBrokenImage()
    {
        files::createFolders(brokenImage(), 0755);
        files::writeAtomically(join(brokenImage(), "vmlinuz"), "no kernel");
        files::writeAtomically(join(brokenImage(), "initramfs"), "no ramdisk");
        files::writeAtomically(join(brokenImage(), "system.raw"), std::string(4096, 'x'));
        ASSERT_EQ(std::system(("gzip -f " + join(brokenImage(), "system.raw")).c_str()), 0);
    }

    std::unique_ptr<RuntimeManager> makeRuntime()
    {
        return std::make_unique<RuntimeManager>(RuntimeManager::Services{
            .machines = host,
            .clock = clock,
            .makeVolumeFinder = [] { return std::unique_ptr<VolumeFinder>(); },
            .hostname = nullptr,
            .resourcesFolder = resources,
        });
    }

    void start(RuntimeManager& runtime)
    {
        test::await(runtime.start(), {}, 600s);
        ASSERT_EQ(runtime.state(), "Läuft") << console();
    }

    // The bundled docker on the runtime's docker.sock. The event loop runs meanwhile: the relay
    // reaches the guest through the main thread.
    DockerRun docker(const std::vector<std::string>& args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        auto variables = QProcessEnvironment::systemEnvironment();
        variables.insert("DOCKER_HOST", QString::fromStdString("unix://" + join(socketFolder, "docker.sock")));
        variables.insert("DOCKER_CONFIG", QString::fromStdString(folder / "docker-config"));
        process.setProcessEnvironment(variables);
        QStringList arguments;
        for (const auto& arg : args)
            arguments << QString::fromStdString(arg);
        process.start(QString::fromStdString(test::environmentPath("QB_DOCKER_TOOLS") + "/bin/docker"), arguments);
        process.waitForStarted();
        test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 600s);
        return {process.readAll().trimmed().toStdString(),
                process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
    }

    std::string console() const { return files::readIfPresent(join(dataFolder, "console.log")).value_or(""); }
    std::string goodImage() const { return folder / "good-image"; }
    std::string brokenImage() const { return folder / "broken-image"; }
    std::string installedKernel() const { return files::readAll(join(dataFolder, "image/vmlinuz")); }

    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    const std::string dataFolder = folder / "data";
    const std::string socketFolder = folder / "sockets";
    const std::string resources = folder / "Resources";
    qemu::QemuHost host{test::hostPrograms()};
    MonotonicClock clock;
};

TEST_F(BaseImageUpdate, KeepsTheContainersAndRollsBackAnImageThatCannotBoot)
{
    becomeApp(1, goodImage());
    auto runtime = makeRuntime();
    start(*runtime);
    ASSERT_EQ(docker({"import", test::environmentPath("QB_TEST_IMAGES") + "/tiny.tar", "quillbarrow-tiny"}).status, 0);
    ASSERT_EQ(
        docker({"run", "-d", "--name", "keeper", "--restart", "always", "quillbarrow-tiny", "sleep", "3600"}).status,
        0);
    test::await(runtime->stop(), {}, 300s);
    const std::string kernel = installedKernel();
    struct stat systemDisk{};
    ASSERT_EQ(::stat(join(dataFolder, "image/system.raw").c_str(), &systemDisk), 0);
    EXPECT_LT(systemDisk.st_blocks * 512, systemDisk.st_size) << "the system disk was installed without its holes";

    // A new app version: the image is replaced after a snapshot, which on ext4 is a copy with holes.
    becomeApp(2, goodImage());
    start(*runtime);
    EXPECT_EQ(runtime->baseImageStatus(),
              "Basisimage für diese App-Version automatisch aktualisiert. Docker-Daten wurden beibehalten.");
    EXPECT_EQ(BundledImageInstaller::recordedVersion(join(dataFolder, "image"))->build, 2);
    const auto snapshot = RecoveryStore(dataFolder).recoverySnapshot(RecoveryKind::baseImage);
    ASSERT_TRUE(snapshot);
    struct stat copy{};
    ASSERT_EQ(::stat(join(*snapshot, "data.raw").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, std::int64_t{4} << 30);
    EXPECT_LT(copy.st_blocks * 512, copy.st_size / 4) << "the copy of the data disk lost its holes";
    EXPECT_TRUE(test::waitUntil([&] { return docker({"ps", "--format", "{{.Names}}"}).output == "keeper"; }, 120s));
    test::await(runtime->stop(), {}, 300s);

    // The next version's image cannot boot: the start puts the previous image back.
    becomeApp(3, brokenImage());
    const std::string failure = test::failureOf([&] { test::await(runtime->start(), {}, 600s); });
    EXPECT_TRUE(
        failure.ends_with("\nDer Stand vor der automatischen Basisimage-Aktualisierung wurde wiederhergestellt."))
        << failure;
    EXPECT_EQ(runtime->state(), "Start fehlgeschlagen");
    EXPECT_EQ(runtime->baseImageStatus(), "");
    EXPECT_EQ(installedKernel(), kernel);
    EXPECT_EQ(BundledImageInstaller::recordedVersion(join(dataFolder, "image"))->build, 2);

    // The app that installed the restored image starts it as it is, with the containers.
    becomeApp(2, goodImage());
    runtime = makeRuntime();
    start(*runtime);
    EXPECT_EQ(runtime->baseImageStatus(), "");
    EXPECT_TRUE(test::waitUntil([&] { return docker({"ps", "--format", "{{.Names}}"}).output == "keeper"; }, 120s));
    test::await(runtime->stop(), {}, 300s);
}

} // namespace
} // namespace qb
