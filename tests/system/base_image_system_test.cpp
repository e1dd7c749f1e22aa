// The automatic base-image update on the real VM, on this host's file system (ext4, no clones):
// a new app version replaces the image before the start and the containers stay; an image that
// cannot boot is rolled back to the one before, which then starts again.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/runtime/bundled_image_installer.h"
#include "app/runtime/recovery_snapshots.h"
#include "shared/failure.h"
#include "tests/support/failure_text.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

using paths::join;

class BaseImageUpdate : public RuntimeOnMachine {
protected:
    BaseImageUpdate() { writeBrokenImage(); }

    // Files that install as an image and cannot boot: the kernel is no kernel.
    void writeBrokenImage()
    {
        files::createFolders(brokenImage(), 0755);
        files::writeAtomically(join(brokenImage(), "vmlinuz"), "no kernel");
        files::writeAtomically(join(brokenImage(), "initramfs"), "no ramdisk");
        files::writeAtomically(join(brokenImage(), "system.raw"), std::string(4096, 'x'));
        ASSERT_EQ(std::system(("gzip -f " + join(brokenImage(), "system.raw")).c_str()), 0);
    }

    void startsRunning()
    {
        start();
        ASSERT_EQ(runtime->state(), "Läuft") << console();
    }

    bool keeperRuns()
    {
        return waitUntil([&] { return docker({"ps", "--format", "{{.Names}}"}).output == "keeper"; },
                         std::chrono::seconds(120));
    }

    std::string image() const { return join(dataFolder, "image"); }
    std::string goodImage() const { return environmentPath("QB_LINUX_IMAGE"); }
    std::string brokenImage() const { return folder / "broken-image"; }
    std::string installedKernel() const { return files::readAll(join(image(), "vmlinuz")); }
    std::int64_t installedBuild() const
    {
        const auto record = BundledImageInstaller::recordedVersion(image());
        return record ? record->build : 0;
    }

    static struct stat attributes(const std::string& path)
    {
        struct stat info{};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info;
    }
};

TEST_F(BaseImageUpdate, KeepsTheContainersAndRollsBackAnImageThatCannotBoot)
{
    startsRunning();
    ASSERT_EQ(docker({"import", environmentPath("QB_TEST_IMAGES") + "/tiny.tar", "quillbarrow-tiny"}).status, 0);
    ASSERT_EQ(
        docker({"run", "-d", "--name", "keeper", "--restart", "always", "quillbarrow-tiny", "sleep", "3600"}).status,
        0);
    stop();
    const std::string kernel = installedKernel();
    const struct stat systemDisk = attributes(join(image(), "system.raw"));
    EXPECT_LT(systemDisk.st_blocks * 512, systemDisk.st_size) << "the system disk was installed without its holes";

    // A new app version: the image is replaced after a snapshot, which on ext4 is a copy with holes.
    becomeApp(2, goodImage());
    startsRunning();
    EXPECT_EQ(runtime->baseImageStatus(),
              "Basisimage für diese App-Version automatisch aktualisiert. Docker-Daten wurden beibehalten.");
    EXPECT_EQ(installedBuild(), 2);
    const auto snapshot = RecoveryStore(dataFolder).recoverySnapshot(RecoveryKind::baseImage);
    ASSERT_TRUE(snapshot);
    const struct stat copy = attributes(join(*snapshot, "data.raw"));
    EXPECT_EQ(copy.st_size, attributes(join(dataFolder, "data.raw")).st_size);
    EXPECT_LT(copy.st_blocks * 512, copy.st_size / 4) << "the copy of the data disk lost its holes";
    EXPECT_TRUE(keeperRuns());
    stop();

    // The next version's image cannot boot: the start puts the previous image back.
    becomeApp(3, brokenImage());
    const std::string failure = failureOf([&] { start(); });
    EXPECT_TRUE(
        failure.ends_with("\nDer Stand vor der automatischen Basisimage-Aktualisierung wurde wiederhergestellt."))
        << failure;
    EXPECT_EQ(runtime->state(), "Start fehlgeschlagen");
    EXPECT_EQ(runtime->baseImageStatus(), "");
    EXPECT_EQ(installedKernel(), kernel);
    EXPECT_EQ(installedBuild(), 2);

    // The app that installed the restored image starts it as it is, with the containers.
    becomeApp(2, goodImage());
    startsRunning();
    EXPECT_EQ(runtime->baseImageStatus(), "");
    EXPECT_TRUE(keeperRuns());
}

} // namespace
} // namespace qb::test
