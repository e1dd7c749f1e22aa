// Container and volume imports, with a Docker tool that answers each command as the test tells it
// and records what it was asked, and the fake engine for the creation request: what stops an
// import before it creates anything, what a failed fill leaves, and what reaches the engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/uuid.h"
#include "tests/app/backup/backup_fixture.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_docker_cli.h"

namespace qb::test {
namespace {

using Command = std::vector<std::string>;
using paths::join;

class BackupImport : public RuntimeFixture {
protected:
    // The script keeps the label by cutting the fourth word of "volume create --label
    // com.quillbarrow.import=ID NAME" after its first "=", which leaves ID. Answers are looked up
    // with the argument first, so "volume-inspect-data" wins over "volume-inspect". The tool and
    // its answers are in place before the runtime is made.
    BackupImport()
    {
        // Each command is answered from "answers": KEY-ARG.out or KEY.out on standard output and
        // the status in the matching .status file, KEY being the first word, or the first two for
        // "volume", "image" and "container", ARG the word after them. Without an answer a volume
        // inspection reports the label of the last creation, a container inspection exit code 0.
        installFakeDocker(
            resourcesFolder, calls,
            readCallKeyLines + "a='" + answers +
                "'\n"
                "[ \"$key\" = volume-create ] && printf '%s' \"${4#*=}\" >\"$a/label\"\n"
                "for k in \"$key-$arg\" \"$key\"; do\n"
                "  if [ -f \"$a/$k.status\" ]; then cat \"$a/$k.out\" 2>/dev/null; exit $(cat \"$a/$k.status\"); fi\n"
                "done\n"
                "[ \"$key\" = volume-inspect ] && printf '[{\"Labels\":{\"com.quillbarrow.import\":\"%s\"}}]' "
                "\"$(cat \"$a/label\" 2>/dev/null)\"\n"
                "[ \"$key\" = inspect ] && echo ' 0'\n"
                "exit 0");
        files::createFolders(answers, 0700);
        files::createFolders(backups, 0700);
        // The second name ends in a blank. A listing that is trimmed would make "data" look taken.
        answer("volume-ls", "other\ndata \n");
        runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        EXPECT_TRUE(runtime->running());
        controller = &runtime->backups();
        // The controller loads on its own, and a test that replaced the preferences earlier could
        // have them overwritten.
        waitUntil([&] { return controller->loaded(); });
    }

    // Both files are needed: the script looks for the status file and ignores an output without
    // one. Removing the status file alone therefore takes an answer back.
    void answer(const std::string& key, const std::string& output, int status = 0) const
    {
        files::writeAtomically(join(answers, key + ".out"), output);
        files::writeAtomically(join(answers, key + ".status"), std::to_string(status));
    }

    // The commands run against the app's engine, without "--host" and its value.
    std::vector<Command> commands() const { return callsWithHost(calls, engineHost(socketFolder)); }

    // "volume" and "image" are kept with their second word, the rest by the first alone: "volume
    // create --label …" becomes "volume create", "rm -f …" becomes "rm". Random names and ids drop
    // out, so whole sequences can be compared.
    std::vector<std::string> commandNames() const
    {
        std::vector<std::string> names;
        for (const auto& command : commands())
            names.push_back(command[0] == "volume" || command[0] == "image" ? command[0] + " " + command[1]
                                                                            : command[0]);
        return names;
    }

    std::string importVolume(const std::string& archive, const std::string& name)
    {
        return describedFailureOf([&] { await(controller->importVolume(archive, name)); });
    }

    // The parameter hides the fixture's folder of the same name; here it is the saved container's
    // folder.
    std::string importContainer(const std::string& folder, const std::string& name)
    {
        return describedFailureOf([&] { await(controller->importContainer(folder, name)); });
    }

    // A finished individual backup in `backups` holding `content`; its folder.
    std::string backupOf(const std::map<std::string, std::string>& content) const
    {
        const std::string staging = join(backups, ".backup-" + Uuid::random().text());
        for (const auto& [path, bytes] : content) {
            // The part before the last slash is the folder: "volumes/d/d.tar" gives "volumes/d".
            // Each key needs a slash, as without one the whole name would be created as a folder
            // and the file could not be written there.
            files::createFolders(join(staging, path.substr(0, path.rfind('/'))), 0700);
            files::writeAtomically(join(staging, path), bytes);
        }
        // The manifest is made from the files as they are now, so a test damages a backup by
        // changing a file after this call.
        return BackupStore::finalizeBackup(staging, backups, {.kind = "individual"}, "t", Date{1});
    }

    static void flipAByte(const std::string& file)
    {
        // Flipping the lowest bit keeps the length and is undone by a second call: "i" becomes "h"
        // and then "i" again. The file must not be empty, as the first byte is taken without a
        // check.
        auto bytes = files::readAll(file);
        bytes[0] = static_cast<char>(bytes[0] ^ 1);
        files::writeAtomically(file, bytes);
    }

    const std::string calls = folder / "docker-calls";
    const std::string answers = folder / "answers";
    const std::string backups = folder / "backups";
    // The runtime is made in the constructor's body, after the tool is installed, and owns the
    // controller that the plain pointer below refers to.
    std::unique_ptr<RuntimeManager> runtime;
    BackupController* controller = nullptr;
};

// ---- Volume import ------------------------------------------------------------------------------

TEST_F(BackupImport, AVolumeIsCreatedLabelledProvedAndFilledByAContainerThatWritesOnlyIntoAnEmptyOne)
{
    // With "set -e" the test for an empty destination ends the script before tar runs, so a volume
    // that has gained content in the meantime is not written over. The final sync comes after a
    // successful extraction only.
    constexpr std::string_view extraction =
        "set -e; test -z \"$(ls -A /destination)\"; tar --extract --numeric-owner --same-owner --acls --xattrs "
        "--xattrs-include='*' -f /backup.tar -C /destination; sync";
    const std::string archive = folder / "loose.tar";
    files::writeAtomically(archive, "tar");
    // Starting the VM may already have read the volumes, so the later check compares with this
    // count and not with zero.
    const auto inventoryBefore = guest.requests("/volumes").size();
    EXPECT_EQ(importVolume(archive, "data"), noFailure) << "a listed name with a trailing blank is another";

    // The listing checks the name and the inspection proves that the volume is this import's own.
    // Not until then is a container made to fill it, and its exit code is read before it is
    // removed.
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"volume ls", "volume create", "volume inspect", "create", "cp",
                                                        "start", "inspect", "rm"}));
    const auto ran = commands();
    // The fake tool noted this id from the creation's label. It must equal its own parsed and
    // printed form, as the inspection's label is compared with it.
    const std::string id = files::readAll(join(answers, "label"));
    ASSERT_TRUE(Uuid::parse(id));
    EXPECT_EQ(Uuid::parse(id).value_or(Uuid()).text(), id);
    EXPECT_EQ(ran[1], (Command{"volume", "create", "--label", "com.quillbarrow.import=" + id, "data"}));
    // Stops the test if the command is shorter, since the container's name is taken by its index
    // next.
    ASSERT_EQ(ran[3].size(), 11U);
    const std::string container = ran[3][2];
    EXPECT_TRUE(container.starts_with("quillbarrow-import-")) << container;
    // "quillbarrow-import-" has 19 characters; what follows must be a UUID in lower case.
    EXPECT_EQ(Uuid::parse(container.substr(19)).value_or(Uuid()).lowerText(), container.substr(19));
    // volume-nocopy keeps Docker from filling the new volume with content of the image, which the
    // script's test for emptiness would reject. The container needs no network to unpack an
    // archive.
    EXPECT_EQ(ran[3], (Command{"create", "--name", container, "--network", "none", "--mount",
                               "type=volume,source=data,target=/destination,volume-nocopy", "debian:bookworm-slim",
                               "bash", "-c", std::string(extraction)}));
    // The archive is copied in while the container exists but has not started, so it is complete
    // when tar opens it.
    EXPECT_EQ(ran[4], (Command{"cp", archive, container + ":/backup.tar"}));
    EXPECT_EQ(ran[5], (Command{"start", "--attach", container}));
    EXPECT_EQ(ran[6], (Command{"inspect", "--format", "{{.State.ExitCode}}", container}));
    EXPECT_EQ(ran[7], (Command{"rm", container}));
    EXPECT_GT(guest.requests("/volumes").size(), inventoryBefore) << "the inventory was read again";
    EXPECT_EQ(controller->status(), "Volume erfolgreich importiert. Container können jetzt damit verbunden werden.");
}

TEST_F(BackupImport, AVolumeNameIsCheckedBeforeAnythingIsCreated)
{
    const std::string taken = "Der neue Volume-Name existiert bereits.";
    const std::string rule = "Volume-Namen benötigen 2–255 Zeichen: Buchstaben, Zahlen, Punkt, Unterstrich oder "
                             "Bindestrich. Das erste Zeichen muss ein Buchstabe oder eine Zahl sein.";
    // The cases lie at the edges of the rule: one character is below the minimum of 2, and 256 are
    // one above the maximum of 255. A leading dash would read as an option, and "other" is in the
    // fixture's listing.
    const struct {
        std::string name;
        std::string failure;
    } cases[] = {
        {"", "Bitte einen anderen Volume-Namen eingeben."},
        {"a", rule},
        {"-rm", rule},
        {"ab\nc", rule},
        {"ab c", rule},
        {std::string(256, 'v'), rule},
        {"other", taken},
    };
    for (const auto& [name, failure] : cases) {
        EXPECT_EQ(importVolume(folder / "x.tar", name), failure) << name;
        // Reading the list is the one command allowed. The calls of all cases so far are in the
        // record, so a creation in any of them shows up here.
        for (const auto& ran : commandNames())
            EXPECT_EQ(ran, "volume ls") << name;
    }
}

TEST_F(BackupImport, AVolumeThatSomeoneElseCreatedMeanwhileIsLeftAlone)
{
    // Docker's volume creation succeeds for a name that exists already, so its success proves
    // nothing. A label with another id shows that the volume is not this import's, and the fixed
    // id here cannot match the random one.
    answer("volume-inspect", R"([{"Labels":{"com.quillbarrow.import":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"}}])");
    EXPECT_EQ(importVolume(folder / "x.tar", "data2"), "Der neue Volume-Name existiert bereits.");
    // Nothing follows the inspection: neither a container that would write into the foreign volume
    // nor a command that would remove it.
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"volume ls", "volume create", "volume inspect"}));
}

TEST_F(BackupImport, AFailedFillRemovesTheImportContainerAndNamesTheKeptVolume)
{
    const std::string kept = "Das neue Volume bleibt zur Prüfung erhalten: data2";
    // The first case fails in the attached start itself. Its output and exit code 2 are passed on,
    // followed by the name of the volume that stays.
    answer("start", "tar: This does not look like a tar archive\n", 2);
    EXPECT_EQ(importVolume(folder / "x.tar", "data2"),
              "Docker CLI (Exit 2):\ntar: This does not look like a tar archive\n\n" + kept);
    auto ran = commands();
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(ran.back()[0], "rm");
    EXPECT_EQ(ran.back()[1], "-f");

    // The record of calls starts anew, and start succeeds again once its status file is gone. The
    // second case thus fails at a later step than the first.
    std::filesystem::remove(calls);
    std::filesystem::remove(join(answers, "start.status"));
    // Here start reports success while the container's own exit code is 1. An import that trusted
    // the start alone would announce a half-filled volume as done.
    answer("inspect", "1\n");
    const std::string failure = importVolume(folder / "x.tar", "data3");
    // Cutting five characters takes "data2" off the expected text, and "data3" takes its place.
    EXPECT_TRUE(failure.ends_with("\n" + kept.substr(0, kept.size() - 5) + "data3")) << failure;
    EXPECT_NE(failure.find("Die Sicherung hat ein ungültiges Format."), std::string::npos) << failure;
    EXPECT_EQ(commandNames().back(), "rm");
    EXPECT_NE(controller->status(), "Volume erfolgreich importiert. Container können jetzt damit verbunden werden.");
}

TEST_F(BackupImport, AnArchiveOfABackupIsCheckedAgainstItsManifestBeforeAVolumeIsCreated)
{
    // The archive lies inside a finished backup, so there is a manifest to check it against,
    // unlike the loose file in the first test.
    const std::string backup = backupOf({{"volumes/d/volume-name.txt", "d"}, {"volumes/d/d.tar", "tar"}});
    const std::string archive = join(backup, "volumes/d/d.tar");
    EXPECT_EQ(importVolume(archive, "data2"), noFailure);
    std::filesystem::remove(calls);

    // The same archive was imported just before, so the single changed byte is the one reason left
    // for the refusal.
    flipAByte(archive);
    EXPECT_EQ(importVolume(archive, "data3"), "Backup-Prüfsumme stimmt nicht überein: volumes/d/d.tar");
    EXPECT_EQ(commandNames(), std::vector<std::string>{"volume ls"}) << "no volume was created";
}

// ---- Container import ---------------------------------------------------------------------------

constexpr const char* savedRecord = R"([{
  "Id": "old1", "Name": "/web",
  "Config": {"Image": "nginx", "Env": ["A=1"]},
  "HostConfig": {"NetworkMode": "n1id", "Binds": ["logs:/var/log:ro"],
                 "Mounts": [{"Type": "volume", "Target": "/cache"}]},
  "Mounts": [{"Type": "volume", "Name": "data", "Destination": "/data", "RW": false},
             {"Type": "volume", "Name": "logs", "Destination": "/var/log", "RW": true},
             {"Type": "volume", "Name": "anon1", "Destination": "/cache"},
             {"Type": "volume", "Name": "w", "Destination": "/w"},
             {"Type": "bind", "Source": "/host", "Destination": "/host"}],
  "NetworkSettings": {"Networks": {
      "front": {"NetworkID": "n1id", "IPAMConfig": null, "Aliases": ["web"], "IPAddress": "10.0.0.2",
                "Links": null, "DriverOpts": null, "MacAddress": "x"},
      "host": {"NetworkID": "h"}}}
}])";

// Adds an image that loads and an engine that creates "new1" for any request. A test that expects
// an import to stop early can therefore rely on no creation being refused by the engine.
class ContainerImport : public BackupImport {
protected:
    ContainerImport()
    {
        answer("image-load", "Loaded image: quillbarrow-container-backup:1b4e28ba-2fa1-11d2-883f-0016d3cca427\n");
        guest.onEngine("POST", "/containers/create",
                       [](const FakeRequest&) { return FakeResponse{201, R"({"Id":"new1","Warnings":[]})"}; });
    }

    // The folder is the same on each call and its record is overwritten, so a path from an earlier
    // call now leads to the latest record. The image is a few letters, as the fake tool does not
    // read it.
    std::string savedFolder(const std::string& record = savedRecord) const
    {
        const std::string saved = folder / "web-1";
        files::createFolders(saved, 0700);
        files::writeAtomically(join(saved, "container.json"), record);
        files::writeAtomically(join(saved, "image.tar"), "image");
        return saved;
    }
};

TEST_F(ContainerImport, TheSavedRecordBecomesACreationWithItsVolumesNetworksAndLoadedImage)
{
    auto preferences = controller->preferences();
    // The plan refers to the saved container by its old id. The import gives the container a new
    // id, so the plan has to move to it or it would go on naming a container that is gone.
    auto plan = IndividualBackupPlan::forTarget(
        {.kind = IndividualBackupTarget::Kind::container, .reference = "old1", .name = "web"}, Date{5});
    preferences.individualPlans = std::map<std::string, IndividualBackupPlan>{{plan.key(), plan}};
    controller->setPreferences(preferences);

    EXPECT_EQ(importContainer(savedFolder(), "web"), noFailure);

    // Four inspections for data, logs, anon1 and w, the volumes in the record. The bind mount of
    // /host has no volume to look for.
    EXPECT_EQ(commandNames(), (std::vector<std::string>{"volume inspect", "volume inspect", "volume inspect",
                                                        "volume inspect", "image load"}));
    EXPECT_EQ(commands().back(), (Command{"image", "load", "--input", folder / "web-1/image.tar"}));
    const auto created = guest.requests("/containers/create");
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].target, "/containers/create?name=web");
    // "n1id" becomes "front", the network with that id. logs stays a bind and is not mounted
    // twice; the mount at /cache gets its source anon1 from the record. "RW": false gives ReadOnly
    // true, and w, without RW, is writable. The "host" endpoint, the null entries and the old
    // addresses are left out.
    EXPECT_EQ(json::parse(created[0].body), json::parse(R"({
      "Image": "quillbarrow-container-backup:1b4e28ba-2fa1-11d2-883f-0016d3cca427", "Env": ["A=1"],
      "HostConfig": {"NetworkMode": "front", "Binds": ["logs:/var/log:ro"], "Mounts": [
          {"Type": "volume", "Target": "/cache", "Source": "anon1"},
          {"Type": "volume", "Source": "data", "Target": "/data", "ReadOnly": true},
          {"Type": "volume", "Source": "w", "Target": "/w", "ReadOnly": false}]},
      "NetworkingConfig": {"EndpointsConfig": {"front": {"Aliases": ["web"]}}}})"));
    EXPECT_EQ(controller->status(), "Container importiert. Du kannst ihn jetzt starten.");
    const auto plans =
        controller->preferences().individualPlans.value_or(std::map<std::string, IndividualBackupPlan>{});
    ASSERT_TRUE(plans.contains("container:new1")) << "the saved container is gone and the name is the same";
    EXPECT_EQ(plans.at("container:new1").reference, "new1");
    EXPECT_FALSE(plans.contains("container:old1"));
}

TEST_F(ContainerImport, ANameOrAVolumeThatCannotBeUsedStopsTheImportBeforeTheEngineIsAsked)
{
    // The engine lists names with a leading slash, so "/taken" has to be matched by the plain name
    // "taken".
    guest.onEngine("GET", "/containers/json", [](const FakeRequest&) {
        return FakeResponse{200, R"([{"Id":"c1","Names":["/taken"],"Image":"i","State":"running","Status":""}])"};
    });
    // The start's own synchronisation may still publish the list it had before this answer.
    ASSERT_TRUE(waitUntil([&] {
        await(runtime->synchronize());
        return runtime->containers().size() == 1;
    }));
    const std::string invalid = "Ungültiger Containername.";
    const struct {
        std::string name;
        std::string failure;
    } names[] = {
        {"", invalid},    {"-web", invalid},   {".web", invalid},
        {"a b", invalid}, {"web\nx", invalid}, {"taken", "Der Containername ist bereits vergeben."},
    };
    const std::string saved = savedFolder();
    for (const auto& [name, failure] : names)
        EXPECT_EQ(importContainer(saved, name), failure) << name;
    // All names were refused before any command was run, not even an inspection of the record's
    // volumes.
    EXPECT_TRUE(commands().empty());

    // A volume name that the tool would take for an option counts as missing, and so does one
    // that the engine does not know.
    answer("volume-inspect-data", "Error: no such volume", 1);
    EXPECT_EQ(importContainer(saved, "w"), "Volume data fehlt. Importiere es zuerst mit seinem ursprünglichen Namen.");
    std::string record = savedRecord;
    // The text "Name": "data" has 14 characters with its quotes and blank, so the replacement
    // covers it exactly. The container's own name comes earlier in the record but differs, so the
    // search passes over it.
    record.replace(record.find(R"("Name": "data")"), 14, R"("Name": "--rm")");
    EXPECT_EQ(importContainer(savedFolder(record), "w"),
              "Volume --rm fehlt. Importiere es zuerst mit seinem ursprünglichen Namen.");
    // The message alone would not tell whether the name was tried. An inspection has the volume's
    // name as its last word, so this shows that "--rm" was not handed to the tool.
    for (const auto& command : commands())
        EXPECT_NE(command.back(), "--rm");
    EXPECT_TRUE(guest.requests("/containers/create").empty());
}

TEST_F(ContainerImport, ARecordOrAnImageOfTheWrongShapeIsACorruptBackup)
{
    const std::string corrupt = "Die Sicherung hat ein ungültiges Format.";
    // In turn: no container in the list, no list at all, no HostConfig, a HostConfig of the wrong
    // type, and a volume mount without a destination.
    for (const char* record : {R"([])", R"({})", R"([{"Config":{}}])", R"([{"Config":{},"HostConfig":[]}])",
                               R"([{"Config":{},"HostConfig":{},"Mounts":[{"Type":"volume","Name":"d"}]}])"})
        EXPECT_NE(importContainer(savedFolder(record), "w").find(corrupt), std::string::npos) << record;
    // Exactly one image with the backup's own name and a valid UUID is accepted. No line, an
    // unreadable id, a foreign image and two images each leave open which image the container
    // should use.
    for (const char* output : {"", "Loaded image: quillbarrow-container-backup:nope\n", "Loaded image: nginx:1\n",
                               "Loaded image: quillbarrow-container-backup:1b4e28ba-2fa1-11d2-883f-0016d3cca427\n"
                               "Loaded image: quillbarrow-container-backup:1b4e28ba-2fa1-11d2-883f-0016d3cca428\n"}) {
        answer("image-load", output);
        // The record is the smallest valid one, so the refusal can come from the image alone.
        EXPECT_NE(importContainer(savedFolder(R"([{"Config":{},"HostConfig":{}}])"), "w").find(corrupt),
                  std::string::npos)
            << output;
    }
    EXPECT_TRUE(guest.requests("/containers/create").empty());
}

TEST_F(ContainerImport, TheFilesOfABackupAreCheckedAgainstItsManifestBeforeTheImageIsLoaded)
{
    const std::string backup = backupOf({{"containers/web/container.json", R"([{"Config":{},"HostConfig":{}}])"},
                                         {"containers/web/image.tar", "image"}});
    const std::string saved = join(backup, "containers/web");
    // The undamaged backup passes first, which shows that the refusals below come from the changed
    // bytes. This import makes the one creation request counted at the end.
    EXPECT_EQ(importContainer(saved, "w1"), noFailure);
    std::filesystem::remove(calls);
    for (const char* file : {"image.tar", "container.json"}) {
        flipAByte(join(saved, file));
        EXPECT_EQ(importContainer(saved, "w2"),
                  std::string("Backup-Prüfsumme stimmt nicht überein: containers/web/") + file);
        // The second flip restores the file, so in the next round the other file is the single
        // damaged one and is the one named.
        flipAByte(join(saved, file));
    }
    EXPECT_TRUE(commands().empty()) << "no image was loaded";
    EXPECT_EQ(guest.requests("/containers/create").size(), 1U);
}

} // namespace
} // namespace qb::test
