// The shared-resource backup with a running VM, a Docker tool that answers like an engine with a
// few images, networks, containers and volumes and records what it was asked, and the fake
// engine's lists: the folder it writes, its manifest, retention of its kind, and that no failure
// leaves a backup or reads as success.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/app/backup/failing_files.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_docker_cli.h"

namespace qb::test {
namespace {

using Command = std::vector<std::string>;
using paths::join;

// The three image IDs differ only in their repeated character, so their order (a, b, c) is known.
// It differs from the order of the file names, which lets the first test tell by which of the two
// the images are saved.
const std::string untagged = "sha256:" + std::string(64, 'c');
const std::string tagged = "sha256:" + std::string(64, 'a');

// Starts a runtime on the fakes in its constructor and runs the controller's resource backup
// directly through `backUp`. Tests change what the engine holds by rewriting files in `answers` or
// registering other engine handlers before they call it.
class SharedBackup : public RuntimeFixture {
protected:
    // The script first drops "--host" and its value, so `$1 $2` is the command itself. For "image
    // save --output FILE REF..." the file is `$4`, and after `shift 4` only the references remain.
    // The refusal looks at the first of them alone and matches it against whole lines. Commands
    // without a case succeed silently.
    SharedBackup()
    {
        // An "image save" of a reference listed in "refuse" fails; every archive it writes holds
        // the references it was given.
        installFakeDocker(resourcesFolder, calls,
                          "[ \"$1\" = --host ] && shift 2\n"
                          "a='" +
                              answers +
                              "'\n"
                              "case \"$1 $2\" in\n"
                              "'image ls') cat \"$a/images\";;\n"
                              "'image save') out=$4; shift 4; grep -qx \"$1\" \"$a/refuse\" 2>/dev/null && exit 1; "
                              "echo \"$@\" >\"$out\";;\n"
                              "'network ls') cat \"$a/networks\";;\n"
                              "'network inspect') echo '[{\"Name\":\"bridge\"}]';;\n"
                              "'container inspect') echo '[{\"Name\":\"/web\"}]';;\n"
                              "'volume inspect') echo '[{\"Driver\":\"local\"}]';;\n"
                              "'cp '*) echo tar >\"$3\";;\n"
                              "esac\n"
                              "exit 0");
        files::createFolders(answers, 0700);
        files::createFolders(destination, 0700);
        // Each line is repository, tag and ID. The first two share an ID and so are one image with
        // the references b:1 and a:2. The untagged image can only be named by its ID, and the line
        // without three fields must be passed over.
        files::writeAtomically(join(answers, "images"),
                               "b 1 " + tagged + "\na 2 " + tagged + "\n<none> <none> " + untagged +
                                   "\nbroken line\nweb/app 1.2 sha256:" + std::string(64, 'b') + "\n");
        files::writeAtomically(join(answers, "networks"), "n1\nn2\n");
        // The stopped container is listed only for a request ending in "?all=1". A backup that
        // asked for running containers alone would get an empty list and miss it.
        guest.onEngine("GET", "/containers/json", [](const FakeRequest& request) {
            if (!request.target.ends_with("?all=1"))
                return FakeResponse{200, "[]"};
            return FakeResponse{200, R"([{"Id":"0123456789abcdef","Names":["/web"],"Image":"busybox",)"
                                     R"("State":"exited","Status":"Exited"}])"};
        });
        // Only "data" has the local driver. The nfs volume is there to be left out, which is why
        // the expected backups hold volumes/data.tar and nothing for "remote".
        guest.onEngine("GET", "/volumes", [](const FakeRequest&) {
            return FakeResponse{200, R"({"Volumes":[{"Name":"data","Driver":"local","Mountpoint":"/v"},)"
                                     R"({"Name":"remote","Driver":"nfs","Mountpoint":"/r"}]})"};
        });
        runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        EXPECT_TRUE(runtime->running());
        controller = &runtime->backups();
        // The controller loads its state asynchronously after the start, so a test that began
        // earlier could meet a controller that isn't ready.
        waitUntil([&] { return controller->loaded(); });
    }

    void TearDown() override
    {
        if (runtime->running())
            awaitMovingClock(runtime->stop());
    }

    std::vector<Command> commands() const { return callsWithHost(calls, engineHost(socketFolder)); }

    // One run as the exclusive runner runs it.
    std::string backUp(std::set<SharedBackupResource> resources, bool automatic = false, std::int64_t keep = 7)
    {
        // Only a set of exactly the volumes gives the kind "volumes". Any other selection, even
        // one that includes volumes, gives "resources", and retention later counts by this kind.
        const std::string kind = resources == std::set{SharedBackupResource::volumes} ? "volumes" : "resources";
        // The working and maintenance flags surround the run as they would in an exclusive run.
        // `describedFailureOf` turns a thrown failure into text, so both flags are reset on
        // failure too and the next run in the same test starts from the same state.
        controller->setWorking(true);
        runtime->setEngineMaintenance(true);
        const std::string failure = describedFailureOf([&] {
            awaitMovingClock(controller->performResourceBackup(destination, automatic, kind, resources, keep));
        });
        runtime->setEngineMaintenance(false);
        controller->setWorking(false);
        return failure;
    }

    // Lists staging folders and other hidden leftovers. Names starting with ".backup-deleting-"
    // are passed over, so a backup whose deletion was interrupted doesn't count as one.
    std::vector<std::string> hiddenInDestination() const
    {
        std::vector<std::string> hidden;
        for (const auto& name : namesIn(destination)) {
            if (name.starts_with(".") && !name.starts_with(".backup-deleting-"))
                hidden.push_back(name);
        }
        return hidden;
    }

    const std::string calls = folder / "docker-calls";
    const std::string answers = folder / "answers";
    const std::string destination = folder / "backups";
    const std::set<SharedBackupResource> everything{std::begin(allSharedBackupResources),
                                                    std::end(allSharedBackupResources)};
    // Declared after the folders and the resource set, so it is destroyed before them.
    // `controller` points into this object and is valid only as long as it lives.
    std::unique_ptr<RuntimeManager> runtime;
    BackupController* controller = nullptr;
};

TEST_F(SharedBackup, EachImageIsSavedOnceWithAllItsReferencesBesideNetworksContainersAndVolumes)
{
    EXPECT_EQ(backUp(everything), noFailure);
    EXPECT_EQ(controller->status(), "Backup erfolgreich erstellt und geprüft.");
    const auto entries = BackupStore::entries(destination);
    ASSERT_EQ(entries.size(), 1U);
    const std::string backup = entries[0].url;
    const BackupManifest manifest = BackupStore::verify(backup, true);
    EXPECT_EQ(manifest.kind, "resources");
    EXPECT_TRUE(manifest.containers.empty());

    // A file is named after the image's first reference in sorted order, with "/" and ":" turned
    // into "_", then "-" and the ID without "sha256:". So "web/app:1.2" becomes
    // "web_app_1.2-bbb...". The untagged image has its ID as reference and therefore carries the
    // digest twice.
    const std::string a = "images/a_2-" + std::string(64, 'a') + ".tar";
    const std::string c = "images/sha256_" + std::string(64, 'c') + "-" + std::string(64, 'c') + ".tar";
    const std::string web = "images/web_app_1.2-" + std::string(64, 'b') + ".tar";
    // The manifest names one reference per archive. "b:1" is missing here although the archive of
    // "a:2" holds it too.
    EXPECT_EQ(manifest.imageNames,
              (std::map<std::string, std::string>{{a, "a:2"}, {c, untagged}, {web, "web/app:1.2"}}));
    std::vector<std::string> paths;
    for (const auto& [path, hash] : manifest.hashes)
        paths.push_back(path);
    // The container's folder joins its name without the leading slash and the first 12 characters
    // of its ID: 0123456789abcdef gives "web-0123456789ab". Both networks share a single file.
    EXPECT_EQ(paths, (std::vector<std::string>{"containers/web-0123456789ab/container.json",
                                               "containers/web-0123456789ab/web.tar", a, c, web,
                                               "networks/networks.json", "volumes/data.tar"}));
    // The fake tool writes the references it was given into the archive, so the content proves
    // that one save received both, sorted.
    EXPECT_EQ(files::readAll(join(backup, a)), "a:2 b:1\n");
    EXPECT_EQ(files::readAll(join(backup, c)), untagged + "\n");
    EXPECT_EQ(files::readAll(join(backup, "networks/networks.json")), "[{\"Name\":\"bridge\"}]\n");

    // The tool is asked to write into a hidden folder named after the backup's ID. The finished
    // backup lies elsewhere, so the recorded paths show that nothing was written under the final
    // name while the run could still fail.
    const std::string staging = join(destination, ".backup-" + manifest.id.text());
    std::vector<Command> saves;
    for (const auto& command : commands()) {
        // The size is checked first because the output path is the fourth word, and shorter
        // commands have none.
        if (command.size() > 3 && command[0] == "image" && command[1] == "save" &&
            command[3].starts_with(join(staging, "images/")))
            saves.push_back(command);
    }
    // By ID the order is a, b, c, so web/app comes before the untagged image, although its file
    // name sorts after it.
    EXPECT_EQ(saves, (std::vector<Command>{{"image", "save", "--output", join(staging, a), "a:2", "b:1"},
                                           {"image", "save", "--output", join(staging, web), "web/app:1.2"},
                                           {"image", "save", "--output", join(staging, c), untagged}}))
        << "one save per image, in the order of the IDs";
    EXPECT_TRUE(hiddenInDestination().empty());
}

TEST_F(SharedBackup, OnlyVolumesMakeAVolumesBackupAndRetentionCountsOnlyItsKind)
{
    ASSERT_EQ(backUp(everything), noFailure);
    ASSERT_EQ(backUp({SharedBackupResource::volumes}), noFailure);
    clock.advance(std::chrono::seconds(10));
    // With one backup to keep, this run must delete the volumes backup made before it. The
    // "resources" backup is older still and would go first if retention counted all kinds
    // together.
    ASSERT_EQ(backUp({SharedBackupResource::volumes}, true, 1), noFailure);
    const auto entries = BackupStore::entries(destination);
    ASSERT_EQ(entries.size(), 2U) << "one of each kind";
    EXPECT_EQ(entries[0].manifest.kind, "volumes");
    EXPECT_EQ(entries[1].manifest.kind, "resources");
    std::vector<std::string> paths;
    for (const auto& [path, hash] : BackupStore::verify(entries[0].url, true).hashes)
        paths.push_back(path);
    EXPECT_EQ(paths, std::vector<std::string>{"volumes/data.tar"});
    ASSERT_TRUE(controller->preferences().lastAutomatic);
}

TEST_F(SharedBackup, AnEmptyEngineGivesABackupWithoutFolders)
{
    files::writeAtomically(join(answers, "images"), "");
    // An empty list may be no output at all, a lone line break, an empty array or a null. Each of
    // the four resources uses one of these, and none may be read as an entry or as a failure.
    files::writeAtomically(join(answers, "networks"), "\n");
    guest.onEngine("GET", "/containers/json", [](const FakeRequest&) { return FakeResponse{200, "[]"}; });
    guest.onEngine("GET", "/volumes", [](const FakeRequest&) { return FakeResponse{200, R"({"Volumes":null})"}; });
    EXPECT_EQ(backUp(everything), noFailure);
    const auto entries = BackupStore::entries(destination);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(namesIn(entries[0].url), std::vector<std::string>{"backup.json"});
    // Without images the manifest leaves the names out altogether instead of holding an empty map.
    EXPECT_FALSE(entries[0].manifest.imageNames);
}

TEST_F(SharedBackup, AFailureLeavesNoBackupNoStagingFolderAndNoRecordOfTheRun)
{
    // Images are saved by ID, so the archive of a:2 already lies in the staging folder when this
    // one is refused. The cleanup has something to remove.
    files::writeAtomically(join(answers, "refuse"), "web/app:1.2\n"); // the second of three
    // Run as automatic, because only then would a wrongly recorded run show up in `lastAutomatic`.
    EXPECT_NE(backUp(everything, true), noFailure);
    EXPECT_TRUE(namesIn(destination).empty());
    EXPECT_FALSE(controller->preferences().lastAutomatic);

    files::createFolders(join(dataFolder, "inside"), 0700);
    const std::string inside = join(dataFolder, "inside");
    EXPECT_EQ(describedFailureOf([&] {
                  awaitMovingClock(controller->performResourceBackup(inside, false, "resources", everything, 7));
              }),
              "Backup-Ziel muss ausserhalb des Runtime-Ordners liegen.");
    EXPECT_TRUE(namesIn(inside).empty());
}

TEST_F(SharedBackup, AnyFailingFileOperationLosesNoBackupAndFailsTheRunUnlessOnlyANeighbourWasUnread)
{
    const std::set<SharedBackupResource> some{SharedBackupResource::images, SharedBackupResource::networks,
                                              SharedBackupResource::volumes};
    ASSERT_EQ(backUp(some), noFailure);
    const std::string earlier = BackupStore::entries(destination).at(0).url;
    // A copy outside the destination, from which each round restores the earlier backup, since a
    // successful round deletes it.
    const std::string kept = folder / "kept";
    std::filesystem::copy(earlier, kept, std::filesystem::copy_options::recursive);
    // Each round fails one operation later than the round before. The loop ends with the first run
    // that finishes before reaching operation `failAt`, so every operation of the run has failed
    // once by then.
    for (std::size_t failAt = 1;; ++failAt) {
        SCOPED_TRACE(failAt);
        clock.advance(std::chrono::seconds(1));
        const FailingFiles files(failAt);
        // The controller keeps a pointer to a local object. It is set back right after the run,
        // before the checks and before `files` goes out of scope.
        controller->backupFiles = &files;
        // Keeping one backup makes retention part of the run, so its operations are made to fail
        // as well.
        const std::string failure = backUp(some, false, 1);
        controller->backupFiles = &BackupFiles::host();
        const auto entries = BackupStore::entries(destination);
        for (const auto& entry : entries)
            EXPECT_NO_THROW(BackupStore::verify(entry.url, true)) << entry.url;
        // The recorded text is the operation's number, a space and its path. A leftover is
        // accepted only if the removal of exactly that folder was the failed operation.
        for (const auto& hidden : hiddenInDestination())
            EXPECT_EQ(files.failedAt(), std::to_string(static_cast<int>(BackupFiles::Operation::remove)) + " " +
                                            join(destination, hidden))
                << "only a folder whose own removal failed may stay";
        if (failure == noFailure && entries.size() == 2U) {
            // Retention could not read a backup, which fails nothing: it deleted nothing.
            const std::string at = files.failedAt();
            // `std::stoi` stops at the space, so it yields the operation's number from the front
            // of the text.
            const auto operation = static_cast<BackupFiles::Operation>(std::stoi(at));
            EXPECT_TRUE(operation == BackupFiles::Operation::status || operation == BackupFiles::Operation::read) << at;
            EXPECT_TRUE(at.ends_with(".quillbarrowbackup") || at.ends_with(".quillbarrowbackup/backup.json")) << at;
        } else if (failure == noFailure) {
            ASSERT_EQ(entries.size(), 1U) << files.failedAt();
            EXPECT_NE(entries[0].url, earlier);
            // Nothing failed, so the run made fewer than `failAt` operations and all have been
            // covered. The lower bound keeps the test from passing emptily: if the backup bypassed
            // `backupFiles`, the loop would end here in round 1.
            if (!files.failed()) {
                EXPECT_GT(failAt, 20U);
                break;
            }
        } else {
            EXPECT_LE(entries.size(), 2U);
            EXPECT_GE(entries.size(), 1U) << "the earlier backup, or the new one once retention ran";
        }
        // The next round needs the same start, with the earlier backup alone under its old name.
        // The destination must exist first, because the copy creates only the last folder of the
        // path.
        std::filesystem::remove_all(destination);
        files::createFolders(destination, 0700);
        std::filesystem::copy(kept, earlier, std::filesystem::copy_options::recursive);
    }
}

} // namespace
} // namespace qb::test
