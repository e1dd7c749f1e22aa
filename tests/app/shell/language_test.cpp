/*
 * Covers the path from the stored language list to the texts on screen. The preferences file
 * yields a selection of "de", "en" or "system", a locale settles what "system" means, and
 * installing the result switches the text catalogue, the default QLocale and Qt's own
 * translations. The installed language is process-wide, so the catalogue test clears its catalogue
 * at the end.
 */
#include "app/shell/language.h"

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "shared/preferences.h"
#include "shared/texts.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

// Each test gets its own folder, and the preferences file does not exist until store or an applied
// choice writes it. Stored content is compared as parsed JSON, so its formatting does not matter.
class Language : public testing::Test {
protected:
    void store(const std::string& json) { files::writePrivateFile(path(), json); }
    std::string path() const { return folder / "preferences.json"; }
    json::Value stored() const { return json::parse(files::readAll(path())); }

    test::TemporaryFolder folder;
};

TEST_F(Language, TheStoredListsFirstCodeChoosesGermanOrEnglish)
{
    // The first entry alone decides: "fr" before "de" gives "system". Region parts are ignored, so
    // "de-CH" gives "de", and the leading hyphen in "-en-GB" does no harm. The match is
    // case-sensitive, and a wrong type or unreadable file falls back to "system".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"AppleLanguages": ["de-CH", "en"]})", "de"},
        {R"({"AppleLanguages": ["en"]})", "en"},
        {R"({"AppleLanguages": ["-en-GB"]})", "en"},
        {R"({"AppleLanguages": ["fr", "de"]})", "system"},
        {R"({"AppleLanguages": []})", "system"},
        {R"({"AppleLanguages": "de"})", "system"},
        {R"({"AppleLanguages": [7]})", "system"},
        {R"({"AppleLanguages": ["DE"]})", "system"},
        {R"({"other": true})", "system"},
        {R"(not json)", "system"},
    };
    for (const auto& [file, selection] : cases) {
        store(file);
        // Both objects are built after the file is written, as at a launch, so the selection
        // equals the launch selection and no restart is due.
        Preferences preferences(path());
        const AppLanguage language(preferences);
        EXPECT_EQ(language.selection(), selection) << file;
        EXPECT_EQ(language.launchSelection(), selection) << file;
        EXPECT_FALSE(language.restartRequired()) << file;
    }
}

TEST_F(Language, AChoiceIsStoredAndAsksForARestartUntilItIsTheLaunchsAgain)
{
    Preferences preferences(path()); // no file: "system"
    AppLanguage language(preferences);
    int changes = 0;
    QObject::connect(&language, &AppLanguage::changed, [&changes] { ++changes; });

    language.apply("en");
    EXPECT_EQ(language.selection(), "en");
    EXPECT_TRUE(language.restartRequired());
    EXPECT_EQ(stored(), json::parse(R"({"AppleLanguages": ["en"]})"));

    language.apply("fr"); // ignored: nothing changes, nothing is written
    EXPECT_EQ(language.selection(), "en");
    EXPECT_EQ(stored(), json::parse(R"({"AppleLanguages": ["en"]})"));

    // Going back to "system" removes the key instead of storing the word, which leaves an empty
    // object. The count of 2 stands for "en" and "system"; the ignored "fr" emits nothing.
    language.apply("system");
    EXPECT_FALSE(language.restartRequired());
    EXPECT_EQ(stored(), json::Value::object());
    EXPECT_EQ(changes, 2);

    // What was stored is the next launch's choice.
    language.apply("de");
    Preferences reread(path());
    EXPECT_EQ(AppLanguage(reread).selection(), "de");
}

// The locale is consulted for "system" alone. Any German region counts, other languages and the C
// locale fall to English, and an explicit choice wins over the locale.
TEST_F(Language, TheSystemLanguageIsGermanOnlyForAGermanLocale)
{
    EXPECT_EQ(effectiveLanguage("system", QLocale(QStringLiteral("de_AT"))), "de");
    EXPECT_EQ(effectiveLanguage("system", QLocale(QStringLiteral("fr_FR"))), "en");
    EXPECT_EQ(effectiveLanguage("system", QLocale::c()), "en");
    EXPECT_EQ(effectiveLanguage("de", QLocale(QStringLiteral("fr_FR"))), "de");
    EXPECT_EQ(effectiveLanguage("en", QLocale(QStringLiteral("de_DE"))), "en");
}

TEST(Catalogue, EnglishAnswersTheCodesTextsAndGermanOnlyItsOwnKeys)
{
    installLanguage("en");
    EXPECT_EQ(localized("Läuft"), "Running");
    EXPECT_EQ(localized("Containers"), "Containers");
    EXPECT_EQ(localized("Unbekannte Option: %1", {"--x"}), "Unknown option: --x");
    EXPECT_EQ(QLocale().language(), QLocale::English);

    installLanguage("de");
    EXPECT_EQ(localized("Containers"), "Container");
    // German has no entry for this text, so the key itself comes back.
    EXPECT_EQ(localized("Läuft"), "Läuft");
    EXPECT_EQ(QLocale().language(), QLocale::German);
    // Qt's own texts, such as the standard buttons, follow the language.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    // Switching back must also take Qt's German translation out again.
    installLanguage("en");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    installCatalogue({});
}

} // namespace
} // namespace qb
