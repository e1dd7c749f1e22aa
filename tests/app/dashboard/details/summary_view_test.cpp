// The one card widget of the summaries, and the three summaries in the detail column as the
// runtime publishes them.

#include "app/dashboard/details/summary_cards.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QtTest/QTest>

#include "app/dashboard/details/container_summary.h"
#include "app/dashboard/details/detail_column.h"
#include "app/dashboard/details/guest_summary.h"
#include "app/dashboard/details/inventory_summary.h"
#include "tests/app/dashboard/dashboard_fixture.h"
#include "tests/app/dashboard/summary_answers.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

// The card titles and lines, in order.
QStringList shownTexts(const QWidget& view)
{
    // findChildren walks the widget tree depth first, a parent's children in the order they were
    // added, so the list follows the build order of the card. Widgets that are neither labels nor
    // lines are passed over.
    QStringList texts;
    for (const QWidget* widget : view.findChildren<QWidget*>()) {
        if (const auto* title = qobject_cast<const QLabel*>(widget))
            texts << title->text();
        else if (const auto* line = qobject_cast<const SummaryText*>(widget))
            texts << line->text();
    }
    return texts;
}

TEST(SummaryView, UpdatesInPlaceUntilTheShapeChanges)
{
    SummaryView view;
    // Three groups: a line with a label, a plain line, and two lines with a spacing of their own.
    // The label is shown before its text, hence "Gastdienst" ahead of "Bereit" below.
    const Summary first{
        {.title = "Gaststatus",
         .groups = {{.lines = {{.text = "Bereit", .label = "Gastdienst"}}},
                    summaryLine("eins"),
                    {.lines = {{.text = "a"}, {.text = "b", .look = SummaryLine::Look::secondary}}, .spacing = 2}}}};
    view.setSummary(first);
    EXPECT_EQ(shownTexts(view), (QStringList{"Gaststatus", "Gastdienst", "Bereit", "eins", "a", "b"}));
    const auto title = view.findChild<QLabel*>();
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(title->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The indices used below: 0 "Gastdienst", 1 "Bereit", 2 "eins", 3 "a", 4 "b". The label counts
    // as a line of its own, and the last one is the secondary "b".
    const auto labels = view.findChildren<SummaryText*>();
    EXPECT_TRUE(labels.back()->secondary());
    // Start 1 and length 2 select "in" of "eins", a line whose text the second summary leaves
    // alone.
    labels[2]->setSelection(1, 2);

    Summary second = first;
    second[0].title = "Status";
    second[0].groups[0].lines[0].text = "<b>Nicht bereit</b>"; // engine text is never read as markup
    second[0].groups[2].lines[0].text = "c";
    view.setSummary(second);
    // Equal pointers in equal order prove that the widgets were kept and only their texts
    // replaced. That is what lets the selection made above outlive a refresh.
    EXPECT_EQ(view.findChildren<SummaryText*>(), labels);
    EXPECT_EQ(shownTexts(view), (QStringList{"Status", "Gastdienst", "<b>Nicht bereit</b>", "eins", "c", "b"}));
    EXPECT_EQ(labels[2]->selectedText(), "in");

    Summary third = second;
    // A further group changes the shape. From here on only texts are compared, as the pointers in
    // `labels` may no longer be valid.
    third[0].groups.push_back(summaryLine("zwei"));
    view.setSummary(third);
    EXPECT_EQ(shownTexts(view), (QStringList{"Status", "Gastdienst", "<b>Nicht bereit</b>", "eins", "c", "b", "zwei"}));

    view.setSummary({});
    EXPECT_TRUE(view.findChildren<SummaryText*>().isEmpty());
}

TEST(SummaryText, WrapsInsideALongWordAndCopiesWhatTheMouseSelected)
{
    const QString id = "ID: sha256:6e76c9cb718c5222edca7e642b27f8b354108a53bc97c3da2d411b94c3a91863";
    SummaryText line(id);
    line.resize(120, line.heightForWidth(120));
    line.show();
    QAccessibleInterface* readOut = QAccessible::queryAccessibleInterface(&line);
    ASSERT_NE(readOut, nullptr);
    EXPECT_EQ(readOut->role(), QAccessible::StaticText);
    EXPECT_EQ(readOut->text(QAccessible::Name), id);
    // At this width nothing wraps, so the result is the height of a single line and serves as the
    // unit for the checks that follow.
    const int oneLine = line.heightForWidth(10'000);
    EXPECT_GT(line.heightForWidth(120), 3 * oneLine); // no part of it is cut off at the edge
    EXPECT_EQ(line.heightForWidth(line.sizeHint().width()), oneLine);

    // The drag runs from the left edge, half way down the first line, to the bottom right corner,
    // and so passes over every wrapped line.
    QTest::mousePress(&line, Qt::LeftButton, {}, {1, oneLine / 2});
    QTest::mouseMove(&line, {line.width() - 1, line.height() - 1});
    QTest::mouseRelease(&line, Qt::LeftButton, {}, {line.width() - 1, line.height() - 1});
    // An empty selection would pass this check as well; the size check after it rules that out. It
    // asks for more than 63 of the 75 characters, since the one under the release point depends on
    // the font.
    EXPECT_TRUE(id.startsWith(line.selectedText()));
    EXPECT_GT(line.selectedText().size(), id.size() - 12);

    line.setFocus();
    QTest::keyClick(&line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&line, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), id);
    // Setting the same text again keeps the selection, so a refresh without news does not disturb
    // someone about to copy. Another text drops it.
    line.setText(id);
    EXPECT_EQ(line.selectedText(), id);
    line.setText("ID: —");
    EXPECT_EQ(line.selectedText(), "");

    // Tags stand on lines of their own, and are copied with their line feeds.
    line.setText("a:1\nb:2");
    EXPECT_EQ(line.heightForWidth(10'000), 2 * oneLine);
    // The line feed counts as one character: "a:1" is three, the feed the fourth and "b" the
    // fifth.
    line.setSelection(0, 5);
    EXPECT_EQ(line.selectedText(), "a:1\nb");
}

class SummariesInTheDetailColumn : public DashboardFixture {};

TEST_F(SummariesInTheDetailColumn, ShowsWhatTheRuntimePublishes)
{
    DetailColumn column(model);
    const std::string id = "64e1ba622bd4d111b5968e302fc9313a6e2f531707dd99fa82e6c61809f7352e";
    runtime->setSelectedContainerID(id);
    runtime->setContainerDetailMode(ContainerDetailMode::summary);
    // The column follows the runtime through the event loop, so each publication is followed by a
    // round of events before the views are looked up.
    QCoreApplication::processEvents();
    const auto* loading = column.findChild<ContainerSummaryView*>("containerSummary");
    ASSERT_NE(loading, nullptr);
    // In summary mode the view is there before its data, with an empty summary.
    EXPECT_TRUE(loading->summary().empty());

    runtime->setContainerSummary(recordedAnswer("container.json"));
    QCoreApplication::processEvents();
    // The view is looked up again instead of reusing `loading`, as the publication may have
    // replaced it.
    const auto* container = column.findChild<ContainerSummaryView*>("containerSummary");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->summary().front().groups.front().lines.front().text, "web");

    runtime->resetDetailPanes();
    runtime->setInventorySummary(InventorySummary{.section = "Netzwerke", .data = recordedAnswer("network.json")});
    QCoreApplication::processEvents();
    // The views exclude each other: publishing an inventory summary after the reset must take the
    // container's view out of the column.
    EXPECT_EQ(column.findChild<ContainerSummaryView*>("containerSummary"), nullptr);
    const auto* network = column.findChild<InventorySummaryView*>("inventorySummary");
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->summary().front().title, "Netzwerk");

    runtime->resetDetailPanes();
    runtime->setGuestSummary(recordedAnswer("health.json"));
    QCoreApplication::processEvents();
    EXPECT_EQ(column.findChild<InventorySummaryView*>("inventorySummary"), nullptr);
    const auto* guest = column.findChild<GuestSummaryView*>("guestSummary");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->summary().front().title, "Gaststatus");
    EXPECT_FALSE(column.showsPlaceholder());
}

} // namespace
} // namespace qb::test
