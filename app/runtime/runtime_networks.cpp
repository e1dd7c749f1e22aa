// Renaming a Docker network, which the engine cannot do: the network is made again under the new
// name, with a recovery file that can make the old one again.

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/host/socket_http.h"
#include "app/runtime/network_rename.h"
#include "app/runtime/runtime_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {

using namespace std::chrono_literals;

namespace {

json::Value parseAnswer(std::string_view answer)
{
    return json::parse(answer);
}

} // namespace

// The strings are taken by value because a coroutine keeps its parameters in its own frame; a
// reference to a caller's temporary could dangle once the request suspends.
QCoro::Task<std::string> RuntimeManager::dockerRequest(std::string method, std::string path,
                                                       std::optional<std::string> body)
{
    // The 30 s limit is per request, not per rename: a successful rename sends five (three GETs,
    // DELETE, POST), and the restore path adds a GET and a POST.
    co_return co_await SocketHTTP::request({.timeout = 30s,
                                            .socket = dockerSocketPath(),
                                            .method = std::move(method),
                                            .path = std::move(path),
                                            .body = std::move(body)});
}

// Runs the rename, then synchronizes whether it worked or not, since even a failed attempt may
// have removed or replaced the network.
QCoro::Task<> RuntimeManager::renameNetwork(std::string id, std::string name)
{
    if (!running() || busy() || commandRunning())
        throw AppFailure(localized("Runtime ist beschäftigt oder gestoppt."));
    // Stays in scope until the coroutine ends, so the busy state covers the synchronization as
    // well as the rename.
    const auto held = hold(published_.busy, RuntimeProperty::busy);
    const auto recovery = paths::join(RuntimeSettings::directory(), "network-recovery");

    // Exceptions are stored and rethrown later because co_await is not allowed inside a catch
    // handler.
    std::exception_ptr renameFailure;
    try {
        co_await recreateNetwork(std::move(id), std::move(name), recovery);
    } catch (...) {
        renameFailure = std::current_exception();
    }
    std::exception_ptr synchronizationFailure;
    try {
        co_await synchronize();
    } catch (...) {
        synchronizationFailure = std::current_exception();
    }
    // The rename error wins; if both steps failed, the synchronization error is dropped.
    if (renameFailure)
        std::rethrow_exception(renameFailure);
    if (synchronizationFailure)
        std::rethrow_exception(synchronizationFailure);
}

// Does every check and builds both request bodies before the DELETE, so a refusal up to that point
// leaves the network untouched. Returns normally only if the name is unchanged or the new network
// was created; a successful restore still ends in an exception.
QCoro::Task<> RuntimeManager::recreateNetwork(std::string id, std::string name, std::string recoveryDirectory)
{
    const auto network = "/networks/" + pathSegment(id);
    const auto inspected = parseAnswer(co_await dockerRequest("GET", network));
    if (!inspected.is_object() || !inspected.contains("Name") || !inspected["Name"].is_string())
        throw AppFailure(localized("Ungültige Netzwerkantwort."));
    const auto oldName = inspected["Name"].get<std::string>();
    // Must come before the name check below, because the engine's list still contains this network
    // under its own name.
    if (oldName == name)
        co_return;

    const auto createBody = networkRenamePayload(inspected, name);
    // Built now from the same inspection, since the engine can't be asked about the network once
    // it is deleted.
    const auto restoreBody = networkRenamePayload(inspected, oldName);
    if (networkNameTaken(parseAnswer(co_await dockerRequest("GET", "/networks")), name))
        throw AppFailure(localized("Ein Netzwerk mit diesem Namen existiert bereits."));
    // all=1 makes the engine list stopped containers too.
    if (containersUseNetwork(parseAnswer(co_await dockerRequest("GET", "/containers/json?all=1")), id, oldName))
        throw AppFailure(localized("Das Netzwerk wird von Containern verwendet. Diese zuerst vom Netzwerk trennen; "
                                   "Stoppen allein genügt nicht."));

    // From here until the new network exists, the file is what can make the old one again.
    files::createFolders(recoveryDirectory, 0700);
    const auto restoreBytes = recoveryFileContents(restoreBody);
    // A random name keeps recovery files from earlier attempts from being overwritten.
    const auto recoveryFile = paths::join(recoveryDirectory, Uuid::random().text() + ".json");
    files::writeAtomically(recoveryFile, restoreBytes, 0600);

    // Outside the try block, so a failed DELETE goes straight to the caller and no create is
    // attempted.
    co_await dockerRequest("DELETE", network);

    std::string failure;
    try {
        auto body = json::write(createBody);
        co_await dockerRequest("POST", "/networks/create", std::move(body));
        std::remove(recoveryFile.c_str()); // a file left behind does no harm
        co_return;
    } catch (const std::exception& error) {
        failure = describe(error);
    }

    // The old network is gone. Make it again unless the list shows a network of either name.
    bool unclear = false;
    // A failed POST doesn't prove that nothing was created: it may time out after 30 s although
    // the engine finished the work.
    try {
        const auto networks = parseAnswer(co_await dockerRequest("GET", "/networks"));
        unclear = networkNameTaken(networks, name) || networkNameTaken(networks, oldName);
    } catch (const std::exception&) {
        // Without a readable list the state is unknown, so no restore is tried and the message
        // names the recovery file instead.
        unclear = true;
    }
    if (unclear)
        throw AppFailure(localized("Netzwerkzustand nach Fehler unklar. Bitte Netzwerke prüfen. "
                                   "Wiederherstellungskonfiguration: ") +
                         recoveryFile + "\n" + failure);

    std::optional<std::string> restoreFailure;
    try {
        // Sends the same bytes that were written to the recovery file.
        co_await dockerRequest("POST", "/networks/create", restoreBytes);
    } catch (const std::exception& error) {
        restoreFailure = describe(error);
    }
    if (!restoreFailure)
        throw AppFailure(localized("Umbenennen fehlgeschlagen. Das Netzwerk wurde unter dem bisherigen Namen "
                                   "wiederhergestellt.") +
                         "\n" + failure);
    throw AppFailure(localized("Umbenennen und Wiederherstellen fehlgeschlagen. Wiederherstellungskonfiguration: ") +
                     recoveryFile + "\n" + failure + "\n" + *restoreFailure);
}

} // namespace qb
