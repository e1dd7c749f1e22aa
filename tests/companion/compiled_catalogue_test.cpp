#include "companion/compiled_catalogue.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(CompiledCatalogue, EveryKeyIsFoundAndAnswersAsTheCatalogueSays)
{
    const auto english = compiledCatalogue("en");
    ASSERT_GT(english.entries.size(), 100U);
    // Sorted and without a key twice, or the binary search misses some; offsets inside the texts.
    for (const auto& entry : english.entries) {
        ASSERT_LE(std::size_t{entry.text} + entry.textLength, english.texts.size());
        EXPECT_EQ(english.translated(english.german(entry)), english.text(entry)) << english.german(entry);
    }

    // Line feeds and letters beyond ASCII arrive as the catalogue holds them.
    EXPECT_EQ(english.translated("Docker-Konfiguration konnte nicht geprüft werden."),
              "The Docker configuration could not be checked.");
    EXPECT_EQ(english.translated("\n\nVerwendende Container:\n"), "\n\nContainers using it:\n");
    EXPECT_EQ(english.translated("Unbekannte Option: %1"), "Unknown option: %1");
    EXPECT_EQ(english.translated("Kein Text des Katalogs"), "");

    EXPECT_EQ(compiledCatalogue("de").translated("Containers"), "Container");
    EXPECT_EQ(compiledCatalogue("de").translated("Läuft"), "");
    EXPECT_TRUE(compiledCatalogue("fr").entries.empty());
    EXPECT_EQ(compiledCatalogue("fr").translated("Läuft"), "");
}

} // namespace
} // namespace qb
