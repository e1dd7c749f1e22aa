// The restore catalog: what the backup folders offer, in which category, under which name, once.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>

#include "app/backup/backup_store.h"
#include "tests/app/backup/backup_fixture.h"

namespace qb {
namespace {

using paths::join;
using Category = BackupRestoreCategory;

// Builds backups with chosen contents and dates in the fixture's folder and turns the resulting
// catalog into lines that can be compared as a whole.
class RestoreCatalogTest : public test::BackupFolders {
protected:
    // Stages the files, finishes them as a backup dated `created` and returns its path, which the
    // tests use to form the expected lines.
    std::string finalize(const std::map<std::string, std::string>& content, BackupManifest manifest, Date created,
                         std::optional<std::string> prefix = std::nullopt) const
    {
        return BackupStore::finalizeBackup(stage(content), destination, std::move(manifest), prefix, created);
    }

    // The catalog as category, name and path below the destination.
    static std::vector<std::string> described(const RestoreCatalog& catalog, const std::string& under)
    {
        std::vector<std::string> lines;
        for (const auto& [category, choices] : catalog) {
            for (const auto& choice : choices) {
                // A path outside `under` is kept whole, so an unexpected place shows up in the
                // comparison instead of being shortened.
                const std::string path =
                    choice.url.starts_with(under + "/") ? choice.url.substr(under.size() + 1) : choice.url;
                lines.push_back(std::to_string(static_cast<int>(category)) + " " + choice.name + " | " + path);
            }
        }
        return lines;
    }
};

// One destination holds four finished backups, two loose exports and several things that must not
// be offered. The expected lists are complete, so an extra or a missing entry fails the test as
// well.
TEST_F(RestoreCatalogTest, OffersEachKindOfItemOnceUnderItsNameNewestFirst)
{
    writeRuntime("one");
    const std::string full = BackupStore::copyRuntimeData(destination, false, {}, {}, Date{10});
    // Only a.tar has an entry here: it is listed as "nginx:1", while b.tar falls back to its file
    // name.
    BackupManifest resources{.kind = "resources",
                             .imageNames = std::map<std::string, std::string>{{"images/a.tar", "nginx:1"}}};
    // Two files are called db.tar, but the list below has a single db line, for volumes/db.tar.
    // The container is listed as "web", from the JSON and without its slash, not as its folder
    // web-1.
    const std::string shared = finalize({{"images.tar", "i"},
                                         {"images/a.tar", "a"},
                                         {"images/b.tar", "b"},
                                         {"networks/networks.json", "[]"},
                                         {"volumes/db.tar", "v"},
                                         {"volumes/x/db.tar", "v"},
                                         {"containers/web-1/container.json", R"([{"Name":"/web"}])"},
                                         {"containers/web-1/image.tar", "c"}},
                                        resources, Date{20});
    // The latest date of all, which puts "data" ahead of "cache" and "db" in the volume category
    // although its name sorts last.
    const std::string volumesOnly = finalize({{"data.tar", "d"}}, {.kind = "volumes"}, Date{30});
    const std::string individual =
        finalize({{"volumes/cache/volume-name.txt", "cache"}, {"volumes/cache/cache.tar", "c"}}, individualManifest(),
                 Date{20}, "cache");
    // Loose exports beside the backups, and what is no backup.
    const std::string exported =
        join(destination, "volume-logs-2025-03-01T09-15-42Z-1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    // With the identifier at its end the folder name yields "logs"; the next folder lacks it and
    // is offered under its full name.
    write(join(exported, "_volume.tar"), "l");
    write(join(destination, "volume-logs-2025-03-01T09-15-42Z/_volume.tar"), "l");
    // Neither this bare archive, nor the staging folder, nor the backup with a broken manifest
    // appears in the expected lists.
    write(join(destination, "loose.tar"), "t");
    write(join(destination, ".backup-staging/images.tar"), "i");
    write(join(destination, "broken.quillbarrowbackup/backup.json"), "{");
    // Makes the destination reachable by a second path. Together with the trailing slash below it
    // is searched under three spellings, and still each item may appear once only; the missing
    // folder must not disturb the rest.
    std::filesystem::create_directory_symlink(destination, root_ / "again");

    const auto catalog =
        BackupStore::restoreCatalog({destination, root_ / "again", destination + "/", root_ / "missing"});
    const auto relative = [](const std::string& backup, const std::string& path) {
        return backup.substr(backup.rfind('/') + 1) + (path.empty() ? "" : "/" + path);
    };
    // The loose exports carry the file system's dates, which may be missing: apart.
    auto lines = described(catalog, destination);
    // These lines are compared as a set because their order depends on dates the test does not
    // control; the remaining lines keep their order and are compared in it.
    const auto isLoose = [](const std::string& line) { return line.find("| volume-logs") != std::string::npos; };
    std::set<std::string> loose;
    std::ranges::copy_if(lines, std::inserter(loose, loose.end()), isLoose);
    std::erase_if(lines, isLoose);
    EXPECT_EQ(loose, (std::set<std::string>{
                         "2 logs | volume-logs-2025-03-01T09-15-42Z-1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
                         "2 volume-logs-2025-03-01T09-15-42Z | volume-logs-2025-03-01T09-15-42Z",
                     }));
    // Categories come in ascending order, and inside one the newest first. Items of equal date
    // follow by name, so the unnamed images.tar precedes "b" and "nginx:1". Two spaces after the
    // number mean an empty name.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0  | " + relative(full, ""),
                         "1 web | " + relative(shared, "containers/web-1"),
                         "2 data | " + relative(volumesOnly, "data.tar"),
                         "2 cache | " + relative(individual, "volumes/cache"),
                         "2 db | " + relative(shared, "volumes/db.tar"),
                         "3  | " + relative(shared, "images.tar"),
                         "3 b | " + relative(shared, "images/b.tar"),
                         "3 nginx:1 | " + relative(shared, "images/a.tar"),
                         "4  | " + relative(shared, "networks/networks.json"),
                     }));
    EXPECT_EQ(catalog.at(Category::full).front().created, Date{10});
}

// Byte order would put "Web2" first and "web10" before "web2"; the expected order has neither. The
// entry given twice also makes the sort compare equal items, for which the ordering must answer
// false both ways.
TEST_F(RestoreCatalogTest, EqualDatesAreOrderedByNameWithNumbersByValueThenByPath)
{
    const auto choice = [](std::string url, std::string name, double date) {
        return BackupRestoreChoice{.url = std::move(url), .name = std::move(name), .created = Date{date}};
    };
    std::vector<BackupRestoreChoice> choices = {choice("/b", "web10", 1), choice("/a", "web2", 1),
                                                choice("/c", "Web2", 1),  choice("/z", "old", 0),
                                                choice("/y", "new", 2),   choice("/a", "web2", 1)};
    std::ranges::sort(choices, BackupRestoreChoice::ordering);
    std::vector<std::string> order;
    for (const auto& item : choices)
        order.push_back(item.url + " " + item.name);
    EXPECT_EQ(order, (std::vector<std::string>{"/y new", "/a web2", "/a web2", "/c Web2", "/b web10", "/z old"}));
}

TEST_F(RestoreCatalogTest, AVolumeExportIsNamedAfterItsFileOrItsFolderAndACutNameIsCompletedWhenOnlyOneFits)
{
    const std::string uuid = "-1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    // The length at which a name in a folder may have been cut. The cases treat 60 characters as
    // possibly incomplete and 61 as no valid name.
    const std::string sixty(60, 'n');
    // Each case gives the folder, the content of its name file if it has one, the volumes known at
    // display time and the name expected. An empty expected name means that none could be derived.
    const struct {
        std::string folder;
        std::optional<std::string> nameFile;
        std::vector<std::string> volumes;
        std::string name;
    } cases[] = {
        {"anything", "exact name", {}, "exact name"},
        {"volume-db-2025-03-01T09-15-42Z" + uuid, "d\xff", {}, "db"},
        {"volume-db-2025-03-01T09-15-42Z" + uuid, std::nullopt, {}, "db"},
        {"volume-db-2025-03-01T09-15-42Z", std::nullopt, {}, ""},
        {"manual-2025-03-01T09-15-42Z-volume-db" + uuid, std::nullopt, {}, "db"},
        {"automatic-0123456789abcdef0123456789abcdef0123-2025-03-01T09-15-42Z-volume-db" + uuid,
         std::nullopt,
         {},
         "db"},
        {"volume-db-2025-03-01T09-15Z" + uuid, std::nullopt, {}, ""},
        {"volume-" + sixty + "-2025-03-01T09-15-42Z" + uuid, std::nullopt, {sixty + "x", "other"}, sixty + "x"},
        {"volume-" + sixty + "-2025-03-01T09-15-42Z" + uuid, std::nullopt, {sixty + "x", sixty + "y"}, ""},
        {"volume-" + sixty + "n-2025-03-01T09-15-42Z" + uuid, std::nullopt, {sixty + "n"}, ""},
    };
    // The name file wins unless it is not valid UTF-8, as "d\xff" is; then the folder name
    // decides. That needs a full timestamp and the identifier: without either the name stays
    // empty. A 60-character name is completed from the known volumes if one begins with it, but
    // not if two do.
    for (const auto& [folder, nameFile, volumes, name] : cases) {
        const std::string path = join(destination, folder);
        write(join(path, "_volume.tar"), "v");
        if (nameFile)
            write(join(path, "volume-name.txt"), *nameFile);
        const auto entry = BackupStore::individualEntry(path);
        ASSERT_TRUE(entry) << folder;
        EXPECT_EQ(entry.value_or(IndividualBackupEntry{}).displayName(volumes), name) << folder;
        // Several cases use the same folder name, so a name file left behind by one would decide
        // the next.
        std::filesystem::remove_all(path);
    }
}

} // namespace
} // namespace qb
