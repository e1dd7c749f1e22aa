#pragma once

// The runtime on the real machine with the app's Docker tools in its resources, and volumes filled
// with a tree that holds what a copy of their data can lose.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/files.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {

class VolumeSamples : public RuntimeOnMachine {
protected:
    // The runtime's own runs of the Docker tool (a migration, a backup) use those of the resources.
    explicit VolumeSamples(Choices choices = {}) : RuntimeOnMachine(std::move(choices))
    {
        std::filesystem::create_directory_symlink(environmentPath("QB_DOCKER_TOOLS"), resourcesFolder + "/DockerTools");
    }

    // What gives a command the owners that are nobody's here: root itself, or for an ordinary user
    // root of a user namespace of the user's own, where the subordinate ids stand for them. The
    // tree is owned and archived in namespaces alike, so that the archive names the same owners.
    static std::string asOwnersRoot() { return ::geteuid() == 0 ? "" : "unshare --map-root-user --map-auto "; }

    // A tree with what a copy can lose: owners and a group that are nobody's here, unusual modes,
    // a symbolic and a hard link, extended attributes on a file and a folder, a hidden entry.
    std::string sampleTree()
    {
        const std::string tree = folder / "tree";
        std::filesystem::create_directories(tree + "/folder/.hidden");
        files::writeAtomically(tree + "/file", "content\n", 0751);
        files::writeAtomically(tree + "/folder/.hidden/deep", "deep\n", 0600);
        std::filesystem::create_symlink("file", tree + "/link");
        std::filesystem::create_hard_link(tree + "/file", tree + "/hard");
        EXPECT_EQ(::chmod((tree + "/folder").c_str(), 02775), 0);
        EXPECT_EQ(::setxattr((tree + "/file").c_str(), "user.note", "kept", 4, 0), 0);
        EXPECT_EQ(::setxattr((tree + "/folder").c_str(), "user.empty", "", 0, 0), 0);
        // Last: a file of another owner takes no attribute from an ordinary user.
        const std::string owners =
            asOwnersRoot() + "sh -c \"chown 1234:5678 '" + tree + "/file' && chown -h 4321:8765 '" + tree + "/link'\"";
        EXPECT_EQ(std::system(owners.c_str()), 0);
        return tree;
    }

    // `tree` as the archive "tree.tar" with owners and extended attributes; `options` go to tar
    // before its own.
    std::string archiveOf(const std::string& tree, const std::string& options = "")
    {
        const std::string archive = folder / "tree.tar";
        const std::string command = asOwnersRoot() + "tar --create " + options + (options.empty() ? "" : " ") +
                                    "--xattrs --xattrs-include='*' --numeric-owner -f '" + archive + "' -C '" + tree +
                                    "' .";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return archive;
    }

    // Extracts `archive` into the volume, as root in a container.
    void fill(const std::string& volume, const std::string& archive)
    {
        ASSERT_EQ(
            docker({"create", "--name", "filler", "-v", volume + ":/data", "debian:bookworm-slim", "tar", "--extract",
                    "--xattrs", "--xattrs-include=*", "--numeric-owner", "-f", "/tmp/in.tar", "-C", "/data"})
                .status,
            0);
        const auto copied = docker({"cp", archive, "filler:/tmp/in.tar"});
        ASSERT_EQ(copied.status, 0) << copied.output;
        const auto extracted = docker({"start", "--attach", "filler"});
        ASSERT_EQ(extracted.status, 0) << extracted.output;
        ASSERT_EQ(docker({"rm", "filler"}).status, 0);
    }

    // A shell command that lists every entry below `path` with its type, mode, owner, size, time,
    // link and extended attributes, as tar lists them.
    static std::string tarListing(const std::string& path)
    {
        return "set -o pipefail; tar --create --xattrs --xattrs-include='*' --numeric-owner --sort=name -C " + path +
               " -f - . | tar --list -vv --xattrs --numeric-owner -f -";
    }

    void importImages()
    {
        const auto images = environmentPath("QB_TEST_IMAGES");
        ASSERT_EQ(docker({"import", images + "/bookworm-slim.tar", "debian:bookworm-slim"}).status, 0);
        ASSERT_EQ(docker({"import", images + "/tiny.tar", "quillbarrow-tiny"}).status, 0);
    }
};

} // namespace qb::test
