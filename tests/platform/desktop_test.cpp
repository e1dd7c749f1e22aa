// The Linux desktop: which terminal emulator opens a script, how it is started (detached, with
// every signal unblocked), a real xterm on a virtual display, and xdg-open's answer.

#include "platform/linux/desktop.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/event_loop.h"
#include "tests/support/failure_text.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/shell_script.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/virtual_display.h"

namespace qb::linux_host {
namespace {

namespace fs = std::filesystem;

// The tests' own PATH holds only their programs; the scripts find the system's tools.
void writeProgram(const std::string& path, const std::string& body)
{
    test::writeScript(path, "PATH=/usr/bin:/bin\n" + body);
}

// A missing file reads as empty text, so a comparison with it fails with a readable message
// instead of an exception.
std::string contentOf(const std::string& path)
{
    return files::readIfPresent(path).value_or("");
}

class DesktopTest : public testing::Test {
protected:
    // Only the test's own programs are found.
    DesktopTest()
    {
        environment.set("PATH", bin);
        // A TERMINAL set by whoever runs the tests would otherwise be put ahead of the known
        // emulators.
        environment.unset("TERMINAL");
    }

    // Members are built in the order of their declaration: the folder must stay above the two
    // paths derived from it. They are all ready when the constructor's body puts bin into PATH.
    test::TemporaryFolder folder;
    test::ScopedEnvironment environment;
    const std::string bin = folder / "bin";
    const std::string script = folder / "terminal-1.command";
};

TEST_F(DesktopTest, TerminalIsFirstThenTheKnownEmulatorsInTheirOrder)
{
    writeProgram(bin + "/xterm", "");
    writeProgram(bin + "/gnome-terminal", "");
    writeProgram(bin + "/mine", "");
    fs::create_directories(bin + "/konsole"); // a folder is no program
    using Commands = std::vector<std::vector<std::string>>;
    // The order comes from the list of known emulators, not from the order of creation above. Each
    // has its own way to take a command: "--" for gnome-terminal, "-e" for xterm. The unknown
    // program "mine" is left out until TERMINAL names it.
    EXPECT_EQ(terminalCommands(script),
              (Commands{{bin + "/gnome-terminal", "--", script}, {bin + "/xterm", "-e", script}}));

    // A bare name is looked up in PATH and comes back as a full path; a full path, as in the next
    // case, gives the same command. A name that is not found leaves the known emulators in front.
    environment.set("TERMINAL", "mine");
    EXPECT_EQ(terminalCommands(script).front(), (std::vector<std::string>{bin + "/mine", "-e", script}));
    environment.set("TERMINAL", bin + "/mine");
    EXPECT_EQ(terminalCommands(script).front(), (std::vector<std::string>{bin + "/mine", "-e", script}));
    environment.set("TERMINAL", "missing");
    EXPECT_EQ(terminalCommands(script).front(), (std::vector<std::string>{bin + "/gnome-terminal", "--", script}));
}

TEST_F(DesktopTest, ATerminalStartsDetachedWithEverySignalUnblocked)
{
    // The app blocks its quit signals in every thread; the terminal must take them again.
    sigset_t quit, before;
    ::sigemptyset(&quit);
    ::sigaddset(&quit, SIGTERM);
    ::sigaddset(&quit, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &quit, &before);
    const std::string report = folder / "report";
    // The program insists on "-e" and then reports four lines: its signal mask, its session, its
    // parent and the output of the script given as "$2". It writes to a .part file and renames it
    // at the end, so the wait below cannot see half a report.
    writeProgram(bin + "/x-terminal-emulator",
                 "[ \"$1\" = -e ] || exit 1\n"
                 "{ grep SigBlk /proc/self/status; ps -o sid= -p $$; ps -o ppid= -p $$; \"$2\"; } >" +
                     report +
                     ".part\n"
                     "mv " +
                     report + ".part " + report);
    writeProgram(script, "echo ran");
    LinuxDesktop desktop;
    // A new process inherits the mask of the thread that starts it, so the call must happen while
    // the signals are still blocked here.
    desktop.openTerminal(script, {});
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(report); }));
    std::istringstream lines(contentOf(report));
    std::string mask, session, parent, ran;
    std::getline(lines, mask);
    std::getline(lines, session);
    std::getline(lines, parent);
    std::getline(lines, ran);
    // The mask is a hexadecimal bit set with one bit for each signal; all zeros means that none is
    // blocked.
    EXPECT_EQ(mask, "SigBlk:\t0000000000000000");
    // ps may pad its numbers with blanks, which stol skips.
    EXPECT_NE(std::stol(session), static_cast<long>(::getsid(0))) << "a session of its own";
    EXPECT_NE(std::stol(parent), static_cast<long>(::getpid())) << "not the app's child";
    EXPECT_EQ(ran, "ran");
}

TEST_F(DesktopTest, AnEmulatorThatCannotStartGivesWayToTheNextAndNoneIsAFailure)
{
    LinuxDesktop desktop;
    // Nothing has created the bin folder yet, so the search finds no emulator at all.
    EXPECT_EQ(test::failureOf([&] { desktop.openTerminal(script, {}); }),
              "Kein Terminalprogramm gefunden. Bitte eines installieren oder TERMINAL setzen.");

    // Runnable by its mode, but no program the kernel can start.
    fs::create_directories(bin);
    // The literal is in two parts because E is a hexadecimal digit: written as one, the escape
    // would run on into the letters of ELF.
    std::ofstream(bin + "/x-terminal-emulator") << "\x7f"
                                                   "ELF broken";
    fs::permissions(bin + "/x-terminal-emulator", fs::perms::owner_all);
    EXPECT_EQ(test::failureOf([&] { desktop.openTerminal(script, {}); }),
              "Terminal konnte nicht geöffnet werden: " + std::error_code(ENOEXEC, std::generic_category()).message());

    const std::string ran = folder / "ran";
    writeProgram(bin + "/xterm", "touch " + ran);
    // The broken x-terminal-emulator is still there and is tried first; its failure no longer
    // reaches the caller once xterm has started.
    EXPECT_EQ(test::failureOf([&] { desktop.openTerminal(script, {}); }), test::noFailure);
    EXPECT_TRUE(test::waitUntil([&] { return fs::exists(ran); }));
}

TEST_F(DesktopTest, AnEmulatorThatEndsWithoutRunningTheScriptFailsLateAndTheScriptGoes)
{
    // The script deletes itself, so its disappearance is the sign that it ran.
    writeProgram(script, "rm -- \"$0\"");
    std::vector<std::string> failures;
    const auto record = [&](std::string text) { failures.push_back(std::move(text)); };

    // One that hands the window to a server of its own ends at once; the script runs a moment later.
    writeProgram(bin + "/xterm", "( sleep 1; \"$2\" ) >/dev/null 2>&1 &");
    // The default wait must outlast the one second after which the script runs, or the emulator's
    // early end would be taken for a failure.
    LinuxDesktop desktop;
    desktop.openTerminal(script, record);
    ASSERT_TRUE(test::waitUntil([&] { return !fs::exists(script); }));
    EXPECT_TRUE(failures.empty());

    // One that cannot open its window.
    writeProgram(script, "rm -- \"$0\"");
    // This one ends without touching "$2", so the script stays until the desktop itself removes
    // it.
    writeProgram(bin + "/xterm", "exit 1");
    LinuxDesktop quick(std::chrono::milliseconds(200));
    quick.openTerminal(script, record);
    ASSERT_TRUE(test::waitUntil([&] { return !failures.empty(); }));
    // The message names the program without its folder.
    EXPECT_EQ(failures, std::vector<std::string>{"Terminal konnte nicht geöffnet werden: xterm wurde beendet, ohne den "
                                                 "Befehl auszuführen."});
    EXPECT_FALSE(fs::exists(script)) << "the user's command is not left behind";
}

TEST(StartDetached, ReportsWhyAProgramDidNotStart)
{
    const test::TemporaryFolder folder;
    // The reason comes back as an errno value, not as an exception, and 0 means that the program
    // was started.
    EXPECT_EQ(startDetached({folder / "missing"}), ENOENT);
    std::ofstream(folder / "plain") << "#!/bin/sh\n";
    // A file made by ofstream has no execute bit, so the kernel refuses it with EACCES, even for
    // root.
    EXPECT_EQ(startDetached({folder / "plain"}), EACCES);
    EXPECT_EQ(startDetached({}), EINVAL);
    EXPECT_EQ(startDetached({"/bin/true"}), 0);
}

TEST_F(DesktopTest, TheOpenerSaysWhetherItOpenedTheAddress)
{
    LinuxDesktop desktop;
    EXPECT_FALSE(test::await(desktop.openURL("http://10.0.2.15:8080"))) << "no xdg-open";
    const std::string opened = folder / "opened";
    // printf '%s' adds no newline, so the file must equal the address exactly. The exit status
    // decides the answer: 0 here gives true, the 3 below gives false.
    writeProgram(bin + "/xdg-open", "printf '%s' \"$1\" >" + opened);
    EXPECT_TRUE(test::await(desktop.openURL("http://10.0.2.15:8080")));
    EXPECT_EQ(contentOf(opened), "http://10.0.2.15:8080");
    writeProgram(bin + "/xdg-open", "exit 3"); // no handler for the address
    EXPECT_FALSE(test::await(desktop.openURL("http://10.0.2.15:8080")));
}

TEST_F(DesktopTest, ARealXtermRunsTheScriptInAWindow)
{
    // This test needs the system's programs, so it replaces the PATH that the fixture has set.
    environment.set("PATH", "/usr/bin:/bin");
    if (!fs::exists("/usr/bin/xterm") || !fs::exists("/usr/bin/Xvfb"))
        GTEST_FAIL() << "xterm and Xvfb are test packages (scripts/lib/common.sh)";
    const test::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty());
    environment.set("DISPLAY", display.name());
    environment.set("TERMINAL", "xterm");
    const std::string seen = folder / "seen";
    // The script first removes itself, then writes the window's size only if its input is a
    // terminal. The sleep keeps the window open after that. As the removal comes first, the script
    // is surely gone once the seen file exists.
    writeProgram(script, "rm -- \"$0\"\n[ -t 0 ] && stty size >" + seen + ".part && mv " + seen + ".part " + seen +
                             "\nsleep 30");
    LinuxDesktop desktop;
    desktop.openTerminal(script, {});
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(seen); }))
        << "Xvfb on " << display.name() << " said: " << display.log();
    EXPECT_FALSE(fs::exists(script));
    // stty prints the rows before the columns.
    EXPECT_EQ(contentOf(seen), "24 80\n") << "a terminal window of xterm's default size";
    // The display's end closes the window, and the xterm with it.
}

} // namespace
} // namespace qb::linux_host
