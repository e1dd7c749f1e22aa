// The runtime on the real machine of this host: a start from a fresh data folder to "Läuft", the
// Docker CLI through the runtime's docker.sock, a volume's data through a stop and a start, and a
// data disk that does not mount.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/runtime/bundled_image_installer.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

using RuntimeSystem = RuntimeOnMachine;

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

// A data disk that holds something other than a file system (not blank, so it is never
// formatted) must not mount, and then the engine must not start on the system disk: the start
// fails with the guest's own reason, before the host's time-out of "/startup".
TEST_F(RuntimeSystem, ADataDiskThatDoesNotMountFailsTheStartWithItsReason)
{
    // The image installed as a first start does, so that the start takes the disk as it finds it.
    files::createFolders(dataFolder, 0700);
    const std::string disk = paths::join(dataFolder, "data.raw");
    BundledImageInstaller::install(paths::join(resourcesFolder, "LinuxImage"), paths::join(dataFolder, "image"), disk,
                                   false, BundledImageInstaller::AppVersion::current(resourcesFolder));
    {
        std::ofstream out(disk, std::ios::binary);
        out << std::string(std::size_t{4} << 20, '\xab');
    }
    std::filesystem::resize_file(disk, std::uint64_t{8} << 30);

    std::string failure;
    try {
        start();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    EXPECT_NE(failure.find("The data disk could not be mounted: /dev/vdb holds no ext4 file system that mounts"),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("The Docker Engine was not started"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("120"), std::string::npos) << failure; // not the host's time-out
    EXPECT_FALSE(runtime->running());
    EXPECT_NE(console().find("the engine stays stopped"), std::string::npos) << console();
    EXPECT_EQ(console().find("engine answers"), std::string::npos) << console();
    // The disk is as it was: nothing formatted it.
    std::ifstream in(disk, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, std::string(4096, '\xab'));
}

} // namespace
} // namespace qb::test
