#pragma once

// The runtime's files as tests build them: image folders, a sparse data disk, the app's resources.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "channel/unique_fd.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/json.h"

namespace qb::test {

// An image folder whose files carry `tag`, so that tests can tell images apart.
inline void writeImage(const std::string& folder, const std::string& tag)
{
    files::createFolders(folder, 0755);
    for (const char* name : {"vmlinuz", "initramfs", "system.raw"})
        files::writeAtomically(paths::join(folder, name), std::string(name) + " " + tag);
}

// 16 MiB with a little data at its start and in its middle; the rest is holes.
inline void writeDisk(const std::string& path, const std::string& tag)
{
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd) << path;
    ASSERT_EQ(::pwrite(fd.get(), tag.data(), tag.size(), 0), static_cast<ssize_t>(tag.size()));
    ASSERT_EQ(::pwrite(fd.get(), tag.data(), tag.size(), 8 << 20), static_cast<ssize_t>(tag.size()));
    ASSERT_EQ(::ftruncate(fd.get(), 16 << 20), 0);
}

// The tag a file of writeImage or writeDisk was written with, or "" when it is missing.
inline std::string tagOf(const std::string& path)
{
    auto content = files::readIfPresent(path).value_or("");
    content.erase(std::find(content.begin(), content.end(), '\0'), content.end());
    const auto space = content.find(' ');
    return space == std::string::npos ? content : content.substr(space + 1);
}

inline blkcnt_t blocksOf(const std::string& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_blocks;
}

inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (!files::isFolder(folder))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// The app's resources: "Info.json" with the given version, and "LinuxImage" whose system disk is
// the gzip of a sparse disk tagged `tag`.
inline void writeResources(const std::string& folder, const std::string& version, const std::string& build,
                           const std::string& tag = "bundled")
{
    const std::string image = paths::join(folder, "LinuxImage");
    files::createFolders(image, 0755);
    files::writeAtomically(paths::join(folder, "Info.json"), R"({"CFBundleShortVersionString":")" + version +
                                                                 R"(","CFBundleVersion":")" + build +
                                                                 R"(","QuillbarrowNativeBridgeEnabled":false})");
    files::writeAtomically(paths::join(image, "vmlinuz"), "vmlinuz " + tag);
    files::writeAtomically(paths::join(image, "initramfs"), "initramfs " + tag);
    writeDisk(paths::join(image, "system.raw"), "system.raw " + tag);
    ASSERT_EQ(std::system(("gzip -f " + paths::join(image, "system.raw")).c_str()), 0);
}

// Sets the bundle's switch for bridged networking in the resources' "Info.json", as a user who
// edits the file does.
inline void setBridgeSwitch(const std::string& folder, bool enabled)
{
    const std::string path = paths::join(folder, "Info.json");
    auto info = json::parse(files::readAll(path));
    info["QuillbarrowNativeBridgeEnabled"] = enabled;
    files::writeAtomically(path, json::write(info), 0644);
}

} // namespace qb::test
