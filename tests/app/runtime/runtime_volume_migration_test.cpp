// A volume renamed by migration, with a Docker tool that answers each command as the test tells
// it and records what it was asked: the order of the commands, what stops a migration before it
// creates anything, and what a failed copy leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_docker_cli.h"

namespace qb::test {
namespace {

using Command = std::vector<std::string>;

// A migration runs here against recorded commands instead of an engine. Tests set the answers by
// answer(), start the runtime by start(), run migrate() and then compare commands() or
// commandNames() with the expected order.
class VolumeMigration : public RuntimeFixture {
protected:
    VolumeMigration()
    {
        // Each command is answered from "answers": KEY.out on standard output and the status in
        // KEY.status, KEY being "ps", "run" or the first two words ("volume-ls"). Every call is
        // recorded, its arguments ended by \037 and the call by \036.
        installFakeDocker(resourcesFolder, calls,
                          readCallKeyLines + "cat '" + answers +
                              "'/\"$key\".out 2>/dev/null\n"
                              "exit $(cat '" +
                              answers + "'/\"$key\".status 2>/dev/null || echo 0)");
        // A command without an answer prints nothing and exits with 0, since the script drops the
        // complaint of cat and falls back to "echo 0". Only the two answers below are therefore
        // needed for a migration to succeed; an "image inspect" without one counts as an image
        // that is present.
        files::createFolders(answers, 0700);
        // The labels stand as b, a, so that the sorted order a=1, b=2 in the later "volume create"
        // shows. "Options" being null counts as having no driver options.
        answer("volume-inspect", R"([{"Driver":"local","Scope":"local","Options":null,"Labels":{"b":"2","a":"1"}}])");
        answer("volume-ls", "old\nother\n");
    }

    // The script reads the files anew at each call, so an answer can be changed while the runtime
    // runs. It holds for every later call with the same key: all "ps" calls of one migration get
    // the same text.
    void answer(const std::string& key, const std::string& output, int status = 0)
    {
        files::writeAtomically(paths::join(answers, key + ".out"), output);
        files::writeAtomically(paths::join(answers, key + ".status"), std::to_string(status));
    }

    // Without an argument the list stays unset, which is not the same as an empty list. The
    // settings are in place before the start, so its synchronisation already works with them. The
    // assertion at the end leaves only this helper, not the test that called it.
    void start(std::optional<std::vector<std::string>> automatic = std::nullopt)
    {
        runtime = makeRuntime();
        auto settings = runtime->settings();
        settings.automaticSMBVolumes = std::move(automatic);
        runtime->setSettings(settings);
        awaitMovingClock(runtime->start());
        ASSERT_TRUE(runtime->running());
    }

    // The commands the migration ran against the app's engine, without "--host" and its value.
    std::vector<Command> commands() const { return callsWithHost(calls, engineHost(socketFolder)); }

    // The groups "volume", "image" and "container" say little alone, so their second word is kept:
    // "volume create --driver local" becomes "volume create", while "ps --all" becomes "ps".
    std::vector<std::string> commandNames() const
    {
        std::vector<std::string> names;
        for (const auto& command : commands())
            names.push_back(command[0] == "volume" || command[0] == "image" || command[0] == "container"
                                ? command[0] + " " + command[1]
                                : command[0]);
        return names;
    }

    // Gives the text of the failure, or noFailure when the migration went through, so that a test
    // can compare the whole message in one line.
    std::string migrate(const std::string& from, const std::string& to)
    {
        return failureOf([&] { await(runtime->migrateVolume(from, to)); });
    }

    // Both paths have their values before the constructor's body runs, which writes them into the
    // script of the Docker tool.
    const std::string calls = folder / "docker-calls";
    const std::string answers = folder / "answers";
    // Declared last, the runtime is destroyed first, while the paths above and the fixture's fakes
    // still exist.
    std::unique_ptr<RuntimeManager> runtime;
};

TEST_F(VolumeMigration, CopiesIntoANewVolumeWithTheOldLabelsAndRemovesTheOldOne)
{
    // The list is out of order and already holds the new name. Replacing "old" gives zeta, new,
    // new, from which the migration has to make new, zeta: sorted and without the duplicate.
    start(std::vector<std::string>{"zeta", "old", "new"});
    // The old volume is open in the file manager: the migration lets it go first.
    guest.onControl("POST", "/volume-smb", [](const FakeRequest&) { return FakeResponse{200, R"({"share":"old"})"}; });
    await(runtime->mountVolume("old"));
    std::vector<bool> busy;
    QObject::connect(runtime.get(), &RuntimeManager::changed, [&](RuntimeProperty property) {
        if (property == RuntimeProperty::busy)
            busy.push_back(runtime->busy());
    });
    const auto inventoryBefore = guest.requests("/volumes").size();

    EXPECT_EQ(migrate("old", "new"), noFailure);

    // The order is the point here. The users of the old volume are asked for three times: at the
    // start, right before the new volume is created and right before the old one is removed. A
    // container that took the volume during a pull or the copy is thus noticed. The container of
    // the copy goes before "volume rm", as a volume in use cannot be removed.
    EXPECT_EQ(commandNames(),
              (std::vector<std::string>{"ps", "volume inspect", "volume ls", "image inspect", "ps", "volume ls",
                                        "volume create", "run", "container rm", "ps", "volume rm"}));
    const auto ran = commands();
    EXPECT_EQ(ran[0], (Command{"ps", "--all", "--filter", "volume=old", "--format", "{{.Names}}"}));
    EXPECT_EQ(ran[3], (Command{"image", "inspect", "debian:bookworm-slim"}));
    EXPECT_EQ(ran[6], (Command{"volume", "create", "--driver", "local", "--label", "a=1", "--label", "b=2", "new"}));
    ASSERT_GE(ran[7].size(), 3U);
    // The third word of the "run" command is the container's name. It ends in a UUID, which must
    // come back unchanged from parsing and printing, so it has to be in the usual form with small
    // letters.
    const auto container = ran[7][2];
    ASSERT_TRUE(container.starts_with("quillbarrow-volume-migration-")) << container;
    const auto uuid = container.substr(std::string_view("quillbarrow-volume-migration-").size());
    EXPECT_EQ(Uuid::parse(uuid).value_or(Uuid()).lowerText(), uuid);
    EXPECT_EQ(ran[8], (Command{"container", "rm", container}));
    EXPECT_EQ(ran[10], (Command{"volume", "rm", "old"}));

    // The one recorded mount is that of mountVolume() above. Its folder is no longer a mount, and
    // the migration has mounted nothing in its place.
    EXPECT_TRUE(smbMounts->mountCalls().size() == 1 && !smbMounts->isSMBMount(smbMounts->mountCalls()[0].folder));
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, (std::vector<std::string>{"new", "zeta"}));
    EXPECT_EQ(RuntimeSettings::load().automaticSMBVolumes, (std::vector<std::string>{"new", "zeta"}));
    EXPECT_EQ(runtime->details(), "Volume erfolgreich migriert: old \u2192 new");
    EXPECT_GT(guest.requests("/volumes").size(), inventoryBefore);
    // Exactly one change to busy and one back: the flag covers the migration as a whole and does
    // not flicker between its commands.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST_F(VolumeMigration, WhatStopsAMigrationBeforeItCreatesAnything)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string to;
        std::string failure;
    };
    // Each case changes only what it names, on top of the plain answers that the loop sets before
    // arrange() is called. The cases stop at different depths: a bad name at once, a failing
    // create only after all checks and the image have passed.
    const std::vector<Case> cases{
        {"a bad name", [] {}, "-new",
         "Volume-Namen benötigen 2–255 Zeichen: Buchstaben, Zahlen, "
         "Punkt, Unterstrich oder Bindestrich. Das erste Zeichen muss "
         "ein Buchstabe oder eine Zahl sein."},
        {"a busy runtime", [this] { runtime->setBusy(true); }, "new", "Runtime ist beschäftigt oder gestoppt."},
        {"a command running", [this] { runtime->setCommandRunning(true); }, "new",
         "Runtime ist beschäftigt oder gestoppt."},
        {"a stopped container", [this] { answer("ps", "\nweb\nold-db\n"); }, "new",
         "Das Volume wird noch von folgenden Containern verwendet (auch gestoppte zählen):\nweb\nold-db"},
        {"driver options",
         [this] { answer("volume-inspect", R"([{"Driver":"local","Scope":"local","Options":{"o":"bind"}}])"); }, "new",
         "Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden."},
        {"a taken name", [] {}, "other", "Der neue Volume-Name existiert bereits."},
        {"a failing pull",
         [this] {
             // The failing inspect makes the image count as absent, which leads to the pull. The
             // pull then fails with 1, and both its status and its output have to appear in the
             // message.
             answer("image-inspect", "", 1);
             answer("image-pull", "no registry\n", 1);
         },
         "new", "Docker CLI (Exit 1):\nno registry\n"},
        {"a failing create", [this] { answer("volume-create", "full\n", 1); }, "new", "Docker CLI (Exit 1):\nfull\n"},
    };
    start(std::vector<std::string>{"old"});
    for (const auto& [what, arrange, to, failure] : cases) {
        // The one runtime serves all cases, so the answers and the recorded calls of the case
        // before must go. A status of 1 left for "image-pull" would otherwise remain, and the
        // counts below would include older commands.
        std::filesystem::remove_all(answers);
        std::filesystem::remove(calls);
        files::createFolders(answers, 0700);
        // This answer has neither "Options" nor "Labels". Their absence has to be accepted,
        // otherwise the cases of the pull and the create would stop with the message about driver
        // options.
        answer("volume-inspect", R"([{"Driver":"local","Scope":"local"}])");
        answer("volume-ls", "old\nother\n");
        arrange();

        EXPECT_EQ(migrate("old", to), failure) << what;
        const auto names = commandNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "run"), 0) << what;
        EXPECT_EQ(std::count(names.begin(), names.end(), "volume rm"), 0) << what;
        EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"old"}) << what;
        // The flags are set by two of the cases and cleared after each one. Left on, they would
        // stop each later case that has a valid name with "Runtime ist beschäftigt oder gestoppt."
        runtime->setBusy(false);
        runtime->setCommandRunning(false);
    }
}

TEST_F(VolumeMigration, PullsTheUtilityImageOnlyWhenTheEngineLacksIt)
{
    start();
    answer("image-inspect", "", 1);
    EXPECT_EQ(migrate("old", "new"), noFailure);
    const auto names = commandNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "image pull"), 1);
    // The pull is the fifth command, right after the inspect that failed: ps, volume inspect,
    // volume ls, image inspect, image pull.
    EXPECT_EQ(commands()[4], (Command{"image", "pull", "debian:bookworm-slim"}));
    // start() left the list unset, and a migration must not turn it into a list.
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::nullopt);
}

TEST_F(VolumeMigration, AFailedCopyKeepsBothVolumesAndRemovesItsContainer)
{
    start(std::vector<std::string>{"old"});
    // Only the copy fails. The new volume exists by then, so the message has to name it and add
    // what the tool printed.
    answer("run", "cp: cannot preserve xattrs\n", 1);
    const auto inventoryBefore = guest.requests("/volumes").size();

    EXPECT_EQ(migrate("old", "new"), "Migration nicht abgeschlossen. Das neue Volume bleibt zur Prüfung erhalten: new\n"
                                     "Docker CLI (Exit 1):\ncp: cannot preserve xattrs\n");
    // The list ends with "container rm": the container is removed after a failure too, but there
    // is neither the last "ps" nor a "volume rm", so the data in the old volume stays.
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"ps", "volume inspect", "volume ls", "image inspect", "ps",
                                                        "volume ls", "volume create", "run", "container rm"}));
    const auto ran = commands();
    ASSERT_EQ(ran.size(), 9U);
    EXPECT_EQ(ran[8][2], ran[7][2]);
    // The volumes are listed again although the migration failed, since a new volume was created
    // and is kept.
    EXPECT_GT(guest.requests("/volumes").size(), inventoryBefore);
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"old"});
    EXPECT_FALSE(runtime->busy());
    EXPECT_EQ(runtime->details(), "");
}

TEST_F(VolumeMigration, ASettingsFileThatCannotBeWrittenFailsACompleteMigrationWithItsOwnError)
{
    // The tool's configuration is elsewhere. Set before the runtime runs: changing the environment
    // while its work on other threads reads it can crash the program.
    environment.set("QUILLBARROW_CLI_CONFIG", folder / "docker-config");
    start(std::vector<std::string>{"old"});
    // The start's synchronisation ends first.
    ASSERT_TRUE(waitUntil([&] { return runtime->lastSynchronization().has_value(); }));
    // The data folder cannot be made, a file stands in its way.
    std::filesystem::remove_all(dataFolder);
    // With an empty file at the path of the data folder, the folder cannot be created, and each
    // attempt to save the settings below it fails.
    files::writeAtomically(dataFolder, "");
    const auto inventoryBefore = guest.requests("/volumes").size();

    // The error comes from writing a file, so its wording is not fixed and any std::exception is
    // accepted. What counts is that it lacks the opening of the message for an incomplete copy.
    std::string failure = noFailure;
    try {
        await(runtime->migrateVolume("old", "new"));
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    EXPECT_NE(failure, noFailure);
    EXPECT_FALSE(failure.starts_with("Migration nicht abgeschlossen")) << failure;
    ASSERT_FALSE(commandNames().empty()) << failure;
    // With "volume rm" as the last command, the work in Docker was complete before the settings
    // were saved. The failure concerns the saving alone.
    EXPECT_EQ(commandNames().back(), "volume rm");
    // The list in memory already names the new volume although the file could not be written; the
    // old name would point to a volume that is gone. The error does skip the success message and
    // the new listing, as the next lines check.
    EXPECT_EQ(runtime->settings().automaticSMBVolumes, std::vector<std::string>{"new"});
    EXPECT_EQ(runtime->details(), "");
    EXPECT_EQ(guest.requests("/volumes").size(), inventoryBefore);
    EXPECT_FALSE(runtime->busy());
}

} // namespace
} // namespace qb::test
