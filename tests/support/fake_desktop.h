#pragma once

// The one fake of the desktop. It records every terminal script and address it is handed, with
// the script's text as it was then; a test may run the script itself, as a terminal would, or
// make the desktop fail.

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/files.h"
#include "shared/failure.h"

namespace qb::test {

class FakeDesktop final : public Desktop {
public:
    struct Terminal {
        std::string script; // its path
        std::string text;   // its content when it was handed over
    };

    // Runs in place of a terminal emulator, after the script was recorded; may throw.
    std::function<void(const std::string& script)> terminal{};
    bool terminalFails = false;
    bool openerFails = false;

    void openTerminal(const std::string& script) override
    {
        if (terminalFails)
            throw AppFailure("Terminal konnte nicht geöffnet werden: no emulator in this test");
        terminals.push_back({script, files::readAll(script)});
        if (terminal)
            terminal(script);
    }

    QCoro::Task<bool> openURL(std::string url) override
    {
        urls.push_back(url);
        co_return !openerFails;
    }

    std::vector<Terminal> terminals;
    std::vector<std::string> urls;
};

} // namespace qb::test
