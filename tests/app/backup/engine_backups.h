#pragma once

// The runtime started on its fakes, with an engine that lists the container "c1" ("web") and
// the local volume "data", and a Docker tool that answers as the test tells it and records what
// it was asked; the backup controller loaded; a destination folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_docker_cli.h"

namespace qb::test {

using Command = std::vector<std::string>;

inline constexpr double unixOfReference = 978'307'200.0;

// The moment of a UTC calendar time.
inline Date utc(std::chrono::sys_seconds time)
{
    return {static_cast<double>(time.time_since_epoch().count()) - unixOfReference};
}

class EngineBackups : public RuntimeFixture {
protected:
    EngineBackups()
    {
        // Each command is answered from "answers" (KEY-ARG or KEY, KEY being the first word, or
        // the first two for "volume", "image" and "container"; ARG the word after it: .out on
        // standard output and .status); without an answer it succeeds as the engine would,
        // writing the files that an image save and a copy write.
        installFakeDocker(resourcesFolder, calls,
                          readCallKeyLines + "a='" + answers +
                              "'\n"
                              "for k in \"$key-$arg\" \"$key\"; do\n"
                              "  if [ -f \"$a/$k.status\" ]; then cat \"$a/$k.out\" 2>/dev/null; exit $(cat "
                              "\"$a/$k.status\"); fi\n"
                              "done\n"
                              "case \"$key\" in\n"
                              "  container-inspect) printf '[{\"Id\":\"%s\",\"Name\":\"/web\"}]' \"$3\";;\n"
                              "  volume-inspect) printf '[{\"Name\":\"%s\",\"Driver\":\"local\",\"Options\":null}]' "
                              "\"$3\";;\n"
                              "  image-save) printf 'image %s' \"$5\" >\"$4\";;\n"
                              "  cp) printf 'tar of %s' \"$2\" >\"$3\";;\n"
                              "esac\n"
                              "exit 0");
        files::createFolders(answers, 0700);
        files::createFolders(destination, 0700);
        guest.onEngine("GET", "/volumes", [](const FakeRequest&) {
            return FakeResponse{200, R"({"Volumes":[{"Name":"data","Driver":"local","Mountpoint":"/v"}]})"};
        });
        guest.onEngine("GET", "/containers/json", [](const FakeRequest&) {
            return FakeResponse{200,
                                R"([{"Id":"c1","Names":["/web"],"Image":"nginx","State":"running","Status":"Up"}])"};
        });
        runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        EXPECT_TRUE(runtime->running());
        controller = &runtime->backups();
        waitUntil([&] { return controller->loaded() && !runtime->volumes().empty(); });
    }

    ~EngineBackups() override
    {
        finishRun();
        settle();
    }

    void answer(const std::string& key, const std::string& output, int status = 0) const
    {
        files::writeAtomically(paths::join(answers, key + ".out"), output);
        files::writeAtomically(paths::join(answers, key + ".status"), std::to_string(status));
    }

    // The commands run against the app's engine since the last call, without "--host" and its
    // value.
    std::vector<Command> takeCommands()
    {
        auto result = callsWithHost(calls, engineHost(socketFolder));
        std::filesystem::remove(calls);
        return result;
    }

    static std::vector<std::string> namesOf(const std::vector<Command>& commands)
    {
        std::vector<std::string> names;
        for (const auto& command : commands) {
            const bool twoWords = command[0] == "volume" || command[0] == "image" || command[0] == "container" ||
                                  (command[0] == "rm" && command.size() > 1 && command[1] == "-f");
            names.push_back(twoWords ? command[0] + " " + command[1] : command[0]);
        }
        return names;
    }

    // Waits for the exclusive run under way, moving the clock as it sleeps.
    void finishRun()
    {
        waitUntil([&] { return !controller->working(); });
    }

    // The export's failure as the user reads it, run as the operation of an exclusive run would.
    std::string failureOf(QCoro::Task<> task)
    {
        return describedFailureOf([&] { await(std::move(task)); });
    }

    // The finished backups in the destination, newest first; each verifies with its files.
    std::vector<BackupEntry> backups() const
    {
        auto found = BackupStore::entries(destination);
        for (const auto& entry : found)
            EXPECT_NO_THROW(BackupStore::verify(entry.url, true)) << entry.url;
        return found;
    }

    std::vector<std::string> hiddenEntries() const
    {
        std::vector<std::string> hidden;
        for (const auto& name : namesIn(destination))
            if (name.starts_with("."))
                hidden.push_back(name);
        return hidden;
    }

    IndividualBackupPlan plan(IndividualBackupTarget::Kind kind, const std::string& reference,
                              const std::string& name) const
    {
        auto made =
            IndividualBackupPlan::forTarget({.kind = kind, .reference = reference, .name = name}, controller->now());
        made.folder = destination;
        made.enabled = true;
        return made;
    }

    void setWallTime(Date date)
    {
        clock.setWallTime(
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(date.seconds + unixOfReference))));
    }

    const std::string answers = folder / "answers";
    const std::string calls = folder / "calls";
    const std::string destination = folder / "backups";
    std::unique_ptr<RuntimeManager> runtime;
    BackupController* controller = nullptr;
};

} // namespace qb::test
