// Backups of one container or volume, on the runtime's fakes and a Docker tool that answers as the
// test tells it and records what it was asked: what the exports leave in a folder and in the
// engine, how a run turns into a verified backup of its series, how failures are kept per plan,
// and when the scheduler starts a plan, on the injected clock.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "shared/argument_vector.h"
#include "shared/digest.h"
#include "tests/app/backup/engine_backups.h"
#include "tests/app/backup/failing_files.h"
#include "tests/support/scoped_environment.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;
using Kind = IndividualBackupTarget::Kind;
using paths::join;

using IndividualBackups = EngineBackups;

// The time zone of Berlin, set before the runtime starts work that reads the environment.
struct BerlinTime {
    BerlinTime() { zone.set("TZ", "Europe/Berlin"); }
    ScopedEnvironment zone;
};
// Base classes are constructed in the order they are listed, so the time zone is in place before
// EngineBackups is constructed, and it is put back after EngineBackups is gone. Swapping the two
// bases would lose this.
class CalendarPlans : protected BerlinTime, public EngineBackups {};

// Three manual runs of one volume share a series and a limit of two versions, so the third run has
// to push out the first. The recorded Docker commands are then checked against what a single run
// should issue.
TEST_F(IndividualBackups, AVolumeBecomesAVerifiedBackupOfItsSeriesThatKeepsTheSharedNumberOfVersions)
{
    // The preferences are read, changed and stored as a whole, so the fields the test does not
    // touch keep their values.
    auto shared = controller->preferences();
    shared.keep = 2;
    controller->setPreferences(shared);
    // Taking the commands empties the record, so the count further down covers the three runs and
    // nothing from the setup.
    takeCommands();
    std::vector<std::string> made;
    for (int run = 0; run < 3; ++run) {
        // The hour between runs gives the backups distinct times. The listing has the newest
        // first, so front() after a run is the backup that run just made.
        clock.advance(1h);
        controller->backUpNow({.kind = Kind::volume, .reference = "data", .name = "data"}, destination);
        EXPECT_TRUE(controller->working());
        finishRun();
        EXPECT_EQ(controller->status(), "Einzelbackup abgeschlossen.");
        made.push_back(backups().front().url);
    }
    // A manual run works from the target it is handed and stores no plan for it, so the optional
    // map of plans stays unset.
    EXPECT_FALSE(controller->preferences().individualPlans) << "the stored plans are left as they are";
    EXPECT_FALSE(runtime->error());

    const auto kept = backups();
    // With a limit of 2, the runs leave made[2] and made[1], and made[0] is removed. The backup
    // just written counts towards the limit.
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(kept[0].url, made[2]);
    EXPECT_EQ(kept[1].url, made[1]);
    const BackupManifest& manifest = kept[0].manifest;
    EXPECT_EQ(manifest.kind, "individual");
    EXPECT_FALSE(manifest.automatic);
    // With no stored plan, the series key is the hash of the kind and reference joined by a colon.
    // Repeated manual runs of the same volume therefore land in one series and thin each other
    // out.
    EXPECT_EQ(manifest.retentionKey, sha256Hex(sha256("volume:data")));
    EXPECT_EQ(manifest.hashes.size(), 2U);
    EXPECT_TRUE(manifest.hashes.contains("volumes/data/data.tar"));
    EXPECT_TRUE(std::filesystem::path(made[2]).filename().string().starts_with("data-"));
    EXPECT_EQ(files::readAll(join(made[2], "volumes/data/volume-name.txt")), "data");
    struct stat archive{};
    ASSERT_EQ(::stat(join(made[2], "volumes/data/data.tar").c_str(), &archive), 0);
    // The mask 07777 drops the file type bits and keeps the permission bits along with setuid,
    // setgid and sticky. What remains must be read and write for the owner alone.
    EXPECT_EQ(archive.st_mode & 07777, 0600U);
    EXPECT_TRUE(hiddenEntries().empty()) << "no staging folder stays";

    // Each run: the check of the driver, the archiver (no network, the volume read-only), the copy
    // out of it, its removal.
    const auto commands = takeCommands();
    const auto names = namesOf(commands);
    // Four commands for a run, times three runs, gives 12. Removing an old version needs no Docker
    // command.
    ASSERT_EQ(names.size(), 12U);
    EXPECT_EQ(std::vector(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"volume inspect", "run", "cp", "rm"}));
    const Command& archiver = commands[1];
    // The size is asserted before indexing, because reading past the end of a shorter command
    // would be undefined rather than a failed expectation.
    ASSERT_GE(archiver.size(), 9U);
    EXPECT_TRUE(archiver[2].starts_with("quillbarrow-backup-"));
    // The prefix is 19 characters long, so the rest of the name must be a UUID. Comparing it with
    // its own lower-case text also rules out upper-case letters, which parsing alone might let
    // through.
    const auto archiverToken = Uuid::parse(archiver[2].substr(19));
    ASSERT_TRUE(archiverToken);
    EXPECT_EQ(archiver[2].substr(19), archiverToken->lowerText());
    // The archive is written to /backup.tar inside the container, so no host folder has to be
    // mounted. The volume is mounted read-only, and volume-nocopy keeps Docker from filling an
    // empty volume with content from the image.
    EXPECT_EQ(Command(archiver.begin() + 3, archiver.end()),
              (Command{"--network", "none", "--mount", "type=volume,source=data,target=/source,readonly,volume-nocopy",
                       "debian:bookworm-slim", "tar", "--create", "--sparse", "--numeric-owner", "--acls", "--xattrs",
                       "--xattrs-include=*", "-f", "/backup.tar", "-C", "/source", "."}));
    // The copy has to come before the removal, since the archive exists only in the file system of
    // this container until then.
    EXPECT_EQ(commands[2][1], archiver[2] + ":/backup.tar");
    // After a successful run the container has already exited, so a plain rm is enough. The
    // clean-up after a failure uses rm -f instead.
    EXPECT_EQ(commands[3], (Command{"rm", archiver[2]}));
}

// Two names are in play: the folder comes from the name in the request, "my web" turned into
// my_web, while the archive takes the name from the inspected record, "/web" turned into web.tar.
TEST_F(IndividualBackups, AContainerIsSavedAsItsRecordAndTheImageOfACommitThatDoesNotPauseIt)
{
    answer("container-inspect-c1", R"([{"Id":"c1","Name":"/web"}])");
    controller->backUpNow({.kind = Kind::container, .reference = "c1", .name = "my web"}, destination);
    finishRun();
    EXPECT_EQ(controller->status(), "Einzelbackup abgeschlossen.");
    const auto kept = backups();
    ASSERT_EQ(kept.size(), 1U);
    // The record is stored exactly as Docker printed it, not parsed and written out again.
    EXPECT_EQ(files::readAll(join(kept[0].url, "containers/my_web/container.json")), R"([{"Id":"c1","Name":"/web"}])");
    EXPECT_TRUE(std::filesystem::exists(join(kept[0].url, "containers/my_web/web.tar")));

    const auto commands = takeCommands();
    EXPECT_EQ(namesOf(commands),
              (std::vector<std::string>{"container inspect", "container commit", "image save", "image rm"}));
    // The last argument of the commit is the reference of the temporary image. The same reference
    // has to reappear in the save and in the removal.
    const std::string image = commands[1].back();
    ASSERT_TRUE(image.starts_with("quillbarrow-container-backup:"));
    // The repository name and its colon take 29 characters, and the tag after them is a lower-case
    // UUID. A fresh tag keeps the temporary image from replacing one that is already there.
    const auto token = Uuid::parse(image.substr(29));
    ASSERT_TRUE(token);
    EXPECT_EQ(image.substr(29), token->lowerText());
    // Docker pauses a container during a commit unless told otherwise, so the option has to be
    // passed explicitly for the container to go on running.
    EXPECT_EQ(commands[1], (Command{"container", "commit", "--pause=false", "c1", image}));
    ASSERT_EQ(commands[2].size(), 5U);
    EXPECT_TRUE(commands[2][3].starts_with(destination + "/.backup-")) << "saved into the staging folder";
    EXPECT_TRUE(commands[2][3].ends_with("/containers/my_web/web.tar"));
    EXPECT_EQ(commands[2][4], image);
    // The image is removed once it has been saved. Otherwise a backup would leave another image in
    // the engine.
    EXPECT_EQ(commands[3], (Command{"image", "rm", image}));
}

TEST_F(IndividualBackups, TheArchiveOfAContainerIsNamedAfterTheNameItHas)
{
    // Seventy characters lie beyond the limit of 60 for the name, so the expected archive has 60
    // letters followed by the extension.
    const std::string seventy(70, 'n');
    const struct {
        std::string record;
        std::string archive;
    } cases[] = {
        {R"([{"Id":"c1"}])", "plan_name.tar"},   // no "Name": the plan's
        {R"([{"Name":"/web/"}])", "web.tar"},    // slashes trimmed at both ends
        {R"([{"Name":"/a b/c"}])", "a_b_c.tar"}, // what a file name cannot hold
        {R"([{"Name":")" + seventy + R"("}])", std::string(60, 'n') + ".tar"},
        {R"({"Name":"/web"})", "plan_name.tar"}, // not an array
    };
    int index = 0;
    for (const auto& example : cases) {
        answer("container-inspect-c1", example.record);
        // A folder of its own for a case keeps the files of an earlier case out of the comparison
        // of names.
        const std::string target = join(destination, "target" + std::to_string(index++));
        EXPECT_EQ(failureOf(controller->exportTarget(plan(Kind::container, "c1", "plan name"), target)), noFailure);
        const auto names = namesIn(target);
        // Comparing whole sets shows that the export wrote these two files and nothing else. A
        // leftover temporary file would fail here as well.
        EXPECT_EQ(std::set(names.begin(), names.end()), (std::set<std::string>{example.archive, "container.json"}))
            << example.record;
        // A record that yields no usable name is still stored unchanged. It affects what the
        // archive is called, not whether the export succeeds.
        EXPECT_EQ(files::readAll(join(target, "container.json")), example.record);
    }
}

TEST_F(IndividualBackups, AFailedStepOfAnExportLeavesNothingBehindInTheEngineOrTheFolder)
{
    // The command lists show which clean-up belongs to which step. A failed commit has made no
    // image, so no image rm follows, whereas a failed run is still followed by rm -f, because
    // Docker can leave a created container behind. Where the removal itself fails, it is tried a
    // second time.
    const struct {
        const char* failing; // the answer that fails, "" for none
        Kind kind;
        const char* reference;
        std::string expected; // the failure, or a part of it
        std::vector<std::string> commands;
    } cases[] = {
        {"image-save",
         Kind::container,
         "c1",
         "Docker CLI (Exit 1)",
         {"container inspect", "container commit", "image save", "image rm"}},
        {"image-rm",
         Kind::container,
         "c1",
         "Docker CLI (Exit 1)",
         {"container inspect", "container commit", "image save", "image rm", "image rm"}},
        {"container-commit", Kind::container, "c1", "Docker CLI (Exit 1)", {"container inspect", "container commit"}},
        {"run", Kind::volume, "data", "Docker CLI (Exit 1)", {"volume inspect", "run", "rm -f"}},
        {"cp", Kind::volume, "data", "Docker CLI (Exit 1)", {"volume inspect", "run", "cp", "rm -f"}},
        {"rm", Kind::volume, "data", "Docker CLI (Exit 1)", {"volume inspect", "run", "cp", "rm", "rm -f"}},
        // What no command line may take for an option or a mount field, nor a volume of a driver.
        {"", Kind::volume, "-v", "Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden.", {}},
        {"",
         Kind::volume,
         "data,target=/x",
         "Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden.",
         {}},
        {"", Kind::container, "--help", "Container nicht gefunden: --help", {}},
    };
    int index = 0;
    for (const auto& example : cases) {
        // Answers are files that outlast a case, so without this the failure set for one case
        // would still be in force in the next.
        std::filesystem::remove_all(answers);
        files::createFolders(answers, 0700);
        if (*example.failing != '\0')
            answer(example.failing, "refused", 1);
        takeCommands();
        const std::string target = join(destination, "target" + std::to_string(index++));
        // The failure is returned as text and searched for the expected part, so the Docker
        // message may carry more around the exit code.
        const std::string failure =
            failureOf(controller->exportTarget(plan(example.kind, example.reference, "name"), target));
        EXPECT_NE(failure.find(example.expected), std::string::npos) << example.failing << ": " << failure;
        // For the references refused by their form the expected list is empty: the refusal comes
        // before any Docker command, even before the inspection.
        EXPECT_EQ(namesOf(takeCommands()), example.commands) << example.failing;
        for (const auto& name : namesIn(target))
            EXPECT_FALSE(name.starts_with(".volume-")) << example.failing;
    }
}

TEST_F(IndividualBackups, AVolumeOfAnotherDriverOrWithOptionsOrAStoppedVMStopsTheExportBeforeAnyArchiver)
{
    // An empty inspection result is refused like a foreign driver, while an empty options map
    // counts as no options.
    const struct {
        std::string inspected;
        std::string expected;
    } cases[] = {
        {R"([{"Driver":"local","Options":{"type":"nfs"}}])",
         "Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden."},
        {R"([{"Driver":"nfs"}])", "Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden."},
        {R"([])", "Nur lokale Docker-Volumes ohne Treiberoptionen können migriert werden."},
        {R"([{"Driver":"local","Options":{}}])", noFailure},
        {R"([{"Driver":"local","Options":{"a":1}}])", noFailure}, // not a map of texts: none
    };
    int index = 0;
    for (const auto& example : cases) {
        answer("volume-inspect", example.inspected);
        takeCommands();
        const std::string archive = join(destination, "archive" + std::to_string(index++) + ".tar");
        EXPECT_EQ(failureOf(controller->exportVolume("data", archive)), example.expected) << example.inspected;
        const auto names = namesOf(takeCommands());
        // Both sides are booleans. More than one command means the export went past "volume
        // inspect", and that must happen exactly when no failure is expected.
        EXPECT_EQ(names.size() > 1, example.expected == noFailure) << example.inspected;
    }

    // With the runtime stopped, the export ends before it asks Docker anything, so not even the
    // inspection is recorded.
    runtime->setRunning(false);
    EXPECT_EQ(failureOf(controller->exportVolume("data", join(destination, "stopped.tar"))),
              "Runtime ist beschäftigt oder gestoppt.");
    EXPECT_TRUE(takeCommands().empty());
    runtime->setRunning(true);
}

TEST_F(IndividualBackups, AManualFailureIsTheAppsErrorAndAScheduledOneHoldsItsPlanForFiveMinutes)
{
    // By hand, into a folder that is not there.
    controller->backUpNow({.kind = Kind::volume, .reference = "data", .name = "data"}, folder / "missing");
    finishRun();
    ASSERT_TRUE(controller->individualErrors().contains("volume:data"));
    EXPECT_EQ(runtime->error(), controller->individualErrors().at("volume:data"));
    EXPECT_EQ(controller->status(), *runtime->error());
    // A manual failure sets no hold, since there is no scheduled attempt to put off.
    EXPECT_TRUE(controller->individualRetryAfter.empty());
    EXPECT_EQ(controller->retryAfter, Date::distantPast()) << "the shared plan is not held back";
    // The app's error is cleared so that the check after the scheduled failure shows that the
    // scheduler did not set it again.
    runtime->setError(std::nullopt);

    // By schedule: the export fails.
    answer("run", "no space", 1);
    auto due = plan(Kind::volume, "data", "data");
    due.interval = 1;
    // The plan was enabled two hours ago with an interval of 1 and has no backup yet, so it is
    // already due at the first tick.
    due.enabledAt = controller->now().plusSeconds(-7200);
    controller->savePlan(due);
    EXPECT_FALSE(controller->individualErrors().contains("volume:data")) << "saving forgets the error";
    controller->startScheduler();
    // The scheduler ticks every 30 seconds of the injected clock, so this step triggers one tick,
    // which starts the due plan.
    clock.advance(30s);
    finishRun();
    ASSERT_TRUE(controller->individualErrors().contains("volume:data"));
    EXPECT_FALSE(runtime->error());
    EXPECT_EQ(controller->individualRetryAfter.at("volume:data"), controller->now().plusSeconds(300));
    // The failed run leaves the time of the last backup unset. The plan therefore remains due, and
    // the hold is the one thing that keeps it from starting at the next tick.
    EXPECT_EQ(controller->preferences().plan("volume:data")->lastBackup, std::nullopt);

    // Not again before the five minutes are over; then once more, and now it succeeds.
    std::filesystem::remove_all(answers);
    files::createFolders(answers, 0700);
    takeCommands();
    // Nine ticks of 30 seconds make 270 seconds, still inside the hold of 300. The tick after the
    // loop reaches exactly 300 seconds and must start the run, so the end of the hold is
    // inclusive.
    for (int tick = 0; tick < 9; ++tick) {
        clock.advance(30s);
        EXPECT_FALSE(controller->working());
    }
    EXPECT_TRUE(takeCommands().empty());
    clock.advance(30s);
    EXPECT_TRUE(controller->working());
    finishRun();
    EXPECT_FALSE(controller->individualErrors().contains("volume:data"));
    EXPECT_TRUE(controller->individualRetryAfter.empty());
    // A successful run records its time and clears both the error and the hold, so the next due
    // time counts from here.
    EXPECT_EQ(controller->preferences().plan("volume:data")->lastBackup, controller->now());
    const auto kept = backups();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_TRUE(kept[0].manifest.automatic);
    // A scheduled backup takes its series key from the stored plan, unlike the manual runs without
    // a plan, whose key comes from the kind and reference.
    EXPECT_EQ(kept[0].manifest.retentionKey, due.retentionKey());
}

// With an interval of one hour, the container plan is two hours overdue and the data volume one
// hour. The plan for "gone" is overdue the longest at eight hours, so it would win if unlisted
// targets were not skipped.
TEST_F(IndividualBackups, ATickStartsTheMostOverduePlanWhoseTargetIsListedAndOnlyWhenNothingElseRuns)
{
    const Date now = controller->now();
    auto older = plan(Kind::container, "c1", "web");
    older.enabledAt = now.plusSeconds(-3 * 3600);
    auto newer = plan(Kind::volume, "data", "data");
    newer.enabledAt = now.plusSeconds(-2 * 3600);
    auto gone = plan(Kind::volume, "gone", "gone"); // not listed: skipped, and not held
    gone.enabledAt = now.plusSeconds(-9 * 3600);
    auto off = plan(Kind::volume, "data2", "data2");
    off.enabled = false;
    for (auto* each : {&older, &newer, &gone, &off}) {
        each->interval = 1;
        controller->savePlan(*each);
    }

    // An operation under way elsewhere in the runtime is enough to keep a tick from starting a
    // backup, although the plans are already due.
    runtime->setActiveOperations(1);
    controller->schedulerTick();
    EXPECT_FALSE(controller->working()) << "a resource action under way";
    runtime->setActiveOperations(0);

    auto shared = controller->preferences();
    // The individual plans stay stored and overdue while the shared plan is on. They are passed
    // over, and switching it off makes them count again at once.
    shared.sharedPlan = true;
    controller->setPreferences(shared);
    controller->schedulerTick();
    EXPECT_FALSE(controller->working()) << "while the shared plan is on, its plan alone counts";
    shared.sharedPlan = false;
    controller->setPreferences(shared);

    takeCommands();
    controller->schedulerTick();
    EXPECT_TRUE(controller->working());
    // This tick must not start the volume plan alongside the first run or queue it. The commands
    // taken below would otherwise show more than the container's backup.
    controller->schedulerTick(); // the run under way keeps the next tick out
    finishRun();
    // The first command tells which plan was chosen: "container inspect" belongs to the older
    // plan, "volume inspect" to the newer one.
    EXPECT_EQ(namesOf(takeCommands()).front(), "container inspect");
    EXPECT_TRUE(controller->preferences().plan("container:c1")->lastBackup);

    controller->schedulerTick();
    finishRun();
    EXPECT_EQ(namesOf(takeCommands()).front(), "volume inspect");
    // Both listed plans have just been backed up and the third is disabled, so nothing starts. The
    // missing volume is still overdue, yet it gets neither a hold nor an error.
    controller->schedulerTick();
    EXPECT_FALSE(controller->working());
    EXPECT_TRUE(controller->individualRetryAfter.empty());
    EXPECT_TRUE(controller->individualErrors().empty());
}

TEST_F(CalendarPlans, APlanFallsDueOnTheCalendarAcrossAMonthsEndAndAChangeOfSummerTime)
{
    using std::chrono::sys_days;
    using namespace std::chrono;
    // Times are in UTC, calendar steps in Berlin time. In the first case 11:00 UTC on 29 March is
    // 12:00 in Berlin, and 12:00 there on the next day is 10:00 UTC, 23 hours later. "Days" with a
    // capital letter is no known unit and counts as hours, so an interval of 2 is due at 02:00.
    const struct {
        const char* unit;
        std::int64_t interval;
        Date last;
        Date due; // never due: the distant future
    } cases[] = {
        // A day across the start of summer time keeps the clock time: 23 hours.
        {"days", 1, utc(sys_days{2025y / March / 29} + 11h), utc(sys_days{2025y / March / 30} + 10h)},
        // A week across its end: 169 hours.
        {"weeks", 1, utc(sys_days{2025y / October / 22} + 10h), utc(sys_days{2025y / October / 29} + 11h)},
        // A month from the 31st ends on the last day of February.
        {"months", 1, utc(sys_days{2025y / January / 31} + 8h), utc(sys_days{2025y / February / 28} + 8h)},
        // Hours are elapsed time; 0 counts as 1.
        {"hours", 0, utc(sys_days{2025y / March / 30} + 0h + 30min), utc(sys_days{2025y / March / 30} + 1h + 30min)},
        {"Days", 2, utc(sys_days{2025y / March / 1}), utc(sys_days{2025y / March / 1} + 2h)},
        // Counts beyond any calendar never fall due, rather than at every tick.
        {"hours", INT64_MAX, utc(sys_days{2025y / March / 1}), Date::distantFuture()},
        {"months", INT64_MAX, utc(sys_days{2025y / March / 1}), Date::distantFuture()},
        {"weeks", INT64_MAX / 3, utc(sys_days{2025y / March / 1}), Date::distantFuture()},
    };
    controller->startScheduler();
    for (const auto& example : cases) {
        auto scheduled = plan(Kind::volume, "data", "data");
        scheduled.unit = example.unit;
        scheduled.interval = example.interval;
        // The last backup is the starting point of the calculation. Saving the plan anew for a
        // case replaces the time that the run of the previous case recorded.
        scheduled.lastBackup = example.last;
        controller->savePlan(scheduled);
        // A plan that never falls due has no moment to watch around, so it is watched 400 days
        // after its last backup. A count that overflowed into the past would show up there as a
        // start.
        const Date watchFrom =
            example.due == Date::distantFuture() ? example.last.plusSeconds(86'400 * 400) : example.due;
        // Starting 90 seconds early and ticking eight times covers the span from 90 seconds before
        // the due time to 150 seconds after it, so a start that comes too early is caught as well.
        setWallTime(watchFrom.plusSeconds(-90));
        std::optional<Date> started;
        for (int tick = 0; tick < 8 && !started; ++tick) {
            clock.advance(30s);
            if (controller->working())
                started = controller->now();
        }
        // The run has to end before the next case, because a run still under way would make that
        // case look started at its first tick.
        finishRun();
        if (example.due == Date::distantFuture()) {
            EXPECT_FALSE(started) << example.unit << " " << example.interval;
            continue;
        }
        ASSERT_TRUE(started) << example.unit;
        EXPECT_GE(*started, example.due) << example.unit;
        // The start may lag behind the due time by less than one tick of 30 seconds. A larger gap
        // would mean that a tick passed over a plan already due.
        EXPECT_LT(*started, example.due.plusSeconds(30)) << example.unit;
    }
}

TEST_F(IndividualBackups, PlansAreAddedSavedAndMovedToARecreatedContainerOnlyAsTheyShouldBe)
{
    controller->addPlans({{.kind = Kind::container, .reference = "old", .name = "web"},
                          {.kind = Kind::volume, .reference = "data", .name = "data"}});
    // This is a copy of the map, so the reference to the fresh plan taken from it stays valid
    // after the stored plan has moved to another key.
    const auto added = *controller->preferences().individualPlans;
    ASSERT_EQ(added.size(), 2U);
    const auto& fresh = added.at("container:old");
    EXPECT_EQ(fresh.folder, "");
    // A new plan starts out disabled and without a folder, so adding it cannot set off a backup by
    // itself.
    EXPECT_FALSE(fresh.enabled);
    EXPECT_EQ(fresh.interval, 24);
    EXPECT_EQ(fresh.unit, "hours");
    EXPECT_EQ(fresh.keep, 7);
    EXPECT_EQ(fresh.enabledAt, controller->now());
    EXPECT_NE(fresh.retentionID, added.at("volume:data").retentionID);

    // A hold is planted on the old key to see that adding the plan again leaves it alone, and that
    // moving the plan later removes it.
    controller->individualRetryAfter["container:old"] = Date::distantFuture();
    // The key is made of kind and reference, so the new name still meets the stored plan. That
    // plan wins whole, its old name included.
    controller->addPlans({{.kind = Kind::container, .reference = "old", .name = "renamed"}});
    EXPECT_EQ(*controller->preferences().individualPlans, added) << "a stored plan is kept";
    EXPECT_TRUE(controller->individualRetryAfter.contains("container:old")) << "holds are not touched";

    // The container list has "c1" named "web". A plan moves only from a container that is gone
    // to a listed one of the plan's name.
    const struct {
        // The first three cases each break one condition: the target's own container is still
        // listed, the names differ, or the candidate is not in the list. The case that moves the
        // plan comes last because it changes the stored plans the others rely on. Container names
        // carry a leading slash that the comparison has to ignore.
        IndividualBackupTarget target;
        DockerContainer candidate;
        bool moves;
    } cases[] = {
        {{.kind = Kind::container, .reference = "c1", .name = "web"}, {.Id = "c1", .Names = {"/web"}}, false},
        {{.kind = Kind::container, .reference = "old", .name = "db"}, {.Id = "c1", .Names = {"/web"}}, false},
        {{.kind = Kind::container, .reference = "old", .name = "web"}, {.Id = "c9", .Names = {"/web"}}, false},
        {{.kind = Kind::container, .reference = "old", .name = "web"}, {.Id = "c1", .Names = {"/web"}}, true},
    };
    for (const auto& example : cases) {
        controller->relinkContainerPlan(example.target, example.candidate);
        EXPECT_EQ(controller->preferences().plan("container:c1") != nullptr, example.moves)
            << example.target.name << " " << example.candidate.Id;
    }
    const auto* moved = controller->preferences().plan("container:c1");
    ASSERT_TRUE(moved);
    // The reference inside the plan has to change together with its key, or the plan would still
    // look for the container that is gone.
    EXPECT_EQ(moved->reference, "c1");
    EXPECT_EQ(moved->retentionID, fresh.retentionID) << "the series follows the plan";
    EXPECT_FALSE(controller->preferences().plan("container:old"));
    EXPECT_FALSE(controller->individualRetryAfter.contains("container:old"));

    runtime->setBusy(true);
    controller->savePlan(plan(Kind::volume, "other", "other"));
    controller->addPlans({{.kind = Kind::volume, .reference = "other", .name = "other"}});
    EXPECT_FALSE(controller->preferences().plan("volume:other")) << "nothing changes while the runtime is busy";
    runtime->setBusy(false);
}

TEST_F(IndividualBackups, AFailureAtAnyFileOperationOfARunNeverReadsAsSuccessAndKeepsTheEarlierBackup)
{
    controller->backUpNow({.kind = Kind::volume, .reference = "data", .name = "data"}, destination);
    finishRun();
    const auto earlier = backups();
    ASSERT_EQ(earlier.size(), 1U);
    // The loop has no upper bound. It makes the first file operation fail, then the second, and so
    // on, until a run finishes without reaching the chosen one.
    for (std::size_t failAt = 1;; ++failAt) {
        const FailingFiles failing(failAt);
        // The controller holds a plain pointer to an object that lives for one pass of the loop.
        // It is therefore set back to the host's files before the pass ends.
        controller->backupFiles = &failing;
        // The error of the previous pass is cleared first, so that an entry found after the run
        // can only come from this run.
        controller->clearIndividualError("volume:data");
        controller->backUpNow({.kind = Kind::volume, .reference = "data", .name = "data"}, destination);
        finishRun();
        controller->backupFiles = &BackupFiles::host();
        const bool reported = controller->individualErrors().contains("volume:data");
        const auto now = backups();
        EXPECT_TRUE(std::ranges::any_of(now, [&](const BackupEntry& entry) { return entry.url == earlier[0].url; }))
            << failing.failedAt();
        if (!failing.failed()) {
            EXPECT_FALSE(reported);
            // A run that sent few operations through the replaceable file interface would end the
            // loop early and prove little. The lower bound catches that.
            EXPECT_GT(failAt, 10U) << "every operation of the run was counted";
            break;
        }
        // Only a clean-up after the backup was finished may fail unnoticed.
        if (!reported)
            EXPECT_EQ(now.size(), 2U) << failing.failedAt();
        // The error entry and the status text are checked together: a run that recorded an error
        // must not also show the message of a completed backup.
        if (reported && controller->status() == "Einzelbackup abgeschlossen.")
            ADD_FAILURE() << "a failure reads as success: " << failing.failedAt();
        // Back to the earlier backup alone.
        for (const auto& entry : now)
            if (entry.url != earlier[0].url)
                std::filesystem::remove_all(entry.url);
        // Hidden leftovers are tolerated after an injected failure, but they are removed so that
        // the next pass starts from the same folder.
        for (const auto& hidden : hiddenEntries())
            std::filesystem::remove_all(join(destination, hidden));
    }
}

// Runs as the child of the test below when QB_KILL_AT is set: one manual volume backup into
// QB_KILL_DESTINATION, whose QB_KILL_AT-th file operation ends the process as kill -9 does.
TEST_F(IndividualBackups, ARunKilledAtAnyFileOperationLeavesNothingThatPassesForABackup)
{
    const auto target = IndividualBackupTarget{.kind = Kind::volume, .reference = "data", .name = "data"};
    // The test program starts itself again, and this variable tells the two roles apart. The child
    // does its one backup and exits here, so it never reaches the loop that starts children.
    if (const char* killAt = std::getenv("QB_KILL_AT")) {
        const KillingFiles killing(std::stoul(killAt));
        controller->backupFiles = &killing;
        controller->backUpNow(target, std::getenv("QB_KILL_DESTINATION"));
        finishRun();
        controller->backupFiles = &BackupFiles::host();
        // This is reached when the run made fewer operations than the number given. Exiting at
        // once skips the tear-down and the test report, and the exit code tells the parent whether
        // the backup succeeded.
        std::_Exit(controller->individualErrors().empty() ? 0 : 1);
    }
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot follow a fork";
#endif
#endif
    controller->backUpNow(target, destination);
    finishRun();
    const auto earlier = backups();
    ASSERT_EQ(earlier.size(), 1U);
    // The link is resolved to the real path of the test program, so the child runs the same binary
    // whatever name or folder the parent was started from.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (std::size_t killAt = 1;; ++killAt) {
        // The filter names exactly this test, taken from the running test itself, so it stays
        // right if the test is renamed within the same suite.
        std::vector<std::string> arguments{
            self, "--gtest_filter=IndividualBackups." +
                      std::string(testing::UnitTest::GetInstance()->current_test_info()->name())};
        // The child sets up its own test folders, so the parent's destination has to be handed
        // over for the result to land where the parent looks.
        std::vector<std::string> environment{"QB_KILL_AT=" + std::to_string(killAt),
                                             "QB_KILL_DESTINATION=" + destination};
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back(*entry);
        // Both argument arrays are built before the fork. Between fork and exec the child of a
        // process with several threads should not allocate memory, since another thread may have
        // held the allocator's lock.
        const ArgumentVector argv(arguments);
        const ArgumentVector envp(environment);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's own test output is discarded so that it does not mix with the parent's.
            // If the exec fails, the child leaves with code 127, which the check of the exit code
            // below reports.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execve(argv.program(), argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // Every folder that is not hidden verifies, the earlier backup among them.
        std::vector<std::string> written;
        for (const auto& name : namesIn(destination)) {
            const std::string path = join(destination, name);
            if (name.starts_with("."))
                continue;
            EXPECT_NO_THROW(BackupStore::verify(path, true)) << name << " after operation " << killAt;
            if (path != earlier[0].url)
                written.push_back(path);
        }
        EXPECT_TRUE(std::filesystem::exists(earlier[0].url));
        // A kill may strike before or after the new backup gets its visible name, so none or one
        // may be there. If it is there, it has already been verified like the others.
        EXPECT_LE(written.size(), 1U);
        // Hidden staging folders left by the kill go too, so the next child starts with the
        // earlier backup alone.
        for (const auto& name : namesIn(destination))
            if (join(destination, name) != earlier[0].url)
                std::filesystem::remove_all(join(destination, name));
        // A child that did not die of SIGKILL had no operation left at that number. This is the
        // last round, and its backup must be complete.
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
            ASSERT_TRUE(WIFEXITED(status)) << killAt;
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the run that nothing killed succeeds";
            EXPECT_EQ(written.size(), 1U);
            EXPECT_GT(killAt, 10U) << "every operation of the run was counted";
            // The child given this number survived, so the run consists of one operation fewer.
            // With 31 as the first number survived, 30 would be printed.
            std::cout << killAt - 1 << " file operations, each the last\n";
            return;
        }
    }
}

} // namespace
} // namespace qb::test
