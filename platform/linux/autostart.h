#pragma once

// The login item of a Linux desktop: an XDG autostart entry, "quillbarrow.desktop" in the
// "autostart" folder of $XDG_CONFIG_HOME (~/.config), that starts the app's program. An entry
// counts as registered when it starts this program and is neither hidden nor switched off.
// Nothing needs approval.

#include <string>

#include "platform/login_item.h"

namespace qb::linux_host {

class AutostartEntry final : public LoginItem {
public:
    // `program` is the app's absolute path, as the entry starts it.
    explicit AutostartEntry(std::string program);

    // The entry's path, read anew from the environment.
    static std::string path();

    LoginItemStatus status() const override;
    void registerItem() override;   // writes the entry atomically (0600)
    void unregisterItem() override; // removes it; a missing entry is fine
    void openSettings() override {} // the desktop has no such list to show

    // The Exec value that starts `program` without arguments, quoted as the entry's format asks.
    static std::string execValue(const std::string& program);

private:
    std::string program_;
};

} // namespace qb::linux_host
