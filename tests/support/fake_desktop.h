#pragma once

// The one fake of the desktop and its login item. It records every terminal script and address
// it is handed, with the script's text as it was then; a test may run the script itself, as a
// terminal would, or make the desktop fail.

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/login_item.h"
#include "shared/failure.h"

namespace qb::test {

class FakeDesktop final : public Desktop {
public:
    struct Terminal {
        std::string script;      // its path
        std::string text;        // its content when it was handed over
        LateFailure lateFailure; // a test calls it as an emulator that ended too early would
    };

    // Runs in place of a terminal emulator, after the script was recorded; may throw.
    std::function<void(const std::string& script)> terminal{};
    bool terminalFails = false;
    bool openerFails = false;

    void openTerminal(const std::string& script, LateFailure lateFailure) override
    {
        if (terminalFails)
            throw AppFailure("Terminal konnte nicht geöffnet werden: no emulator in this test");
        terminals.push_back({script, files::readAll(script), std::move(lateFailure)});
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

// The login item as the system keeps it, with the calls that changed it; a change can be made to
// fail with the system's error.
class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return current; }
    void registerItem() override
    {
        calls.emplace_back("register");
        if (failChanges)
            throw std::system_error(EACCES, std::generic_category(), "autostart");
        current = registrationNeedsApproval ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
    }
    void unregisterItem() override
    {
        calls.emplace_back("unregister");
        if (failChanges)
            throw std::system_error(EACCES, std::generic_category(), "autostart");
        current = LoginItemStatus::notRegistered;
    }
    void openSettings() override { calls.emplace_back("open settings"); }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    bool registrationNeedsApproval = false;
    bool failChanges = false;
    std::vector<std::string> calls;
};

} // namespace qb::test
