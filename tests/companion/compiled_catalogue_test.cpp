#include "companion/compiled_catalogue.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(CompiledCatalogue, EveryKeyIsFoundAndAnswersAsTheCatalogueSays)
{
    const auto english = compiledTranslations("en");
    ASSERT_GT(english.size(), 100U);
    // Sorted and without a key twice, or the binary search misses some.
    for (const auto& entry : english)
        EXPECT_EQ(translated(english, entry.german), entry.text) << entry.german;

    // Line feeds and letters beyond ASCII arrive as the catalogue holds them.
    EXPECT_EQ(translated(english, "Docker-Konfiguration konnte nicht geprüft werden."),
              "The Docker configuration could not be checked.");
    EXPECT_EQ(translated(english, "\n\nVerwendende Container:\n"), "\n\nContainers using it:\n");
    EXPECT_EQ(translated(english, "Unbekannte Option: %1"), "Unknown option: %1");
    EXPECT_EQ(translated(english, "Kein Text des Katalogs"), "");

    EXPECT_EQ(translated(compiledTranslations("de"), "Containers"), "Container");
    EXPECT_EQ(translated(compiledTranslations("de"), "Läuft"), "");
    EXPECT_TRUE(compiledTranslations("fr").empty());
}

} // namespace
} // namespace qb
