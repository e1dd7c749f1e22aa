/*
 * Checks how the app's version is read, how it is recorded inside an installed image, and how the
 * bundled Linux image is unpacked beside the user's data disk. The AppVersion tests work on
 * literal JSON and single folders, while the Installer fixture writes resources into one temporary
 * folder and installs into another. Listing that second folder shows what an install leaves
 * behind, staging folders included. The test files carry a tag, read back with tagOf, that tells
 * bundled content from content a test put there first.
 */
#include "app/runtime/bundled_image_installer.h"

#include <gtest/gtest.h>

#include <functional>

#include "shared/failure.h"
#include "tests/app/runtime/runtime_files.h"
#include "tests/support/failure_text.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using AppVersion = BundledImageInstaller::AppVersion;
using paths::join;
using test::namesIn;
using test::tagOf;

TEST(AppVersion, CurrentNeedsTextAndADecimalBuildOfAtLeastOne)
{
    // The build is text with an optional plus sign and decimal digits that must fit a signed
    // 64-bit number: 9223372036854775807 passes and one more is refused. A version text may be
    // empty but not absent or a number. The 2 in the expected values has no source in the JSON, so
    // fromInfo supplies it itself.
    const std::pair<const char*, std::optional<AppVersion>> cases[] = {
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":"7"})", AppVersion{"1.2", 7, 2}},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":"+7"})", AppVersion{"1.2", 7, 2}},
        {R"({"CFBundleShortVersionString":"","CFBundleVersion":"9223372036854775807"})",
         AppVersion{"", 9223372036854775807, 2}},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":"0"})", std::nullopt},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":"-3"})", std::nullopt},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":"7a"})", std::nullopt},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":" 7"})", std::nullopt},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":""})", std::nullopt},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":"9223372036854775808"})", std::nullopt},
        {R"({"CFBundleShortVersionString":"1.2","CFBundleVersion":7})", std::nullopt},
        {R"({"CFBundleShortVersionString":1.2,"CFBundleVersion":"7"})", std::nullopt},
        {R"({"CFBundleVersion":"7"})", std::nullopt},
    };
    for (const auto& [info, expected] : cases)
        EXPECT_EQ(AppVersion::fromInfo(json::parse(info)), expected) << info;

    test::TemporaryFolder resources;
    // A folder without Info.json and an empty path both give no version instead of a failure.
    EXPECT_EQ(AppVersion::current(resources.path()), std::nullopt);
    EXPECT_EQ(AppVersion::current(""), std::nullopt);
    files::writeAtomically(resources / "Info.json", R"({"CFBundleShortVersionString":"0.1.0","CFBundleVersion":"12"})");
    EXPECT_EQ(AppVersion::current(resources.path()), (AppVersion{"0.1.0", 12, 2}));
}

TEST(AppVersion, RecordIsCompactAndReadsOlderAndForeignRecords)
{
    test::TemporaryFolder image;
    // An empty third member is left out of the record instead of being written as null, and the
    // keys come out in alphabetical order. The comparison is with the exact text, so a change of
    // spacing or order shows up here.
    BundledImageInstaller::recordVersion({"1.0", 3, std::nullopt}, image.path());
    EXPECT_EQ(files::readAll(image / "installed-app-version.json"), R"({"build":3,"version":"1.0"})");
    EXPECT_EQ(BundledImageInstaller::recordedVersion(image.path()), (AppVersion{"1.0", 3, std::nullopt}));
    // This overwrites the first record, and the slash in the version must survive the way through
    // JSON and back.
    BundledImageInstaller::recordVersion({"1.0/beta", 3, 2}, image.path());
    EXPECT_EQ(BundledImageInstaller::recordedVersion(image.path()), (AppVersion{"1.0/beta", 3, 2}));

    // Unknown keys are ignored, and a record without directorySharingVersion reads with an empty
    // third member. A key of the wrong type voids the whole record: "2" as text gives nothing at
    // all, not a record that merely lacks that member.
    const std::pair<const char*, std::optional<AppVersion>> records[] = {
        {R"({"version":"1","build":4,"other":true})", AppVersion{"1", 4, std::nullopt}},
        {R"({"version":"1","build":"4"})", std::nullopt},
        {R"({"build":4})", std::nullopt},
        {R"({"version":"1","build":4,"directorySharingVersion":"2"})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [record, expected] : records) {
        files::writeAtomically(image / "installed-app-version.json", record);
        EXPECT_EQ(BundledImageInstaller::recordedVersion(image.path()), expected) << record;
    }
}

// The folders are declared below the constructor but are built before its body runs, so the
// resources can be written there. The default version of install matches the "1.0" and "5" written
// here, plus the 2 that fromInfo adds.
class Installer : public testing::Test {
protected:
    Installer() { test::writeResources(resources.path(), "1.0", "5"); }

    // The version is handed over instead of being read from the resources, which lets a test
    // install as an app that has none.
    void install(bool force, const std::optional<AppVersion>& version = AppVersion{"1.0", 5, 2})
    {
        BundledImageInstaller::install(join(resources.path(), "LinuxImage"), image(), dataDisk(), force, version);
    }
    std::string image() const { return join(data.path(), "image"); }
    std::string dataDisk() const { return join(data.path(), "data.raw"); }

    test::TemporaryFolder resources;
    test::TemporaryFolder data;
};

TEST_F(Installer, FirstInstallDecompressesWithHolesAndRecordsTheVersion)
{
    install(false);
    EXPECT_TRUE(BundledImageInstaller::isComplete(image()));
    EXPECT_EQ(namesIn(image()), (std::vector<std::string>{"initramfs", "installed-app-version.json",
                                                          "multiple-directory-sharing", "system.raw", "vmlinuz"}));
    EXPECT_EQ(tagOf(join(image(), "system.raw")), "bundled");
    EXPECT_EQ(std::filesystem::file_size(join(image(), "system.raw")), 16U << 20);
    // The disk is 16 MiB long but must occupy less than 1 MiB: its allocated blocks count 512
    // bytes each, and zeros written out in full would take up the whole length.
    EXPECT_LT(test::blocksOf(join(image(), "system.raw")) * 512, 1 << 20) << "the holes were filled";
    EXPECT_EQ(std::filesystem::status(join(image(), "system.raw")).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(BundledImageInstaller::recordedVersion(image()), (AppVersion{"1.0", 5, 2}));
    // Nothing but the image may be left in the data folder, so a forgotten staging folder fails
    // here, as would a data disk created by the install.
    EXPECT_EQ(namesIn(data.path()), std::vector<std::string>{"image"});

    // A complete image stays as it is without force.
    files::writeAtomically(join(image(), "mine"), "");
    install(false);
    // The marker is not part of the bundle and would vanish with a replaced folder.
    EXPECT_TRUE(files::exists(join(image(), "mine")));
    EXPECT_EQ(namesIn(data.path()), std::vector<std::string>{"image"});
}

TEST_F(Installer, ForcedInstallReplacesTheImageAndKeepsTheDataDisk)
{
    test::writeImage(image(), "old");
    test::writeDisk(dataDisk(), "data.raw mine");
    install(true);
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "bundled");
    EXPECT_EQ(tagOf(dataDisk()), "mine");
    EXPECT_EQ(BundledImageInstaller::recordedVersion(image()), (AppVersion{"1.0", 5, 2}));
    // The data disk lies beside the image folder, not in it, so exchanging the folder leaves the
    // disk alone.
    EXPECT_EQ(namesIn(data.path()), (std::vector<std::string>{"data.raw", "image"}));

    install(true, std::nullopt); // An app without a valid version writes no record.
    // The install before this one left a record in the same folder, so its absence also shows that
    // no old record is carried over to the new image.
    EXPECT_FALSE(files::exists(join(image(), "installed-app-version.json")));
}

TEST_F(Installer, AnIncompleteImageBesideDataIsReplacedOnlyByForce)
{
    test::writeImage(image(), "old");
    // One absent file is enough to make the image incomplete, while the data disk beside it marks
    // an installation in use.
    std::filesystem::remove(join(image(), "initramfs"));
    test::writeDisk(dataDisk(), "data.raw mine");
    EXPECT_EQ(test::describedFailureOf([&] { install(false); }),
              "Vorhandenes Linux-Image ist unvollständig. Unter Runtime das Basisimage aktualisieren.");
    // The refusal must come before anything is changed, so the old files are still in place.
    EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
    install(true);
    EXPECT_TRUE(BundledImageInstaller::isComplete(image()));
    EXPECT_EQ(tagOf(dataDisk()), "mine");
}

TEST_F(Installer, FailuresLeaveTheOldImageAndNoStagingFolder)
{
    const std::string source = join(resources.path(), "LinuxImage");
    const std::string missing = "Das mitgelieferte Linux-Basisimage fehlt. Bitte die vollständige App verwenden.";
    const std::string unpacked = "Linux-Basisimage konnte nicht entpackt werden.";
    // An empty file counts as missing, just like an absent one. A damaged archive and an archive
    // of an empty disk are found only on unpacking and share the other message.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { std::filesystem::remove(join(source, "initramfs")); }, missing},
        {[&] { files::writeAtomically(join(source, "vmlinuz"), ""); }, missing},
        {[&] { files::writeAtomically(join(source, "system.raw.gz"), "not gzip"); }, unpacked},
        {[&] {
             // gzip succeeds, but the disk it writes is empty.
             files::writeAtomically(join(source, "system.raw"), "");
             // The good archive has to go first, because gzip does not overwrite an existing
             // output file without being asked to.
             std::filesystem::remove(join(source, "system.raw.gz"));
             // ASSERT_EQ returns from this lambda only, so the loop goes on to its checks even
             // when gzip fails.
             ASSERT_EQ(std::system(("gzip " + join(source, "system.raw")).c_str()), 0);
         },
         unpacked},
    };
    // Each round rebuilds the resources and the old image before spoiling, since a case damages
    // files that the next one needs whole.
    for (const auto& [spoil, expected] : cases) {
        SCOPED_TRACE(expected);
        std::filesystem::remove_all(resources.path() + "/LinuxImage");
        test::writeResources(resources.path(), "1.0", "5");
        std::filesystem::remove_all(image());
        test::writeImage(image(), "old");
        spoil();
        EXPECT_EQ(test::describedFailureOf([&] { install(true); }), expected);
        EXPECT_EQ(tagOf(join(image(), "vmlinuz")), "old");
        EXPECT_EQ(namesIn(data.path()), std::vector<std::string>{"image"});
    }
}

} // namespace
} // namespace qb
