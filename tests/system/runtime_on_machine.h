#pragma once

// The runtime on the real machine of this host: its folders in a temporary folder, the app's
// resources with a version and the base image that the LinuxImage fixture built, one CPU, and
// the bundled Docker CLI on the runtime's docker.sock.

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/host/vm_hostname.h"
#include "app/host/volume_finder.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/clock.h"
#include "platform/files.h"
#include "platform/linux/qemu_machine.h"
#include "platform/paths.h"
#include "tests/support/app_folders.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_smb_mounts.h"
#include "tests/system/machine_fixture.h"

namespace qb::test {

struct DockerRun {
    std::string output;
    int status = -1;
};

class RuntimeOnMachine : public testing::Test, protected AppFolders {
protected:
    // Where a test's runtime departs from the defaults: the bundle's bridge switch, and a real
    // discovery in place of the fake.
    struct Choices {
        bool nativeBridgeEnabled = false;
        std::shared_ptr<Discovery> discovery{};
        // Real SMB mounts in place of the fake, made for the socket folder and the data folder.
        std::function<std::shared_ptr<SMBMounts>(const std::string& sockets, const std::string& data)> smb{};
    };

    RuntimeOnMachine() : RuntimeOnMachine(Choices{}) {}
    explicit RuntimeOnMachine(Choices choices)
        : discovery(choices.discovery ? std::move(choices.discovery) : std::make_shared<FakeDiscovery>())
        , nativeBridgeEnabled(choices.nativeBridgeEnabled)
    {
        files::createFolders(resourcesFolder);
        becomeApp(1, environmentPath("QB_LINUX_IMAGE"));

        // One CPU: see machine_fixture.h.
        RuntimeSettings settings = RuntimeSettings::defaults();
        settings.cpus = 1;
        settings.memoryGiB = 2;
        settings.dataGiB = 8;
        settings.save();
        runtime = std::make_unique<RuntimeManager>(RuntimeManager::Services{
            .machines = machines,
            .clock = clock,
            .makeVolumeFinder =
                [this,
                 smb = choices.smb ? choices.smb(socketFolder, dataFolder) : std::shared_ptr<SMBMounts>(smbMounts)] {
                    return std::make_unique<VolumeFinder>(smb, discovery, socketFolder);
                },
            .hostname = std::make_unique<VMHostname>(discovery),
            .resourcesFolder = resourcesFolder,
            .bridgePrompt = nullptr,
        });
    }

    ~RuntimeOnMachine() override
    {
        try {
            if (runtime->running())
                stop();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "the VM did not stop: " << failure.what(); // the hard stop follows
        }
        if (runtime->canForceStop())
            await(runtime->forceStop(), {}, std::chrono::seconds(120));
    }

    // The resources of the app of `build`, which carries the base image of `linuxImage`.
    void becomeApp(int build, const std::string& linuxImage)
    {
        files::writeAtomically(paths::join(resourcesFolder, "Info.json"),
                               R"({"CFBundleShortVersionString":"1.0","CFBundleVersion":")" + std::to_string(build) +
                                   R"(","QuillbarrowNativeBridgeEnabled":)" + (nativeBridgeEnabled ? "true" : "false") +
                                   "}");
        const std::string link = paths::join(resourcesFolder, "LinuxImage");
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::filesystem::create_directory_symlink(linuxImage, link);
    }

    void start() { await(runtime->start(), {}, std::chrono::seconds(900)); }
    void stop() { await(runtime->stop(), {}, std::chrono::seconds(300)); }

    // The bundled Docker CLI against the runtime's docker.sock, while the event loop runs on.
    DockerRun docker(const std::vector<std::string>& args)
    {
        QProcess process;
        auto variables = QProcessEnvironment::systemEnvironment();
        variables.insert("DOCKER_HOST", QString::fromStdString("unix://" + paths::join(socketFolder, "docker.sock")));
        variables.insert("DOCKER_CONFIG", QString::fromStdString(folder / "docker-config"));
        process.setProcessEnvironment(variables);
        QStringList arguments;
        for (const auto& arg : args)
            arguments << QString::fromStdString(arg);
        process.start(QString::fromStdString(environmentPath("QB_DOCKER_TOOLS") + "/bin/docker"), arguments);
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(300));
        auto output = process.readAllStandardOutput().toStdString();
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        if (process.exitCode() != 0)
            output += process.readAllStandardError().toStdString();
        return {output, process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
    }

    std::string console() const { return files::readIfPresent(paths::join(dataFolder, "console.log")).value_or(""); }

    qemu::QemuHost machines{hostPrograms()};
    MonotonicClock clock;
    std::shared_ptr<FakeSMBMounts> smbMounts = std::make_shared<FakeSMBMounts>();
    std::shared_ptr<Discovery> discovery;
    bool nativeBridgeEnabled; // the bundle's switch that becomeApp writes
    std::unique_ptr<RuntimeManager> runtime;
};

} // namespace qb::test
