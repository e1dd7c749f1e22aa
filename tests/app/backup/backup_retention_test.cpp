/*
 * Fills a destination folder with finished backups and legacy folders, lets BackupStore prune it,
 * and checks by existence which folders are left. A finished backup's age is the date handed to
 * finalizeBackup, so the tests can set the order of versions against the order in which the
 * folders were made. Faults come from a BackupFiles whose hook throws for chosen paths, which
 * separates a neighbour that cannot be read from a pass that cannot do its own work. The last test
 * uses the same folder builders to check which paths individualEntry takes for the backup of one
 * container or volume.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/backup/backup_store.h"
#include "tests/app/backup/backup_fixture.h"

namespace qb {
namespace {

using paths::join;
using test::namesIn;

// The host's file operations, of which those named fail as a disk that gives I/O errors, or a
// folder without access, would. An empty path names every path.
class Unreadable final : public BackupFiles {
public:
    // One fault. The path is compared as a whole string, so a fault on a folder does not reach the
    // files inside it.
    struct Failure {
        Operation operation;
        std::string path;
        int error;
    };
    explicit Unreadable(std::vector<Failure> failures) : failures_(std::move(failures)) {}

protected:
    // Throwing here stands for the operation's own failure; returning adds no fault. Nothing is
    // used up by a match, so the same fault comes back at each matching call.
    void willRun(Operation operation, const std::string& path) const override
    {
        // The error goes out in the generic category, where errno values such as EACCES compare
        // equal to the std::errc conditions.
        for (const auto& failure : failures_) {
            if (failure.operation == operation && (failure.path.empty() || failure.path == path))
                throw std::system_error(failure.error, std::generic_category(), path);
        }
    }

private:
    std::vector<Failure> failures_;
};

// Adds the folder builders. Two of them go through stage and finalizeBackup and so get a manifest
// with a chosen date; the third writes plain files straight into `destination`.
class BackupRetention : public test::BackupFolders {
protected:
    // Finishes a shared backup of `kind`, or a full backup when there is none, and returns the
    // path of its folder.
    std::string backup(std::optional<std::string> kind, Date created)
    {
        // The staged files follow the kind: a disk and an image for a full backup, an archive
        // under volumes/ for "volumes", and images.tar for anything else, such as "resources".
        std::map<std::string, std::string> content = {{"images.tar", "images"}};
        if (!kind)
            content = {{"data.raw", "disk"}, {"image/system.raw", "image"}};
        else if (*kind == "volumes")
            content = {{"volumes/a.tar", "a"}};
        return BackupStore::finalizeBackup(stage(content), destination, {.kind = kind}, std::nullopt, created);
    }

    // A finished backup of one container of the series `key` (none: written before series had
    // keys), in `folder`.
    std::string individual(const std::optional<std::string>& key, Date created, const std::string& prefix = "web")
    {
        // The key goes into the manifest and the prefix is passed separately, so a test can make
        // the two disagree and see which one decides the series.
        return BackupStore::finalizeBackup(
            stage({{"containers/web/container.json", "{}"}, {"containers/web/i.tar", "i"}}), destination,
            individualManifest(key), prefix, created);
    }

    // A folder as older versions wrote them, without a manifest.
    std::string legacy(const std::string& name, const std::map<std::string, std::string>& content)
    {
        // Bypasses stage and finalizeBackup, so the folder holds exactly `content`. There is a
        // backup.json only if the caller lists one, as the broken folder below does.
        const std::string folder = join(destination, name);
        for (const auto& [path, bytes] : content)
            write(join(folder, path), bytes);
        return folder;
    }

    // The last component of a path. Without a slash rfind gives npos, and npos + 1 wraps to 0, so
    // the whole string comes back.
    static std::string name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
};

// The resources and volumes backups are dated 10 to 30 seconds and the full ones whole days, so if
// the kinds shared one count, the small ones would be the first to go.
TEST_F(BackupRetention, KeepsTheNewestOfEachKindApart)
{
    std::vector<std::string> full;
    for (int day = 1; day <= 5; ++day)
        full.push_back(backup(std::nullopt, Date{day * 86'400.0}));
    const auto resources = backup("resources", Date{10});
    // Braces with auto make a std::initializer_list, hence begin() below instead of an index. Its
    // array lives as long as this variable, and begin() is the backup dated 20.
    const auto volumes = {backup("volumes", Date{20}), backup("volumes", Date{30})};
    // The name fits a backup, but an empty JSON object does not verify as a manifest. The folder
    // must be neither deleted nor listed.
    const std::string broken = legacy("broken.quillbarrowbackup", {{"backup.json", "{}"}});

    BackupStore::pruneBackups(destination, std::nullopt, 3, full[4]);
    // Keep 3 out of days 1 to 5 leaves days 3, 4 and 5, which are indexes 2 to 4.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(files::exists(full[static_cast<std::size_t>(i)]), i >= 2) << i;
    EXPECT_TRUE(files::exists(resources));
    for (const auto& folder : volumes)
        EXPECT_TRUE(files::exists(folder));

    // No backup is named as just written here, so the dates alone decide: 30 stays and 20 goes.
    BackupStore::pruneBackups(destination, "volumes", 0, std::nullopt);
    EXPECT_FALSE(files::exists(*volumes.begin()));
    EXPECT_TRUE(files::exists(*(volumes.begin() + 1))) << "keep 0 still keeps the newest";
    EXPECT_TRUE(files::exists(resources));
    EXPECT_TRUE(files::exists(broken)) << "what does not verify is never deleted";

    const auto entries = BackupStore::entries(destination);
    // Three full backups, one of volumes and one of resources; the broken folder is not among
    // them. The list runs from the newest, day 5, to the oldest, dated 10.
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries.front().url, full[4]);
    EXPECT_EQ(entries.back().url, resources);
}

TEST_F(BackupRetention, TheBackupJustWrittenIsAlwaysTheFirstVersion)
{
    // Others carry later dates: a clock that was set back, a folder copied in from elsewhere.
    const auto later = {backup(std::nullopt, Date{3000}), backup(std::nullopt, Date{2000})};
    const auto written = backup(std::nullopt, Date{1000});
    // By date the new backup, 1000, is the oldest of the three. It takes the first of the two
    // places all the same, the second goes to 3000, and 2000 is deleted.
    BackupStore::pruneBackups(destination, std::nullopt, 2, written);
    EXPECT_TRUE(files::exists(written));
    EXPECT_TRUE(files::exists(*later.begin()));
    EXPECT_FALSE(files::exists(*(later.begin() + 1)));

    // A negative count acts like a count of one. The full listing is compared, so the backup dated
    // 3000 must be gone as well.
    BackupStore::pruneBackups(destination, std::nullopt, -4, written);
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{name(written)});
}

TEST_F(BackupRetention, AnIndividualSeriesIsOrderedByItsManifestsAndKeepsTheNewBackup)
{
    // Created on disk in the opposite order of their dates, as copies into a new folder are.
    const auto third = individual("key", Date{3000});
    const auto second = individual("key", Date{2000});
    const auto first = individual("key", Date{1000});
    const auto written = individual("key", Date{500}); // the clock went back
    // The three places go to the written backup, then to 3000 and 2000. By date alone the written
    // one, 500, would go before 1000.
    BackupStore::pruneIndividualBackups(destination, "key", 3, written);
    EXPECT_TRUE(files::exists(written));
    EXPECT_TRUE(files::exists(third));
    EXPECT_TRUE(files::exists(second));
    EXPECT_FALSE(files::exists(first));
}

// Deletion is the probe for membership: whatever the pass counts as a version of "key" has to go,
// and whatever survives was not counted.
TEST_F(BackupRetention, AnIndividualSeriesIsTheManifestsKeyThenThePlanFileThenTheName)
{
    // A marker file and a single archive, which is enough for a folder without a manifest to be
    // recognised as a backup of one container.
    const std::map<std::string, std::string> exported = {{"container.json", "{}"}, {"web.tar", "i"}};
    auto withPlan = [&](const std::string& text) {
        auto content = exported;
        content[".backup-plan"] = text;
        return content;
    };
    const std::vector<std::string> members = {
        individual(std::nullopt, Date{100}, "automatic-key"),   // no key in its manifest: the name decides
        legacy("old-by-plan-file", withPlan("key")),            // the plan file decides
        legacy("automatic-key-2024", exported),                 // no plan file: the name decides
        legacy("automatic-key-volume", {{"_volume.tar", "v"}}), // the legacy volume archive
    };
    // Several of these have names that would fit the series. The name is asked last, though: a
    // manifest key or a plan file that says otherwise settles it first.
    const std::vector<std::string> strangers = {
        individual("other", Date{200}, "automatic-key"),                // another key, whatever the name
        legacy("automatic-key-2023", withPlan("key\n")),                // the plan file is compared exactly
        legacy("automatic-other-1", exported),                          // another plan's legacy name
        legacy("automatic-key-junk", {{"a.tar", "a"}, {"b.tar", "b"}}), // not recognised
        legacy("automatic-key-none", {{"notes.txt", "n"}}),             // not recognised
        legacy(".automatic-key-hidden", exported),                      // hidden
    };
    const auto written = individual("key", Date{5000});
    // The only place goes to the written backup, so the outcome does not hang on the date the pass
    // gives a folder without a manifest.
    BackupStore::pruneIndividualBackups(destination, "key", 1, written);
    EXPECT_TRUE(files::exists(written));
    for (const auto& folder : members)
        EXPECT_FALSE(files::exists(folder)) << folder;
    for (const auto& folder : strangers)
        EXPECT_TRUE(files::exists(folder)) << folder;
}

TEST_F(BackupRetention, ANeighbourThatCannotBeReadNeverFailsThePassAndHoldsItBackOnlyWhenItMayBeAVersion)
{
    using Operation = BackupFiles::Operation;
    struct Case {
        const char* what;
        bool individual;  // the series of one plan, else the full backups
        std::string name; // the neighbour in the destination
        // Used only for names without the backup suffix; a neighbour with the suffix is a finished
        // backup renamed into place.
        std::map<std::string, std::string> content;
        Operation operation; // what fails, on the neighbour or the file named
        // Relative to the neighbour; empty means the neighbour's own folder.
        std::string failing;
        int error;
        // True when the pass still deletes the old versions despite the fault, false when it has
        // to leave them all.
        bool prunes;
    };
    const std::map<std::string, std::string> exported = {{"container.json", "{}"}, {"web.tar", "i"}};
    // Kept under the name "exported", which does not fit the series, so only the plan file could
    // tie the folder to "key". While that file cannot be read, the folder may be a version.
    const std::map<std::string, std::string> planned = {
        {"container.json", "{}"}, {"web.tar", "i"}, {".backup-plan", "key"}};
    const std::map<std::string, std::string> lost = {{"#1234", "x"}};
    const std::string manifest = "backup.json";
    // A suffixed folder with an unreadable manifest holds the pass back with EIO and EACCES alike.
    // For a series, a failed status on a folder or its archive does not, even when the name fits.
    const Case cases[] = {
        {"lost+found", false, "lost+found", lost, Operation::list, "", EACCES, true},
        {"a foreign backup", false, "foreign.quillbarrowbackup", {}, Operation::read, manifest, EIO, false},
        {"a backup without access", false, "foreign.quillbarrowbackup", {}, Operation::read, manifest, EACCES, false},
        {"a backup that cannot be seen", false, "foreign.quillbarrowbackup", {}, Operation::status, "", EIO, false},
        {"lost+found", true, "lost+found", lost, Operation::list, "", EACCES, true},
        {"a folder that cannot be seen", true, "automatic-key-1", exported, Operation::status, "", EIO, true},
        {"an archive that cannot be seen", true, "automatic-key-1", exported, Operation::status, "web.tar", EIO, true},
        {"a foreign backup", true, "foreign.quillbarrowbackup", {}, Operation::read, manifest, EIO, false},
        {"a plan file", true, "exported", planned, Operation::read, ".backup-plan", EIO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.individual ? ", individual" : ", full"));
        // Versions left by the case before would take places in this one's count, so each case
        // starts with an empty folder.
        std::filesystem::remove_all(destination);
        files::createFolders(destination, 0700);
        std::vector<std::string> series;
        for (int day = 1; day <= 3; ++day)
            series.push_back(c.individual ? individual("key", Date{day * 86'400.0})
                                          : backup(std::nullopt, Date{day * 86'400.0}));
        const std::string written =
            c.individual ? individual("key", Date{4 * 86'400.0}) : backup(std::nullopt, Date{4 * 86'400.0});
        // Written as this system writes them, so that only the failure keeps it from being read.
        const std::string neighbour =
            c.name.ends_with(".quillbarrowbackup") ? join(destination, c.name) : legacy(c.name, c.content);
        // The neighbour really is a version of what is being pruned, dated before all the others.
        // If it could be read, it would be deleted under keep 2, so its survival depends on the
        // fault.
        if (c.name.ends_with(".quillbarrowbackup"))
            std::filesystem::rename(
                c.individual ? individual("key", Date{10}, "other") : backup(std::nullopt, Date{10}), neighbour);
        // The variable does not hide the namespace in `files::exists` below, because lookup before
        // :: considers only namespaces, types and templates. Those checks go past this object and
        // do not meet its fault.
        const Unreadable files({{c.operation, c.failing.empty() ? neighbour : join(neighbour, c.failing), c.error}});

        if (c.individual)
            EXPECT_NO_THROW(BackupStore::pruneIndividualBackups(destination, "key", 2, written, files));
        else
            EXPECT_NO_THROW(BackupStore::pruneBackups(destination, std::nullopt, 2, written, files));
        EXPECT_TRUE(files::exists(written));
        EXPECT_TRUE(files::exists(series[2]));
        EXPECT_TRUE(files::exists(neighbour));
        // Keep 2 is filled by day 4, the written backup, and day 3. Days 1 and 2 go exactly when
        // the case prunes.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(files::exists(series[static_cast<std::size_t>(i)]), !c.prunes) << i;
    }

    // What the pass itself cannot do is still the run's failure.
    for (const bool ofPlan : {false, true}) {
        std::filesystem::remove_all(destination);
        files::createFolders(destination, 0700);
        const std::string old = ofPlan ? individual("key", Date{1}) : backup(std::nullopt, Date{1});
        const std::string written = ofPlan ? individual("key", Date{2}) : backup(std::nullopt, Date{2});
        // Keep 1 with the newer backup as the written one, so `old` is due for deletion in each
        // call.
        const auto prune = [&](const BackupFiles& files) {
            if (ofPlan)
                BackupStore::pruneIndividualBackups(destination, "key", 1, written, files);
            else
                BackupStore::pruneBackups(destination, std::nullopt, 1, written, files);
        };
        // This fault is on the destination itself, not on something inside it: without that
        // listing the pass has nothing to work from, so the error reaches the caller.
        EXPECT_THROW(prune(Unreadable({{Operation::list, destination, EIO}})), std::system_error) << ofPlan;
        // The empty path makes every move fail. `old` is still in place afterwards, so a pass that
        // fails at this step has not removed it.
        EXPECT_THROW(prune(Unreadable({{Operation::move, "", EIO}})), std::system_error) << ofPlan;
        EXPECT_TRUE(files::exists(old));
        // The same folder is pruned again without faults, which shows that the two failed passes
        // left nothing that stops a later one.
        prune(BackupFiles::host());
        EXPECT_FALSE(files::exists(old)) << ofPlan;
    }
}

// Each expected entry gives the folder that holds the backup, its archive, and whether it is a
// volume.
TEST_F(BackupRetention, IndividualBackupsAreRecognisedInFoldersArchivesAndFinishedBackups)
{
    // The archive's extension is matched whatever its case, and the hidden .x.tar does not count
    // as a second archive.
    const auto container = legacy("c", {{"container.json", "{}"}, {"WEB.TAR", "i"}, {".x.tar", "hidden"}});
    const auto volume = legacy("v", {{"volume-name.txt", "data"}, {"data.tar", "d"}});
    // An archive of this name is enough by itself: there is no marker file beside it, yet it is
    // taken for a volume.
    const auto old = legacy("o", {{"_volume.tar", "d"}});
    const auto finished = individual("key", Date{1});
    struct Case {
        std::string path;
        std::optional<IndividualBackupEntry> expected;
    };
    // The path of the archive gives the same entry as its folder, and a finished backup gives the
    // folder inside it. Nothing comes back without a marker, with both markers, without an archive
    // or with two, or for an archive path that is not the one found: b.tar is named where only
    // a.tar lies.
    const Case cases[] = {
        {container, IndividualBackupEntry{container, join(container, "WEB.TAR"), false}},
        {join(container, "WEB.TAR"), IndividualBackupEntry{container, join(container, "WEB.TAR"), false}},
        {volume, IndividualBackupEntry{volume, join(volume, "data.tar"), true}},
        {old, IndividualBackupEntry{old, join(old, "_volume.tar"), true}},
        {finished,
         IndividualBackupEntry{join(finished, "containers/web"), join(finished, "containers/web/i.tar"), false}},
        {legacy("plain", {{"other.tar", "x"}}), std::nullopt},
        {legacy("two", {{"container.json", "{}"}, {"a.tar", "a"}, {"b.tar", "b"}}), std::nullopt},
        {legacy("none", {{"container.json", "{}"}}), std::nullopt},
        {legacy("both", {{"container.json", "{}"}, {"volume-name.txt", "v"}, {"a.tar", "a"}}), std::nullopt},
        {join(legacy("named", {{"container.json", "{}"}, {"a.tar", "a"}}), "b.tar"), std::nullopt},
        {root_ / "missing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackupStore::individualEntry(c.path), c.expected) << c.path;

    // A finished individual backup that names both markers is no backup of one thing.
    const std::string both = BackupStore::finalizeBackup(stage({{"containers/web/container.json", "{}"},
                                                                {"volumes/data/volume-name.txt", "d"},
                                                                {"volumes/data/d.tar", "d"}}),
                                                         destination, individualManifest(), "both", Date{2});
    // Only the volume comes with an archive, but the container's marker is enough to make the
    // backup ambiguous.
    EXPECT_FALSE(BackupStore::individualEntry(both));
    const std::string resources = backup("resources", Date{3});
    EXPECT_FALSE(BackupStore::individualEntry(resources));
}

} // namespace
} // namespace qb
