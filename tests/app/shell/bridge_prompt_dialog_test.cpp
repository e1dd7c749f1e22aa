// The bridge question as the user sees it: its texts, the adapter choice and its buttons.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "app/shell/bridge_prompt_dialog.h"
#include "tests/support/event_loop.h"

namespace qb::test {
namespace {

// The question is found from outside, by object name among the application's top-level widgets,
// since the prompt hands out no pointer to it. Visibility is part of the test because a closed
// dialog can stay in that list until it is deleted. Null means that no question is on screen, and
// the tests wait for both outcomes.
QDialog* shownQuestion()
{
    for (auto* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "bridgePrompt" && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// Each adapter covers one display case: a name that looks like markup, an empty name and a plain
// one. The preselected index is 1 because a combo box selects index 0 by itself, so 0 would not
// show that the value was used.
BridgeQuestion questionWithAdapters()
{
    return BridgeQuestion{.message = "Bridge für Macvlan verwenden?",
                          .informativeText = "Wähle einen Netzwerkadapter.",
                          .adapters = {{.identifier = "br0", .displayName = "<b>Ethernet</b>"},
                                       {.identifier = "br1", .displayName = ""},
                                       {.identifier = "br2", .displayName = "USB"}},
                          .preselected = 1};
}

TEST(BridgePromptDialog, OffersTheAdaptersAndAnswersWithTheChosenOne)
{
    BridgePromptDialog prompt;
    // The answer is kept and not awaited yet: awaiting here would block on a button that the test
    // itself has to press. The dialog must therefore be up by the time ask returns.
    auto answer = prompt.ask(questionWithAdapters());
    QDialog* dialog = shownQuestion();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());

    EXPECT_EQ(dialog->findChild<QLabel*>("message")->text(), "Bridge für Macvlan verwenden?");
    EXPECT_EQ(dialog->findChild<QLabel*>("informativeText")->text(), "Wähle einen Netzwerkadapter.");
    // A QLabel guesses the format by default and would render text that looks like HTML.
    EXPECT_EQ(dialog->findChild<QLabel*>("message")->textFormat(), Qt::PlainText);
    auto* adapters = dialog->findChild<QComboBox*>("adapters");
    ASSERT_NE(adapters, nullptr);
    EXPECT_EQ(adapters->accessibleName(), "Netzwerkadapter");
    EXPECT_EQ(adapters->size(), QSize(420, 26));
    ASSERT_EQ(adapters->count(), 3);
    EXPECT_EQ(adapters->itemText(0), "<b>Ethernet</b>"); // outside text as it stands
    EXPECT_EQ(adapters->itemText(1), "br1");             // no name: its identifier
    EXPECT_EQ(adapters->currentIndex(), 1);
    auto* switchButton = dialog->findChild<QPushButton*>("switch");
    ASSERT_NE(switchButton, nullptr);
    EXPECT_EQ(switchButton->text(), "Auf Bridge wechseln");
    EXPECT_TRUE(switchButton->isDefault());
    EXPECT_EQ(dialog->findChild<QPushButton*>("cancel")->text(), "Abbrechen");

    // Index 2 differs from the preselected 1, so the answer shows that the choice is read when the
    // button is clicked.
    adapters->setCurrentIndex(2);
    switchButton->click();
    EXPECT_EQ(await(std::move(answer)), std::optional<std::size_t>(2));
    EXPECT_TRUE(waitUntil([] { return shownQuestion() == nullptr; }));
}

TEST(BridgePromptDialog, CancelledOrClosedItAnswersNothing)
{
    BridgePromptDialog prompt;
    auto cancelled = prompt.ask(questionWithAdapters());
    ASSERT_NE(shownQuestion(), nullptr);
    shownQuestion()->findChild<QPushButton*>("cancel")->click();
    EXPECT_EQ(await(std::move(cancelled)), std::nullopt);

    // The same prompt is asked a second time, so a cancelled question must leave it usable.
    auto closed = prompt.ask(questionWithAdapters());
    ASSERT_TRUE(waitUntil([] { return shownQuestion() != nullptr; }));
    shownQuestion()->reject(); // Escape or the window's close button
    EXPECT_EQ(await(std::move(closed)), std::nullopt);
}

// With an empty adapter list the preselected 0 points at nothing. The combo box is left out
// altogether, and confirming gives the same empty answer as cancelling.
TEST(BridgePromptDialog, WithoutAdaptersItOnlyInforms)
{
    BridgePromptDialog prompt;
    auto answer = prompt.ask({.message = "Bridge für Macvlan verwenden?",
                              .informativeText = "Aktuell ist kein Bridge-Adapter verfügbar.",
                              .adapters = {},
                              .preselected = 0});
    QDialog* dialog = shownQuestion();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QComboBox*>("adapters"), nullptr);
    EXPECT_EQ(dialog->findChildren<QPushButton*>().size(), 1);
    auto* ok = dialog->findChild<QPushButton*>("ok");
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_EQ(await(std::move(answer)), std::nullopt);
}

TEST(PrintedBridgePrompt, WritesTheQuestionAndSwitchesNothing)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    PrintedBridgePrompt prompt(stream);
    EXPECT_EQ(await(prompt.ask(questionWithAdapters())), std::nullopt);

    // Reading after writing on one stream needs a reposition in between. fread then returns the
    // byte count, and the resize cuts the 4096 zero bytes down to the text.
    std::rewind(stream);
    std::string written(4096, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), stream));
    std::fclose(stream);
    EXPECT_EQ(written,
              "Bridge für Macvlan verwenden?\nWähle einen Netzwerkadapter.\n  <b>Ethernet</b>\n  br1\n  USB\n");
}

} // namespace
} // namespace qb::test
