#pragma once

// The app as its own login item: started whenever the user logs in. The system keeps the
// registration; the app only reads and changes it.

namespace qb {

enum class LoginItemStatus {
    notRegistered,
    enabled,
    requiresApproval, // registered, waiting for the user's consent in the system's settings
};

class LoginItem {
public:
    LoginItem() = default;
    LoginItem(const LoginItem&) = delete;
    LoginItem& operator=(const LoginItem&) = delete;
    virtual ~LoginItem() = default;

    // Read anew on every call.
    virtual LoginItemStatus status() const = 0;
    // Each throws the system's error when the registration cannot be changed.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Shows the system's list of login items, where a registration is approved.
    virtual void openSettings() = 0;
};

} // namespace qb
