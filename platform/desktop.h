#pragma once

// What the app hands to the user's desktop: a terminal window that runs a script, and an address
// for the desktop's opener (a web address opens in the default browser).

#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace qb {

class Desktop {
public:
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    virtual ~Desktop() = default;

    // Called with a failure's text, on the main thread, some time after openTerminal returned.
    using LateFailure = std::function<void(std::string text)>;

    // Opens a window of the user's terminal emulator that runs the executable file `script`, as
    // a program of its own that outlives the app. Returns once the emulator has started; throws
    // AppFailure when none could be started. An emulator that ends without having run the script
    // (which deletes itself first) failed late: the script is deleted then, and `lateFailure`
    // told, unless the desktop object has ended before.
    virtual void openTerminal(const std::string& script, LateFailure lateFailure) = 0;

    // Hands `url` to the desktop's opener. False when the opener cannot be started or reports
    // that it could not open the address.
    virtual QCoro::Task<bool> openURL(std::string url) = 0;
};

} // namespace qb
