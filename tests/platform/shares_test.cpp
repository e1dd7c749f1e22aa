/*
 * Checks how requests for shared folders are written, how the helper's command line is built and
 * which prerequisites are refused, without starting a helper. Requests are parsed back from JSON,
 * and commands are compared word by word. The prerequisite test writes its own table of
 * subordinate IDs into a temporary folder, so the accounts of the host don't decide the result.
 */
#include "platform/linux/shares_device.h"
#include "platform/linux/shares_protocol.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shared/failure.h"
#include "shared/json.h"
#include "tests/support/temporary_folder.h"

namespace qb::linux_host {
namespace {

TEST(Shares, RequestsCarryPathsAsTheyAre)
{
    // The path holds a comma, a space, letters beyond ASCII, a line feed and quotes, so a missing
    // escape in the JSON shows up.
    const MachineShare share{.key = "share0a", .path = "/home/anna/a,b c/Ümläut\n\"x\"", .readOnly = true};
    const auto line = shares::addRequest(share);
    ASSERT_EQ(line.back(), '\n');
    // The first line feed is also the last character, so the one inside the path was escaped and
    // can't end the request early.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    const auto parsed = json::parse(line);
    EXPECT_EQ(parsed["add"]["source"], share.path);
    EXPECT_EQ(parsed["add"]["readOnly"], true);
    EXPECT_EQ(json::parse(shares::removeRequest("share0a"))["remove"], "share0a");
    // A comma would end the option value, so it gets a backslash, and so does a backslash itself.
    EXPECT_EQ(shares::fuseOptionValue(R"(/run/a,b\c)"), R"(/run/a\,b\\c)");
}

TEST(Shares, HelperRunsInItsOwnNamespacesWithSlavePropagation)
{
    const SharesPrograms programs{.unshare = "/u", .helper = "/h"};
    const std::vector<std::string> asUser = {
        "/u", "--mount", "--map-root-user",         "--map-auto", "--propagation", "slave",
        "--", "/h",      "/usr/lib/qemu/virtiofsd", "/run/x"};
    EXPECT_EQ(helperCommand(programs, "/run/x", false), asUser);
    // Root needs no user namespace, so both mapping options are absent and the rest stays the
    // same.
    const std::vector<std::string> asRoot = {"/u", "--mount", "--propagation",           "slave",
                                             "--", "/h",      "/usr/lib/qemu/virtiofsd", "/run/x"};
    EXPECT_EQ(helperCommand(programs, "/run/x", true), asRoot);
}

TEST(Shares, PrerequisitesSayWhatIsMissingAndWhatToDo)
{
    test::TemporaryFolder folder;
    const std::string subuid = folder / "subuid";
    // A line counts with three fields: user name or numeric ID, first ID and count.
    std::ofstream(subuid) << "anna:100000:65536\n4242:300000:65536\nzero:400000:0\nbroken\n"
                             "huge:500000:99999999999999999999\n"; // more than any count: none, and no exception
    const struct {
        const char* user;
        unsigned id;
        // "bert" has no line by name: ID 4242 is found through its number, 1002 is not.
        bool found;
    } ids[] = {{"anna", 1000, true},
               {"bert", 4242, true},
               {"zero", 1001, false},
               {"bert", 1002, false},
               {"huge", 1003, false}};
    for (const auto& c : ids)
        EXPECT_EQ(hasSubordinateIds(subuid, c.user, c.id), c.found) << c.user;

    const auto refusal = [](const SharesPrograms& programs, unsigned uid) -> std::string {
        try {
            checkSharesPrerequisites(programs, uid);
        } catch (const AppFailure& failure) {
            return failure.message();
        }
        return "";
    };
    // The running test program exists and can be executed, so it passes for an installed tool.
    const std::string self = "/proc/self/exe";
    SharesPrograms programs{.virtiofsd = folder / "virtiofsd", .unshare = self, .newuidmap = self, .helper = self};
    EXPECT_EQ(refusal(programs, 0), "Programm für Ordnerfreigaben fehlt: " + folder / "virtiofsd" +
                                        ". Bitte das Paket installieren: qemu-system-common");
    programs.virtiofsd = self;
    programs.subuid = programs.subgid = subuid;
    // The table has no line for root, yet user 0 passes: root needs no subordinate IDs.
    EXPECT_EQ(refusal(programs, 0), "");
    EXPECT_EQ(refusal(programs, 4242), "");
    EXPECT_EQ(refusal(programs, 4243),
              "Für Ordnerfreigaben braucht der Benutzer untergeordnete IDs in /etc/subuid und /etc/subgid. Bitte "
              "als Administrator ausführen: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 4243");
}

} // namespace
} // namespace qb::linux_host
