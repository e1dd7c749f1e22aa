/*
 * Checks the rules of the backup format on real folders: where a destination may lie, which paths
 * and names are allowed, and what finalizing writes and verifying accepts. Most tests stage files
 * in a hidden folder of the destination, let finalizeBackup turn it into a finished backup, then
 * damage it or read it back with verify. verify's second argument decides whether the files are
 * compared with the manifest's hashes or the manifest alone is judged. Failures are reduced to
 * short texts by errorOf, so tables of cases can compare them. Tests that reuse a folder name
 * remove the folder after each case.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "app/backup/backup_store.h"
#include "channel/unique_fd.h"
#include "shared/texts.h"
#include "tests/app/backup/backup_fixture.h"
#include "tests/support/failure_text.h"

namespace qb {
namespace {

using paths::join;

// What a call throws, as a kind and a text a test can compare.
std::string errorOf(const std::function<void()>& operation)
{
    // A system_error is split by its code: the format's own corruptFile becomes "corrupt",
    // anything else its number, such as "errno 2" for a missing file. Exceptions of other types
    // are not caught and fail the test.
    try {
        operation();
    } catch (const AppFailure& failure) {
        return failure.message();
    } catch (const std::system_error& failure) {
        if (failure.code() == BackupFormatError::corruptFile)
            return "corrupt";
        return "errno " + std::to_string(failure.code().value());
    } catch (const json::Error&) {
        return "undecodable";
    }
    return test::noFailure;
}

// The smallest content used for an individual backup. The expected hashes and the damage cases
// below rely on these exact paths and bytes.
const std::map<std::string, std::string> webBackup = {
    {"containers/web/container.json", R"({"Id":"abc"})"},
    {"containers/web/image.tar", "image bytes"},
};

// Two ways to a finished folder: handMade writes any manifest unchecked, while finalize goes
// through the real code and gets its hashes from the files.
class BackupFolder : public test::BackupFolders {
protected:
    // A finished folder with `manifest` as it stands, for the rules that verifying checks.
    std::string handMade(const BackupManifest& manifest, const std::map<std::string, std::string>& content = {})
    {
        // The folder gets the visible ending of a finished backup at once, bypassing
        // finalizeBackup, which would refuse some of these manifests. The name is fixed, so a
        // caller must remove the folder before making another.
        const std::string folder = stage(content, "hand.quillbarrowbackup");
        files::writeAtomically(join(folder, "backup.json"), json::write(manifest.toJson()));
        return folder;
    }

    // The default date comes out as 2025-02-28T09-00-00.250Z in the folder name. Two calls with
    // the same date compete for one name.
    std::string finalize(const std::map<std::string, std::string>& content, Date now = Date{762'426'000.25})
    {
        return BackupStore::finalizeBackup(stage(content), destination, individualManifest("key"), "web", now);
    }
};

TEST_F(BackupFolder, DestinationsMustBeFoldersOutsideTheDataFolder)
{
    // Two traps for a comparison of plain text: "data-other" begins like the data folder but lies
    // beside it, and "link-inside" lies outside but leads into it. The first must pass and the
    // second must not.
    files::createFolders(join(dataFolder, "inner"), 0700);
    files::createFolders(root_ / "data-other", 0700);
    std::filesystem::create_directory_symlink(join(dataFolder, "inner"), root_ / "link-inside");
    files::writeAtomically(root_ / "file", "x");
    const std::string outside = localized("Backup-Ziel muss ausserhalb des Runtime-Ordners liegen.");
    const std::pair<std::string, std::string> cases[] = {
        {dataFolder, outside},
        {join(dataFolder, "inner"), outside},
        {root_ / "link-inside", outside},
        {root_ / "data-other", test::noFailure},
        {destination, test::noFailure},
        {root_ / "file", "errno 2"},
        {root_ / "missing", "errno 2"},
    };
    // A plain file gives the same errno 2 as a missing path, because a destination has to be a
    // folder.
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(errorOf([&] { BackupStore::checkDestination(folder); }), expected) << folder;
}

TEST(BackupPaths, ArchivesMayLieOnlyWhereTheFormatPutsThem)
{
    // The depth depends on the first part: images take a file directly, containers need a folder
    // per container, and volumes allow both forms.
    for (const char* allowed : {"images.tar", "networks.json", "networks/networks.json", "volumes/a.tar",
                                "images/sha256-1.tar", "containers/web/container.json", "containers/web/image.tar",
                                "volumes/data/volume-name.txt", "volumes/data/data.tar"})
        EXPECT_TRUE(BackupStore::isAllowedArchivePath(allowed)) << allowed;
    // Near misses of the allowed paths: a part that is empty, "." or "..", a slash at either end,
    // one level too many, or a wrong file name or ending.
    for (const char* refused :
         {"containers/web/notes.txt", "containers//container.json", "./images.tar", "images/x/y.tar",
          "volumes/../x.tar", "/images.tar", "images.tar/", "other.tar", "volumes/a/b/c.tar", "networks/other.json",
          "volumes/a.txt", "", "..", "containers/../container.json"})
        EXPECT_FALSE(BackupStore::isAllowedArchivePath(refused)) << refused;
}

TEST(BackupNames, SafeNamesAndTimestamps)
{
    // Each character outside the allowed set becomes one underscore. The ü and the ß take two
    // bytes each in UTF-8 but yield one underscore each, hence "Gr__e".
    EXPECT_EQ(fileSafeName("web server/1", 60), "web_server_1");
    EXPECT_EQ(fileSafeName("Grüße.v2-x_y", 60), "Gr__e.v2-x_y");
    EXPECT_EQ(fileSafeName(std::string(70, 'a'), 60), std::string(60, 'a'));
    // The limit counts characters of the result, not bytes of the input: ü and 60 times b are 62
    // bytes and 61 characters, cut to "_" and 59 times b. Bytes that are not valid UTF-8, as in
    // the next case, give one underscore each.
    EXPECT_EQ(fileSafeName("\xc3\xbc" + std::string(60, 'b'), 60), "_" + std::string(59, 'b'));
    EXPECT_EQ(fileSafeName("\xff\xfe", 60), "__");
    // Seconds count from the start of 2001 in UTC. The fraction .1239 is cut to .123 and not
    // rounded to .124, and colons become hyphens.
    EXPECT_EQ(fileNameTimestamp(Date{762'513'342.1239}), "2025-03-01T09-15-42.123Z");
    EXPECT_EQ(fileNameTimestamp(Date{0}), "2001-01-01T00-00-00.000Z");
}

TEST_F(BackupFolder, VerifyingChecksTheManifestAndTheKindsPaths)
{
    // A manifest without a kind is that of a full backup. It needs both data.raw and something
    // under image/, while further entries such as "notes" do no harm.
    const auto full = [](std::map<std::string, std::string> hashes) {
        return BackupManifest{.hashes = std::move(hashes)};
    };
    const auto ofKind = [](std::string kind, std::map<std::string, std::string> hashes) {
        return BackupManifest{.kind = std::move(kind), .hashes = std::move(hashes)};
    };
    const std::pair<BackupManifest, std::string> cases[] = {
        {full({{"data.raw", "x"}, {"image/system.raw", "y"}, {"notes", "z"}}), test::noFailure},
        {full({{"data.raw", "x"}}), "corrupt"},
        {full({{"image/system.raw", "y"}}), "corrupt"},
        {full({}), "corrupt"},
        {ofKind("volumes", {{"volumes/a.tar", "x"}, {"b.tar", "y"}}), test::noFailure},
        {ofKind("volumes", {{"volumes/x/a.tar", "x"}}), "corrupt"},
        {ofKind("volumes", {{"volumes/a.txt", "x"}}), "corrupt"},
        {ofKind("resources", {{"images/a.tar", "x"}, {"networks/networks.json", "y"}}), test::noFailure},
        {ofKind("individual", {{"containers/web/notes.txt", "x"}}), "corrupt"},
        {ofKind("snapshots", {}), "corrupt"},
        {BackupManifest{.kind = "individual", .format = 2}, "corrupt"},
    };
    for (const auto& [manifest, expected] : cases) {
        const std::string folder = handMade(manifest);
        // The file check is off, so placeholder hashes like "x" and a folder that holds nothing
        // but its manifest are enough.
        EXPECT_EQ(errorOf([&] { BackupStore::verify(folder, false); }), expected) << json::write(manifest.toJson());
        std::filesystem::remove_all(folder);
    }

    // A ".DS_Store" that a full backup's manifest lists is not expected among its files.
    const std::string listed = handMade(full({{"data.raw", hashOf("d")},
                                              {"image/system.raw", hashOf("s")},
                                              {"image/.DS_Store", hashOf("listed, not there")}}),
                                        {{"data.raw", "d"}, {"image/system.raw", "s"}});
    // The file check is on here, and the listed .DS_Store does not exist. It must be left out on
    // the manifest's side as well as on the folder's.
    EXPECT_EQ(errorOf([&] { BackupStore::verify(listed, true); }), test::noFailure);
    std::filesystem::remove_all(listed);

    // Valid JSON with its fields missing is a decoding error, which is kept apart from a manifest
    // that can be read but breaks a rule.
    const std::string folder = stage({{"backup.json", R"({"format":1})"}}, "short.quillbarrowbackup");
    EXPECT_EQ(errorOf([&] { BackupStore::verify(folder, false); }), "undecodable");
    // The link leads to the folder that was just "undecodable". Getting "corrupt" instead shows
    // that the link itself is refused before the manifest behind it is decoded.
    std::filesystem::create_directory_symlink(folder, root_ / "link.quillbarrowbackup");
    EXPECT_EQ(errorOf([&] { BackupStore::verify(root_ / "link.quillbarrowbackup", false); }), "corrupt");
    EXPECT_EQ(errorOf([&] { BackupStore::verify(root_ / "none.quillbarrowbackup", false); }), "errno 2");
}

TEST_F(BackupFolder, FinalizingHashesEveryFileNamesTheFolderAndMovesItOnce)
{
    auto content = webBackup;
    content["containers/.DS_Store"] = "never hashed";
    const std::string first = finalize(content);
    EXPECT_EQ(first, join(destination, "web-2025-02-28T09-00-00.250Z.quillbarrowbackup"));
    // The hidden staging folder is gone, so it was moved and not copied.
    EXPECT_EQ(test::namesIn(destination), std::vector<std::string>{"web-2025-02-28T09-00-00.250Z.quillbarrowbackup"});
    const auto manifest = BackupStore::verify(first, true);
    EXPECT_EQ(manifest.created, (Date{762'426'000.25}));
    EXPECT_EQ(manifest.retentionKey, "key");
    // Compares the whole map, so it also shows that neither the .DS_Store nor backup.json is in
    // the list.
    EXPECT_EQ(manifest.hashes, (std::map<std::string, std::string>{
                                   {"containers/web/container.json", hashOf(R"({"Id":"abc"})")},
                                   {"containers/web/image.tar", hashOf("image bytes")},
                               }));

    // Same label and same date as the first, so the name is taken. The manifest's id is added to
    // the new name, and the first backup keeps its own.
    const std::string second = finalize(webBackup);
    EXPECT_EQ(second, join(destination, "web-2025-02-28T09-00-00.250Z-" + BackupStore::verify(second, true).id.text() +
                                            ".quillbarrowbackup"));
    // Without a label the name is the timestamp alone, with no leading hyphen.
    EXPECT_EQ(BackupStore::finalizeBackup(stage(webBackup), destination, individualManifest(), std::nullopt, Date{0}),
              join(destination, "2001-01-01T00-00-00.000Z.quillbarrowbackup"));

    // A file that the kind may not hold: finalizing checks what it wrote, and leaves the staging
    // folder to its caller.
    EXPECT_EQ(errorOf([&] { finalize({{".hidden/note", "x"}}); }), "corrupt");
    EXPECT_TRUE(files::exists(join(destination, ".backup-test")));
}

TEST_F(BackupFolder, ALinkInTheStagingFolderFailsFinalizingAndTheStagingFolderStays)
{
    const std::string staging = stage(webBackup);
    std::filesystem::create_symlink("/etc/passwd", join(staging, "containers/web/image2.tar"));
    // Staging an empty content reuses the existing ".backup-test" and adds nothing to it, so
    // finalizing meets the files and the link placed there above.
    EXPECT_EQ(errorOf([&] { finalize({}); }), localized("Backup enthält unerlaubte symbolische Links."));
    EXPECT_TRUE(files::isFolder(staging));
    // The destination holds the staging folder alone: the link was found before anything took a
    // finished name.
    EXPECT_EQ(test::namesIn(destination), std::vector<std::string>{".backup-test"});
}

TEST_F(BackupFolder, ADamagedBackupFailsItsFileCheckButStillLists)
{
    const std::string files = localized("Backup-Dateiliste stimmt nicht überein. Fehlende Dateien: ");
    const std::string extra = localized("; zusätzliche Dateien: ");
    const std::string checksum = localized("Backup-Prüfsumme stimmt nicht überein: ");
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        std::string expected;
    };
    // A differing file list is reported with both halves, even if one is empty: a deleted archive
    // stands before `extra` and an added file after it. Only when the lists agree does a checksum
    // message name a file.
    const Case cases[] = {
        {"an archive deleted",
         [](const std::string& f) { std::filesystem::remove(join(f, "containers/web/image.tar")); },
         files + "containers/web/image.tar" + extra},
        {"a file added", [](const std::string& f) { write(join(f, "containers/web/b.tar"), "x"); },
         files + extra + "containers/web/b.tar"},
        {"one byte flipped",
         [](const std::string& f) { files::writeAtomically(join(f, "containers/web/image.tar"), "image bytEs"); },
         checksum + "containers/web/image.tar"},
        {"a .DS_Store added", [](const std::string& f) { write(join(f, "containers/.DS_Store"), "x"); },
         test::noFailure},
        {"the manifest's hash changed",
         [](const std::string& f) {
             // Reads the manifest without the file check, changes one hash and writes it back. The
             // files are untouched, yet the mismatch must be found from this side too.
             auto manifest = BackupStore::verify(f, false);
             manifest.hashes["containers/web/container.json"] = hashOf("other");
             files::writeAtomically(join(f, "backup.json"), json::write(manifest.toJson()));
         },
         checksum + "containers/web/container.json"},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh backup. Removing it at the end of the loop keeps the name for
        // Date{1000} free for the next one.
        const std::string folder = finalize(webBackup, Date{1000});
        c.damage(folder);
        EXPECT_EQ(errorOf([&] { BackupStore::verify(folder, true); }), c.expected) << c.what;
        // Without the file check the same damaged folder passes, because its manifest is still
        // well formed.
        EXPECT_EQ(errorOf([&] { BackupStore::verify(folder, false); }), test::noFailure) << c.what;
        std::filesystem::remove_all(folder);
    }
}

TEST_F(BackupFolder, HolesHashAsTheZerosTheyHoldAndDataIsReadBackAfterwards)
{
    writeRuntime("one");
    const std::string disk = join(dataFolder, "data.raw");
    const std::string bytes = files::readAll(disk);
    ASSERT_EQ(bytes.size(), 16U << 20);
    // Blocks are counted in units of 512 bytes. Less than 1 MiB allocated for a size of 16 MiB
    // proves that there are holes to hash.
    ASSERT_LT(test::blocksOf(disk) * 512, 1 << 20) << "the disk is sparse";
    // The expected value is taken over all bytes as read, where a hole reads as zeros. Any
    // shortcut for holes must arrive at the same hash.
    EXPECT_EQ(BackupStore::sha256(disk), hashOf(bytes));
    files::writeAtomically(join(dataFolder, "empty"), "");
    EXPECT_EQ(BackupStore::sha256(join(dataFolder, "empty")), hashOf(""));

    // A disk of only a hole, and two disks with equal holes behind different data, in one backup:
    // what hashing learnt of the holes of one file serves no other content.
    const std::string staging = stage({{"image/system.raw", "image"}});
    std::filesystem::copy_file(disk, join(staging, "data.raw"));
    {
        const UniqueFd fd(::open(join(staging, "image/blank.raw").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        // Growing an empty file this way allocates no data, so all 16 MiB are one hole and must
        // hash like that many zero bytes.
        ASSERT_EQ(::ftruncate(fd.get(), 16 << 20), 0);
    }
    test::writeDisk(join(staging, "image/other.raw"), "two");
    // An empty manifest means a full backup, which is why the extra disks lie under image/ beside
    // data.raw.
    const std::string finished =
        BackupStore::finalizeBackup(staging, destination, BackupManifest{}, std::nullopt, Date{5});
    const auto manifest = BackupStore::verify(finished, true);
    EXPECT_EQ(manifest.hashes.at("data.raw"), hashOf(bytes));
    EXPECT_EQ(manifest.hashes.at("image/blank.raw"), hashOf(std::string(16 << 20, '\0')));
    EXPECT_EQ(manifest.hashes.at("image/other.raw"), hashOf(files::readAll(join(finished, "image/other.raw"))));

    // A byte written into a hole, or into the data, after the backup is found.
    for (const off_t offset : {off_t{4} << 20, off_t{8} << 20}) {
        const std::string copy = root_ / "copy.quillbarrowbackup";
        // The damage goes into a copy, so the second offset starts again from an intact backup.
        std::filesystem::copy(finished, copy, std::filesystem::copy_options::recursive);
        const UniqueFd fd(::open(join(copy, "data.raw").c_str(), O_WRONLY | O_CLOEXEC));
        // Overwrites one byte at 4 MiB, then at 8 MiB in the next pass. The file keeps its 16 MiB,
        // so only hashing the content can reveal the change.
        ASSERT_EQ(::pwrite(fd.get(), "!", 1, offset), 1);
        EXPECT_EQ(errorOf([&] { BackupStore::verify(copy, true); }),
                  localized("Backup-Prüfsumme stimmt nicht überein: ") + "data.raw");
        std::filesystem::remove_all(copy);
    }
}

} // namespace
} // namespace qb
