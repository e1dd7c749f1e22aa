/*
 * Checks how mount tables and service names are read from plain strings, then mounts shares of a
 * real Samba server through rclone. The fixture gives each test its own temporary folder, server
 * and RcloneMounts, and results are compared in the server's folder, behind the mount.
 * Constructing an RcloneMounts clears dead mounts under its folder and destroying it ends its own,
 * so several tests create a second one or kill a process to see what remains. Effects of a killed
 * process are polled for, because they do not show at once.
 */
#include "platform/linux/rclone_mounts.h"

#include "platform/files.h"
#include "tests/platform/samba_server.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/process_alive.h"
#include "tests/support/temporary_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string_view>
#include <thread>

namespace qb::linux_host {
namespace {

using test::SambaServer;

TEST(MountInfo, EntriesAreReadWithTheirEscapesAndOptionalFields)
{
    // The optional fields before the lone "-" vary in number: one, two and none in the first three
    // lines. The type and source therefore have to be found from the "-", not by a fixed column.
    // \040 is the octal escape for a space.
    const auto entries = parseMountInfo(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "74 32 0:45 / /home/a/my\\040volumes/data rw,nosuid master:3 shared:7 - fuse.rclone :smb{9M_UR}:data rw\n"
        "75 32 0:46 / /mnt/c rw - cifs //server/share rw\n"
        "76 32 0:47 / /mnt/d rw - fuse.rclone :sftp:home rw\n"
        "broken line\n");
    // Five lines give four entries: the broken one is skipped and does not spoil the others.
    ASSERT_EQ(entries.size(), 4U);
    EXPECT_EQ(entries[1].mountPoint, "/home/a/my volumes/data");
    EXPECT_EQ(entries[1].type, "fuse.rclone");
    EXPECT_EQ(entries[1].source, ":smb{9M_UR}:data");
    // The type alone does not decide: fuse.rclone counts with a source that begins with ":smb",
    // even with a suffix in braces, but not with ":sftp". A cifs mount counts as well.
    EXPECT_FALSE(isSMBEntry(entries[0]));
    EXPECT_TRUE(isSMBEntry(entries[1]));
    EXPECT_TRUE(isSMBEntry(entries[2]));
    EXPECT_FALSE(isSMBEntry(entries[3]));
}

TEST(MountInfo, TheTopMountAtAPathCounts)
{
    const auto entries = parseMountInfo("1 0 0:1 / /m rw - fuse.rclone :smb:a rw\n"
                                        "2 1 0:2 / /m rw - tmpfs tmpfs rw\n");
    // Both entries are mounted at /m, and the later one covers the earlier. The tmpfs is what a
    // program sees there, so the rclone entry must not be returned.
    ASSERT_NE(topMountAt(entries, "/m"), nullptr);
    EXPECT_EQ(topMountAt(entries, "/m")->type, "tmpfs");
    EXPECT_EQ(topMountAt(entries, "/other"), nullptr);
}

TEST(ServiceNames, AHostNamesAServiceWhenItHoldsAServiceType)
{
    // An empty name means that the host is no service name. The type and domain are read only when
    // there is a name.
    struct Case {
        std::string host;
        std::optional<std::string> name, type, domain;
    };
    // A trailing dot is dropped, and dots before the type belong to the name, as in "My.Share". A
    // type with no name before it or no domain after it does not make a service name.
    const std::vector<Case> cases{
        {"Quillbarrow._smb._tcp.local", "Quillbarrow", "_smb._tcp", "local"},
        {"Quillbarrow._smb._tcp.local.", "Quillbarrow", "_smb._tcp", "local"},
        {"My.Share._smb._tcp.example.org", "My.Share", "_smb._tcp", "example.org"},
        {"quillbarrow.local", std::nullopt, std::nullopt, std::nullopt},
        {"_smb._tcp.local", std::nullopt, std::nullopt, std::nullopt},
        {"Quillbarrow._smb._tcp", std::nullopt, std::nullopt, std::nullopt},
        {"192.168.1.7", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const auto service = serviceNameOf(c.host);
        ASSERT_EQ(service.has_value(), c.name.has_value());
        if (service) {
            EXPECT_EQ(service->name, *c.name);
            EXPECT_EQ(service->type, *c.type);
            EXPECT_EQ(service->domain, *c.domain);
        }
    }
}

// Mounts against a real Samba server on the loopback address.
class RcloneMountsTest : public testing::Test {
protected:
    // A test that failed half-way leaves no mount behind: the next start's sweep clears it.
    ~RcloneMountsTest() override
    {
        // The regular owner ends its mounts first, and the sweep then clears what is left. The
        // members are destroyed after this body, so the server and the folder are still there for
        // both.
        mounts.reset();
        const RcloneMounts sweep(mountsFolder(), folder / "cache");
    }

    static constexpr const char* password = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    // Another secret gives a share that differs in its login alone.
    SMBShare share(std::string secret = password) const
    {
        return {.host = "127.0.0.1",
                .port = server.port(),
                .share = SambaServer::share,
                .user = SambaServer::user,
                .password = std::move(secret)};
    }

    std::string newFolder(const std::string& name) const
    {
        const auto path = mountsFolder() + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }
    std::string mountsFolder() const { return folder / "volumes"; }

    static bool eventually(const std::function<bool()>& condition)
    {
        // The condition is tested before the deadline, so it is tried at least once and a success
        // after 30 s still counts.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The rclone serving `mountPoint`: a child of this process.
    static pid_t serverOf(const std::string& mountPoint)
    {
        // Arguments in cmdline are separated by NUL bytes. The first has to end with "rclone" and
        // a later one has to equal the mount point; the name of the folder is then the process id.
        // Entries without a cmdline leave the strings empty and do not match. The result is -1 if
        // nothing does.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream command(entry.path() / "cmdline");
            std::string line;
            std::getline(command, line, '\0');
            std::string argument;
            bool serves = false;
            while (std::getline(command, argument, '\0'))
                serves = serves || argument == mountPoint;
            if (serves && line.ends_with("rclone"))
                return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
        }
        return -1;
    }

    // Members are destroyed in reverse order, so the mounts go before the server and the folder
    // they depend on.
    test::TemporaryFolder folder;
    SambaServer server{password};
    std::unique_ptr<RcloneMounts> mounts = std::make_unique<RcloneMounts>(mountsFolder(), folder / "cache");
};

TEST_F(RcloneMountsTest, AMountShowsTheShareAndAnUnmountWaitsForWhatWasWritten)
{
    // Written straight into the server's folder, so that reading it through the mount shows a real
    // transfer.
    files::writePrivateFile(server.sharedFolder() + "/hello.txt", "hello");
    const auto mountPoint = newFolder("data");
    const auto result = mounts->mount(share(), mountPoint);
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(result.mountPoints, std::vector<std::string>{mountPoint});
    EXPECT_TRUE(mounts->isSMBMount(mountPoint));
    EXPECT_FALSE(mounts->isSMBMount(folder.path()));
    EXPECT_EQ(files::readAll(mountPoint + "/hello.txt"), "hello");

    // 48 MiB are still on their way to the server when the writer closes the file, unless unmount
    // waits for them.
    const std::string large(48 * 1024 * 1024, 'q');
    {
        // The stream has to be closed before the unmount, which is refused while a file is open.
        std::ofstream out(mountPoint + "/large.bin", std::ios::binary);
        out << large;
    }
    ASSERT_TRUE(mounts->unmount(mountPoint));
    EXPECT_FALSE(mounts->isSMBMount(mountPoint));
    // Read from the server's folder, since the mount is gone: this shows that the data arrived and
    // was not just cached.
    EXPECT_EQ(std::filesystem::file_size(server.sharedFolder() + "/large.bin"), large.size());
    EXPECT_EQ(files::readAll(server.sharedFolder() + "/large.bin"), large);
}

TEST_F(RcloneMountsTest, FilesSavedByRenameArriveWholeAndEditsInPlaceAreRefused)
{
    files::writePrivateFile(server.sharedFolder() + "/hello.txt", "hello");
    const auto mountPoint = newFolder("data");
    ASSERT_EQ(mounts->mount(share(), mountPoint).status, 0);

    files::writePrivateFile(mountPoint + "/saved.txt", "saved"); // a temporary file renamed over it
    const int edited = ::open((mountPoint + "/hello.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(edited, 0);
    // Opening for reading and writing succeeds; it is the write into existing content that is
    // refused. The file must still read "hello" at the end.
    EXPECT_NE(::pwrite(edited, "J", 1, 0), 1);
    ::close(edited);
    std::filesystem::rename(mountPoint + "/hello.txt", mountPoint + "/renamed.txt");
    ASSERT_TRUE(mounts->unmount(mountPoint));

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server.sharedFolder()))
        names.insert(entry.path().filename().string());
    // The exact set also shows that neither the temporary name of the saved file nor the old name
    // of the renamed one is left.
    EXPECT_EQ(names, (std::set<std::string>{"renamed.txt", "saved.txt"}));
    EXPECT_EQ(files::readAll(server.sharedFolder() + "/saved.txt"), "saved");
    EXPECT_EQ(files::readAll(server.sharedFolder() + "/renamed.txt"), "hello");
}

TEST_F(RcloneMountsTest, AWrongLoginAShareThatIsMissingAndNoServerAreRefusedAtOnce)
{
    const auto mountPoint = newFolder("data");
    // Three failures, each with one thing wrong: the password, the share name, and a port where no
    // server listens.
    EXPECT_NE(mounts->mount(share("wrong"), mountPoint).status, 0);
    auto missing = share();
    missing.share = "nosuch";
    EXPECT_NE(mounts->mount(missing, mountPoint).status, 0);
    auto closed = share();
    closed.port = 1;
    EXPECT_NE(mounts->mount(closed, mountPoint).status, 0);
    EXPECT_FALSE(mounts->isSMBMount(mountPoint));
    // A refused mount leaves the folder usable, with nothing mounted over it and nothing inside.
    EXPECT_TRUE(std::filesystem::is_empty(mountPoint));
}

// rclone reads the password, in its reversible encoding, from its environment alone: neither
// form is on any command line of this host or in a file that the mounts write.
TEST_F(RcloneMountsTest, ThePasswordIsOnNoCommandLineAndInNoFile)
{
    const auto mountPoint = newFolder("data");
    ASSERT_EQ(mounts->mount(share(), mountPoint).status, 0);
    const pid_t rclone = serverOf(mountPoint);
    ASSERT_GT(rclone, 0);

    std::string obscured;
    {
        // environ holds variables separated by NUL bytes. The encoded password is taken from the
        // running process because it differs from one encoding to the next and cannot be computed
        // here.
        std::ifstream environment("/proc/" + std::to_string(rclone) + "/environ");
        std::string variable;
        while (std::getline(environment, variable, '\0'))
            if (variable.starts_with("RCLONE_SMB_PASS="))
                obscured = variable.substr(std::string_view("RCLONE_SMB_PASS=").size());
    }
    // A search for an empty string succeeds in any text, so the checks below mean something only
    // once the encoded form is known.
    ASSERT_FALSE(obscured.empty());
    const auto holdsSecret = [&](const std::string& text) {
        return text.find(password) != std::string::npos || text.find(obscured) != std::string::npos;
    };

    int commandLines = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream command(entry.path() / "cmdline");
        const std::string line((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
        // Kernel threads, and processes that have just ended, have an empty command line and are
        // not counted.
        commandLines += line.empty() ? 0 : 1;
        EXPECT_FALSE(holdsSecret(line)) << entry.path();
    }
    // More than one command line must have been read, or the loop above would have passed without
    // checking anything.
    EXPECT_GT(commandLines, 1);
    {
        // Each encoding of the password differs, so no option may carry one either.
        std::ifstream command("/proc/" + std::to_string(rclone) + "/cmdline");
        std::string argument;
        while (std::getline(command, argument, '\0'))
            EXPECT_EQ(argument.find("pass"), std::string::npos) << argument;
    }
    // The iterator is written out because disable_recursion_pending() is a method of the iterator,
    // which a range-based loop does not offer.
    for (auto entry = std::filesystem::recursive_directory_iterator(folder.path());
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        if (entry->path().string() == mountPoint) {
            entry.disable_recursion_pending(); // the share's own files
            continue;
        }
        if (entry->is_regular_file())
            EXPECT_FALSE(holdsSecret(files::readAll(entry->path().string()))) << entry->path();
    }
    EXPECT_TRUE(mounts->unmount(mountPoint));
}

TEST_F(RcloneMountsTest, AMountWithAnOpenFileStaysAndADeadOneIsStillRecognised)
{
    files::writePrivateFile(server.sharedFolder() + "/hello.txt", "hello");
    const auto mountPoint = newFolder("data");
    ASSERT_EQ(mounts->mount(share(), mountPoint).status, 0);
    {
        // An open descriptor keeps the mount busy: unmount returns false and the mount goes on
        // working, so nobody loses an open file.
        const int open = ::open((mountPoint + "/hello.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(open, 0);
        EXPECT_FALSE(mounts->unmount(mountPoint));
        EXPECT_TRUE(mounts->isSMBMount(mountPoint));
        ::close(open);
    }

    EXPECT_FALSE(mounts->isDeadMount(mountPoint));

    const pid_t rclone = serverOf(mountPoint);
    ASSERT_GT(rclone, 0);
    ::kill(rclone, SIGKILL);
    // Once its server is gone, a FUSE mount stays in the table and answers ENOTCONN. errno is read
    // directly after the failed access(), before another call can change it.
    ASSERT_TRUE(eventually([&] { return ::access(mountPoint.c_str(), F_OK) != 0 && errno == ENOTCONN; }));
    EXPECT_TRUE(mounts->isSMBMount(mountPoint)); // dead, but mounted
    EXPECT_TRUE(mounts->isDeadMount(mountPoint));
    // Unmounting has to work without rclone's help, as the process that served the mount is dead.
    EXPECT_TRUE(mounts->unmount(mountPoint));
    EXPECT_FALSE(mounts->isSMBMount(mountPoint));
    EXPECT_FALSE(mounts->isDeadMount(mountPoint));
}

TEST_F(RcloneMountsTest, ADeadMountOfAnEarlierRunIsClearedByTheNextOne)
{
    const auto mountPoint = newFolder("data");
    ASSERT_EQ(mounts->mount(share(), mountPoint).status, 0);
    ::kill(serverOf(mountPoint), SIGKILL);
    ASSERT_TRUE(eventually([&] { return ::access(mountPoint.c_str(), F_OK) != 0 && errno == ENOTCONN; }));

    // Construction alone does the clearing; no method of the new object is called.
    const RcloneMounts next(mountsFolder(), folder / "cache");
    EXPECT_FALSE(mounts->isSMBMount(mountPoint));
    // The mount goes, but its folder stays and can be read again.
    EXPECT_TRUE(std::filesystem::is_directory(mountPoint));
}

TEST_F(RcloneMountsTest, NamesOfMulticastDNSAreResolvedForRclone)
{
    const auto names = std::make_shared<test::FakeDiscovery>();
    RcloneMounts resolving(mountsFolder(), folder / "cache", names);
    auto byService = share();
    byService.host = "Quillbarrow._smb._tcp.local";
    // For a service the port comes from the lookup, together with the address, so the share
    // carries none.
    byService.port.reset();
    const auto mountPoint = newFolder("data");

    // No answer has been set yet, so the name is unknown and the mount fails with a status of its
    // own.
    EXPECT_EQ(resolving.mount(byService, mountPoint).status, RcloneMounts::hostUnknown);
    names->serviceAt(ServiceAddress{.address = "127.0.0.1", .port = server.port()});
    ASSERT_EQ(resolving.mount(byService, mountPoint).status, 0);
    ASSERT_TRUE(resolving.unmount(mountPoint));

    // A plain host name resolves to an address only, so this share keeps its port.
    auto byName = share();
    byName.host = "quillbarrow.local";
    EXPECT_EQ(resolving.mount(byName, mountPoint).status, RcloneMounts::hostUnknown);
    names->resolveTo({{"127.0.0.1"}});
    ASSERT_EQ(resolving.mount(byName, mountPoint).status, 0);
    ASSERT_TRUE(resolving.unmount(mountPoint));
    // Four mounts make four lookups: a failed one is not remembered, and the name is looked up
    // again for the next mount. A service is asked for by its three parts, a host by its full
    // name.
    EXPECT_EQ(names->lookups(), (std::vector<std::string>{"Quillbarrow|_smb._tcp|local", "Quillbarrow|_smb._tcp|local",
                                                          "quillbarrow.local", "quillbarrow.local"}));
}

TEST_F(RcloneMountsTest, NoMountOutlivesAKilledAppAndItsOpenFilesAreWrittenToTheEnd)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot start threads in the forked app";
#endif
#endif
    const auto mountPoint = newFolder("data");
    // The child reports through this pipe when its mount is up, so that it is not killed too
    // early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t app = ::fork();
    if (app == 0) {
        // The mount belongs to the child. It then waits in pause() and is killed there, so no
        // destructor gets to unmount.
        RcloneMounts own(mountsFolder(), folder / "cache");
        const char answer = own.mount(share(), mountPoint).status == 0 ? 'y' : 'n';
        (void)::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent closed its copy of the write end above, so a child that dies without an answer
    // gives 0 here instead of blocking the test.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');
    // The parent's object sees a mount that another process made, so its answer does not depend on
    // which object mounted it.
    ASSERT_TRUE(mounts->isSMBMount(mountPoint));

    // Someone is writing a file in the volume when the app dies.
    const std::string half(4 * 1024 * 1024, 'k');
    std::ofstream out(mountPoint + "/open.bin", std::ios::binary);
    // The flush hands the first 4 MiB to the mount before the kill; otherwise part of them could
    // still sit in the stream's buffer.
    out << half << std::flush;
    ASSERT_TRUE(out.good());
    // Looked up while the app still lives, to follow the same process after the mount is gone.
    const pid_t rclone = serverOf(mountPoint);
    ASSERT_GT(rclone, 0);

    ::kill(app, SIGKILL);
    int status = 0;
    ::waitpid(app, &status, 0);
    // The mount point is freed although out still has a file open there. The open file keeps
    // working, which the writes below rely on.
    EXPECT_TRUE(eventually([&] { return !mounts->isSMBMount(mountPoint); })) << "no next run clears it";

    out << half;
    out.close();
    // Checked after close(), which writes out the rest of the buffer and can fail itself.
    ASSERT_TRUE(out.good());
    // The server's copy is compared only after rclone has ended, when the upload is complete: 4
    // MiB from before the kill and 4 MiB from after it.
    EXPECT_TRUE(eventually([&] { return !test::alive(rclone); })) << "rclone ends once the file is closed";
    EXPECT_EQ(files::readAll(server.sharedFolder() + "/open.bin"), half + half);
}

TEST_F(RcloneMountsTest, TheMountsEndWithTheirOwner)
{
    const auto mountPoint = newFolder("data");
    ASSERT_EQ(mounts->mount(share(), mountPoint).status, 0);
    mounts.reset();
    // A probe on mountsFolder() would sweep that folder as it is constructed and could hide a
    // mount that reset() left behind. It gets an empty folder name instead.
    RcloneMounts probe({}, folder / "cache");
    EXPECT_FALSE(probe.isSMBMount(mountPoint));
}

} // namespace
} // namespace qb::linux_host
