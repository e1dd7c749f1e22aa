// The runtime on the real VM and the guest's engine proxy: a host folder that a client binds in
// plain HTTP on docker.sock, without the docker wrapper, is shared by itself and the container
// sees it, also where the guest mounts the share below /macos.

#include <gtest/gtest.h>

#include <future>

#include "shared/json.h"
#include "tests/system/guest_http.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

using GuestBindsSystem = RuntimeOnMachine;

TEST_F(GuestBindsSystem, ABindInPlainHttpIsSharedByItselfAndTheContainerSeesTheFolder)
{
    start();
    ASSERT_EQ(runtime->state(), "Läuft");
    EXPECT_TRUE(runtime->automaticMacBindsAvailable());
    ASSERT_EQ(docker({"import", environmentPath("QB_TEST_IMAGES") + "/tiny.tar", "quillbarrow-tiny"}).status, 0);

    const auto project = homeFolder + "/project";
    files::createFolders(project);
    files::writeAtomically(project + "/readme", "from the host\n", 0644);
    ASSERT_TRUE(runtime->settings().shares.empty());

    // The host answers the guest's bind request on the main thread, so the client waits elsewhere.
    const json::Value create{{"Image", "quillbarrow-tiny"},
                             {"Cmd", {"cat", "/project/readme"}},
                             {"HostConfig", {{"Binds", {project + ":/project:ro"}}}}};
    auto pending = std::async(std::launch::async, [&] {
        return plainRequest(paths::join(socketFolder, "docker.sock"), "POST", "/containers/create", create.dump());
    });
    waitUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(120));
    const auto created = pending.get();
    ASSERT_EQ(created.status, 201) << created.body;

    const auto& shares = runtime->settings().shares;
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].path, project);
    EXPECT_EQ(shares[0].automatic, true);
    // The home folder of this test lies below /tmp, which the guest's Linux owns: the share is
    // mounted below /macos, and the bind points there.
    const auto mount = runtime->shareMounts().find(project);
    ASSERT_NE(mount, runtime->shareMounts().end());
    EXPECT_EQ(mount->second, "/macos" + project);
    const auto id = json::parse(created.body).at("Id").get<std::string>();
    const auto binds = docker({"inspect", "--format", "{{index .HostConfig.Binds 0}}", id});
    EXPECT_EQ(binds.output, "/macos" + project + ":/project:ro");

    const auto run = docker({"start", "--attach", id});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "from the host");
}

} // namespace
} // namespace qb::test
