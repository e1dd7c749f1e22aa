// The host side of the "macos" device, with the real helper and virtiofsd: what the guest would
// see is what the helper's namespace holds in its exported folder. Runs as root or, with
// subordinate ids, as an ordinary user.

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/shares_device.h"
#include "platform/linux/shares_protocol.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"
#include "tests/system/machine_fixture.h"

namespace qb::linux_host {
namespace {

// Runs `script` with sh in the helper's namespaces; its output, and whether it succeeded.
std::pair<std::string, bool> inNamespace(qint64 pid, const std::string& folder, const std::string& script)
{
    QStringList arguments{"-t", QString::number(pid), "-m"};
    if (::getuid() != 0)
        arguments << "-U" << "--preserve-credentials";
    arguments << "sh" << "-c" << QString::fromStdString("cd " + shellQuote(folder) + " && " + script);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("nsenter", arguments);
    process.waitForFinished(10000);
    return {process.readAll().trimmed().toStdString(),
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0};
}

TEST(SharesDevice, ExportsFoldersWhileItRunsAndKeepsReadOnlyOnesReadOnly)
{
    test::TemporaryFolder folder;
    const std::string run = folder / "run";
    std::filesystem::create_directory(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    // As root, the shares lie on a mount of their own that propagates, as / does on most hosts
    // (where it is private, no later mount can reach any namespace).
    const bool root = ::getuid() == 0;
    const std::string area = folder / "area";
    std::filesystem::create_directory(area);
    struct Unmounted { // also when an assertion ends the test early
        std::string path;
        ~Unmounted()
        {
            if (!path.empty())
                ::umount2(path.c_str(), MNT_DETACH);
        }
    } areaMount;
    if (root) {
        ASSERT_EQ(::mount("area", area.c_str(), "tmpfs", 0, nullptr), 0);
        areaMount.path = area;
        ASSERT_EQ(::mount(nullptr, area.c_str(), nullptr, MS_SHARED, nullptr), 0);
    }
    const std::string odd = area + "/Ordner, mit Leerzeichen und Ümläut";
    const std::string locked = folder / "nur lesen";
    std::filesystem::create_directories(odd + "/sub");
    std::filesystem::create_directory(locked);
    std::ofstream(odd + "/hello.txt") << "hallo";
    std::ofstream(locked + "/kept.txt") << "bleibt";

    SharesPrograms programs = test::hostPrograms().shares;
    const MachineShare first{.key = "share0a", .path = odd, .readOnly = false};
    const MachineShare second{.key = "share0b", .path = locked, .readOnly = true};
    auto device = test::await(SharesDevice::start(programs, run + "/shares", run + "/fs.sock", {first}));
    const auto pid = device->helperPid();
    const auto exported = shares::layoutIn(run + "/shares").exported;
    struct stat socket{};
    ASSERT_EQ(::stat((run + "/fs.sock").c_str(), &socket), 0);
    EXPECT_EQ(socket.st_mode & 0777, 0600u);

    EXPECT_EQ(inNamespace(pid, exported, "cat share0a/hello.txt").first, "hallo");
    EXPECT_TRUE(inNamespace(pid, exported, "echo neu > share0a/new.txt").second);
    EXPECT_EQ(std::filesystem::exists(odd + "/new.txt"), true);
    struct stat written{};
    ASSERT_EQ(::stat((odd + "/new.txt").c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, ::getuid()) << "what the namespace's root writes belongs to the user";

    test::await(device->apply({first, second})); // added while it runs
    EXPECT_EQ(inNamespace(pid, exported, "cat share0b/kept.txt").first, "bleibt");
    for (const char* write : {"touch share0b/x", "rm share0b/kept.txt", "chmod 777 share0b", "touch x", "mkdir y"})
        EXPECT_FALSE(inNamespace(pid, exported, write).second) << write;
    EXPECT_TRUE(std::filesystem::exists(locked + "/kept.txt"));

    if (root) { // a later host mount below a share reaches the namespace
        ASSERT_EQ(::mount("later", (odd + "/sub").c_str(), "tmpfs", 0, nullptr), 0);
        EXPECT_EQ(inNamespace(pid, exported, "stat -f -c %T share0a/sub").first, "tmpfs");
        ::umount2((odd + "/sub").c_str(), MNT_DETACH);
    }

    test::await(device->apply({second}));
    EXPECT_FALSE(inNamespace(pid, exported, "test -e share0a").second);
    EXPECT_THROW(test::await(device->apply({second, {.key = "share0c", .path = folder / "missing"}})), qb::AppFailure);
    EXPECT_EQ(inNamespace(pid, exported, "ls").first, "share0b");

    test::await(device->stop());
    EXPECT_FALSE(device->running());
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

} // namespace
} // namespace qb::linux_host
