#pragma once

// The host's file operations for tests that make one of them fail, or end the process there.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "app/backup/backup_files.h"

namespace qb::test {

// The host's file operations, of which the `failAt`-th (counted from 1) fails with EIO.
class FailingFiles final : public BackupFiles {
public:
    explicit FailingFiles(std::size_t failAt) : failAt_(failAt) {}
    bool failed() const { return failed_; }
    const std::string& failedAt() const { return failedAt_; }

protected:
    void willRun(Operation operation, const std::string& path) const override
    {
        if (++count_ == failAt_) {
            failed_ = true;
            failedAt_ = std::to_string(static_cast<int>(operation)) + " " + path;
            throw std::system_error(EIO, std::generic_category(), path);
        }
    }

private:
    std::size_t failAt_;
    mutable std::atomic<std::size_t> count_{0};
    mutable std::atomic<bool> failed_{false};
    mutable std::string failedAt_;
};

// The host's file operations, of which the `killAt`-th ends the process as kill -9 does.
class KillingFiles final : public BackupFiles {
public:
    explicit KillingFiles(std::size_t killAt) : killAt_(killAt) {}

protected:
    void willRun(Operation, const std::string&) const override
    {
        if (++count_ == killAt_)
            ::raise(SIGKILL);
    }

private:
    std::size_t killAt_;
    mutable std::atomic<std::size_t> count_{0};
};

} // namespace qb::test
