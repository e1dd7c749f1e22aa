// The one card widget of the summaries, and the three summaries in the detail column as the
// runtime publishes them.

#include "app/dashboard/summary_cards.h"

#include <QLabel>

#include "app/dashboard/container_summary.h"
#include "app/dashboard/detail_column.h"
#include "app/dashboard/guest_summary.h"
#include "app/dashboard/inventory_summary.h"
#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/app/dashboard/summary_answers.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Checks that SummaryView keeps its labels while only texts change, and that the detail column
// swaps its summary views as the runtime publishes them. The first test feeds one view with
// summaries that differ step by step and compares all label texts in order. The second sets the
// runtime's selection and recorded answers, then looks for the matching view in the column.
// Between two kinds of summary the panes are reset, and the earlier view has to be gone.
QStringList shownTexts(const QWidget& view)
{
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

TEST(SummaryView, UpdatesInPlaceUntilTheShapeChanges)
{
    SummaryView view;
    // Three groups cover the forms a line can take: with a label, plain, and secondary. The label
    // is shown before its text, although the text comes first here.
    const Summary first{
        {.title = "Gaststatus",
         .groups = {{.lines = {{.text = "Bereit", .label = "Gastdienst"}}},
                    summaryLine("eins"),
                    {.lines = {{.text = "a"}, {.text = "b", .look = SummaryLine::Look::secondary}}, .spacing = 2}}}};
    view.setSummary(first);
    EXPECT_EQ(shownTexts(view), (QStringList{"Gaststatus", "Gastdienst", "Bereit", "eins", "a", "b"}));
    // Kept to compare the pointers later: equal lists mean that no label was replaced.
    const auto labels = view.findChildren<QLabel*>();
    for (QLabel* label : labels) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << label->text().toStdString();
    }
    EXPECT_TRUE(labels.back()->property("secondary").toBool());
    // Selects two characters from index 1 of "eins", which is "in". A rebuilt label would have
    // lost the selection, so it shows that a user can copy text while updates arrive.
    labels[3]->setSelection(1, 2);

    Summary second = first;
    second[0].title = "Status";
    // With rich text the tags would vanish from view, so the label has to show them literally.
    second[0].groups[0].lines[0].text = "<b>Nicht bereit</b>"; // engine text is never read as markup
    second[0].groups[2].lines[0].text = "c";
    view.setSummary(second);
    EXPECT_EQ(view.findChildren<QLabel*>(), labels);
    EXPECT_EQ(shownTexts(view), (QStringList{"Status", "Gastdienst", "<b>Nicht bereit</b>", "eins", "c", "b"}));
    EXPECT_EQ(labels[3]->selectedText(), "in");

    Summary third = second;
    // One more group changes the shape, so from here on only the texts are compared and no longer
    // the label pointers.
    third[0].groups.push_back(summaryLine("zwei"));
    view.setSummary(third);
    EXPECT_EQ(shownTexts(view), (QStringList{"Status", "Gastdienst", "<b>Nicht bereit</b>", "eins", "c", "b", "zwei"}));

    // An empty summary leaves no label behind, not even the title.
    view.setSummary({});
    EXPECT_TRUE(view.findChildren<QLabel*>().isEmpty());
}

class SummariesInTheDetailColumn : public DashboardFixture {};

TEST_F(SummariesInTheDetailColumn, ShowsWhatTheRuntimePublishes)
{
    DetailColumn column(model);
    const std::string id = "64e1ba622bd4d111b5968e302fc9313a6e2f531707dd99fa82e6c61809f7352e";
    runtime->setSelectedContainerID(id);
    runtime->setContainerDetailMode(ContainerDetailMode::summary);
    // The view is already there before any data arrives, only with an empty summary.
    const auto* loading = column.findChild<ContainerSummaryView*>("containerSummary");
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->summary().empty());

    runtime->setContainerSummary(recordedAnswer("container.json"));
    // Looked up again, because the column may have put a new view in place of the loading one.
    const auto* container = column.findChild<ContainerSummaryView*>("containerSummary");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->summary().front().groups.front().lines.front().text, "web");

    runtime->resetDetailPanes();
    runtime->setInventorySummary(InventorySummary{.section = "Netzwerke", .data = recordedAnswer("network.json")});
    // Checked without running the event loop, so the old view must leave the column at once and
    // not at some later deletion.
    EXPECT_EQ(column.findChild<ContainerSummaryView*>("containerSummary"), nullptr);
    const auto* network = column.findChild<InventorySummaryView*>("inventorySummary");
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->summary().front().title, "Netzwerk");

    runtime->resetDetailPanes();
    runtime->setGuestSummary(recordedAnswer("health.json"));
    EXPECT_EQ(column.findChild<InventorySummaryView*>("inventorySummary"), nullptr);
    const auto* guest = column.findChild<GuestSummaryView*>("guestSummary");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->summary().front().title, "Gaststatus");
    EXPECT_FALSE(column.showsPlaceholder());
}

} // namespace
} // namespace qb::test
