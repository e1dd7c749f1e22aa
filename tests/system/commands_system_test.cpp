// The command page's launches on the real VM with the bundled Docker tools: a two-service Compose
// stack from YAML with a bind, a ".env" file and a file secret; the same project as a Compose
// command with a profile; a `docker run` with a relative bind; and YAML that Compose refuses.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/commands/launch_controller.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

class CommandsSystem : public RuntimeOnMachine {
protected:
    CommandsSystem()
    {
        std::filesystem::create_directory_symlink(environmentPath("QB_DOCKER_TOOLS"),
                                                  paths::join(resourcesFolder, "DockerTools"));
    }

    // One launch in the app, to its end.
    void launch(LaunchKind kind, const std::string& text)
    {
        controller->setKind(kind);
        controller->setCurrentText(text);
        controller->start(*runtime, false);
        ASSERT_TRUE(controller->working());
        ASSERT_TRUE(waitUntil([&] { return !controller->working(); }, std::chrono::seconds(600)));
        EXPECT_FALSE(runtime->commandRunning());
    }

    std::string read(const std::string& name) const
    {
        return files::readIfPresent(paths::join(project, name)).value_or("(missing)");
    }

    const std::string project = homeFolder + "/stack";
    std::shared_ptr<LaunchController> controller = std::make_shared<LaunchController>();
};

constexpr const char* stack = R"(services:
  writer:
    image: quillbarrow-tiny
    environment:
      GREETING: ${GREETING}
    command: ["sh", "-c", "cat /run/secrets/token >/out/secret; echo $$GREETING >/out/greeting"]
    volumes:
      - ./out:/out
    secrets:
      - token
  extra:
    image: quillbarrow-tiny
    profiles:
      - extra
    command: ["sh", "-c", "echo extra >/out/extra"]
    volumes:
      - ./out:/out
  idle:
    image: quillbarrow-tiny
    command: ["sleep", "1"]
secrets:
  token:
    file: ./token.txt
)";

TEST_F(CommandsSystem, ComposeAndRunLaunchesShareTheirFoldersAndRunOnTheEngine)
{
    start();
    ASSERT_EQ(runtime->state(), "Läuft");
    ASSERT_EQ(docker({"import", environmentPath("QB_TEST_IMAGES") + "/tiny.tar", "quillbarrow-tiny"}).status, 0);
    files::createFolders(project + "/out", 0755);
    files::writeAtomically(project + "/.env", "GREETING=hallo aus .env\n", 0644);
    files::writeAtomically(project + "/token.txt", "geheim\n", 0644);
    controller->setDirectory(project);

    // The YAML, with the folder the secret lies in and the bound folder shared first.
    controller->setProject("stack");
    launch(LaunchKind::yaml, stack);
    EXPECT_EQ(controller->status(), "Erfolgreich (Exit 0)") << controller->output();
    EXPECT_TRUE(controller->output().starts_with("Compose gültig: 2 Service(s).\nMac-Freigaben eingerichtet:\n"))
        << controller->output();
    EXPECT_TRUE(waitUntil([&] { return read("out/greeting") == "hallo aus .env\n"; }, std::chrono::seconds(120)));
    EXPECT_EQ(read("out/secret"), "geheim\n");
    EXPECT_EQ(read("out/extra"), "(missing)");

    // The same project as a command, with its profile: three services.
    files::writeAtomically(project + "/compose.yaml", stack, 0644);
    launch(LaunchKind::compose, "docker compose --profile extra -p stack up -d");
    EXPECT_EQ(controller->status(), "Erfolgreich (Exit 0)") << controller->output();
    EXPECT_TRUE(controller->output().starts_with("Compose gültig: 3 Service(s).\n")) << controller->output();
    EXPECT_TRUE(waitUntil([&] { return read("out/extra") == "extra\n"; }, std::chrono::seconds(120)));

    // A run with a relative bind, in the shared folder.
    launch(LaunchKind::run, "docker run --rm -v ./out:/out quillbarrow-tiny sh -c 'echo run >/out/run; echo done'");
    EXPECT_EQ(controller->status(), "Erfolgreich (Exit 0)") << controller->output();
    EXPECT_EQ(controller->output(), "done\n");
    EXPECT_EQ(read("out/run"), "run\n");

    // YAML that Compose refuses starts nothing.
    const auto before = docker({"ps", "--all", "--quiet"}).output;
    launch(LaunchKind::yaml, "services: [\n");
    EXPECT_EQ(controller->status(), "Fehlgeschlagen");
    EXPECT_TRUE(controller->output().starts_with("\nDocker CLI (Exit ")) << controller->output();
    EXPECT_EQ(docker({"ps", "--all", "--quiet"}).output, before);
}

} // namespace
} // namespace qb::test
