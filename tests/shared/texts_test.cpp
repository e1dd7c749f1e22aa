/*
 * Checks that localized() falls back to its German key and fills placeholders; an installed
 * catalogue stays in force between calls, so each test removes its own with installCatalogue({}).
 */
#include "shared/texts.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(Texts, GermanUnlessACatalogueAnswers)
{
    EXPECT_EQ(localized("Läuft"), "Läuft");
    // An empty answer means the catalogue has no entry.
    installCatalogue([](std::string_view german) { return german == "Läuft" ? "Running" : ""; });
    EXPECT_EQ(localized("Läuft"), "Running");
    EXPECT_EQ(localized("Gestoppt"), "Gestoppt"); // no entry: German stands
    installCatalogue({});
    EXPECT_EQ(localized("Läuft"), "Läuft");
}

TEST(Texts, PlaceholdersAreFilledAfterTheLookup)
{
    EXPECT_EQ(localized("%1/%2 · intern", {"5432", "tcp"}), "5432/tcp · intern");
    installCatalogue([](std::string_view german) { return german == "%1/%2 · intern" ? "%1/%2 · internal" : ""; });
    EXPECT_EQ(localized("%1/%2 · intern", {"%2", "udp"}), "%2/udp · internal"); // arguments are not rescanned
    installCatalogue({});
    // %3 has no argument here, so it stays as written.
    EXPECT_EQ(localized("%1 und %3", {"a"}), "a und %3");
}

} // namespace
} // namespace qb
