#pragma once

// Splits one pasted Docker command into its words without a shell. It understands the shell syntax
// that a single command needs (quotes, backslashes, line continuations, comments, a leading "~",
// $HOME, $PWD and $(pwd)) and refuses everything that needs a real shell with a text that says
// what to do instead.

#include <string>
#include <string_view>
#include <vector>

namespace qb::CommandWords {

// The words of `text`, at least one. `directory` stands in for $PWD and $(pwd), `home` for the
// tilde and $HOME (by default the current user's home folder). The text is raw bytes: special
// characters are ASCII, everything else is copied as it stands. Throws AppFailure.
std::vector<std::string> parse(std::string_view text, std::string_view directory);
std::vector<std::string> parse(std::string_view text, std::string_view directory, std::string_view home);

} // namespace qb::CommandWords
