// Restores of single parts of a resource backup into the running engine: one image archive, or
// the saved network configurations. The VM keeps running; nothing that exists is replaced.

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/backup/backup_controller.h"
#include "app/backup/backup_store.h"
#include "app/host/socket_http.h"
#include "app/runtime/runtime_manager.h"
#include "platform/async/blocking.h"
#include "shared/engine_records.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// A path that no command line can take for an option.
std::string absolutePath(const std::string& path)
{
    // A relative "-x.tar" in /data becomes "/data/-x.tar", which no longer begins with a dash.
    // lexically_normal works on the text alone and resolves no symbolic links.
    return std::filesystem::absolute(path).lexically_normal().string();
}

bool isNonEmptyText(const json::Value& network, const char* key)
{
    const auto found = network.find(key);
    // The type test has to come before get_ref, which throws for a value that is no string.
    return found != network.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

// The saved networks, checked whole before any is created: a list of objects, each with a name
// and a driver.
std::vector<json::Value> readNetworks(const std::string& file)
{
    // The check stands before the read, so a file it refuses is never parsed.
    BackupStore::checkEnclosedFile(file);
    const json::Value root = json::parse(BackupFiles::host().read(file));
    // An empty array passes, and the restore then creates nothing. A single bad entry rejects the
    // whole file.
    if (!root.is_array() || !std::ranges::all_of(root, [](const json::Value& network) {
            return network.is_object() && !network.empty() && isNonEmptyText(network, "Name") &&
                   isNonEmptyText(network, "Driver");
        }))
        throwCorruptBackup(file);
    return {root.begin(), root.end()};
}

} // namespace

QCoro::Task<> BackupController::restoreImages(std::string archive)
{
    setStatus(localized("Images werden wiederhergestellt …"));
    const std::string path = absolutePath(archive);
    // A refused archive throws here, before the docker command is started.
    co_await async::runBlocking([path] { BackupStore::checkEnclosedFile(path); });
    co_await runDockerCLI({"image", "load", "--input", path});
    co_await runtime_.synchronize();
    setStatus(localized("Images wiederhergestellt."));
}

QCoro::Task<> BackupController::restoreNetworks(std::string file)
{
    setStatus(localized("Netzwerke werden wiederhergestellt …"));
    std::vector<json::Value> networks = co_await async::runBlocking([file] { return readNetworks(file); });

    const std::string listed = co_await SocketHTTP::request(
        {.timeout = 30s, .socket = runtime_.dockerSocketPath(), .method = "GET", .path = "/networks"});
    const auto existing =
        co_await async::runBlocking([listed] { return json::decode<std::vector<DockerNetwork>>(listed); });
    // Built-in names count as taken even if the engine's answer lacks them, so a saved network of
    // that name is not sent for creation.
    std::set<std::string> taken(DockerNetwork::builtInNames.begin(), DockerNetwork::builtInNames.end());
    for (const auto& network : existing)
        taken.insert(network.Name);

    // Configuration-only networks must exist before the networks whose ConfigFrom names them, or
    // the engine refuses those.
    networkRestoreOrder(networks);
    int created = 0;
    int present = 0;
    std::vector<std::string> failures;
    for (const auto& network : networks) {
        // readNetworks has made sure that "Name" is a non-empty string, so neither call throws for
        // its shape.
        const std::string name = network.at("Name").get<std::string>();
        if (taken.contains(name)) {
            ++present;
            continue;
        }
        // Keeping the exception lets one refused network add a line to `failures` while the loop
        // goes on with the rest.
        std::exception_ptr failure;
        try {
            co_await SocketHTTP::request(
                {.timeout = 30s,
                 .socket = runtime_.dockerSocketPath(),
                 .method = "POST",
                 .path = "/networks/create",
                 .body = json::write(restorableNetworkFields(network, restorableNetworkKeys()))});
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            failures.push_back(name + " · " + describe(failure));
            continue;
        }
        ++created;
        // A later entry with the same name now counts as present: two saved networks "a" give one
        // created and one present. After a failure the name stays free, so a duplicate is tried
        // again.
        taken.insert(name);
    }
    // This runs after failures too, since the other networks may have been created.
    co_await runtime_.synchronize();

    const std::string summary = localized("Netzwerke wiederhergestellt: %1. Bereits vorhanden: %2.",
                                          {std::to_string(created), std::to_string(present)});
    if (failures.empty()) {
        setStatus(summary);
        co_return;
    }
    std::string text = summary;
    for (const auto& line : failures)
        text += "\n" + line;
    // Networks created so far stay. With three saved, one present and one refused, the text
    // reports 1 created and 1 present, then a line for the refused one.
    throw AppFailure(text);
}

} // namespace qb
