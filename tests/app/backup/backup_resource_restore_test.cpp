// The image and network restore against the fake engine and a Docker tool that records what it
// was asked: what reaches the engine, in which order, and what the user reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/uuid.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/failure_text.h"
#include "tests/support/fake_docker_cli.h"

namespace qb::test {
namespace {

using paths::join;

// The bodies of the network creations the engine was sent, and the names it refuses.
class Networks {
public:
    // Requests may arrive while the test reads created() or calls refuse(), hence one mutex around
    // all three.
    FakeResponse create(const FakeRequest& request)
    {
        const std::lock_guard lock(mutex_);
        const auto body = json::parse(request.body);
        // Noted before the refusal is decided, so created() also lists a creation that was
        // answered with 409.
        created_.push_back(body);
        if (body.at("Name") == refused_)
            return {409, R"({"message":"pool overlaps"})"};
        return {201, R"({"Id":"n"})"};
    }
    std::vector<json::Value> created() const
    {
        const std::lock_guard lock(mutex_);
        return created_;
    }
    void refuse(std::string name)
    {
        const std::lock_guard lock(mutex_);
        refused_ = std::move(name);
    }

private:
    mutable std::mutex mutex_;
    std::vector<json::Value> created_;
    std::string refused_;
};

class ResourceRestore : public RuntimeFixture {
protected:
    ResourceRestore()
    {
        // The script sees "--host", its value and then the command, so $3 is the first word after
        // the host. Any command but image succeeds silently. An image command always writes to
        // stderr, and exits with the number in the status file, or 0 while that file is missing:
        // noise on stderr alone is no failure.
        installFakeDocker(resourcesFolder, calls,
                          "[ \"$3\" = image ] || exit 0\necho 'no valid archive' >&2\nexit $(cat '" + status +
                              "' 2>/dev/null || echo 0)");
        guest.onEngine("GET", "/networks", [](const FakeRequest&) {
            return FakeResponse{200, R"([{"Id":"1","Name":"bridge","Driver":"bridge"},)"
                                     R"({"Id":"2","Name":"existing","Driver":"bridge"}])"};
        });
        // The handler holds its own share of networks, because the guest belongs to the base class
        // and outlives this fixture's members.
        guest.onEngine("POST", "/networks/create",
                       [networks = networks](const FakeRequest& request) { return networks->create(request); });
        files::createFolders(backups, 0700);
        runtime = makeRuntime();
        awaitMovingClock(runtime->start());
        EXPECT_TRUE(runtime->running());
        // As during an exclusive run: the runtime's own refreshes rest, so each one seen is the run's.
        waitUntil([&] { return runtime->lastSynchronization().has_value(); });
        // Maintenance may begin only after the first synchronization, whose own requests would
        // otherwise mix with those the tests count.
        runtime->setEngineMaintenance(true);
        controller = &runtime->backups();
        waitUntil([&] { return controller->loaded(); });
    }

    void TearDown() override
    {
        if (runtime->running())
            awaitMovingClock(runtime->stop());
    }

    // The Docker commands run, each as its words after "--host" and its value.
    std::vector<std::vector<std::string>> commands() const { return callsWithHost(calls, engineHost(socketFolder)); }

    // A finished resource backup in `backups` holding `content` by path; its folder.
    std::string backupOf(const std::map<std::string, std::string>& content) const
    {
        const std::string staging = join(backups, ".backup-" + Uuid::random().text());
        for (const auto& [path, bytes] : content) {
            // Each path needs a folder part: "images/web-1.tar" yields "images", while a bare name
            // would have no slash to cut at and become a folder itself.
            files::createFolders(join(staging, path.substr(0, path.rfind('/'))), 0700);
            files::writeAtomically(join(staging, path), bytes);
        }
        // Finalizing turns the staging folder into the backup and records the hashes that a
        // restore checks later.
        return BackupStore::finalizeBackup(staging, backups, {.kind = "resources"}, {}, Date{1});
    }

    std::string restoreNetworks(const std::string& content)
    {
        // Written outside backups, so there is no manifest to check it against.
        const std::string file = folder / "networks.json";
        files::writeAtomically(file, content);
        return describedFailureOf([&] { awaitMovingClock(controller->restoreNetworks(file)); });
    }

    std::vector<std::string> createdNames() const
    {
        std::vector<std::string> names;
        for (const auto& body : networks->created())
            names.push_back(body.at("Name").get<std::string>());
        return names;
    }

    // These are initialized before the constructor's body, which already uses them for the script
    // and the handlers.
    const std::string calls = folder / "docker-calls";
    const std::string status = folder / "docker-status";
    const std::string backups = folder / "backups";
    std::shared_ptr<Networks> networks = std::make_shared<Networks>();
    std::unique_ptr<RuntimeManager> runtime;
    BackupController* controller = nullptr;
};

TEST_F(ResourceRestore, AnImageArchiveIsLoadedAndTheImagesAreReadAgain)
{
    const std::string backup = backupOf({{"images/web-1.tar", "archive"}});
    const std::string archive = join(backup, "images/web-1.tar");
    // The start may already have listed images, so only a rise in the count shows the refresh
    // after the load.
    const auto listsBefore = guest.requests("/images/json").size();
    EXPECT_EQ(describedFailureOf([&] { awaitMovingClock(controller->restoreImages(archive)); }), noFailure);
    ASSERT_EQ(commands().size(), 1U);
    EXPECT_EQ(commands()[0], (std::vector<std::string>{"image", "load", "--input", archive}));
    EXPECT_GT(guest.requests("/images/json").size(), listsBefore);
    EXPECT_EQ(controller->status(), "Images wiederhergestellt.");
}

TEST_F(ResourceRestore, AnArchiveThatFailsItsBackupsHashOrTheToolIsNotLoadedOrRefreshed)
{
    const std::string backup = backupOf({{"images/web-1.tar", "archive"}, {"networks/networks.json", "[]"}});
    // The changed archive keeps its length and "[ ]" is still an empty list in valid JSON, so the
    // hash is the only thing that can tell either apart.
    files::writeAtomically(join(backup, "images/web-1.tar"), "archivE");
    files::writeAtomically(join(backup, "networks/networks.json"), "[ ]");
    EXPECT_EQ(
        describedFailureOf([&] { awaitMovingClock(controller->restoreImages(join(backup, "images/web-1.tar"))); }),
        "Backup-Prüfsumme stimmt nicht überein: images/web-1.tar");
    EXPECT_EQ(restoreNetworks("[]"), noFailure) << "a loose file is not checked";
    EXPECT_EQ(describedFailureOf(
                  [&] { awaitMovingClock(controller->restoreNetworks(join(backup, "networks/networks.json"))); }),
              "Backup-Prüfsumme stimmt nicht überein: networks/networks.json");
    EXPECT_TRUE(commands().empty());

    const auto listsBefore = guest.requests("/images/json").size();
    const std::string loose = folder / "loose.tar";
    files::writeAtomically(loose, "not an archive");
    // From here the tool exits with 1, and its stderr text has to reach the user.
    files::writeAtomically(status, "1");
    const std::string failure = describedFailureOf([&] { awaitMovingClock(controller->restoreImages(loose)); });
    EXPECT_NE(failure.find("no valid archive"), std::string::npos) << failure;
    EXPECT_EQ(commands().size(), 1U);
    EXPECT_EQ(guest.requests("/images/json").size(), listsBefore) << "no refresh after a failed load";
}

TEST_F(ResourceRestore, NetworksAreCreatedConfigurationsFirstAndTakenNamesPassedOver)
{
    // With configurations first the file is walked as config, bridge, app, existing, app. config
    // and app are created; bridge and existing are already in the engine, and the second app finds
    // its name taken by the first one moments before. That gives 2 created and 3 present.
    EXPECT_EQ(restoreNetworks(R"([
        {"Name":"bridge","Driver":"bridge"},
        {"Name":"app","Driver":"macvlan","ConfigFrom":{"Network":"config"},"Id":"old","Containers":{},
         "Labels":null,"Options":{"parent":"eth0"}},
        {"Name":"existing","Driver":"bridge"},
        {"Name":"config","Driver":"null","ConfigOnly":true,"IPAM":{"Config":[{"Subnet":"10.9.0.0/24"}]}},
        {"Name":"app","Driver":"bridge"}
    ])"),
              noFailure);
    EXPECT_EQ(createdNames(), (std::vector<std::string>{"config", "app"}));
    const auto created = networks->created();
    ASSERT_EQ(created.size(), 2U);
    // Id and Containers are not on the list of allowed keys, and Labels is null.
    EXPECT_EQ(created[1], json::parse(R"({"Name":"app","Driver":"macvlan","ConfigFrom":{"Network":"config"},)"
                                      R"("Options":{"parent":"eth0"}})"))
        << "only what a creation may carry, without nulls";
    EXPECT_EQ(controller->status(), "Netzwerke wiederhergestellt: 2. Bereits vorhanden: 3.");

    EXPECT_EQ(restoreNetworks("[]"), noFailure);
    EXPECT_EQ(controller->status(), "Netzwerke wiederhergestellt: 0. Bereits vorhanden: 0.");
}

TEST_F(ResourceRestore, ABadFileCreatesNothingAndARefusedCreationFailsTheRunAfterTheOthers)
{
    const std::string corrupt = std::error_code(BackupFormatError::corruptFile).message();
    // Network "a" is valid in each file, yet an empty driver, an empty record, a numeric name or
    // an object in place of the list spoils the whole. Since "a" must not reach the engine, the
    // file has to be checked to its end before the first creation.
    for (const char* content :
         {R"([{"Name":"a","Driver":"bridge"},{"Name":"b","Driver":""}])", R"([{"Name":"a","Driver":"bridge"},{}])",
          R"([{"Name":"a","Driver":"bridge"},{"Name":1,"Driver":"bridge"}])", R"({"Name":"a","Driver":"bridge"})"}) {
        EXPECT_NE(restoreNetworks(content).find(corrupt), std::string::npos) << content;
        EXPECT_TRUE(networks->created().empty()) << content;
    }

    // A refusal does not stop the run: c is still created. b counts neither as created nor as
    // present, and the failure text puts the summary line first, then one line with name, status
    // and the engine's message.
    networks->refuse("b");
    EXPECT_EQ(restoreNetworks(R"([{"Name":"a","Driver":"bridge"},{"Name":"b","Driver":"bridge"},)"
                              R"({"Name":"c","Driver":"bridge"}])"),
              "Netzwerke wiederhergestellt: 2. Bereits vorhanden: 0.\nb · HTTP 409: pool overlaps");
    EXPECT_EQ(createdNames(), (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
} // namespace qb::test
