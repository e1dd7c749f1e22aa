/*
 * Runs the volume finder against a real Samba server and real rclone mounts, so that a file
 * written on one side has to show up on the other. Opening asks the scripted guest for the share;
 * the guest sets the password it was sent on the Samba server and names the share, which the
 * finder then mounts through the server's port. Disconnecting or stopping must unmount the volume
 * and remove the volumes folder.
 */
#include "app/host/volume_finder.h"

#include "platform/files.h"
#include "platform/linux/rclone_mounts.h"
#include "shared/json.h"
#include "tests/app/host/scripted_peer.h"
#include "tests/platform/samba_server.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace qb {
namespace {

using test::ScriptedPeer;

// The finder on real mounts: a guest service that exports its one share as the guest does,
// giving the SMB account the finder's password, and a Samba server that stands in for the
// guest's SMB service behind the relay.
class VolumeFinderOnSambaTest : public testing::Test {
protected:
    // A test that failed half-way leaves no mount behind.
    ~VolumeFinderOnSambaTest() override
    {
        smb.reset();
        // Nothing is called on this object, so the clean-up rests on its construction and
        // destruction. This body runs before the members are destroyed, so the socket folder and
        // the server still exist.
        const linux_host::RcloneMounts sweep(socketFolder / "volumes", socketFolder / "cache");
    }

    // The finder never learns this password. A mount can only work after the guest has replaced it
    // with the one the finder sent.
    static constexpr const char* setupPassword = "not-the-finders-password";

    // The order of the members matters: the guest's handler uses the server, and the finder uses
    // the mounts and this folder. Destruction runs in reverse, so each outlives its users.
    test::TemporaryFolder socketFolder;
    test::SambaServer server{setupPassword};
    ScriptedPeer guest{[this](int connection, const std::string& request) {
        // The answer to every request but the share request, which is how the health check learns
        // that SMB access is offered.
        std::string body = R"({"volumeSMBVersion":1})";
        if (request.starts_with("POST /volume-smb ")) {
            const auto asked = json::parse(request.substr(request.find("\r\n\r\n") + 4));
            // Set before the reply goes out, so the password is already valid when the finder
            // learns the share's name and mounts it.
            server.setPassword(asked.at("password").get<std::string>());
            body = R"({"share":"data"})";
        }
        ScriptedPeer::send(connection,
                           "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }};
    std::shared_ptr<linux_host::RcloneMounts> smb =
        std::make_shared<linux_host::RcloneMounts>(socketFolder / "volumes", socketFolder / "cache");
    VolumeFinder finder{smb, std::make_shared<test::FakeDiscovery>(), socketFolder.path()};

    std::string open()
    {
        return test::await(finder.open("data", guest.path(), server.port(), std::nullopt, std::nullopt));
    }
};

TEST_F(VolumeFinderOnSambaTest, TheVolumesFilesAppearInItsFolderUntilItIsDisconnected)
{
    files::writePrivateFile(server.sharedFolder() + "/in-the-volume.txt", "from the guest");
    const auto mountPoint = open();
    // The finder returns a path with symbolic links resolved, so the temporary folder's path is
    // resolved here too.
    EXPECT_EQ(mountPoint, std::filesystem::canonical(socketFolder.path()).string() + "/volumes/data");
    EXPECT_EQ(files::readAll(mountPoint + "/in-the-volume.txt"), "from the guest");
    EXPECT_EQ(open(), mountPoint); // still mounted: the same folder

    files::writePrivateFile(mountPoint + "/from-the-host.txt", "written here");
    // The file was written through the mount just before. Disconnecting must not finish until its
    // data has reached the server, as the next line reads it straight from the shared folder.
    test::await(finder.disconnect(std::nullopt));
    EXPECT_EQ(files::readAll(server.sharedFolder() + "/from-the-host.txt"), "written here");
    // Nothing else appeared in the volume.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server.sharedFolder()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"from-the-host.txt", "in-the-volume.txt"}));
    EXPECT_FALSE(std::filesystem::exists(socketFolder / "volumes"));
    EXPECT_TRUE(finder.mounts().empty());
}

TEST_F(VolumeFinderOnSambaTest, AStoppedFinderUnmountsInTheBackground)
{
    const auto mountPoint = open();
    ASSERT_TRUE(smb->isSMBMount(mountPoint));
    finder.stop();
    // stop() returns before the unmount is done, so the test waits for the folder to disappear.
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(socketFolder / "volumes"); }));
    EXPECT_FALSE(smb->isSMBMount(mountPoint));
}

} // namespace
} // namespace qb
