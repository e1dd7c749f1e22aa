#include "shared/texts.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(Texts, GermanUnlessACatalogueAnswers)
{
    EXPECT_EQ(localized("Läuft"), "Läuft");
    installCatalogue([](std::string_view german) { return german == "Läuft" ? "Running" : ""; });
    EXPECT_EQ(localized("Läuft"), "Running");
    EXPECT_EQ(localized("Gestoppt"), "Gestoppt"); // no entry: German stands
    installCatalogue({});
    EXPECT_EQ(localized("Läuft"), "Läuft");
}

} // namespace
} // namespace qb
