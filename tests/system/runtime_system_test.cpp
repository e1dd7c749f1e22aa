// The runtime on the real machine of this host: a start from a fresh data folder to "Läuft", the
// Docker CLI through the runtime's docker.sock, and a volume's data through a stop and a start.

#include <gtest/gtest.h>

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

} // namespace
} // namespace qb::test
