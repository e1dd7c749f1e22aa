#include "platform/linux/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <qcoro/qcoroprocess.h>

#include "platform/async/clock.h"
#include "platform/linux/child_signals.h"
#include "shared/argument_vector.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb::linux_host {
namespace {

// How each known emulator is told to run a program; Debian's alternative follows its policy.
struct Emulator {
    std::string_view program;
    std::vector<std::string_view> beforeScript;
};

// Whether `process` ends within `limit`. (QCoro's timed wait for a process's end resumes a wait
// that is already over when the process ends quickly.)
QCoro::Task<bool> endsWithin(QProcess& process, std::chrono::milliseconds limit)
{
    const CancellationToken ended;
    const auto connection = QObject::connect(&process, &QProcess::finished, [ended] { ended.cancel(); });
    if (process.state() != QProcess::NotRunning) {
        MonotonicClock clock;
        try {
            co_await sleep(clock, limit, ended);
        } catch (const Cancelled&) {
            // it ended
        }
    }
    QObject::disconnect(connection);
    co_return process.state() == QProcess::NotRunning;
}

const std::vector<Emulator>& knownEmulators()
{
    static const std::vector<Emulator> emulators = {
        {"x-terminal-emulator", {"-e"}},
        {"xdg-terminal-exec", {}},
        {"gnome-terminal", {"--"}},
        {"konsole", {"-e"}},
        {"xfce4-terminal", {"-x"}},
        {"mate-terminal", {"-x"}},
        {"tilix", {"-e"}},
        {"kitty", {}},
        {"alacritty", {"-e"}},
        {"foot", {}},
        {"xterm", {"-e"}},
    };
    return emulators;
}

bool isProgram(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: a name with a slash as it stands, else the first runnable one on $PATH.
std::optional<std::string> findProgram(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string_view::npos)
        return isProgram(std::string(name)) ? std::optional<std::string>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
        if (folder.empty())
            continue;
        std::string candidate = std::string(folder) + "/" + std::string(name);
        if (isProgram(candidate))
            return candidate;
    }
    return std::nullopt;
}

void writeError(int descriptor, int error) noexcept
{
    while (::write(descriptor, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

// Follows one started emulator until its script has started (the script deletes itself first)
// or the emulator has ended without it: then, after the grace time, the script is deleted, as no
// one else would delete the user's command, and the failure is told. It deletes itself once
// settled, and ends with its parent.
class TerminalWatch final : public QObject {
public:
    TerminalWatch(QObject* parent, pid_t emulator, std::string program, std::string script,
                  std::chrono::milliseconds grace, Desktop::LateFailure lateFailure)
        : QObject(parent)
        , program_(std::move(program))
        , script_(std::move(script))
        , grace_(grace)
        , lateFailure_(std::move(lateFailure))
    {
        descriptor_ = static_cast<int>(::syscall(SYS_pidfd_open, emulator, 0));
        if (descriptor_ >= 0) {
            auto* notifier = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
                notifier->setEnabled(false);
                ended_ = std::chrono::steady_clock::now();
            });
        } else {
            ended_ = std::chrono::steady_clock::now(); // gone already
        }
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { check(); });
        poll->start(pollInterval);
    }
    ~TerminalWatch() override
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    TerminalWatch(const TerminalWatch&) = delete;
    TerminalWatch& operator=(const TerminalWatch&) = delete;

private:
    static constexpr std::chrono::milliseconds pollInterval{100};
    static constexpr std::chrono::minutes longest{10}; // a running emulator that long has its window

    void check()
    {
        const auto now = std::chrono::steady_clock::now();
        std::error_code error;
        if (!std::filesystem::exists(script_, error) && !error) {
            deleteLater();
            return;
        }
        if (!ended_) {
            if (now - started_ > longest)
                deleteLater();
            return;
        }
        if (now - *ended_ < grace_)
            return;
        ::unlink(script_.c_str());
        deleteLater();
        if (lateFailure_)
            lateFailure_(localized("Terminal konnte nicht geöffnet werden: ") +
                         localized("%1 wurde beendet, ohne den Befehl auszuführen.", {program_}));
    }

    std::string program_;
    std::string script_;
    std::chrono::milliseconds grace_;
    Desktop::LateFailure lateFailure_;
    int descriptor_ = -1;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> ended_;
};

} // namespace

std::vector<std::vector<std::string>> terminalCommands(const std::string& script)
{
    std::vector<std::vector<std::string>> commands;
    const char* chosen = std::getenv("TERMINAL");
    if (chosen != nullptr) {
        if (auto program = findProgram(chosen))
            commands.push_back({*program, "-e", script});
    }
    for (const auto& emulator : knownEmulators()) {
        auto program = findProgram(emulator.program);
        if (!program)
            continue;
        std::vector<std::string> command{*program};
        command.insert(command.end(), emulator.beforeScript.begin(), emulator.beforeScript.end());
        command.push_back(script);
        commands.push_back(std::move(command));
    }
    return commands;
}

int startDetached(const std::vector<std::string>& command, pid_t* started)
{
    if (command.empty())
        return EINVAL;
    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    const ArgumentVector arguments(command);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        // The middle child ends at once, so the program is nobody's child and the app keeps no
        // zombie; the program's own session keeps the app's Ctrl+C away from it.
        unblockSignalsInChild();
        ::setsid();
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) {
            writeError(report[1], errno);
            ::_exit(127);
        }
        // The program reports a failed exec to the middle child alone, which then says it in
        // order after the id: two writers on the one pipe could be read in either order.
        int exec[2];
        if (::pipe2(exec, O_CLOEXEC) != 0) {
            writeError(report[1], -1);
            writeError(report[1], errno);
            ::_exit(127);
        }
        const pid_t program = ::fork();
        if (program == 0) {
            ::execv(arguments.program(), arguments.data());
            writeError(exec[1], errno);
            ::_exit(127);
        }
        const int forkError = errno;
        ::close(exec[1]);
        // First the program's id (or -1), then the error of its start, if any.
        writeError(report[1], program);
        if (program < 0) {
            writeError(report[1], forkError);
        } else {
            int execError = 0;
            ssize_t got = 0;
            while ((got = ::read(exec[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
            }
            if (got == static_cast<ssize_t>(sizeof execError))
                writeError(report[1], execError);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes after the id once the program's exec succeeded.
    const auto readNumber = [descriptor = report[0]](int& number) {
        ssize_t got = 0;
        while ((got = ::read(descriptor, &number, sizeof number)) < 0 && errno == EINTR) {
        }
        return got == static_cast<ssize_t>(sizeof number);
    };
    int program = -1;
    int error = 0;
    const bool told = readNumber(program);
    const bool failed = readNumber(error);
    ::close(report[0]);
    if (!told)
        return ECHILD; // the middle child ended before it could say anything
    if (failed)
        return error;
    if (started != nullptr)
        *started = program;
    return 0;
}

LinuxDesktop::LinuxDesktop(std::chrono::milliseconds grace) : grace_(grace), watches_(std::make_unique<QObject>()) {}

LinuxDesktop::~LinuxDesktop() = default;

void LinuxDesktop::openTerminal(const std::string& script, LateFailure lateFailure)
{
    const auto commands = terminalCommands(script);
    if (commands.empty())
        throw AppFailure(localized("Kein Terminalprogramm gefunden. Bitte eines installieren oder TERMINAL setzen."));
    int error = 0;
    for (const auto& command : commands) {
        pid_t emulator = -1;
        error = startDetached(command, &emulator);
        if (error == 0) {
            new TerminalWatch(watches_.get(), emulator, std::filesystem::path(command.front()).filename().string(),
                              script, grace_, std::move(lateFailure));
            return;
        }
    }
    throw AppFailure(localized("Terminal konnte nicht geöffnet werden: ") +
                     std::error_code(error, std::generic_category()).message());
}

QCoro::Task<bool> LinuxDesktop::openURL(std::string url)
{
    const auto opener = findProgram("xdg-open");
    if (!opener)
        co_return false;
    auto* process = new QProcess();
    process->setProgram(QString::fromStdString(*opener));
    process->setArguments({QString::fromStdString(url)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] {
        unblockSignalsInChild();
        ::setsid();
    });
    process->start();
    if (!co_await qCoro(process).waitForStarted()) {
        process->deleteLater();
        co_return false;
    }
    // Without a desktop environment of its own xdg-open may run the browser in the foreground:
    // an opener that is still running after a while has opened the address.
    if (!co_await endsWithin(*process, std::chrono::seconds(10))) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        co_return true;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    process->deleteLater();
    co_return opened;
}

} // namespace qb::linux_host
