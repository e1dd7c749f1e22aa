/*
 * Makes a guest's Docker volumes appear as SMB mounts on this host and takes them down again. An
 * open asks the guest for its health, has it export the volume, checks the share name in the
 * answer, then reuses a live mount or chooses an address and mounts there. open() and disconnect()
 * forward to two coroutines that share one State with the finder. Both take the `opening` flag, so
 * they exclude each other. stop() may run during one of their waits, so an open looks at `stopped`
 * again before it mounts and before it records a mount.
 */
#include "app/host/volume_finder.h"

#include "app/host/socket_http.h"
#include "app/host/vm_hostname.h"
#include "platform/async/blocking.h"
#include "platform/async/cancellation.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shared/digest.h"
#include "shared/failure.h"
#include "shared/guest_protocol.h"
#include "shared/json.h"
#include "shared/texts.h"
#include "shared/uuid.h"

#include <QString>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qb {

using namespace std::chrono_literals;

// Shared by the finder and its waiting coroutines. The blocking jobs get copies of `smb` and of
// the paths instead of this state, so the map and the flags need no lock.
struct VolumeFinder::State {
    std::shared_ptr<SMBMounts> smb;
    std::shared_ptr<const Discovery> discovery;
    std::string socketFolder;
    std::string password;
    std::map<std::string, std::string> mounts;
    // True during an open and during a disconnect alike, so one finder runs one of them at a time.
    bool opening = false;
    // Set by stop() and not reset; a later open is refused with the busy text.
    bool stopped = false;
};

namespace {

// Given to the health request and to the share request separately, so one open may use it twice.
constexpr auto guestRequestTimeout = 30s;
constexpr const char* lanHostName = "quillbarrow.local";
// Written in lower case because plainShare lowers a name before it looks here.
constexpr std::array reservedShares{"global", "homes", "printers"};

std::string busyText()
{
    return localized("Volume-Zugriff ist bereits beschäftigt oder beendet.");
}
std::string invalidAddressText()
{
    return localized("Ungültige Volume-Adresse.");
}

// Clears the finder's `opening` on every way out of an open or a disconnect.
class OpeningHold {
public:
    // Must be built after the check of `opening`. Built earlier, the destructor of a refused call
    // would clear the flag of the operation that is still running.
    explicit OpeningHold(std::shared_ptr<VolumeFinder::State> state) : state_(std::move(state))
    {
        state_->opening = true;
    }
    OpeningHold(const OpeningHold&) = delete;
    OpeningHold& operator=(const OpeningHold&) = delete;
    ~OpeningHold() { state_->opening = false; }

private:
    std::shared_ptr<VolumeFinder::State> state_;
};

// Two random UUID texts joined. The constructor calls this once, so every open of one finder sends
// the guest the same password and mounts with it.
std::string freshPassword()
{
    return Uuid::random().compactLower() + Uuid::random().compactLower();
}

// The finder takes only an integer member of the capability's version, not 1.0.
bool isInteger(const json::Value* member, const guestProtocol::Capability& capability)
{
    return member != nullptr && member->is_number_integer() && member->get<std::int64_t>() == capability.version;
}

// The SMB server answers for "global", "homes" and "printers" itself, so the guest exports a
// volume of such a name with ".volume" appended.
std::string plainShare(std::string_view volume)
{
    std::string lower(volume);
    // Lowers ASCII letters only, whatever the locale, and leaves other bytes alone. The lowered
    // copy serves the lookup and the result keeps the volume's spelling: "Homes" is found as
    // "homes" and becomes "Homes.volume", while "data" stays "data".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    const bool reserved = std::find(reservedShares.begin(), reservedShares.end(), lower) != reservedShares.end();
    return std::string(volume) + (reserved ? ".volume" : "");
}

// The share the guest named, from its answer to the share request.
std::string shareOfAnswer(std::string_view answer)
{
    auto read = guestProtocol::VolumeShareAnswer::read(json::parse(answer));
    if (!read)
        throw AppFailure(invalidAddressText());
    return std::move(read->share);
}

struct Capabilities {
    bool lan = false;
};

// SMB export is required and its absence ends the open with a request to update the base image.
// LAN access is optional: without the caller's address or the guest's capability, `lan` is false
// and the open goes through the relay.
Capabilities capabilitiesOfHealth(std::string_view answer, bool lanWanted)
{
    using guestProtocol::capabilities::volumeSMB;
    using guestProtocol::capabilities::volumeSMBLAN;
    const auto document = json::parse(answer);
    const auto member = [&](const char* key) -> const json::Value* {
        // An answer that is no object counts as one without members, so it ends in the same
        // failure as a guest without SMB export.
        if (!document.is_object())
            return nullptr;
        const auto found = document.find(key);
        return found == document.end() ? nullptr : &*found;
    };
    if (!isInteger(member(volumeSMB.key), volumeSMB))
        throw AppFailure(localized("Für Finder-Zugriff bitte die VM stoppen und unter Runtime das enthaltene "
                                   "Basisimage aktualisieren. Die Docker-Daten bleiben erhalten."));
    return {.lan = lanWanted && isInteger(member(volumeSMBLAN.key), volumeSMBLAN)};
}

// Host and port of the share, as the URL of the mount names them.
SMBShare shareAddress(bool lan, bool confirmed, std::uint16_t relayPort, const std::optional<std::string>& lanAddress,
                      const std::optional<std::string>& serviceHost)
{
    if (!lan || !lanAddress)
        return {.host = VolumeFinder::relayHost, .port = relayPort};
    if (!confirmed)
        return {.host = *lanAddress, .port = VolumeFinder::lanPort};
    if (serviceHost)
        return {.host = *serviceHost, .port = std::nullopt};
    return {.host = lanHostName, .port = VolumeFinder::lanPort};
}

// Whether "smb://host:port/share" is a URL at all: a host the URL rules accept.
bool formsURL(const SMBShare& share)
{
    QUrl url;
    url.setScheme("smb");
    // Strict mode makes QUrl reject a malformed host instead of repairing it, so the test sees the
    // text that the mount would get.
    url.setHost(QString::fromStdString(share.host), QUrl::StrictMode);
    if (share.port)
        url.setPort(*share.port);
    url.setPath("/" + QString::fromStdString(share.share), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

// A volume's name becomes one folder name; one that would name another folder is refused.
bool isFolderName(std::string_view name)
{
    // The name is joined to a path later: "a/b" would create nested folders, ".." would leave
    // "volumes", and a NUL byte would cut the path short in the C calls.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Creates the mount folder (0700, with its parents) and resolves its path.
std::string prepareMountFolder(const std::string& folder)
{
    // Comes first because realpath fails on a path that does not exist.
    files::createFolders(folder, 0700);
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(folder.c_str(), resolved.data()) == nullptr)
        throw AppFailure(invalidAddressText());
    return resolved.data();
}

// rmdir removes empty folders only, so a folder with content stays, and so does "volumes" while
// another volume has its folder there. The results are ignored because a leftover folder does no
// harm to the unmount.
void removeMountDirectory(const std::string& mountPoint)
{
    (void)::rmdir(mountPoint.c_str());
    const auto slash = mountPoint.find_last_of('/');
    // The second test keeps a path such as "/db" from naming the root, where the slash is at 0.
    if (slash != std::string::npos && slash > 0)
        (void)::rmdir(mountPoint.substr(0, slash).c_str()); // the "volumes" folder, once empty
}

// Whether the mount is gone afterwards. Blocks.
bool disconnectMount(SMBMounts& smb, const std::string& mountPoint)
{
    // A path that is no SMB mount any more counts as disconnected, and just its folders are
    // cleared.
    if (smb.isSMBMount(mountPoint)) {
        // A failed unmount is checked once more, since the mount may have vanished in the
        // meantime. It is reported as in use only when it is still there.
        if (!smb.unmount(mountPoint) && smb.isSMBMount(mountPoint))
            return false;
    }
    removeMountDirectory(mountPoint);
    return true;
}

// Nobody waits for this unmount, and its outcome is not reported.
void unmountInBackground(std::shared_ptr<SMBMounts> smb, std::string mountPoint)
{
    // The thread owns its copies of both values, so it can outlast the finder. The catch matters
    // because an exception that leaves a thread function ends the whole process.
    std::thread([smb = std::move(smb), mountPoint = std::move(mountPoint)] {
        try {
            if (smb->unmount(mountPoint))
                removeMountDirectory(mountPoint);
        } catch (...) {
            // The app is leaving this mount behind; the next start clears what stays.
        }
    }).detach();
}

// Takes its arguments by value because a coroutine's reference parameters could dangle while it is
// suspended.
QCoro::Task<std::string> guestRequest(std::string socket, guestProtocol::Route route, std::optional<std::string> body)
{
    co_return co_await SocketHTTP::request({.timeout = guestRequestTimeout,
                                            .socket = std::move(socket),
                                            .method = std::string(route.method),
                                            .path = std::string(route.path),
                                            .body = std::move(body)});
}

// The open itself. It holds the finder's state, not the finder, so that a finder destroyed while
// this waits leaves nothing dangling.
QCoro::Task<std::string> openVolume(std::shared_ptr<VolumeFinder::State> state, std::string volume,
                                    std::string controlSocket, std::uint16_t relayPort,
                                    std::optional<std::string> lanAddress, std::optional<std::string> serviceHost)
{
    // Nothing suspends between this check and the hold below, so on the finder's one thread no
    // second operation can slip in. The exception reaches the caller when the task is awaited.
    if (state->opening || state->stopped)
        throw AppFailure(busyText());
    const OpeningHold hold(state);

    // Asked before the share request, so a guest too old for SMB export is not sent the password.
    const auto health = co_await guestRequest(controlSocket, guestProtocol::routes::health, std::nullopt);
    const auto capabilities = capabilitiesOfHealth(health, lanAddress.has_value());

    const guestProtocol::VolumeShareRequest shareRequest{
        .name = volume, .password = state->password, .lan = capabilities.lan};
    const auto answer =
        co_await guestRequest(controlSocket, guestProtocol::routes::volumeSMB, json::write(shareRequest.toJson()));
    const auto share = shareOfAnswer(answer);
    // The host works out the permitted names itself and mounts no other share the guest may name.
    if (!VolumeFinder::isShareOf(share, volume))
        throw AppFailure(invalidAddressText());

    const auto smb = state->smb;
    // A known mount is looked up after the guest's answer, so even a reused mount has had its
    // export requested again.
    if (const auto known = state->mounts.find(volume); known != state->mounts.end()) {
        // Copied, because stop() may clear the map during the wait below and leave the iterator
        // invalid.
        const auto mountPoint = known->second;
        // A dead mount (its server gone) is let go and the share mounted anew.
        const bool usable = co_await async::runBlocking([smb, mountPoint] {
            if (!smb->isSMBMount(mountPoint))
                return false;
            if (!smb->isDeadMount(mountPoint))
                return true;
            (void)smb->unmount(mountPoint);
            return false;
        });
        // Checked before `usable`: stop() has already handed this mount to a background unmount,
        // so its path must not be returned.
        if (state->stopped)
            throw Cancelled(); // that mount is being given up
        if (usable)
            co_return mountPoint;
    }

    bool confirmed = false;
    // The name check runs for LAN mounts only. When it is skipped or fails, shareAddress does not
    // use a host name.
    if (capabilities.lan && lanAddress)
        confirmed = co_await VMHostname::verify(state->discovery, *lanAddress);
    auto address = shareAddress(capabilities.lan, confirmed, relayPort, lanAddress, serviceHost);
    address.share = share;
    address.user = VolumeFinder::userName;
    address.password = state->password;
    // Both tests run before a folder is created, so a refused name leaves nothing on disk.
    if (!formsURL(address) || !isFolderName(volume))
        throw AppFailure(invalidAddressText());

    const auto folder = paths::join(paths::join(state->socketFolder, "volumes"), volume);
    const auto mountFolder = co_await async::runBlocking([folder] { return prepareMountFolder(folder); });
    // A stop seen here needs no cleanup of a mount, because none was made yet.
    if (state->stopped)
        throw Cancelled();

    const auto result = co_await async::runBlocking(
        [smb, address = std::move(address), mountFolder] { return smb->mount(address, mountFolder); });
    // Success needs status 0 and at least one mount point; front() below relies on the second.
    if (result.status != 0 || result.mountPoints.empty())
        throw AppFailure(
            localized("SMB-Volume konnte nicht verbunden werden (Fehler %1).", {std::to_string(result.status)}));
    const auto& mountPoint = result.mountPoints.front();
    // stop() could not see this mount, which was not in the map yet, so the open undoes it itself.
    // No wait lies between this check and the entry below, so a stop cannot fall between them.
    if (state->stopped) {
        unmountInBackground(smb, mountPoint);
        throw Cancelled();
    }
    // Replaces the old entry when a dead mount was renewed.
    state->mounts[volume] = mountPoint;
    co_return mountPoint;
}

// Works after stop() too: the map is empty then and nothing is left to do. A volume without a
// mount likewise ends without an error.
QCoro::Task<> disconnectVolumes(std::shared_ptr<VolumeFinder::State> state, std::optional<std::string> volume)
{
    if (state->opening)
        throw AppFailure(busyText());
    const OpeningHold hold(state);

    // A copy, because the map may change while the unmounts are awaited.
    std::vector<std::pair<std::string, std::string>> targets;
    for (const auto& [name, mountPoint] : state->mounts)
        if (!volume || name == *volume)
            targets.emplace_back(name, mountPoint);

    // Every unmount starts at once; each answer is applied as it is taken.
    std::vector<QCoro::Task<bool>> unmounts;
    for (const auto& target : targets)
        unmounts.push_back(async::runBlocking(
            [smb = state->smb, mountPoint = target.second] { return disconnectMount(*smb, mountPoint); }));
    bool busy = false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const bool gone = co_await std::move(unmounts[i]);
        const auto& [name, mountPoint] = targets[i];
        // A mount in use does not end the loop. With three targets and the second busy, the first
        // and third leave the map, the second stays, and the failure is thrown after the loop.
        if (!gone) {
            busy = true;
            continue;
        }
        // The entry is looked up again because stop() may have emptied the map during the wait.
        if (const auto entry = state->mounts.find(name); entry != state->mounts.end() && entry->second == mountPoint)
            state->mounts.erase(entry);
    }
    if (busy)
        throw AppFailure(localized("Bitte geöffnete Dateien im Volume schließen und erneut stoppen."));
}

} // namespace

VolumeFinder::VolumeFinder(std::shared_ptr<SMBMounts> smb, std::shared_ptr<const Discovery> discovery,
                           std::string socketFolder)
    : state_(std::make_shared<State>())
{
    state_->smb = std::move(smb);
    state_->discovery = std::move(discovery);
    state_->socketFolder = std::move(socketFolder);
    state_->password = freshPassword();
}

VolumeFinder::~VolumeFinder() = default;

QCoro::Task<std::string> VolumeFinder::open(std::string volume, std::string controlSocket, std::uint16_t smbRelayPort,
                                            std::optional<std::string> lanAddress,
                                            std::optional<std::string> serviceHost)
{
    return openVolume(state_, std::move(volume), std::move(controlSocket), smbRelayPort, std::move(lanAddress),
                      std::move(serviceHost));
}

QCoro::Task<> VolumeFinder::disconnect(std::optional<std::string> volume)
{
    return disconnectVolumes(state_, std::move(volume));
}

void VolumeFinder::stop()
{
    // Set before the unmounts start, so an open that is waiting gives up when it resumes.
    state_->stopped = true;
    for (const auto& entry : state_->mounts)
        unmountInBackground(state_->smb, entry.second);
    // Emptied at once although the background unmounts may still run, so mounts() shows none of
    // them from here on.
    state_->mounts.clear();
}

const std::map<std::string, std::string>& VolumeFinder::mounts() const
{
    return state_->mounts;
}
bool VolumeFinder::isOpening() const
{
    return state_->opening;
}
bool VolumeFinder::isStopped() const
{
    return state_->stopped;
}

bool VolumeFinder::isShareOf(std::string_view share, std::string_view volume)
{
    return share == plainShare(volume) || share == "v" + sha256Hex(sha256(volume));
}

} // namespace qb
