// The real VM, booted from the base image. One binary, one CTest test: the tests share the one VM
// that the suite boots, in the order they are written.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/linux/qemu_machine.h"
#include "shared/failure.h"
#include "tests/support/event_loop.h"
#include "tests/support/process_alive.h"
#include "tests/support/temporary_folder.h"
#include "tests/system/machine_fixture.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, not an error. descendantsOf counts on this
// for a process that ends during its walk, and console() for a log that does not exist yet.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every process below `root`, by walking the parents in /proc.
std::set<pid_t> descendantsOf(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            // atoi gives 0 for names that are not numbers, such as "self" or "meminfo", so only
            // process folders go on.
            if (pid <= 0)
                continue;
            const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
            // The command name stands in parentheses and may itself hold spaces or a ')', so the
            // last ')' is the one that ends it. For "42 (a) b) S 7", the text from close + 2 is "S
            // 7": state S, parent 7.
            const auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            parents[pid] = parent;
        }
        ::closedir(proc);
    }
    std::set<pid_t> found;
    bool grew = true;
    // The map is ordered by pid, and a child can have a lower pid than its parent, so one pass may
    // miss it. With root 10 and the parents 20→30 and 30→10, the first pass adds 30, the second
    // 20, and the third adds nothing and ends the loop. The root itself is not part of the result.
    while (grew) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if ((parent == root || found.contains(parent)) && found.insert(pid).second)
                grew = true;
    }
    return found;
}

using test::alive;

class RealMachine : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new test::TemporaryFolder;
        host_ = new qemu::QemuHost(test::hostPrograms());
        // Run folders go here, where no other process makes them.
        std::filesystem::create_directory(*folder_ / "runtime");
        ::setenv("XDG_RUNTIME_DIR", (*folder_ / "runtime").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        // The machine goes first: it came from the host, and its disks and console log lie in the
        // folder.
        machine_.reset();
        delete host_;
        delete folder_;
    }

    // The disks are made by the first call and reused by later ones, so what one boot writes to
    // the data disk is there for the next.
    static MachineConfiguration configuration() { return test::prepareMachine(folder_->path()); }
    static std::string console() { return readFile(folder_->path() + "/console.log"); }

    static test::TemporaryFolder* folder_;
    static std::unique_ptr<Machine> machine_;
    static qemu::QemuHost* host_;
};

test::TemporaryFolder* RealMachine::folder_ = nullptr;
std::unique_ptr<Machine> RealMachine::machine_;
qemu::QemuHost* RealMachine::host_ = nullptr;

// What the test process has left: its children, and the run folders of machines.
std::pair<std::set<pid_t>, std::size_t> leftovers()
{
    std::size_t folders = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("XDG_RUNTIME_DIR"), ignored))
        folders += entry.path().filename().string().starts_with("quillbarrow-vm-") ? 1 : 0;
    std::set<pid_t> living;
    for (const pid_t pid : descendantsOf(::getpid()))
        if (alive(pid))
            living.insert(pid);
    return {living, folders};
}

TEST_F(RealMachine, FailuresSayWhatIsWrongAndLeaveNothing)
{
    // A baseline to compare with, so that processes which were already running do not count as
    // left behind.
    const auto before = leftovers();
    const struct {
        std::function<void(MachineConfiguration&, qemu::HostPrograms&)> change;
        std::vector<std::string> said;
    } cases[] = {
        {[](auto&, auto& programs) { programs.shares.virtiofsd = "/nonexistent/virtiofsd"; },
         {"Programm für Ordnerfreigaben fehlt: /nonexistent/virtiofsd. Bitte das Paket installieren: "
          "qemu-system-common"}},
        {[](auto& configuration, auto&) {
             // The assignment yields the new path, which the stream then opens. The temporary
             // stream closes at the end of the statement, so the garbage is on disk before the
             // machine starts.
             std::ofstream(configuration.kernel = folder_->path() + "/not-a-kernel") << "garbage";
         },
         {"Die VM konnte nicht starten: QEMU wurde beendet. qemu: linux kernel too old"}},
    };
    for (const auto& c : cases) {
        auto configuration = RealMachine::configuration();
        auto programs = test::hostPrograms();
        c.change(configuration, programs);
        qemu::QemuHost host(programs);
        auto machine = host.create(configuration);
        // Stays empty if the start succeeds, and then the search for each expected part fails.
        std::string said;
        try {
            test::await(machine->start());
        } catch (const AppFailure& failure) {
            said = failure.message();
        }
        for (const auto& part : c.said)
            EXPECT_NE(said.find(part), std::string::npos) << said;
        // The machine object still exists here, so the failed start itself must have cleaned up,
        // not the destructor.
        EXPECT_EQ(machine->state(), MachineState::stopped);
        EXPECT_EQ(leftovers(), before) << said;
    }
}

TEST_F(RealMachine, BootsToTheEngineAndStopsCompletely)
{
    machine_ = host_->create(configuration());
    test::await(machine_->start());
    ASSERT_EQ(machine_->state(), MachineState::running);
    EXPECT_TRUE(test::waitUntil([] { return console().find("engine answers") != std::string::npos; }, 180s))
        << console();
    // Taken while the VM runs: once a parent has ended, its children can no longer be traced back
    // to this process.
    const auto processes = descendantsOf(::getpid());
    EXPECT_GE(processes.size(), 3u) << "QEMU, unshare's helper and virtiofsd";
    EXPECT_EQ(leftovers().second, 1u) << "the run folder";
    test::await(machine_->stop());
    EXPECT_EQ(leftovers().second, 0u);
    EXPECT_EQ(machine_->state(), MachineState::stopped);
    for (const pid_t pid : processes)
        EXPECT_FALSE(alive(pid)) << pid;
    // The data disk was formatted on first boot and mounts again without a new format.
    EXPECT_NE(console().find("formatting the blank data disk"), std::string::npos);
}

TEST_F(RealMachine, NothingOutlivesAKilledApp)
{
    QProcess app;
    app.start(QString::fromStdString(test::environmentPath("QB_MACHINE_DRIVER")),
              {QString::fromStdString(folder_->path())});
    ASSERT_TRUE(app.waitForStarted());
    // Also ends when the driver exits early, so that a failed start shows at once and not after
    // 120 seconds.
    ASSERT_TRUE(test::waitUntil([&] { return app.canReadLine() || app.state() == QProcess::NotRunning; }, 120s));
    ASSERT_EQ(app.readLine().trimmed().toStdString(), "running") << console();
    EXPECT_TRUE(test::waitUntil([] { return console().find("engine answers") != std::string::npos; }, 180s))
        << console();
    // Collected before the kill, since the orphans get another parent and a walk from the app's
    // pid would miss them.
    const auto processes = descendantsOf(static_cast<pid_t>(app.processId()));
    EXPECT_GE(processes.size(), 3u);
    ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
    app.waitForFinished();
    EXPECT_TRUE(
        test::waitUntil([&] { return std::ranges::none_of(processes, [](pid_t pid) { return alive(pid); }); }, 30s));
    EXPECT_NE(console().find("data disk mounted"), std::string::npos) << console();
    // The boot of the test before wrote this line to a log at the same path, so the check relies
    // on that test having formatted the disk and on the log starting anew.
    EXPECT_EQ(console().find("formatting the blank data disk"), std::string::npos) << "formatted twice";
}

} // namespace
} // namespace qb
