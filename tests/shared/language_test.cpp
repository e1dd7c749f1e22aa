/*
 * Checks how the interface language is chosen between German and English, first from the locale
 * variables alone and then with a stored preference in front of them. The tests change the
 * environment of the running process, so each case states its variables in full.
 */
#include "shared/language.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_folder.h"

namespace qb {
namespace {

using Locale = std::map<std::string, std::string>;

// Sets exactly the given locale variables for the test; the others are unset.
void useLocale(test::ScopedEnvironment& environment, const Locale& locale)
{
    // Variables missing from the map are removed, so the settings of the machine running the tests
    // cannot decide a case.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto found = locale.find(name); found != locale.end())
            environment.set(name, found->second);
        else
            environment.unset(name);
    }
}

TEST(SystemLanguage, TheFirstLocaleThatIsSetDecidesAndOnlyGermanIsGerman)
{
    // LANGUAGE comes before LC_ALL, then LC_MESSAGES, then LANG, and an empty value counts as
    // unset. The first one set decides alone: "fr:de" yields English although German is listed
    // second. The language part is compared whole and without regard to case, so "DE_de" is German
    // and "dem" is not.
    const std::vector<std::pair<Locale, std::string>> cases = {
        {{}, "en"},
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "de"}}, "de"},
        {{{"LANG", "de-CH"}}, "de"},
        {{{"LANG", "de_AT@euro"}}, "de"},
        {{{"LANG", "fr_FR.UTF-8"}}, "en"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LANG", "DE_de"}}, "de"},
        {{{"LANG", "dem"}}, "en"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}}, "de"},
        {{{"LC_MESSAGES", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, "en"},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", "de:en"}}, "de"},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "fr:de"}}, "en"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", ""}, {"LC_ALL", ""}}, "de"},
    };
    for (const auto& [locale, expected] : cases) {
        test::ScopedEnvironment environment;
        useLocale(environment, locale);
        std::string shown;
        for (const auto& [name, value] : locale)
            shown += name + "=" + value + " ";
        EXPECT_EQ(language::systemLanguage(), expected) << shown;
    }
}

TEST(ChosenLanguage, TheStoredChoiceComesBeforeTheSystems)
{
    test::TemporaryFolder folder;
    const std::string path = folder.path() + "/preferences.json";
    test::ScopedEnvironment environment;
    useLocale(environment, {{"LANG", "de_DE.UTF-8"}});
    // The system is German here, so the French row shows that a stored language other than the two
    // falls back to the system.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"AppleLanguages": ["en"]})", "en"},
        {R"({"AppleLanguages": ["de-CH", "en"]})", "de"},
        {R"({"AppleLanguages": ["fr"]})", "de"},
        {R"({})", "de"},
    };
    for (const auto& [file, expected] : cases) {
        files::writePrivateFile(path, file);
        // Preferences is constructed after the write, so each row reads its own file.
        EXPECT_EQ(language::chosen(Preferences(path)), expected) << file;
    }
    // With a French system the fallback is English, so "de" can only come from the file.
    useLocale(environment, {{"LANG", "fr_FR.UTF-8"}});
    files::writePrivateFile(path, R"({"AppleLanguages": ["de"]})");
    EXPECT_EQ(language::chosen(Preferences(path)), "de");
    EXPECT_EQ(language::chosen(Preferences(folder.path() + "/missing.json")), "en");
}

} // namespace
} // namespace qb
