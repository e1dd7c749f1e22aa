/*
 * Drives the backup controller through a real runtime and a real backups.json. A test usually puts
 * a file in place, waits until the controller has loaded it, changes something, and waits for the
 * write to end before it reads the file again. Loading and writing both finish later than the
 * calls that cause them, so checks on the file need these waits. The runtime owns the controller,
 * so references to it are good only as long as the runtime lives.
 */
#include "app/backup/backup_controller.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb {
namespace {

using paths::join;
using test::waitUntil;

class BackupControllerTest : public test::RuntimeFixture {
protected:
    // Runs after the members are initialized, so the runtime already exists, but before a test
    // body writes into the folder.
    BackupControllerTest() { files::createFolders(dataFolder, 0700); }

    std::string file() const { return join(dataFolder, "backups.json"); }

    // The runtime's controller once it has read the file.
    BackupController& loadedController()
    {
        // A test that needs certain file contents must write them before this call, because
        // loading follows from the first access.
        auto& controller = runtime->backups();
        waitUntil([&] { return controller.loaded(); });
        return controller;
    }

    // Needed before the file is compared: a change shows in memory at once, on disk only after the
    // write.
    static void settle(const BackupController& controller)
    {
        waitUntil([&] { return !controller.saving(); });
    }

    BackupPreferences stored() const { return json::decode<BackupPreferences>(files::readAll(file())); }

    // Held by pointer so that a test can end the runtime before the fixture does.
    std::unique_ptr<RuntimeManager> runtime = makeRuntime();
};

// Valid settings with one plan, the key "future" and no retentionID in the plan. The exact text
// matters: tests compare the file with it byte for byte to tell whether a write took place.
constexpr const char* withPlan =
    R"({"folder":"\/b","enabled":true,"hours":6,"keep":3,"enabledAt":100,"future":1,"individualPlans":)"
    R"({"volume:data":{"kind":"volume","reference":"data","name":"data","folder":"\/v","enabled":true,)"
    R"("interval":2,"unit":"days","enabledAt":50}}})";

TEST_F(BackupControllerTest, ReadsTheFileOffTheMainThreadAndIsTheRuntimesOneEngine)
{
    files::writeAtomically(file(), withPlan);
    auto& controller = runtime->backups();
    EXPECT_EQ(&runtime->backups(), &controller);
    EXPECT_FALSE(controller.loaded());
    EXPECT_FALSE(controller.canStart());
    // Made before loading has finished, so it must neither survive in memory nor reach the file.
    controller.setPreferences({.folder = "/early"});
    waitUntil([&] { return controller.loaded(); });

    EXPECT_EQ(controller.preferences().folder, "/b") << "an edit before the file was read replaces nothing";
    EXPECT_EQ(controller.preferences().hours, 6);
    ASSERT_TRUE(controller.preferences().plan("volume:data"));
    EXPECT_EQ(controller.preferences().plan("volume:data")->retentionID, std::nullopt);
    EXPECT_TRUE(controller.canStart());
    EXPECT_EQ(files::readAll(file()), withPlan) << "reading writes nothing";
}

TEST_F(BackupControllerTest, AnUndecodableFileGivesTheFallbackAndIsKeptAsideBeforeTheFirstWrite)
{
    // One absent key is enough to make the whole file undecodable; the valid "folder" and "hours"
    // are not taken over either.
    const std::string damaged = R"({"folder":"\/b","enabled":true,"hours":6,"enabledAt":100})"; // no "keep"
    files::writeAtomically(file(), damaged);
    // A Date counts from 978'307'200 seconds after the Unix epoch, so this clock reads as
    // Date{5000}, the enabledAt expected in the fallback.
    clock.setWallTime(std::chrono::sys_seconds(std::chrono::seconds(978'307'200 + 5000)));
    auto& controller = loadedController();
    EXPECT_EQ(controller.preferences(), BackupPreferences{.enabledAt = Date{5000}});
    EXPECT_EQ(files::readAll(file()), damaged);

    auto changed = controller.preferences();
    changed.folder = "/new";
    controller.setPreferences(changed);
    settle(controller);
    EXPECT_EQ(stored(), changed);
    EXPECT_EQ(files::readAll(file() + ".unreadable"), damaged);

    // The second write finds a readable file, so the folder must still hold just the two names.
    changed.keep = 2;
    controller.setPreferences(changed);
    settle(controller);
    EXPECT_EQ(stored(), changed);
    EXPECT_EQ(test::namesIn(dataFolder), (std::vector<std::string>{"backups.json", "backups.json.unreadable"}));
    struct stat info{};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(BackupControllerTest, EveryChangeIsWrittenInTheOrderMade)
{
    auto& controller = loadedController();
    std::vector<std::string> seen;
    // The handler reads the controller itself, which shows that the new value is in place before
    // the signal is sent.
    QObject::connect(&controller, &BackupController::changed, [&](BackupProperty property) {
        if (property == BackupProperty::preferences)
            seen.push_back(controller.preferences().folder);
    });
    for (const char* folder : {"/one", "/two", "/three"}) {
        auto changed = controller.preferences();
        changed.folder = folder;
        controller.setPreferences(changed);
    }
    // Checked without waiting: the three signals arrive during the calls, not after the writes.
    EXPECT_EQ(seen, (std::vector<std::string>{"/one", "/two", "/three"}));
    settle(controller);
    // Were the writes to overtake each other, an earlier folder could be the one left on disk.
    EXPECT_EQ(stored().folder, "/three");
}

TEST_F(BackupControllerTest, AFailedWriteIsShownAsTheStatusAndTheNewValueStays)
{
    auto& controller = loadedController();
    // A plain file stands where a parent folder is needed, so the write fails with ENOTDIR. The
    // path is switched only after loading, which therefore still succeeds.
    files::writeAtomically(folder / "file", "x");
    environment.set("QUILLBARROW_HOME", folder / "file/data");
    auto changed = controller.preferences();
    changed.folder = "/new";
    controller.setPreferences(changed);
    settle(controller);
    EXPECT_EQ(controller.status(), std::error_code(ENOTDIR, std::generic_category()).message());
    EXPECT_EQ(controller.preferences().folder, "/new");
}

TEST_F(BackupControllerTest, RemovingAPlanRewritesTheFileAndForgetsItsErrorAndHold)
{
    files::writeAtomically(file(), withPlan);
    auto& controller = loadedController();
    // Both keys get an error and a hold, but only "volume:data" has a plan in the file. The key
    // joins kind and reference with a colon, as removePlan's two arguments do.
    for (const char* key : {"volume:data", "volume:other"}) {
        controller.setIndividualError(key, "failed");
        controller.individualRetryAfter[key] = Date{1e9};
    }
    controller.removePlan(IndividualBackupTarget::Kind::volume, "other");
    settle(controller);
    EXPECT_NE(files::readAll(file()), withPlan) << "written although nothing was removed";
    EXPECT_TRUE(stored().plan("volume:data"));
    // Removing "other" must leave the entries of "data" alone.
    EXPECT_EQ(controller.individualErrors(), (std::map<std::string, std::string>{{"volume:data", "failed"}}));
    EXPECT_FALSE(controller.individualRetryAfter.contains("volume:other"));

    controller.removePlan(IndividualBackupTarget::Kind::volume, "data");
    settle(controller);
    EXPECT_FALSE(stored().plan("volume:data"));
    EXPECT_TRUE(controller.individualErrors().empty());
    EXPECT_TRUE(controller.individualRetryAfter.empty());
}

TEST_F(BackupControllerTest, NothingStartsOrChangesWhileARunOrTheRuntimeIsBusy)
{
    files::writeAtomically(file(), withPlan);
    auto& controller = loadedController();
    // Each entry switches one hold on or off. They are tried one at a time, so a refusal can come
    // only from the hold being tested.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> holds = {
        {"working", [&](bool on) { controller.setWorking(on); }},
        {"busy", [&](bool on) { runtime->setBusy(on); }},
        {"commandRunning", [&](bool on) { runtime->setCommandRunning(on); }},
        {"engineMaintenance", [&](bool on) { runtime->setEngineMaintenance(on); }},
        {"activeOperations", [&](bool on) { runtime->setActiveOperations(on ? 1 : 0); }},
    };
    for (const auto& [what, hold] : holds) {
        hold(true);
        EXPECT_FALSE(controller.canStart()) << what;
        controller.removePlan(IndividualBackupTarget::Kind::volume, "data");
        // The refused removal must not even begin a write.
        EXPECT_FALSE(controller.saving()) << what;
        EXPECT_TRUE(controller.preferences().plan("volume:data")) << what;
        hold(false);
        // Shows that the hold was the sole obstacle and leaves a free controller for the next one.
        EXPECT_TRUE(controller.canStart()) << what;
    }
    EXPECT_EQ(files::readAll(file()), withPlan);
}

TEST_F(BackupControllerTest, ARuntimeThatEndsWhileAWriteIsUnderWayLetsItFinish)
{
    auto& controller = loadedController();
    auto changed = controller.preferences();
    changed.folder = "/last";
    controller.setPreferences(changed);
    runtime.reset(); // the controller goes with it
    // The controller can no longer be asked whether it is saving, so the wait uses the count of
    // background work, which outlives it. The file is then read directly.
    waitUntil([] { return async::blockingWorkInFlight() == 0; });
    EXPECT_EQ(stored().folder, "/last");
}

} // namespace
} // namespace qb
