#pragma once

// AppFailure is the error of the whole system: whatever Quillbarrow detects itself is thrown as
// one, with the text that the user reads. System errors travel as std::system_error instead.

#include <exception>
#include <stdexcept>
#include <string>

namespace qb {

class AppFailure : public std::runtime_error {
public:
    explicit AppFailure(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The text a user reads for any error: an AppFailure's message, a system error's description.
std::string describe(const std::exception& error);
std::string describe(const std::exception_ptr& error);

} // namespace qb
