/*
 * Keeps one desktop entry file that starts the given program at login. The file is the sole
 * record: status() reads and parses it anew on each call, so an edit made outside the app counts
 * at once. registerItem() and status() both build the Exec text with execValue(), and status()
 * compares the two as whole strings.
 */
#include "platform/linux/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"

namespace qb::linux_host {
namespace {

// The value of `key` in the "[Desktop Entry]" group, as written; none when absent.
std::optional<std::string> entryValue(const std::string& text, const std::string& key)
{
    // The group header must match the whole line, the key must be followed directly by "=", and
    // the first match wins. The same key in another group is passed over.
    std::istringstream lines(text);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

} // namespace

AutostartEntry::AutostartEntry(std::string program) : program_(std::move(program)) {}

std::string AutostartEntry::path()
{
    return paths::join(paths::configHome(), "autostart/quillbarrow.desktop");
}

// Two passes, in this order, because the second must also double the backslashes that the first
// added. For /opt/a$b% the first pass gives "/opt/a\$b%" and the second "/opt/a\\$b%%", both with
// the quotes. A single backslash in the path ends up as four.
std::string AutostartEntry::execValue(const std::string& program)
{
    // Inside double quotes `"`, "`", "$" and "\" take a backslash; then the value's own escape
    // doubles every backslash, and "%" is written "%%".
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

LoginItemStatus AutostartEntry::status() const
{
    std::optional<std::string> text;
    try {
        text = files::readIfPresent(path());
    } catch (const std::exception&) {
        // An entry that cannot be read is reported like an absent one, so status() does not throw
        // for it.
        return LoginItemStatus::notRegistered;
    }
    // An absent key yields no value, which equals neither "true" nor "false", so an entry without
    // Hidden or the GNOME key still counts as enabled. An absent Exec never equals the expected
    // text.
    if (!text || entryValue(*text, "Exec") != execValue(program_) || entryValue(*text, "Hidden") == "true" ||
        entryValue(*text, "X-GNOME-Autostart-enabled") == "false")
        return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

void AutostartEntry::registerItem()
{
    // The folder comes first, since the temporary file of the atomic write is created beside the
    // entry.
    files::createFolders(paths::join(paths::configHome(), "autostart"), 0700);
    files::writeAtomically(path(),
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Quillbarrow\n"
                           "Exec=" +
                               execValue(program_) +
                               "\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n",
                           0600);
}

void AutostartEntry::unregisterItem()
{
    if (::unlink(path().c_str()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), path());
}

} // namespace qb::linux_host
