/*
 * Checks the functions that work out a list's row selection, the target rows of a context menu and
 * the order of networks. A selection is a value made of a set of rows, an anchor and a cursor; a
 * call takes the old one and gives back a new one. Whole values are compared, so a case fails on a
 * wrong anchor or cursor as well as on a wrong set. Clicks and arrow keys run through tables of
 * cases.
 */
#include "app/dashboard/resources/resource_selection.h"

#include <gtest/gtest.h>

#include <functional>

namespace qb {
namespace {

// The order here decides what a range covers. "Z" is left out on purpose: the cases use it for a
// row that has vanished from the list.
const VisibleIDs rows{"A", "B", "C", "D", "E"};

// Anchor and cursor need not be selected: with({"A"}, "C", "C") is the state after C was removed
// by a command click.
ResourceSelection with(std::set<std::string> selected, std::optional<std::string> anchor,
                       std::optional<std::string> cursor)
{
    return {.selected = std::move(selected), .anchor = std::move(anchor), .cursor = std::move(cursor)};
}

constexpr SelectionModifiers plain{};
constexpr SelectionModifiers command{.command = true};
constexpr SelectionModifiers shift{.shift = true};
constexpr SelectionModifiers both{.command = true, .shift = true};

struct ClickCase {
    const char* name;
    ResourceSelection before;
    std::string row;
    SelectionModifiers keys;
    ResourceSelection after;
};

TEST(ResourceSelection, Clicks)
{
    // A range includes both ends and runs either way. With the anchor on C, a click on A covers A,
    // B and C; shift alone would drop E, command and shift keep it. The anchor stays on C and the
    // cursor goes to A.
    const ClickCase cases[] = {
        {"plain click selects the row alone", with({"A", "C"}, "A", "C"), "D", plain, with({"D"}, "D", "D")},
        {"command click removes a selected row and still anchors it", with({"A", "C"}, "A", "A"), "C", command,
         with({"A"}, "C", "C")},
        {"command click adds an unselected row", with({"A"}, "A", "A"), "C", command, with({"A", "C"}, "C", "C")},
        {"shift click selects from the anchor", with({"B"}, "B", "B"), "E", shift,
         with({"B", "C", "D", "E"}, "B", "E")},
        {"a later shift click keeps the anchor", with({"B", "C", "D", "E"}, "B", "E"), "A", shift,
         with({"A", "B"}, "B", "A")},
        {"command and shift add the range", with({"E"}, "C", "E"), "A", both, with({"A", "B", "C", "E"}, "C", "A")},
        {"shift without anchor is a plain click", with({}, std::nullopt, std::nullopt), "C", shift,
         with({"C"}, "C", "C")},
        {"shift with a vanished anchor is a plain click", with({"C"}, "Z", "C"), "D", shift, with({"D"}, "D", "D")},
        {"command and shift without anchor toggle", with({"A"}, std::nullopt, std::nullopt), "C", both,
         with({"A", "C"}, "C", "C")},
    };
    for (const ClickCase& test : cases)
        EXPECT_EQ(clicked(test.before, rows, test.row, test.keys), test.after) << test.name;
}

// The second click empties the set but leaves the anchor on B, so the range to D brings B back in.
TEST(ResourceSelection, CommandClickThenShiftClickRangesFromTheRemovedRow)
{
    auto selection = clicked({}, rows, "B", plain);
    selection = clicked(selection, rows, "B", command);
    selection = clicked(selection, rows, "D", shift);
    EXPECT_EQ(selection, with({"B", "C", "D"}, "B", "D"));
}

// A step of +1 goes down and -1 goes up; extend stands for the shift key.
struct ArrowCase {
    const char* name;
    ResourceSelection before;
    int step;
    bool extend;
    ResourceSelection after;
};

TEST(ResourceSelection, ArrowKeys)
{
    // Extending rebuilds the range from the anchor: with B and C selected and the cursor on C, a
    // step up leaves B alone. At either end the cursor stops and does not wrap around.
    const ArrowCase cases[] = {
        {"down without cursor selects the first row", {}, +1, false, with({"A"}, "A", "A")},
        {"up without cursor selects the last row", {}, -1, false, with({"E"}, "E", "E")},
        {"up on the first row stays there", with({"A"}, "A", "A"), -1, false, with({"A"}, "A", "A")},
        {"down on the last row stays there", with({"E"}, "E", "E"), +1, false, with({"E"}, "E", "E")},
        {"a vanished cursor starts from the first row", with({}, "Z", "Z"), +1, false, with({"A"}, "A", "A")},
        {"down moves anchor and cursor", with({"B"}, "B", "B"), +1, false, with({"C"}, "C", "C")},
        {"shift-down extends from the anchor", with({"B"}, "B", "B"), +1, true, with({"B", "C"}, "B", "C")},
        {"shift-down grows the range", with({"B", "C"}, "B", "C"), +1, true, with({"B", "C", "D"}, "B", "D")},
        {"shift-up shrinks it", with({"B", "C"}, "B", "C"), -1, true, with({"B"}, "B", "B")},
        {"shift-up past the anchor grows upwards", with({"B"}, "B", "B"), -1, true, with({"A", "B"}, "B", "A")},
        {"shift without anchor moves plainly", with({"B"}, std::nullopt, "B"), +1, true, with({"C"}, "C", "C")},
    };
    for (const ArrowCase& test : cases)
        EXPECT_EQ(movedCursor(test.before, rows, test.step, test.extend), test.after) << test.name;
    // No value differs from an unchanged selection: on the first row a step up still returns one.
    EXPECT_EQ(movedCursor(with({"A"}, "A", "A"), {}, +1, false), std::nullopt) << "an empty list leaves the key";
}

TEST(ResourceSelection, SelectAllPruneAndContextTargets)
{
    // The anchor goes to the first row, or to none when there are no rows; the cursor stays on D
    // in both.
    EXPECT_EQ(selectedAll(with({"C"}, "C", "D"), rows), with({"A", "B", "C", "D", "E"}, "A", "D"));
    EXPECT_EQ(selectedAll(with({"C"}, "C", "D"), {}), with({}, std::nullopt, "D"));

    EXPECT_EQ(pruned(with({"A", "Z", "C"}, "Z", "Z"), rows), with({"A", "C"}, "Z", "Z"))
        << "anchor and cursor are not pruned";

    // A row inside the selection brings the whole selection along, a row outside it stands alone.
    EXPECT_EQ(contextTargets({"A", "B"}, "B"), (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(contextTargets({"A", "B"}, "C"), (std::set<std::string>{"C"}));
}

TEST(ResourceSelection, NetworksListTheDefaultsFirst)
{
    const auto names = [](const std::vector<DockerNetwork>& networks) {
        std::vector<std::string> result;
        for (const auto& network : networks)
            result.push_back(network.Name);
        return result;
    };
    const auto network = [](std::string id, std::string name) {
        return DockerNetwork{.Id = std::move(id), .Name = std::move(name), .Driver = "bridge"};
    };
    // The defaults come as host, bridge, none, although they were given as none, bridge, host.
    EXPECT_EQ(names(networkList({network("1", "backend"), network("2", "none"), network("3", "bridge"),
                                 network("4", "host"), network("5", "frontend")})),
              (std::vector<std::string>{"host", "bridge", "none", "backend", "frontend"}));
    // A default that is missing leaves no gap.
    EXPECT_EQ(names(networkList({network("1", "none"), network("2", "bridge")})),
              (std::vector<std::string>{"bridge", "none"}));
    const auto twice = networkList({network("1", "bridge"), network("2", "bridge")});
    // Asserted, since the next line reads the first entry. The network given first is the one
    // kept.
    ASSERT_EQ(twice.size(), 1U) << "a second network with a default name is left out";
    EXPECT_EQ(twice[0].Id, "1");
}

} // namespace
} // namespace qb
