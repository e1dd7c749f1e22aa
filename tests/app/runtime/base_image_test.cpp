#include "app/runtime/base_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/runtime/recovery_snapshots.h"
#include "app/runtime/runtime_lock.h"
#include "tests/app/runtime/runtime_files.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using AppVersion = BundledImageInstaller::AppVersion;
using paths::join;
using test::tagOf;

TEST(BaseImageAction, ReplacesAnImageOfAnotherAppVersion)
{
    const AppVersion current{"1.2", 10, 2};
    struct Case {
        bool complete;
        std::optional<AppVersion> current;
        std::optional<AppVersion> recorded;
        BaseImageAction expected;
    };
    const auto replace = BaseImageAction::replace;
    const auto keep = BaseImageAction::installIfMissing;
    const Case cases[] = {
        {true, std::nullopt, current, keep},
        {true, current, std::nullopt, replace},
        {true, current, AppVersion{"1.2", 9, 2}, replace},
        {true, current, AppVersion{"1.3", 11, 2}, keep}, // an older app on newer data
        {true, current, AppVersion{"1.2.0", 10, 2}, replace},
        {true, current, AppVersion{"1.2", 10, std::nullopt}, replace},
        {true, current, AppVersion{"1.2", 10, 1}, replace},
        {true, current, current, keep},
        {false, current, std::nullopt, keep},
        {false, current, AppVersion{"1.2", 9, 2}, keep},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(baseImageAction(c.complete, c.current, c.recorded), c.expected)
            << c.complete << " " << (c.recorded ? c.recorded->version + "/" + std::to_string(c.recorded->build) : "-");
    }
}

class BaseImage : public testing::Test {
protected:
    BaseImage() { test::writeResources(resources.path(), "1.0", "5"); }

    BaseImageContext context()
    {
        return {.dataFolder = data.path(),
                .resourcesFolder = resources.path(),
                .setState = [this](const std::string& text) { states.push_back(text); },
                .setBaseImageStatus = [this](const std::string& text) { status = text; },
                .setEngineRecoveryAvailable = [this](bool value) { recoveryAvailable = value; }};
    }
    std::string image() const { return join(data.path(), "image"); }
    std::string dataDisk() const { return join(data.path(), "data.raw"); }

    test::TemporaryFolder resources;
    test::TemporaryFolder data;
    std::vector<std::string> states;
    std::string status = "unchanged";
    std::optional<bool> recoveryAvailable;
};

TEST_F(BaseImage, AFirstInstallTakesNoSnapshot)
{
    EXPECT_FALSE(test::await(updateBaseImageIfNeeded(context())));
    EXPECT_TRUE(BundledImageInstaller::isComplete(image()));
    EXPECT_EQ(states, std::vector<std::string>{"Linux-Basisimage wird eingerichtet …"});
    EXPECT_EQ(status, "unchanged");
    EXPECT_FALSE(files::exists(join(data.path(), "engine-recovery")));

    // The same app again: nothing to do, nothing said.
    states.clear();
    EXPECT_FALSE(test::await(updateBaseImageIfNeeded(context())));
    EXPECT_TRUE(states.empty());
}

TEST_F(BaseImage, AnImageWithoutRecordIsReplacedAfterASnapshotAndRolledBackAfterAFailedStart)
{
    test::writeImage(image(), "old");
    test::writeDisk(dataDisk(), "data.raw mine");
    EXPECT_TRUE(test::await(updateBaseImageIfNeeded(context())));
    EXPECT_EQ(states, (std::vector<std::string>{"Basisimage wird vor dem VM-Start gesichert …",
                                                "Basisimage wird vor dem VM-Start aktualisiert …",
                                                "Linux-Basisimage wird eingerichtet …"}));
    EXPECT_EQ(status, "Basisimage für diese App-Version automatisch aktualisiert. Docker-Daten wurden beibehalten.");
    EXPECT_EQ(recoveryAvailable, true);
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "bundled");
    EXPECT_EQ(tagOf(dataDisk()), "mine");

    const AppFailure failure = test::await(rollBackAutomaticBaseImage(context(), "Kein Netz."));
    EXPECT_EQ(failure.message(), "Kein Netz.\nDer Stand vor der automatischen Basisimage-Aktualisierung wurde "
                                 "wiederhergestellt.");
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
    EXPECT_EQ(tagOf(dataDisk()), "mine");
    EXPECT_EQ(status, "") << "the status still announces the update that was rolled back";
}

TEST_F(BaseImage, AFailedRollbackSaysWhyAndKeepsTheSnapshot)
{
    const AppFailure failure = test::await(rollBackAutomaticBaseImage(context(), "Kein Netz."));
    EXPECT_EQ(failure.message(), "Kein Netz.\nDie automatische Wiederherstellung ist fehlgeschlagen. Die "
                                 "Rückfallsicherung bleibt im App-Datenordner erhalten.\nKeine "
                                 "Wiederherstellungssicherung vorhanden.");
    EXPECT_EQ(status, "unchanged");
}

TEST_F(BaseImage, AnIncompleteImageBesideDataNeedsTheManualReinstall)
{
    test::writeImage(image(), "old");
    std::filesystem::remove(join(image(), "initramfs"));
    test::writeDisk(dataDisk(), "data.raw mine");
    try {
        test::await(updateBaseImageIfNeeded(context()));
        ADD_FAILURE() << "an incomplete image was used";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Vorhandenes Linux-Image ist unvollständig. Unter Runtime das Basisimage aktualisieren.");
    }
    test::await(reinstallBaseImage(context()));
    EXPECT_TRUE(BundledImageInstaller::isComplete(image()));
    EXPECT_EQ(tagOf(dataDisk()), "mine");
    EXPECT_EQ(states.back(), "Basisimage aktualisiert");
    EXPECT_NO_THROW((void)RuntimeLock::take(data.path())) << "the reinstall kept the lock";
}

TEST_F(BaseImage, TheReinstallNeedsTheLockAndTheResources)
{
    {
        const RuntimeLock running = RuntimeLock::take(data.path(), RuntimeLock::startTexts);
        EXPECT_THROW(
            {
                try {
                    test::await(reinstallBaseImage(context()));
                } catch (const AppFailure& failure) {
                    EXPECT_EQ(failure.message(), "VM läuft in einem anderen App-Prozess. Dort zuerst stoppen.");
                    throw;
                }
            },
            AppFailure);
    }
    auto withoutResources = context();
    withoutResources.resourcesFolder.clear();
    try {
        test::await(reinstallBaseImage(withoutResources));
        ADD_FAILURE() << "installed without resources";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(), "Das mitgelieferte Linux-Basisimage fehlt. Bitte die vollständige App verwenden.");
    }
    EXPECT_FALSE(files::exists(image()));
}

TEST_F(BaseImage, TheManualUpdateSnapshotsOnlyAWholeRuntimeAndTheRestoreMarksTheImageAsCurrent)
{
    test::writeImage(image(), "old");
    std::filesystem::remove(join(image(), "initramfs"));
    test::await(snapshotBeforeBaseImageUpdate(data.path(), {"web"})); // no data disk
    test::writeDisk(dataDisk(), "data.raw mine");
    test::await(snapshotBeforeBaseImageUpdate(data.path(), {"web"})); // the image to mend is incomplete
    EXPECT_FALSE(test::await(recoverySnapshotAvailable(data.path())));

    test::writeImage(image(), "old");
    test::await(snapshotBeforeBaseImageUpdate(data.path(), {"web"}));
    EXPECT_TRUE(test::await(recoverySnapshotAvailable(data.path())));
    test::await(reinstallBaseImage(context()));
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "bundled");

    EXPECT_EQ(test::await(restoreLatestRecovery(context())), std::vector<std::string>{"web"});
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
    EXPECT_EQ(BundledImageInstaller::recordedVersion(image()), (AppVersion{"1.0", 5, 2}));
    EXPECT_EQ(baseImageAction(true, AppVersion{"1.0", 5, 2}, BundledImageInstaller::recordedVersion(image())),
              BaseImageAction::installIfMissing);
}

} // namespace
} // namespace qb
