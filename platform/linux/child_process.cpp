#include "platform/linux/child_process.h"

#include "platform/linux/child_signals.h"
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace qb::linux_host {
namespace {

constexpr std::size_t keptErrorBytes = 8192;

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, int keepDescriptor, Output output)
    : process_(std::make_unique<QProcess>())
{
    process_->setProgram(QString::fromStdString(command.front()));
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments << QString::fromStdString(command[i]);
    process_->setArguments(arguments);
    if (output == Output::discard)
        process_->setStandardOutputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    process_->setChildProcessModifier([parent, keepDescriptor] {
        // The death signal follows the thread that forked: the main thread, which lives as long
        // as the app does.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1); // the app died before the signal was armed
        // A group of its own: Ctrl+C or a hang-up of the app's terminal reaches the app, which
        // ends its children in order (QEMU would stop at once, before the guest prepared).
        ::setpgid(0, 0);
        unblockSignalsInChild();
        ::umask(077);
        if (keepDescriptor == 3)
            ::fcntl(3, F_SETFD, 0);
        else if (keepDescriptor >= 0 && ::dup2(keepDescriptor, 3) < 0)
            ::_exit(1);
    });
    QObject::connect(process_.get(), &QProcess::readyReadStandardError, [this] { errorOutput(); });
    process_->start(QIODevice::ReadWrite);
    if (!process_->waitForStarted(-1))
        throw std::runtime_error(command.front() + ": " + process_->errorString().toStdString());
}

ChildProcess::~ChildProcess()
{
    // Nobody hears of this end: a wait that is still suspended on it stays so, instead of
    // resuming into an owner that is being destroyed.
    process_->blockSignals(true);
    if (running()) {
        process_->kill();
        process_->waitForFinished(-1);
    }
}

std::string ChildProcess::errorOutput()
{
    errors_ += process_->readAllStandardError().toStdString();
    if (errors_.size() > keptErrorBytes)
        errors_.erase(0, errors_.size() - keptErrorBytes);
    auto text = errors_;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

QCoro::Task<> ChildProcess::finish(std::chrono::milliseconds grace)
{
    if (running()) {
        // One wait for the end, and a timer that kills when the grace runs out. (A wait with a
        // time-out that expires leaves its connection behind, which the end then calls into.)
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, process_.get(), [process = process_.get()] { process->kill(); });
        deadline.start(grace);
        co_await qCoro(process_.get(), &QProcess::finished);
    }
    errorOutput();
}

bool isRunnable(const std::string& program)
{
    struct stat info{};
    return !program.empty() && ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

} // namespace qb::linux_host
