/*
 * Checks how one typed command line is split into words by shell-like rules without a shell.
 * Quotes, backslashes, comments and line continuations are resolved, and the home and working
 * folders are filled in from arguments. Whatever would need a real shell is refused with a
 * message. Both helpers below parse with the same two folders: one returns the words, the other
 * the message of the failure.
 */
#include "shared/command_words.h"

#include <gtest/gtest.h>

#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

using Words = std::vector<std::string>;

// The working folder contains a space on purpose: an inserted path must stay one word even without
// quotes.
Words words(std::string_view text)
{
    return CommandWords::parse(text, "/srv/my project", "/home/anna");
}

// Gives the message of a refusal, or a text that matches no expected message if the command is
// accepted.
std::string failure(std::string_view text)
{
    try {
        words(text);
    } catch (const AppFailure& error) {
        return error.message();
    }
    return "(no failure)";
}

TEST(CommandWords, QuotesBackslashesAndContinuations)
{
    // Quoted pieces that touch join into one word, so 'a''b' gives "ab", and '' alone still makes
    // an empty word. Inside double quotes a backslash disappears only before a few characters such
    // as $, a quote, a backslash or a backtick. Inside single quotes everything stays literal. A
    // "#" starts a comment only at the beginning of a word, so "a#b" is kept.
    const std::vector<std::pair<std::string_view, Words>> cases = {
        {"docker run  -v 'a b':/x \"c d\" img", {"docker", "run", "-v", "a b:/x", "c d", "img"}},
        {"a\\ b", {"a b"}},
        {"''", {""}},
        {"run '' x", {"run", "", "x"}},
        {"'a''b'", {"ab"}},
        {"'$HOME `x` \\n'", {"$HOME `x` \\n"}},
        {"\"a\\b\"", {"a\\b"}}, // an ordinary letter keeps its backslash
        {"\"\\$HOME \\\" \\\\ \\`\"", {"$HOME \" \\ `"}},
        {"\"it's; a|b & <c> #d ~\"", {"it's; a|b & <c> #d ~"}},
        {"ab\\\ncd", {"abcd"}}, // a line continuation joins the halves
        {"a \\\n b", {"a", "b"}},
        {"a\\\r\nb", {"ab"}},         // CR LF is a line feed
        {"run x \\\n", {"run", "x"}}, // dropped at the very end
        {"a\\;b \\|", {"a;b", "|"}},
        {"a#b # the rest\nc", {"a#b", "c"}},
        {"a # only a comment", {"a"}},
        {"a\tb\nc\xc2\xa0"
         "d",
         {"a", "b", "c", "d"}},                                // any Unicode white space separates
        {"caf\xc3\xa9 \xff\xfe", {"caf\xc3\xa9", "\xff\xfe"}}, // bytes that are not UTF-8 stay as they are
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(words(text), expected) << text;
}

TEST(CommandWords, HomeAndWorkingFolder)
{
    // A tilde stands for the home folder only at the start of a word, and there only alone or
    // before a slash; "~:" and "~anna" stay as typed. Variables are also replaced in the middle of
    // a word, as in "-v=$HOME:$PWD", where the colon ends the name.
    const std::vector<std::pair<std::string_view, Words>> cases = {
        {"$HOME/x ${HOME}/x ~/x", {"/home/anna/x", "/home/anna/x", "/home/anna/x"}},
        {"~", {"/home/anna"}},
        {"~: ~anna a~/x", {"~:", "~anna", "a~/x"}},
        {"$PWD ${PWD}/a $(pwd):/src \"$PWD\"",
         {"/srv/my project", "/srv/my project/a", "/srv/my project:/src", "/srv/my project"}},
        {"-v=$HOME:$PWD", {"-v=/home/anna:/srv/my project"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(words(text), expected) << text;
}

TEST(CommandWords, RefusesWhatNeedsAShell)
{
    const std::string variable = "Nicht unterstützte Shell-Variable. $HOME, $PWD und $(pwd) sind möglich; literale "
                                 "Dollarzeichen in einfache Anführungszeichen setzen.";
    const std::string chain = "Bitte genau einen Docker-Befehl ohne Pipes, Umleitungen oder verkettete "
                              "Shell-Befehle eingeben.";
    // Most rows hold one offence outside single quotes. "$HOMEDIR" must not be read as $HOME
    // followed by "DIR", so the name is taken to its end before it is compared. A command that is
    // empty, blank or only a comment gets the same message, as no word is left in any of them.
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"run x\\", "Unvollständiger Backslash am Ende des Befehls."},
        {"run 'x", "Ein Anführungszeichen ist nicht geschlossen."},
        {"run \"x", "Ein Anführungszeichen ist nicht geschlossen."},
        {"run '", "Ein Anführungszeichen ist nicht geschlossen."},
        {"run `pwd`", "Shell-Auswertung mit Backticks wird nicht unterstützt. Bitte einen konkreten Pfad verwenden."},
        {"\"`x`\"", "Shell-Auswertung mit Backticks wird nicht unterstützt. Bitte einen konkreten Pfad verwenden."},
        {"$(whoami)", "Nur $(pwd) ist als Befehlsersetzung unterstützt. Andere Shell-Befehle bitte im Terminal "
                      "ausführen."},
        {"$USER", variable},
        {"$HOMEDIR", variable},
        {"$HOME\xc3\xa9", variable}, // the name goes on with a letter
        {"${HOME", variable},
        {"${USER}", variable},
        {"a $ b", variable},
        {"a$", variable},
        {"\"$/x\"", variable},
        {"a;b", chain},
        {"ps | grep x", chain},
        {"a && b", chain},
        {"a > out", chain},
        {"a <in", chain},
        {"", "Bitte einen Docker-Befehl eingeben."},
        {" \n\t ", "Bitte einen Docker-Befehl eingeben."},
        {"# docker run", "Bitte einen Docker-Befehl eingeben."},
        {"'x' $(ls) `y`", "Nur $(pwd) ist als Befehlsersetzung unterstützt. Andere Shell-Befehle bitte im "
                          "Terminal ausführen."}, // the first offence decides
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(failure(text), expected) << text;
}

TEST(CommandWords, MessagesAreLookedUp)
{
    // An empty answer for other texts means that the catalogue has no translation for them.
    installCatalogue([](std::string_view german) {
        return german == "Bitte einen Docker-Befehl eingeben." ? "Please enter a Docker command." : "";
    });
    EXPECT_EQ(failure(" "), "Please enter a Docker command.");
    // Removed again, as the other tests compare German messages.
    installCatalogue({});
}

} // namespace
} // namespace qb
