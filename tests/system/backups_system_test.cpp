// Backups on the real VM, their data on ext4: one volume, one container, a resource backup and a
// full backup are each made, the engine's objects destroyed, and the restore brings back the same
// data: owners, modes, links, extended attributes and a sparse file that stays sparse.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/system/volume_samples.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using paths::join;
using Kind = IndividualBackupTarget::Kind;

class BackupsSystem : public VolumeSamples {
protected:
    // The sample tree with a sparse file of 64 MiB beside, a few bytes of data at both ends.
    std::string sampleArchive()
    {
        const std::string tree = sampleTree();
        const std::string sparse = tree + "/sparse";
        const std::string writeSparse = "printf start >'" + sparse + "' && truncate -s 64M '" + sparse +
                                        "' && printf end | dd of='" + sparse +
                                        "' bs=1 seek=67108000 conv=notrunc status=none";
        EXPECT_EQ(std::system(writeSparse.c_str()), 0);
        return archiveOf(tree, "--sparse");
    }

    // Every entry below `path` with its type, mode, owner, size, time, link and extended
    // attributes, as tar lists them, and the blocks that the sparse file occupies ("sparse"
    // and its 512-byte blocks, when it is there).
    static std::string listingScript(const std::string& path)
    {
        return tarListing(path) + "; if [ -e " + path + "/sparse ]; then stat -c 'sparse %b' " + path + "/sparse; fi";
    }

    // The listing of a volume, read in a container of its own.
    std::string volumeListing(const std::string& volume)
    {
        const auto listed = docker(
            {"run", "--rm", "-v", volume + ":/data:ro", "debian:bookworm-slim", "bash", "-c", listingScript("/data")});
        EXPECT_EQ(listed.status, 0) << listed.output;
        return listed.output;
    }

    // The listing of the container's own folder "/srv" and of the volume it mounts at "/data", read
    // inside the running container.
    std::string containerListing(const std::string& container)
    {
        const auto listed =
            docker({"exec", container, "bash", "-c", listingScript("/srv") + "; " + listingScript("/data")});
        EXPECT_EQ(listed.status, 0) << listed.output;
        return listed.output;
    }

    // The volume "data" filled with the sample, the network "kept" and the running container "web"
    // with the volume at "/data" and a few files of its own in "/srv".
    void makeObjects()
    {
        ASSERT_EQ(docker({"volume", "create", "data"}).status, 0);
        fill("data", sampleArchive());
        ASSERT_EQ(docker({"network", "create", "--label", "purpose=test", "--subnet", "10.77.0.0/24", "kept"}).status,
                  0);
        const auto run = docker(
            {"run", "--detach", "--name", "web", "-v", "data:/data", "debian:bookworm-slim", "sleep", "infinity"});
        ASSERT_EQ(run.status, 0) << run.output;
        const auto written = docker({"exec", "web", "bash", "-c",
                                     "set -e; mkdir /srv/app; printf served >/srv/app/page; chmod 0640 /srv/app/page; "
                                     "chown 1234:5678 /srv/app/page; ln -s page /srv/app/index"});
        ASSERT_EQ(written.status, 0) << written.output;
    }

    // Removes the container "web" and the volume "data".
    void destroyContainerAndVolume()
    {
        ASSERT_EQ(docker({"rm", "--force", "web"}).status, 0);
        ASSERT_EQ(docker({"volume", "rm", "data"}).status, 0);
        ASSERT_EQ(docker({"ps", "--all", "--quiet"}).output, "");
        await(runtime->synchronize(), {}, 60s);
    }

    // Runs `operation` as the controller's exclusive run and waits for its end; the error that
    // the app would show, or "" after a success.
    std::string exclusive(std::function<QCoro::Task<>()> operation)
    {
        runtime->setError(std::nullopt);
        controller().runExclusive(std::move(operation));
        EXPECT_TRUE(controller().working()) << "the run did not start";
        waitUntil([&] { return !controller().working(); }, 1200s);
        return runtime->error().value_or("");
    }

    // Waits for the run that the controller has just been asked to start; its error or "".
    std::string finished()
    {
        EXPECT_TRUE(controller().working()) << "the run did not start";
        waitUntil([&] { return !controller().working(); }, 1200s);
        return runtime->error().value_or("");
    }

    BackupController& controller()
    {
        auto& backups = runtime->backups();
        waitUntil([&] { return backups.loaded(); });
        return backups;
    }

    std::string containerID(const std::string& name) { return docker({"inspect", "--format", "{{.Id}}", name}).output; }

    // The backups in `destination` that were not in `before`, each verified with its files.
    std::vector<BackupEntry> newBackups(const std::vector<BackupEntry>& before) const
    {
        std::vector<BackupEntry> found;
        for (auto& entry : BackupStore::entries(destination)) {
            if (std::ranges::none_of(before, [&](const BackupEntry& old) { return old.url == entry.url; })) {
                EXPECT_NO_THROW(BackupStore::verify(entry.url, true)) << entry.url;
                found.push_back(std::move(entry));
            }
        }
        return found;
    }

    // The folder in `backup` whose manifest lists a file of that folder ending in `suffix`, below
    // `kind` ("containers" or "volumes"), or "".
    static std::string folderOf(const BackupEntry& backup, const std::string& kind, const std::string& suffix)
    {
        for (const auto& [path, hash] : backup.manifest.hashes) {
            if (path.starts_with(kind + "/") && path.ends_with(suffix))
                return join(backup.url, path.substr(0, path.rfind('/')));
        }
        return "";
    }

    const std::string destination = folder / "backups";
};

TEST_F(BackupsSystem, EachKindOfBackupBringsBackTheSameDataAfterTheObjectsAreGone)
{
    files::createFolders(destination, 0700);
    start();
    importImages();
    makeObjects();
    const std::string volumeBefore = volumeListing("data");
    for (const char* kept : {"-rwxr-x--x* 1234/5678", "./link -> file", "./hard link to ./file", "x: 4 user.note",
                             "drwxrwsr-x", "x: 0 user.empty", "./folder/.hidden/deep", " 67108864 "})
        ASSERT_NE(volumeBefore.find(kept), std::string::npos) << kept << " in\n" << volumeBefore;
    const auto sparseBlocks = volumeBefore.substr(volumeBefore.rfind("sparse ") + 7);
    ASSERT_LT(std::stoll(sparseBlocks), 1024) << "the sample is sparse";
    const std::string containerBefore = containerListing("web");
    ASSERT_NE(containerBefore.find("-rw-r-----  1234/5678         6 "), std::string::npos) << containerBefore;
    ASSERT_NE(containerBefore.find("./app/index -> page"), std::string::npos) << containerBefore;

    // One volume and one container, each backed up on its own and imported again.
    auto seen = BackupStore::entries(destination);
    controller().backUpNow({.kind = Kind::volume, .reference = "data", .name = "data"}, destination);
    ASSERT_EQ(finished(), "");
    EXPECT_EQ(controller().status(), "Einzelbackup abgeschlossen.");
    controller().backUpNow({.kind = Kind::container, .reference = containerID("web"), .name = "web"}, destination);
    ASSERT_EQ(finished(), "");
    const auto individual = newBackups(seen);
    ASSERT_EQ(individual.size(), 2U);
    std::string volumeArchive;
    std::string containerFolder;
    for (const auto& backup : individual) {
        EXPECT_EQ(backup.manifest.kind, "individual");
        if (const auto found = folderOf(backup, "volumes", "/volume-name.txt"); !found.empty())
            volumeArchive = join(found, "data.tar");
        if (const auto found = folderOf(backup, "containers", "/container.json"); !found.empty())
            containerFolder = found;
    }
    ASSERT_FALSE(volumeArchive.empty());
    ASSERT_FALSE(containerFolder.empty());
    destroyContainerAndVolume();
    ASSERT_EQ(exclusive([&] { return controller().importVolume(volumeArchive, "data"); }), "");
    ASSERT_EQ(exclusive([&] { return controller().importContainer(containerFolder, "web"); }), "");
    ASSERT_EQ(docker({"start", "web"}).status, 0);
    EXPECT_EQ(volumeListing("data"), volumeBefore) << "individual volume backup";
    EXPECT_EQ(containerListing("web"), containerBefore) << "individual container backup";

    // A resource backup of everything; then the container, the volume, the network and the images
    // are gone, and come back from it: the images first, which the volume's import needs.
    auto preferences = controller().preferences();
    preferences.folder = destination;
    preferences.sharedFullBackup = false;
    preferences.sharedResources =
        std::set<SharedBackupResource>(std::begin(allSharedBackupResources), std::end(allSharedBackupResources));
    controller().setPreferences(preferences);
    seen = BackupStore::entries(destination);
    controller().startResourceBackup(false);
    ASSERT_EQ(finished(), "");
    const auto resources = newBackups(seen);
    ASSERT_EQ(resources.size(), 1U);
    const BackupEntry& shared = resources[0];
    EXPECT_EQ(shared.manifest.kind, "resources");
    ASSERT_TRUE(shared.manifest.imageNames);
    destroyContainerAndVolume();
    ASSERT_EQ(docker({"network", "rm", "kept"}).status, 0);
    for (const char* image : {"debian:bookworm-slim", "quillbarrow-tiny"})
        ASSERT_EQ(docker({"image", "rm", "--force", image}).status, 0) << image;
    ASSERT_NE(docker({"image", "inspect", "quillbarrow-tiny"}).status, 0);
    for (const auto& [archive, reference] : *shared.manifest.imageNames)
        ASSERT_EQ(exclusive([&] { return controller().restoreImages(join(shared.url, archive)); }), "") << reference;
    EXPECT_EQ(docker({"image", "inspect", "quillbarrow-tiny"}).status, 0);
    ASSERT_EQ(exclusive([&] { return controller().restoreNetworks(join(shared.url, "networks/networks.json")); }), "");
    EXPECT_EQ(controller().status(), "Netzwerke wiederhergestellt: 1. Bereits vorhanden: 3.");
    EXPECT_EQ(
        docker({"network", "inspect", "--format", "{{json .Labels}} {{(index .IPAM.Config 0).Subnet}}", "kept"}).output,
        R"({"purpose":"test"} 10.77.0.0/24)");
    ASSERT_EQ(exclusive([&] { return controller().importVolume(join(shared.url, "volumes/data.tar"), "data"); }), "");
    const std::string savedContainer = folderOf(shared, "containers", "/container.json");
    ASSERT_FALSE(savedContainer.empty());
    ASSERT_EQ(exclusive([&] { return controller().importContainer(savedContainer, "web"); }), "");
    ASSERT_EQ(docker({"start", "web"}).status, 0);
    EXPECT_EQ(volumeListing("data"), volumeBefore) << "resource backup";
    EXPECT_EQ(containerListing("web"), containerBefore) << "resource backup";

    // A full backup, taken while the container runs; after the restore the VM runs again with the
    // container that ran then, and the same data.
    preferences = controller().preferences();
    preferences.sharedFullBackup = true;
    controller().setPreferences(preferences);
    seen = BackupStore::entries(destination);
    controller().startFullBackup(false);
    ASSERT_EQ(finished(), "");
    const auto full = newBackups(seen);
    ASSERT_EQ(full.size(), 1U);
    EXPECT_FALSE(full[0].manifest.kind);
    EXPECT_EQ(full[0].manifest.containers, std::vector<std::string>{containerID("web")});
    EXPECT_TRUE(runtime->running()) << "the VM runs again after the backup";
    destroyContainerAndVolume();
    ASSERT_EQ(exclusive([&] { return controller().restoreFullBackup(full[0].url); }), "");
    EXPECT_TRUE(runtime->running());
    EXPECT_EQ(docker({"inspect", "--format", "{{.State.Running}}", "web"}).output, "true");
    EXPECT_EQ(volumeListing("data"), volumeBefore) << "full backup";
    EXPECT_EQ(containerListing("web"), containerBefore) << "full backup";
    EXPECT_TRUE(runtime->engineRecoveryAvailable()) << "the replaced data is kept in a recovery snapshot";
}

} // namespace
} // namespace qb::test
