#pragma once

// Child processes of the machine: each dies with the app, also when the app is killed (SIGKILL
// from the kernel as soon as the app's main thread ends), creates its files private (umask 077),
// and keeps what it last wrote to standard error for the error message.

#include <QProcess>

#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qb::linux_host {

class ChildProcess {
public:
    enum class Output { discard, read };

    // Starts `command` (program first). `keepDescriptor`, when 0 or more, becomes the child's
    // descriptor 3. Standard output is discarded unless it is to be read. Throws
    // std::runtime_error when it cannot start.
    explicit ChildProcess(const std::vector<std::string>& command, int keepDescriptor = -1,
                          Output output = Output::discard);
    ~ChildProcess(); // kills and reaps a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    QProcess& process() { return *process_; }
    bool running() const { return process_->state() != QProcess::NotRunning; }
    qint64 pid() const { return process_->processId(); }

    // The last few kilobytes of standard error, trimmed.
    std::string errorOutput();

    // Waits until the child has ended and is reaped; kills it when `grace` runs out first.
    QCoro::Task<> finish(std::chrono::milliseconds grace);

private:
    std::unique_ptr<QProcess> process_;
    std::string errors_;
};

// The program's path when it exists and may be run, else nothing.
bool isRunnable(const std::string& program);

} // namespace qb::linux_host
