/*
 * Turns one command text into words in a single forward pass over its bytes. parse drops the
 * carriage return of each CR LF pair and gives the result to a Reader, whose words() calls step()
 * until index_ reaches the end. A step takes one character or construct and adds to word_, ends
 * the word, changes the quote state or throws AppFailure, so no partial list ever comes back. Text
 * put in for the tilde and variables goes straight into word_ and is not read again: a home folder
 * with a space in it stays one word.
 */
#include "shared/command_words.h"

#include <utility>

#include "platform/paths.h"
#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb::CommandWords {
namespace {

[[noreturn]] void fail(std::string_view german)
{
    throw AppFailure(localized(german));
}

constexpr std::string_view unclosedQuote = "Ein Anführungszeichen ist nicht geschlossen.";

// A variable name runs over ASCII letters, digits and "_", and over every other character that is
// not white space: a name that goes on with a non-ASCII letter is then refused rather than cut short.
bool continuesName(const characters::Character& c)
{
    if (c.valid && c.code < 0x80)
        return (c.code >= 'a' && c.code <= 'z') || (c.code >= 'A' && c.code <= 'Z') ||
               (c.code >= '0' && c.code <= '9') || c.code == '_';
    return !characters::isWhiteSpace(c);
}

class Reader {
public:
    // Keeps its own copy of the text but only views of both folders, so their strings must outlive
    // the Reader.
    Reader(std::string text, std::string_view directory, std::string_view home)
        : text_(std::move(text))
        , directory_(directory)
        , home_(home)
    {
    }

    // Good for one call per Reader: it moves the collected words out and leaves index_ at the end.
    std::vector<std::string> words()
    {
        while (index_ < text_.size())
            step();
        // Reached with a quote still open when the text runs out inside it, as in "abc without the
        // closing mark.
        if (quote_ != Quote::none)
            fail(unclosedQuote);
        // White space ends a word, so the last one is still pending when the text ends right
        // behind it.
        if (started_)
            words_.push_back(std::move(word_));
        // Happens for empty text, and for text of white space and comments only.
        if (words_.empty())
            fail("Bitte einen Docker-Befehl eingeben.");
        return std::move(words_);
    }

private:
    enum class Quote { none, single, dbl };

    void step()
    {
        const char c = text_[index_];
        const auto character = characters::at(text_, index_);
        // Has to come before the switch: inside single quotes backslash, "$", backtick and double
        // quote are plain text, so '$HOME' gives the five characters $HOME.
        if (quote_ == Quote::single) {
            if (c == '\'')
                quote_ = Quote::none;
            else
                word_.append(text_, index_, character.size);
            index_ += character.size;
            return;
        }
        // These characters act the same outside quotes and inside double quotes; what follows the
        // switch under Quote::none applies outside quotes only.
        switch (c) {
        case '\\':
            return backslash();
        case '"':
            quote_ = quote_ == Quote::none ? Quote::dbl : Quote::none;
            started_ = true;
            ++index_;
            return;
        case '`':
            fail("Shell-Auswertung mit Backticks wird nicht unterstützt. Bitte einen konkreten Pfad verwenden.");
        case '$':
            return dollar();
        default:
            break;
        }
        if (quote_ == Quote::none) {
            if (c == '\'') {
                if (index_ + 1 == text_.size())
                    fail(unclosedQuote);
                quote_ = Quote::single;
                started_ = true;
                ++index_;
                return;
            }
            if (characters::isWhiteSpace(character)) {
                // Only a started word is stored, so a run of blanks adds no empty words, while ''
                // between blanks adds one.
                if (started_)
                    words_.push_back(std::exchange(word_, {}));
                started_ = false;
                index_ += character.size;
                return;
            }
            // Refused in the middle of a word too: a;b fails, whereas "a;b" and a\;b pass as plain
            // text.
            if (std::string_view(";|&<>").find(c) != std::string_view::npos)
                fail("Bitte genau einen Docker-Befehl ohne Pipes, Umleitungen oder verkettete Shell-Befehle eingeben.");
            // A comment starts only where a word could start; in a#b the "#" is an ordinary
            // character.
            if (c == '#' && !started_) {
                const auto end = text_.find('\n', index_);
                index_ = end == std::string::npos ? text_.size() : end; // the line feed ends the word
                return;
            }
            // Only a bare "~" or "~/" at the start of a word is replaced. With the home /h, ~/x
            // gives /h here and /x in the next steps; ~user and a~ are copied as they stand.
            if (c == '~' && !started_ && (index_ + 1 == text_.size() || text_[index_ + 1] == '/')) {
                word_ += home_;
                started_ = true;
                ++index_;
                return;
            }
        }
        word_.append(text_, index_, character.size);
        started_ = true;
        index_ += character.size;
    }

    void backslash()
    {
        if (index_ + 1 == text_.size())
            fail("Unvollständiger Backslash am Ende des Befehls.");
        const char next = text_[index_ + 1];
        // Works for CR LF input only because withLineFeeds ran first; otherwise the backslash
        // would escape the carriage return. Here ab, backslash, line feed, cd gives abcd.
        if (next == '\n') { // a line continuation: the word neither ends nor starts
            index_ += 2;
            return;
        }
        // Inside double quotes a backslash escapes only these four characters, so "\d" keeps both
        // of its characters and "\$" gives "$".
        if (quote_ == Quote::dbl && std::string_view("$`\"\\").find(next) == std::string_view::npos) {
            word_ += '\\'; // the next character is read on its own in the next step
            ++index_;
            return;
        }
        const auto escaped = characters::at(text_, index_ + 1);
        word_.append(text_, index_ + 1, escaped.size);
        started_ = true;
        index_ += 1 + escaped.size;
    }

    void dollar()
    {
        const std::string_view rest = std::string_view(text_).substr(index_);
        // Set even if the replacement turns out empty, so the variable still yields a word.
        started_ = true;
        // Both spellings are six bytes long, hence the one step of 6.
        if (rest.starts_with("$(pwd)") || rest.starts_with("${PWD}")) {
            word_ += directory_;
            index_ += 6;
            return;
        }
        if (rest.starts_with("${HOME}")) {
            word_ += home_;
            index_ += 7;
            return;
        }
        if (rest.starts_with("$("))
            fail("Nur $(pwd) ist als Befehlsersetzung unterstützt. Andere Shell-Befehle bitte im Terminal ausführen.");
        // Starts behind the "$". For $HOME/x the loop stops at "/" with end 5 and the name HOME. A
        // lone "$" or ${OTHER} gives an empty name and is refused below.
        std::size_t end = 1;
        while (end < rest.size()) {
            const auto c = characters::at(rest, end);
            if (!continuesName(c))
                break;
            end += c.size;
        }
        const std::string_view name = rest.substr(1, end - 1);
        if (name == "HOME")
            word_ += home_;
        else if (name == "PWD")
            word_ += directory_;
        else
            fail("Nicht unterstützte Shell-Variable. $HOME, $PWD und $(pwd) sind möglich; literale Dollarzeichen "
                 "in einfache Anführungszeichen setzen.");
        index_ += end;
    }

    std::string text_;
    std::string_view directory_;
    std::string_view home_;
    std::size_t index_ = 0;
    std::vector<std::string> words_;
    std::string word_;
    bool started_ = false; // an empty quoted word still counts
    Quote quote_ = Quote::none;
};

// Only a carriage return directly before a line feed goes; a single one stays in the text.
std::string withLineFeeds(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        result += text[i];
    }
    return result;
}

} // namespace

std::vector<std::string> parse(std::string_view text, std::string_view directory)
{
    // Held in a local because the other overload takes a view; the returned words are strings of
    // their own.
    const std::string home = paths::homeFolder();
    return parse(text, directory, home);
}

std::vector<std::string> parse(std::string_view text, std::string_view directory, std::string_view home)
{
    return Reader(withLineFeeds(text), directory, home).words();
}

} // namespace qb::CommandWords
