/*
 * Checks which Mac folders must be shared with the guest so that the bind mounts of containers
 * work, and when they may be shared without asking. planMacBinds compares the binds with the
 * existing shares and returns the shares to add, or throws an AppFailure whose text is compared in
 * full. requireAutomaticSharing then decides whether such additions are allowed. Planning looks at
 * the disk, so the fixture builds real folders and files in a temporary home.
 */
#include "app/runtime/mac_binds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "shared/failure.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

// The failure's text, or nothing when `body` succeeds.
std::optional<std::string> failure(const std::function<void()>& body)
{
    // Catches AppFailure alone, so an exception of another type is not mistaken for an expected
    // refusal and fails the test.
    try {
        body();
    } catch (const AppFailure& error) {
        return error.message();
    }
    return std::nullopt;
}

HostShare share(std::string path, bool readOnly = false)
{
    return {.path = std::move(path), .readOnly = readOnly};
}

// The home folder is a root of the users area, so the folders of these tests are host paths that
// may be shared automatically.
class MacBinds : public testing::Test {
protected:
    MacBinds()
    {
        // HOME has to point to the temporary folder before the first plan, or the paths below it
        // would not count as host paths.
        environment.set("HOME", home.path());
        for (const char* folder : {"ann/app/src", "ann/data", "ann/work", "ann/x"})
            std::filesystem::create_directories(home / folder);
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete on disk before a test starts.
        std::ofstream(home / "ann/app/config.yml") << "a: 1\n";
        std::ofstream(home / "notes.txt") << "notes\n";
    }

    std::string at(const std::string& name) const { return home / name; }

    // When planMacBinds throws, nothing has been added yet, so added stays empty and failure holds
    // the text.
    struct Planned {
        std::vector<std::pair<std::string, bool>> added; // path, read-only
        std::optional<std::string> failure;
    };

    Planned plan(const std::vector<BindRequirement>& binds, const std::vector<HostShare>& shares = {})
    {
        Planned planned;
        planned.failure = failure([&] {
            for (const auto& added : planMacBinds(binds, shares)) {
                // Checked here for each planned share, so that the tests need to list only path
                // and access.
                EXPECT_EQ(added.automatic, true);
                planned.added.emplace_back(added.path, added.readOnly);
            }
        });
        return planned;
    }

    // Declared before the environment and therefore destroyed after it, so the folder outlives the
    // variable that names it.
    test::TemporaryFolder home;
    test::ScopedEnvironment environment;
};

using Added = std::vector<std::pair<std::string, bool>>;

TEST_F(MacBinds, NeedsTheFoldersOfHostPathsOnly)
{
    EXPECT_EQ(plan({}).added, Added{});
    // The engine's socket and the system paths below belong to the guest and need no share from
    // the Mac.
    EXPECT_EQ(plan({{"/var/run/docker.sock"}, {"/run/docker.sock", true}}).added, Added{});
    EXPECT_EQ(plan({{"/etc/hosts"}}).added, Added{});
    EXPECT_EQ(plan({{home.path()}}).added, Added{}) << "the area's root itself is no host bind";
    // Folders are shared, not files, so a bind of config.yml asks for ann/app and passes on its
    // read-only access.
    EXPECT_EQ(plan({{at("ann/app/config.yml"), true}}).added, (Added{{at("ann/app"), true}}));
    // The path is tidied before use, so different spellings of a folder lead to the same share.
    EXPECT_EQ(plan({{at("ann/./app//src/")}}).added, (Added{{at("ann/app/src"), false}}));
    EXPECT_EQ(plan({{at("ann/data"), true}, {at("ann/data")}}).added, (Added{{at("ann/data"), false}}))
        << "a folder stays read-only only when every bind of it is";
    EXPECT_EQ(plan({{at("ann/work")}, {at("ann"), true}}).added, (Added{{at("ann"), false}}))
        << "the shorter folder is met first and takes the writable bind inside it";
    // Neither folder contains the other, so both are added, the shorter path first although "data"
    // comes before "x" in the alphabet.
    EXPECT_EQ(plan({{at("ann/x")}, {at("ann/data")}}).added, (Added{{at("ann/x"), false}, {at("ann/data"), false}}));
}

TEST_F(MacBinds, MeetsTheShares)
{
    // A read-only share is enough for a read-only bind, but a writable bind inside it is refused
    // instead of widening the share.
    const std::vector<HostShare> readOnly{share(at("ann"), true)};
    EXPECT_EQ(plan({{at("ann/x"), true}}, readOnly).added, Added{});
    EXPECT_EQ(plan({{at("ann/x")}}, readOnly).failure,
              at("ann/x") + " liegt in der schreibgeschützten Freigabe " + at("ann") +
                  ". Bind mit :ro verwenden oder die Freigaberechte bei gestoppter VM ändern.");
    // Sharing ann would enclose the existing share of ann/work, and shares must not contain one
    // another.
    EXPECT_EQ(plan({{at("ann")}}, {share(at("ann/work"))}).failure,
              at("ann") + " umfasst eine bereits freigegebene Unterstruktur. Bitte Freigaben bei gestoppter VM "
                          "zusammenfassen.");
    // The folder ann/app2 does not exist. The complaint about that shows that the share of ann/app
    // was not taken to cover it merely because the text begins alike.
    EXPECT_EQ(plan({{at("ann/app2")}}, {share(at("ann/app"))}).failure,
              "Mac-Bind fehlt: " + at("ann/app2") + ". Bitte die Datei oder den Ordner zuerst auf dem Mac erstellen.")
        << "only a slash after a share's path is inside it";
    // The guest's name for a share's mount is that share's host path.
    EXPECT_EQ(plan({{"/macos" + at("ann/app/src")}}, {share(at("ann")), share(at("ann/app"))}).added, Added{});
    // A file right in the area's root needs the root, which only a share of it can cover.
    EXPECT_EQ(plan({{at("notes.txt")}}).added, (Added{{home.path(), false}}));
    // The file needs the whole home folder, which would enclose the share of ann/work.
    EXPECT_EQ(plan({{at("notes.txt")}}, {share(at("ann/work"))}).failure,
              home.path() + " umfasst eine bereits freigegebene Unterstruktur. Bitte Freigaben bei gestoppter VM "
                            "zusammenfassen.");
    EXPECT_EQ(plan({{at("notes.txt")}}, {share(home.path())}).added, Added{});
    // Outside the areas, a share makes a path a host bind.
    const test::TemporaryFolder elsewhere;
    EXPECT_EQ(plan({{elsewhere.path()}}, {share(elsewhere.path())}).added, Added{});
}

TEST_F(MacBinds, RefusesBindsThatCannotBeServed)
{
    // The two steps up lead out of the home folder, and the path is refused by its text, before
    // the question whether it exists.
    EXPECT_EQ(plan({{at("ann/../../etc")}}).failure, "Mac-Bind-Pfad verlässt /Users oder /Volumes.");
    EXPECT_EQ(plan({{at("ann/nothing")}}).failure,
              "Mac-Bind fehlt: " + at("ann/nothing") +
                  ". Bitte die Datei oder den Ordner zuerst auf dem Mac erstellen.");
    // The file system would read the path only up to the NUL, the checks above all of it.
    EXPECT_EQ(plan({{at("ann/data") + std::string(1, '\0') + "/../../../etc"}}).failure,
              "Mac-Bind-Pfad enthält ein Nullzeichen.");
    // Without the NUL, /etc would simply be a guest path that needs no share, so the check for the
    // character has to come before that decision.
    EXPECT_EQ(plan({{std::string("/etc") + '\0'}}).failure, "Mac-Bind-Pfad enthält ein Nullzeichen.");
    // The first failing bind ends the plan.
    EXPECT_EQ(plan({{at("ann/nothing")}, {at("ann/../../etc")}}).failure,
              "Mac-Bind fehlt: " + at("ann/nothing") +
                  ". Bitte die Datei oder den Ordner zuerst auf dem Mac erstellen.");
}

TEST_F(MacBinds, AddsSharesOnlyWhereAutomaticSharingIsAllowed)
{
    // These folders are not created anywhere: this check goes by the path and the settings, not by
    // the disk.
    const std::vector<HostShare> inUsers{share(at("ann/new"))};
    const std::vector<HostShare> inVolumes{share("/media/usb/photos")};
    RuntimeSettings settings;
    EXPECT_EQ(failure([&] { requireAutomaticSharing(inUsers, settings, true); }), std::nullopt);
    // With nothing to add there is nothing to refuse, even when the last argument forbids
    // automatic sharing.
    EXPECT_EQ(failure([&] { requireAutomaticSharing({}, settings, false); }), std::nullopt);
    // All the missing folders are named in one message, one to a line, so the user can add them in
    // one go.
    EXPECT_EQ(
        failure([&] { requireAutomaticSharing({share(at("ann/new")), share(at("ann/other"))}, settings, false); }),
        "Fehlende Mac-Freigaben:\n" + at("ann/new") + "\n" + at("ann/other") +
            "\nAutomatische Freigabe aktivieren oder diese Ordner unter Mac-Freigaben hinzufügen.");
    // Sharing the root would expose everything below it, so it is refused even with automatic
    // sharing on.
    EXPECT_NE(failure([&] { requireAutomaticSharing({share(home.path())}, settings, true); }), std::nullopt)
        << "an area's root is never shared by itself";

    // Switches off automatic sharing for the users area alone: the path under /media still passes,
    // while the one in the home folder is now reported as missing.
    settings.automaticUsersPaths = false;
    EXPECT_EQ(failure([&] { requireAutomaticSharing(inVolumes, settings, true); }), std::nullopt);
    EXPECT_EQ(failure([&] { requireAutomaticSharing(inUsers, settings, true); }),
              "Fehlende Mac-Freigaben:\n" + at("ann/new") +
                  "\nAutomatische Freigabe aktivieren oder diese Ordner unter Mac-Freigaben hinzufügen.");
}

} // namespace
} // namespace qb
