/*
 * Runs the build history controller's monitor, deletions and detail reads against a fake Docker
 * tool. The tool takes its answers and its misbehaviour from small files, which a test writes or
 * removes between reads, and records each call. Time is a manual clock: the monitor reads,
 * publishes and then sleeps until the test advances it, so waiting for that sleep is how a test
 * knows that a read is complete. Tests then compare the rows shown, the problem text and the exact
 * commands that were run.
 */
#include "app/builds/build_history_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/async/task_handle.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "tests/support/app_folders.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_docker_cli.h"
#include "tests/support/manual_clock.h"

namespace qb {
namespace {

using Words = std::vector<std::string>;
using namespace std::chrono_literals;

// One line of the history list. The values go into the JSON as they are, so they must not contain
// quotes or backslashes.
std::string record(const std::string& ref, const std::string& status, const std::string& created)
{
    return R"({"ref":")" + ref + R"(","name":"","status":")" + status + R"(","created_at":")" + created + R"("})";
}

// A Docker tool that writes each call down and answers Buildx from files of `answers`: "list"
// is the history list, "builders" the builder listing; "hold" keeps a history read waiting while
// it exists (after it has read "list", and made "held"), "hang" makes it hang, "huge" makes every answer larger than
// the runner keeps, and "create-fails" and "rm-fails" make those commands fail.
class BuildHistoryControllerTest : public testing::Test, protected test::AppFolders {
protected:
    BuildHistoryControllerTest()
    {
        const std::string a = answers + "/";
        // The arguments are matched as one text with a space at both ends, so patterns match whole
        // words. "history ls" must come before the plain "ls", whose pattern would match it too. A
        // held read has its list in `out` already and prints that even if the file changes
        // meanwhile. `exec` makes the hanging sleep the tool's own process, so ending the tool
        // ends it. Commands that match nothing exit with 3 and show up as a failure.
        test::installFakeDocker(resourcesFolder, calls,
                                "case \" $* \" in\n"
                                "*' history ls '*)\n"
                                "  out=$(cat '" +
                                    a +
                                    "list' 2>/dev/null)\n"
                                    "  if [ -f '" +
                                    a + "hold' ]; then touch '" + a +
                                    "held'\n"
                                    "    while [ -f '" +
                                    a +
                                    "hold' ]; do sleep 0.02; done; fi\n"
                                    "  [ -f '" +
                                    a +
                                    "hang' ] && exec sleep 60\n"
                                    "  [ -f '" +
                                    a +
                                    "huge' ] && exec head -c 16777300 /dev/zero\n"
                                    "  printf '%s\\n' \"$out\"; exit 0;;\n"
                                    "*' history rm '*) [ -f '" +
                                    a +
                                    "rm-fails' ] && exit 4; exit 0;;\n"
                                    "*' history inspect '*|*' history logs '*)\n"
                                    "  [ -f '" +
                                    a +
                                    "huge' ] && exec head -c 16777300 /dev/zero\n"
                                    "  echo out; echo err >&2; exit 0;;\n"
                                    "*' create '*) [ -f '" +
                                    a +
                                    "create-fails' ] && { echo no builder >&2; exit 1; }; exit 0;;\n"
                                    "*' ls '*) cat '" +
                                    a +
                                    "builders' 2>/dev/null; exit 0;;\n"
                                    "esac\nexit 3");
        files::createFolders(answers, 0700);
    }

    ~BuildHistoryControllerTest() override
    {
        // The running monitor uses the clock, a member of this fixture, so it has to be finished
        // before the members are destroyed.
        monitorRun.cancel();
        test::waitUntil([this] { return !monitorRun.active(); });
    }

    // Replaces the whole file. With an empty text it acts as a switch, as the tool only asks
    // whether "hold", "hang" and the like exist.
    void answer(const std::string& name, const std::string& text) const { std::ofstream(answers + "/" + name) << text; }
    // Removing a file that doesn't exist is no error, so a switch can be turned off without having
    // been on.
    void withdraw(const std::string& name) const { std::filesystem::remove(answers + "/" + name); }

    // Ends the earlier run completely before the new one starts, so at most one run started here
    // is active. The task holds its own copies of the controller pointer, builder and host, which
    // lets a test replace `history` while a run is still going.
    void startMonitor(const HistoryBuilder& builder)
    {
        monitorRun.cancel();
        test::waitUntil([this] { return !monitorRun.active(); });
        monitorRun = TaskHandle::start([history = history, builder, host = host](CancellationToken token) {
            return history->monitor(builder, host, token);
        });
    }

    // Each call's arguments after "--host" and the host, in order.
    std::vector<Words> recordedCalls() const { return test::callsAfter(calls, "--host", host); }
    bool callsReach(std::size_t count) const
    {
        return test::waitUntil([&] { return recordedCalls().size() >= count; });
    }
    // A held history read has begun.
    void waitHeld() const
    {
        // The marker is deleted once seen. The next call then waits for another read to be held
        // and isn't satisfied by the old marker.
        test::waitUntil([&] { return std::filesystem::exists(answers + "/held"); });
        withdraw("held");
    }
    // The monitor pauses before its next read (a command's watchdog lies further ahead); the
    // polls of a deletion are passed on the way.
    bool pausing()
    {
        // Used as a condition of `waitUntil`, it also moves the clock: each check that finds a
        // deletion poll next passes it. Without this the manual clock would stand still and the
        // monitor would never get to its pause.
        if (clock.nextAlarm() == clock.now() + BuildHistoryController::deletionPollInterval)
            clock.advance(BuildHistoryController::deletionPollInterval);
        // Only an alarm exactly one reread interval ahead counts, so a read still in progress
        // isn't taken for a pause.
        return clock.nextAlarm() == clock.now() + BuildHistoryController::rereadInterval;
    }
    void firstRead()
    {
        test::waitUntil([&] { return pausing(); });
    }
    // The next read, once the pause has passed.
    void reread()
    {
        // Counted before the clock moves, because the read may start as soon as it does. Both
        // conditions are needed afterwards: one more call shows that the read began, the pause
        // that it ended.
        const auto before = recordedCalls().size();
        clock.advance(BuildHistoryController::rereadInterval);
        test::waitUntil([&] { return recordedCalls().size() > before && pausing(); });
    }

    std::vector<std::string> shownRefs() const
    {
        std::vector<std::string> refs;
        for (const auto& shown : history->records())
            refs.push_back(shown.ref + ":" + shown.status);
        return refs;
    }

    static Words list(const std::string& builder)
    {
        return {"buildx", "history", "ls", "--builder", builder, "--format", "json", "--no-trunc"};
    }

    const std::string calls = folder / "calls";
    const std::string answers = folder / "answers";
    const std::string host = "unix://" + socketFolder + "/docker.sock";
    // Declared before the controller that is created with it, so it outlives it.
    test::ManualClock clock;
    std::shared_ptr<BuildHistoryController> history = BuildHistoryController::create(resourcesFolder, clock);
    TaskHandle monitorRun;
    // Without a container ID the history is read through the builder itself. A builder with one,
    // like `kit`, is read through a separate builder named "observer-" and that ID.
    const HistoryBuilder engine{.id = "default", .name = "Docker Engine", .containerID = std::nullopt};
    const HistoryBuilder kit{.id = "c1", .name = "buildx_buildkit_x", .containerID = "c1"};
};

TEST_F(BuildHistoryControllerTest, ReadsNewestFirstThenKeepsShownRowsInTheirPlaces)
{
    answer("list", record("b/b/old", "Completed", "2024-05-01T09:00:00Z") + "\n" +
                       record("b/b/new", "Running", "2024-05-01T10:00:00Z") + "\n" +
                       record("b/b/mid", "Error", "2024-05-01T09:30:00Z"));
    startMonitor(engine);
    // True as soon as the monitor has started, before any answer has arrived.
    EXPECT_TRUE(history->loading());
    firstRead();
    // The list gave 09:00, 10:00 and 09:30, so the first read sorts by creation time, newest
    // first.
    EXPECT_EQ(shownRefs(), (Words{"b/b/new:Running", "b/b/mid:Error", "b/b/old:Completed"}));
    EXPECT_EQ(recordedCalls(), (std::vector<Words>{list("default")}));

    // One finished, one vanished, two new builds (one listed twice, as the list may).
    answer("list", record("b/b/x", "Running", "2024-05-01T08:00:00Z") + "\n" +
                       record("b/b/old", "Completed", "2024-05-01T09:00:00Z") + "\n" +
                       record("b/b/y", "Running", "2024-05-01T11:00:00Z") + "\n" +
                       record("b/b/new", "Completed", "2024-05-01T10:00:00Z") + "\n" +
                       record("b/b/y", "Running", "2024-05-01T11:00:00Z"));
    // The rows were new, mid, old. "mid" vanished, "new" and "old" keep their order with the new
    // status, and the unknown builds follow them, newest first: y (11:00) twice, then x (08:00).
    // Sorting everything again would have put y on top.
    reread();
    EXPECT_EQ(shownRefs(),
              (Words{"b/b/new:Completed", "b/b/old:Completed", "b/b/y:Running", "b/b/y:Running", "b/b/x:Running"}));
    EXPECT_EQ(recordedCalls(), (std::vector<Words>{list("default"), list("default")}));
    EXPECT_FALSE(history->problem());
}

TEST_F(BuildHistoryControllerTest, MakesTheObserverBuilderOnceForAContainer)
{
    struct Case {
        std::string builders;
        bool creationFails;
        std::vector<Words> firstCalls;
    };
    const Words listing{"buildx", "ls", "--format", "{{.Name}}"};
    const Words creation{"buildx", "create", "--name", "observer-c1", "--driver", "remote", "docker-container://c1"};
    // The second listing has the name with trailing spaces and a longer name that starts with it.
    // Neither is the builder, so it is created. In the third case creation fails and the list
    // isn't read at all.
    const Case cases[] = {
        {"default\nobserver-c1\n", false, {listing, list("observer-c1")}},
        {"default\nobserver-c1  \nobserver-c10\n", false, {listing, creation, list("observer-c1")}},
        {"default\n", true, {listing, creation}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(calls);
        // A new controller per case, since one that has found its builder doesn't look again and
        // would skip the calls expected here.
        history = BuildHistoryController::create(resourcesFolder, clock);
        answer("builders", c.builders);
        if (c.creationFails)
            answer("create-fails", "");
        else
            withdraw("create-fails");
        answer("list", record("k/k/r1", "Completed", "2024-05-01T09:00:00Z"));
        startMonitor(kit);
        firstRead();
        EXPECT_EQ(recordedCalls(), c.firstCalls) << c.builders;
        reread();
        auto later = recordedCalls();
        // What remains are the calls of the second read. After a success this is the list alone,
        // without another look for the builder.
        later.erase(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(c.firstCalls.size()));
        if (c.creationFails) {
            // The failure is shown and the next read looks for the builder again.
            EXPECT_EQ(history->problem(), "Docker CLI (Exit 1):\nno builder\n");
            EXPECT_EQ(later.front(), listing);
            EXPECT_TRUE(history->records().empty());
        } else {
            EXPECT_EQ(later, (std::vector<Words>{list("observer-c1")}));
            EXPECT_EQ(shownRefs(), (Words{"k/k/r1:Completed"}));
        }
    }
}

TEST_F(BuildHistoryControllerTest, AHangingOrOversizedListKeepsTheRows)
{
    answer("list", record("b/b/r1", "Completed", "2024-05-01T09:00:00Z"));
    startMonitor(engine);
    firstRead();

    // `reread` can't be used here, because it waits for a pause that a hanging read doesn't reach.
    answer("hang", "");
    clock.advance(BuildHistoryController::rereadInterval);
    // The command must have started before the time limit passes on the clock. If the clock moved
    // first, the limit would be counted from the later time and never run out.
    ASSERT_TRUE(callsReach(2));
    clock.advance(BuildHistoryController::commandTimeLimit);
    test::waitUntil([&] { return history->problem().has_value(); });
    EXPECT_EQ(history->problem(), "Zeitüberschreitung beim Lesen des Build-Verlaufs.");
    EXPECT_EQ(shownRefs(), (Words{"b/b/r1:Completed"}));

    withdraw("hang");
    answer("huge", "");
    reread();
    EXPECT_EQ(history->problem(), "Build-Verlauf ist zu groß für die Anzeige.");
    EXPECT_EQ(shownRefs(), (Words{"b/b/r1:Completed"}));

    withdraw("huge");
    // An answer that can't be parsed is treated like a failed read: the problem is shown and the
    // last good rows stay.
    answer("list", "not json");
    reread();
    EXPECT_TRUE(history->problem().has_value());
    EXPECT_EQ(shownRefs(), (Words{"b/b/r1:Completed"}));

    answer("list", record("b/b/r1", "Completed", "2024-05-01T09:00:00Z"));
    // The next good read clears the problem without a restart.
    reread();
    EXPECT_FALSE(history->problem());
}

TEST_F(BuildHistoryControllerTest, AnotherBuilderEmptiesTheRowsAndTheOldRunNeverPublishes)
{
    answer("list", record("b/b/r1", "Completed", "2024-05-01T09:00:00Z"));
    startMonitor(engine);
    firstRead();

    // Restarting for the same builder keeps the rows until the first read.
    answer("hold", "");
    startMonitor(engine);
    EXPECT_EQ(shownRefs(), (Words{"b/b/r1:Completed"}));
    // The held read now has the old list in hand, so the change of the file below can't reach it.
    waitHeld();

    // A run for another builder starts while the previous read is held; its answer is dropped.
    answer("builders", "observer-c1\n");
    answer("list", record("k/k/r2", "Completed", "2024-05-01T09:00:00Z"));
    // Keeps a handle on the old run so it can be ended at the test's end. The new run is started
    // directly, as `startMonitor` would cancel the old one, and the two are meant to overlap.
    auto older = monitorRun;
    monitorRun = TaskHandle::start([history = history, builder = kit, host = host](CancellationToken token) {
        return history->monitor(builder, host, token);
    });
    // Another builder's rows must not stand under the new one, so they go at once and not with the
    // first answer.
    EXPECT_TRUE(history->records().empty());
    EXPECT_TRUE(history->loading());
    waitHeld();
    // Releases both reads together. Whichever finishes last, only the new builder's rows may show.
    withdraw("hold");
    firstRead();
    EXPECT_EQ(shownRefs(), (Words{"k/k/r2:Completed"}));
    older.cancel();
    test::waitUntil([&] { return !older.active(); });
    EXPECT_EQ(shownRefs(), (Words{"k/k/r2:Completed"}));
}

TEST_F(BuildHistoryControllerTest, CancellingDuringAReadStopsTheCommandQuietly)
{
    answer("hang", "");
    startMonitor(engine);
    // Cancelling before the tool has been called would not test that a running command is stopped.
    ASSERT_TRUE(callsReach(1));
    monitorRun.cancel();
    // The hanging tool sleeps for 60 seconds of real time. An end within 10 can therefore only
    // come from the cancellation.
    ASSERT_TRUE(test::waitUntil([&] { return !monitorRun.active(); }, 10s)); // sooner than the hang
    EXPECT_FALSE(history->loading());
    EXPECT_FALSE(history->problem());
}

TEST_F(BuildHistoryControllerTest, ADeletionDropsAnOverlappingReadAndTheRowStaysGone)
{
    // The same reference appears twice, and deleting one row must remove both.
    answer("list", record("b/b/r1", "Completed", "2024-05-01T09:00:00Z") + "\n" +
                       record("b/b/r1", "Completed", "2024-05-01T09:00:00Z") + "\n" +
                       record("b/b/r2", "Completed", "2024-05-01T08:00:00Z"));
    startMonitor(engine);
    firstRead();
    ASSERT_EQ(history->records().size(), 3U);

    // A read is under way with the old list when the deletion starts.
    answer("hold", "");
    clock.advance(BuildHistoryController::rereadInterval);
    // From here the read holds a list that still contains r1. If it were published after the
    // deletion, the deleted rows would come back.
    waitHeld();
    answer("list", record("b/b/r2", "Completed", "2024-05-01T08:00:00Z"));
    auto deletion = history->remove(history->records().front(), engine, host);
    EXPECT_TRUE(history->deleting());
    // The third call is the removal, after two list reads. The hold is released only then, so read
    // and deletion really overlap.
    ASSERT_TRUE(callsReach(3));
    withdraw("hold");
    test::await(std::move(deletion));
    EXPECT_EQ(shownRefs(), (Words{"b/b/r2:Completed"}));
    EXPECT_FALSE(history->deleting());

    // A fourth call shows that a fresh read followed the dropped one, and the pause that its
    // result has been published.
    test::waitUntil([&] { return recordedCalls().size() >= 4 && pausing(); });
    EXPECT_EQ(shownRefs(), (Words{"b/b/r2:Completed"}));
    const auto all = recordedCalls();
    // The tool gets only the last part of "b/b/r1", after "--", so that it can't be read as an
    // option.
    EXPECT_EQ(all[2], (Words{"buildx", "history", "rm", "--builder", "default", "--", "r1"}));
    EXPECT_EQ(all.back(), list("default"));
}

TEST_F(BuildHistoryControllerTest, DeletionRefusesRunningRecordsAndReportsFailures)
{
    answer("list", record("b/b/r1", "Completed", "2024-05-01T09:00:00Z"));
    startMonitor(engine);
    firstRead();
    // The status is compared without regard to case. The count of one call below shows that the
    // refusal comes before any command is run.
    for (const char* status : {"running", "RUNNING", "Running"}) {
        BuildRecord running = history->records().front();
        running.status = status;
        test::await(history->remove(running, engine, host));
    }
    EXPECT_EQ(recordedCalls().size(), 1U);

    // A deletion for another builder than the shown one leaves the rows; a failure is thrown.
    test::await(history->remove(history->records().front(), kit, host));
    // The deletion went to another builder's history, so the row of the same name shown here isn't
    // affected.
    EXPECT_EQ(shownRefs(), (Words{"b/b/r1:Completed"}));
    answer("rm-fails", "");
    EXPECT_THROW(test::await(history->remove(history->records().front(), engine, host)), AppFailure);
    EXPECT_EQ(shownRefs(), (Words{"b/b/r1:Completed"}));
    // The flag has to be reset when the command fails too, or the view would stay in its deleting
    // state.
    EXPECT_FALSE(history->deleting());
}

TEST_F(BuildHistoryControllerTest, DetailsAndLogsOfAReference)
{
    struct Case {
        std::string ref;
        bool logs;
        Words arguments;
    };
    // The last part of the reference is used, or all of it if it has no slash. One that starts
    // with "-" is preceded by "--", otherwise it would be taken for an option.
    const Case cases[] = {
        {"b/b/r1", false, {"buildx", "history", "inspect", "--format", "json", "--builder", "default", "r1"}},
        {"b/b/r1", true, {"buildx", "history", "logs", "--progress", "plain", "--builder", "default", "r1"}},
        {"b/b/-r1", false, {"buildx", "history", "inspect", "--format", "json", "--builder", "default", "--", "-r1"}},
        {"-r1", true, {"buildx", "history", "logs", "--progress", "plain", "--builder", "default", "--", "-r1"}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(calls);
        BuildRecord shown;
        shown.ref = c.ref;
        // Standard output comes first and the error output after it, joined into one text.
        EXPECT_EQ(test::await(history->loadDetails(shown, engine, host, c.logs)), "out\nerr\n");
        EXPECT_EQ(recordedCalls(), (std::vector<Words>{c.arguments}));
        EXPECT_FALSE(history->showingDetails());
    }
    answer("huge", "");
    BuildRecord shown;
    shown.ref = "r1";
    const auto text = test::await(history->loadDetails(shown, engine, host, true));
    // The tool sends zero bytes here, so the kept part ends in one and the note follows on its own
    // line. The zero byte is built as a string of length 1, because a literal starting with it
    // would be read as empty.
    EXPECT_TRUE(text.ends_with(std::string(1, '\0') + "\nAusgabe gekürzt."));
}

} // namespace
} // namespace qb
