// Both terminals in a real xterm on a virtual display, with the real VM: the Docker terminal's
// shell reaches the app's engine with the bundled Docker tool, and the VM terminal's shell is the
// guest's. Each shell is typed into as a user would, and what it does shows in the engine.

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/launch/launcher.h"
#include "platform/linux/desktop.h"
#include "tests/support/virtual_display.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

// xdotool's output, or none when it failed.
std::optional<std::string> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput().trimmed().toStdString();
}

class TerminalsSystem : public RuntimeOnMachine {
protected:
    TerminalsSystem()
    {
        std::filesystem::create_directory_symlink(environmentPath("QB_DOCKER_TOOLS"),
                                                  paths::join(resourcesFolder, "DockerTools"));
        environment.set("DISPLAY", display.name());
        environment.set("TERMINAL", "xterm");
    }

    // Types `line` and Return into the window `window`, focused first. Keys go through the XTEST
    // extension: xterm ignores synthetic events sent to a window.
    static bool typeInto(const std::string& window, const std::string& line)
    {
        const QString id = QString::fromStdString(window);
        return xdotool({"windowfocus", "--sync", id}) &&
               xdotool({"type", "--delay", "20", QString::fromStdString(line)}) && xdotool({"key", "Return"});
    }

    // The window that the title names once it is there; empty when none comes.
    static std::string windowNamed(const std::string& title)
    {
        std::string found;
        waitUntil([&] {
            found = xdotool({"search", "--onlyvisible", "--name", QString::fromStdString(title)}).value_or("");
            return !found.empty();
        });
        return found;
    }

    bool volumeExists(const std::string& name)
    {
        return waitUntil([&] { return docker({"volume", "inspect", name}).status == 0; }, std::chrono::seconds(120));
    }

    const VirtualDisplay display;
    linux_host::LinuxDesktop desktop;
    Launcher launcher{*runtime, desktop, resourcesFolder};
};

TEST_F(TerminalsSystem, BothTerminalsGiveAWorkingShell)
{
    ASSERT_FALSE(display.name().empty()) << "Xvfb is a test package (scripts/lib/common.sh)";
    start();
    ASSERT_TRUE(runtime->vmTerminalAvailable());

    // The Docker terminal: xterm names its window after the program it runs, the script.
    launcher.openDockerTerminal();
    const std::string docker = windowNamed("terminal-");
    ASSERT_FALSE(docker.empty()) << "no xterm window for the Docker terminal; Xvfb said: " << display.log();
    ASSERT_TRUE(typeInto(docker, "docker volume create typed-on-the-host"));
    EXPECT_TRUE(volumeExists("typed-on-the-host"));

    // The VM terminal sets its window's title itself.
    launcher.openVMTerminal();
    const std::string vm = windowNamed("Quillbarrow Linux VM");
    ASSERT_FALSE(vm.empty()) << "no xterm window for the VM terminal";
    ASSERT_TRUE(typeInto(vm, "docker volume create typed-in-the-vm"));
    EXPECT_TRUE(volumeExists("typed-in-the-vm"));
}

} // namespace
} // namespace qb::test
