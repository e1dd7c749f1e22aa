// The dashboard's shared state: where a new dashboard starts, the section table, and change
// notices for real changes only.

#include "app/dashboard/logic/dashboard_model.h"

#include <QSignalSpy>

#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

// Checks DashboardModel on a runtime from the fixture: its start values, when changed is emitted
// and for which property, and the lookup of section icons and colours. runtime is declared before
// model because model is built on it and has to be destroyed first.
class DashboardModelTest : public RuntimeFixture {
protected:
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    DashboardModel model{*runtime};
};

TEST_F(DashboardModelTest, ANewDashboardStartsOnContainersWithNothingOpen)
{
    EXPECT_EQ(model.section(), "Container");
    EXPECT_TRUE(model.resourceSelection().empty());
    EXPECT_FALSE(model.selectionAnchor() || model.selectionCursor() || model.creation() || model.deletion() ||
                 model.backupTarget() || model.renamingVolume() || model.renamingNetwork());
    EXPECT_EQ(model.terminalSelection(), "");
    EXPECT_FALSE(model.containerBatchInProgress());
}

TEST_F(DashboardModelTest, AnnouncesOnlyRealChanges)
{
    QSignalSpy notices(&model, &DashboardModel::changed);
    model.setSection("Container");
    model.setSection("Images");
    model.setResourceSelection({"a", "b"});
    // The order of the ids carries no meaning, so b, a equals the selection a, b and brings no
    // notice.
    model.setResourceSelection({"b", "a"});
    model.setDeletion(DeleteRequest{"Löschen?", DeleteRequest::Endpoint{"/images/x"}});
    model.setDeletion(DeleteRequest{"Löschen?", DeleteRequest::Endpoint{"/images/x"}});
    model.setDeletion(DeleteRequest{"Löschen?", DeleteRequest::Endpoint{"/images/y"}});
    // Four of the seven calls change something: the section Images, the first selection, and the
    // deletions of x and y. The count has to hold before notices[3] is read.
    ASSERT_EQ(notices.count(), 4);
    EXPECT_EQ(notices[0][0].value<DashboardProperty>(), DashboardProperty::section);
    EXPECT_EQ(notices[3][0].value<DashboardProperty>(), DashboardProperty::deletion);
}

TEST(DashboardSections, IconsAndColoursByExactKey)
{
    const struct {
        std::string_view key, icon;
        SectionColor color;
    } cases[] = {
        {"Netzwerke", "network", SectionColor::cyan},
        {"Runtime", "server.rack", SectionColor::accent},
        {"Container", "shippingbox", SectionColor::blue},
        {"Mac-Freigaben", "folder", SectionColor::blue},
        {"Backups", "externaldrive.badge.timemachine", SectionColor::green},
        {"container", "circle", SectionColor::accent},
        {"", "circle", SectionColor::accent},
    };
    // Case counts: container gets the same circle and accent as an empty key. The colour alone
    // does not reveal that fallback, since Runtime is accent too.
    for (const auto& c : cases) {
        EXPECT_EQ(sectionIcon(c.key), c.icon) << c.key;
        EXPECT_EQ(sectionColor(c.key), c.color) << c.key;
    }
    EXPECT_TRUE(isResourceSection("Netzwerke"));
    EXPECT_FALSE(isResourceSection("Builds"));
}

} // namespace
} // namespace qb::test
