// Docker volumes on the real VM: a rename by migration keeps owners, modes, links and extended
// attributes, and one whose copy fails keeps the old volume whole; a volume mounted on this host
// over SMB shares its files with the containers both ways, also after a restart of the VM, and
// its password appears on no command line and in no file of the host.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/linux/rclone_mounts.h"
#include "shared/failure.h"
#include "tests/support/failure_text.h"
#include "tests/system/volume_samples.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

class VolumesSystem : public VolumeSamples {
protected:
    explicit VolumesSystem(Choices choices = {}) : VolumeSamples(std::move(choices)) {}

    // The sample tree in a volume, as tar lists it.
    std::string listing(const std::string& volume)
    {
        const auto listed = docker(
            {"run", "--rm", "-v", volume + ":/data:ro", "debian:bookworm-slim", "bash", "-c", tarListing("/data")});
        EXPECT_EQ(listed.status, 0) << listed.output;
        return listed.output;
    }

    std::string migrate(const std::string& from, const std::string& to)
    {
        return failureOf([&] { await(runtime->migrateVolume(from, to), {}, std::chrono::seconds(300)); });
    }
};

TEST_F(VolumesSystem, AMigrationKeepsOwnersModesLinksAndAttributesAndAFailedOneKeepsTheOldVolume)
{
    start();
    importImages();
    ASSERT_EQ(docker({"volume", "create", "--label", "purpose=test", "old"}).status, 0);
    fill("old", archiveOf(sampleTree()));
    const auto before = listing("old");
    for (const char* kept : {"-rwxr-x--x* 1234/5678", "./link -> file", "./hard link to ./file", "x: 4 user.note",
                             "drwxrwsr-x", "x: 0 user.empty", "./folder/.hidden/deep"})
        EXPECT_NE(before.find(kept), std::string::npos) << kept << " in\n" << before;

    // The copy cannot run in an image without bash: the new volume stays for inspection, the old
    // one is untouched.
    ASSERT_EQ(docker({"tag", "quillbarrow-tiny", "debian:bookworm-slim"}).status, 0);
    const auto failure = migrate("old", "broken");
    EXPECT_TRUE(failure.starts_with(
        "Migration nicht abgeschlossen. Das neue Volume bleibt zur Prüfung erhalten: broken\nDocker CLI (Exit "))
        << failure;
    ASSERT_EQ(
        docker({"import", environmentPath("QB_TEST_IMAGES") + "/bookworm-slim.tar", "debian:bookworm-slim"}).status, 0);
    EXPECT_EQ(docker({"volume", "ls", "--format", "{{.Name}}"}).output, "broken\nold");
    EXPECT_EQ(listing("old"), before);
    EXPECT_EQ(docker({"ps", "--all", "--format", "{{.Names}}"}).output, "") << "the copy container is removed";
    EXPECT_FALSE(runtime->busy());

    EXPECT_EQ(migrate("old", "new"), noFailure);
    EXPECT_EQ(docker({"volume", "ls", "--format", "{{.Name}}"}).output, "broken\nnew");
    EXPECT_EQ(listing("new"), before);
    EXPECT_EQ(docker({"volume", "inspect", "--format", "{{json .Labels}}", "new"}).output, R"({"purpose":"test"})");
    EXPECT_EQ(runtime->details(), "Volume erfolgreich migriert: old \u2192 new");
}

class VolumeMountsSystem : public VolumesSystem {
protected:
    VolumeMountsSystem()
        : VolumesSystem(Choices{.smb = [](const std::string& sockets, const std::string& data) {
            return std::make_shared<linux_host::RcloneMounts>(sockets + "/volumes", data + "/smb-cache");
        }})
    {
    }

    // Runs `work` on a thread of its own while the event loop runs on: every file operation on the
    // mount waits for rclone, whose connections the runtime's SMB relay opens on the main thread.
    template <typename Work>
    static auto offMainThread(Work work)
    {
        auto result = std::async(std::launch::async, std::move(work));
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              std::chrono::seconds(600)));
        return result.get();
    }

    // The file's content, or what reading it failed with.
    static std::string readable(const std::string& path)
    {
        try {
            return files::readAll(path);
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    std::string mount(const std::string& volume)
    {
        return await(runtime->mountVolume(volume), {}, std::chrono::seconds(120));
    }

    static bool isMounted(const std::string& path)
    {
        const auto entries = linux_host::parseMountInfo(files::readAll("/proc/self/mountinfo"));
        const auto* entry = linux_host::topMountAt(entries, path);
        return entry != nullptr && linux_host::isSMBEntry(*entry);
    }

    // A file of /proc, or nothing once its process has gone.
    static std::string readProc(const fs::path& path)
    {
        try {
            return files::readIfPresent(path.string()).value_or("");
        } catch (const std::exception&) {
            return {};
        }
    }

    static std::vector<fs::path> processes()
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator("/proc"))
            if (const auto name = entry.path().filename().string();
                !name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
                found.push_back(entry.path());
        return found;
    }

    // The process whose command line names `argument`.
    static std::optional<fs::path> processNaming(const std::string& argument)
    {
        for (const auto& process : processes())
            if (readProc(process / "cmdline").find(std::string(1, '\0') + argument + std::string(1, '\0')) !=
                std::string::npos)
                return process;
        return std::nullopt;
    }

    // The contents of the `file` in /proc of the process whose command line names `argument`.
    static std::string procFileOf(const std::string& argument, const char* file)
    {
        const auto process = processNaming(argument);
        return process ? readProc(*process / file) : std::string();
    }

    // What the rclone of the mount on `mountPoint` was given as its password, made readable again.
    std::string passwordOf(const std::string& mountPoint)
    {
        const auto environment = procFileOf(mountPoint, "environ");
        const std::string key = std::string(1, '\0') + "RCLONE_SMB_PASS=";
        const auto at = environment.find(key);
        EXPECT_NE(at, std::string::npos) << "rclone gets the password in its environment";
        if (at == std::string::npos)
            return {};
        const auto obscured = environment.substr(at + key.size(), environment.find('\0', at + 1) - at - key.size());
        const std::string revealed = mountPoint + "-revealed"; // beside the mount, not in it
        // The obscured form is base64url and may begin with "-", which must not be read as a flag.
        const std::string command = "rclone reveal -- '" + obscured + "' > '" + revealed + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        auto password = files::readAll(revealed);
        fs::remove(revealed);
        while (!password.empty() && password.back() == '\n')
            password.pop_back();
        return password;
    }

    // The command lines of every process and the files below `tree` that hold `text`: mounts and
    // the VM's disks, which are the guest's own, left out.
    static std::vector<std::string> placesOf(const std::string& text, const std::string& tree)
    {
        std::vector<std::string> places;
        for (const auto& process : processes())
            if (readProc(process / "cmdline").find(text) != std::string::npos)
                places.push_back((process / "cmdline").string());
        for (auto item = fs::recursive_directory_iterator(tree, fs::directory_options::skip_permission_denied);
             item != fs::recursive_directory_iterator(); ++item) {
            if (item->is_directory() && isMounted(item->path().string()))
                item.disable_recursion_pending();
            else if (item->is_regular_file() && item->file_size() < (std::uintmax_t{64} << 20) &&
                     files::readAll(item->path().string()).find(text) != std::string::npos)
                places.push_back(item->path().string());
        }
        return places;
    }
};

TEST_F(VolumeMountsSystem, AMountedVolumeSharesFilesWithContainersBothWaysAlsoAfterARestart)
{
    start();
    importImages();
    ASSERT_EQ(docker({"volume", "create", "shared"}).status, 0);

    const auto mounted = mount("shared");
    EXPECT_EQ(mounted, fs::canonical(socketFolder).string() + "/volumes/shared");
    ASSERT_TRUE(isMounted(mounted));
    EXPECT_EQ(mount("shared"), mounted) << "a mounted volume is mounted once";

    // Saved as editors save: a temporary file, written, flushed and renamed over the name; and a
    // large file written at once.
    const auto saving = offMainThread([mounted] {
        const std::string temporary = mounted + "/.from-host.txt.tmp";
        const int saved = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (saved < 0)
            return std::string("open: ") + std::strerror(errno);
        if (::write(saved, "vom Host\n", 9) != 9 || ::fsync(saved) != 0 || ::close(saved) != 0)
            return std::string("write: ") + std::strerror(errno);
        if (::rename(temporary.c_str(), (mounted + "/from-host.txt").c_str()) != 0)
            return std::string("rename: ") + std::strerror(errno);
        std::ofstream large(mounted + "/large.bin", std::ios::binary);
        large << std::string(8 << 20, 'q');
        large.close();
        return large.good() ? std::string("saved") : std::string("large: ") + std::strerror(errno);
    });
    ASSERT_EQ(saving, "saved");
    const auto seen = docker({"run", "--rm", "-v", "shared:/data", "quillbarrow-tiny", "sh", "-c",
                              "cat /data/from-host.txt && stat -c %s /data/large.bin"});
    EXPECT_EQ(seen.output, "vom Host\n" + std::to_string(8 << 20));

    // From a container to the host.
    ASSERT_EQ(docker({"run", "--rm", "-v", "shared:/data", "quillbarrow-tiny", "sh", "-c",
                      "mkdir /data/made && echo aus dem Container > /data/made/inside.txt"})
                  .status,
              0);
    EXPECT_EQ(offMainThread([mounted] {
                  // The listing of a folder is kept for 5 s.
                  for (int look = 0; look < 100 && !files::exists(mounted + "/made/inside.txt"); ++look)
                      std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  return readable(mounted + "/made/inside.txt");
              }),
              "aus dem Container\n");

    const auto password = passwordOf(mounted);
    EXPECT_EQ(password.size(), 64U);
    if (!password.empty())
        EXPECT_EQ(offMainThread([&] { return placesOf(password, folder.path()); }), std::vector<std::string>{});

    // A stop lets the mount go; after the next start the volume, listed for automatic mounting,
    // is mounted again by itself and shows what both sides wrote.
    runtime->toggleAutomaticSMBVolume("shared");
    // The switch starts an automatic pass, which finds the volume mounted. A stop waits for it:
    // one during an open is refused.
    ASSERT_TRUE(waitUntil([&] { return !runtime->volumeMountBusy(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(runtime->automaticVolumeErrors().empty());
    EXPECT_TRUE(isMounted(mounted));
    stop();
    EXPECT_FALSE(isMounted(mounted));
    start();
    ASSERT_TRUE(waitUntil([&] { return isMounted(mounted); }, std::chrono::seconds(120)))
        << (runtime->automaticVolumeErrors().empty() ? "" : runtime->automaticVolumeErrors().begin()->second);
    EXPECT_EQ(offMainThread([mounted] { return readable(mounted + "/from-host.txt"); }), "vom Host\n");
    EXPECT_EQ(offMainThread([mounted] { return readable(mounted + "/made/inside.txt"); }), "aus dem Container\n");
    EXPECT_TRUE(runtime->automaticVolumeErrors().empty());
    EXPECT_NE(passwordOf(mounted), password) << "every run has its own password";

    // The rclone of the mount dies: the mount stays in the table, dead. The next open finds it
    // dead and mounts the volume anew.
    const auto rclone = processNaming(mounted);
    ASSERT_TRUE(rclone.has_value());
    ASSERT_EQ(::kill(std::stoi(rclone->filename().string()), SIGKILL), 0);
    ASSERT_TRUE(
        waitUntil([&] { return ::access(mounted.c_str(), F_OK) != 0 && errno == ENOTCONN; }, std::chrono::seconds(30)));
    EXPECT_TRUE(isMounted(mounted));
    EXPECT_EQ(mount("shared"), mounted);
    EXPECT_EQ(offMainThread([mounted] { return readable(mounted + "/from-host.txt"); }), "vom Host\n");
}

} // namespace
} // namespace qb::test
