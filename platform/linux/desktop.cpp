#include "platform/linux/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include <QProcess>
#include <qcoro/qcoroprocess.h>

#include "platform/async/clock.h"
#include "platform/linux/child_signals.h"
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

int startDetached(const std::vector<std::string>& command)
{
    if (command.empty())
        return EINVAL;
    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (const auto& word : command)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);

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
        const pid_t program = ::fork();
        if (program == 0) {
            ::execv(arguments[0], arguments.data());
            writeError(report[1], errno);
            ::_exit(127);
        }
        if (program < 0)
            writeError(report[1], errno);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word once the program's exec succeeded.
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void LinuxDesktop::openTerminal(const std::string& script)
{
    const auto commands = terminalCommands(script);
    if (commands.empty())
        throw AppFailure(localized("Kein Terminalprogramm gefunden. Bitte eines installieren oder TERMINAL setzen."));
    int error = 0;
    for (const auto& command : commands) {
        error = startDetached(command);
        if (error == 0)
            return;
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
