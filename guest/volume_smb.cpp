#include "guest/volume_smb.h"

#include "guest/engine_client.h"
#include "guest/process.h"
#include "guest/routes.h"
#include "guest/sha256.h"
#include "guest/streams.h"
#include "platform/files.h"
#include "shared/failure.h"
#include "shared/formatting.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <regex>
#include <thread>

namespace qb::guest {

namespace {

constexpr auto serverStartLimit = std::chrono::seconds(20);
constexpr std::size_t plainShareLimit = 64;
constexpr std::array reservedShares{"global", "homes", "printers"};

// Read from the file: a static binary cannot ask the system's name services.
bool hasAccount(std::string_view passwd, std::string_view user)
{
    const auto entry = std::string(user) + ":";
    for (std::size_t start = 0; start < passwd.size();) {
        const auto end = std::min(passwd.find('\n', start), passwd.size());
        if (passwd.substr(start, end - start).starts_with(entry))
            return true;
        start = end + 1;
    }
    return false;
}

bool serverRuns(pid_t child)
{
    int status = 0;
    return child > 0 && ::waitpid(child, &status, WNOHANG) == 0;
}

} // namespace

VolumeShareRequest parseVolumeShareRequest(const json::Value& body)
{
    // The engine's own rule for volume names.
    static const std::regex volumeName(R"([A-Za-z0-9][A-Za-z0-9_.-]+)");
    auto request = json::as<VolumeShareRequest>(body, "$");
    if (!std::regex_match(request.name, volumeName) || request.name.size() > 255)
        throw BadRequest("Invalid volume name.");
    // smbpasswd reads it as one line.
    if (request.password.empty() || request.password.size() > 256 ||
        request.password.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        throw BadRequest("Invalid password.");
    return request;
}

std::string shareNameOf(std::string_view volume)
{
    const bool plain =
        volume.size() <= plainShareLimit && !volume.empty() && std::all_of(volume.begin(), volume.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        });
    if (!plain)
        return "v" + sha256Hex(volume);
    const bool reserved = std::find(reservedShares.begin(), reservedShares.end(), volume) != reservedShares.end();
    return std::string(volume) + (reserved ? ".volume" : "");
}

std::string sambaConfiguration(const std::string& folder, const std::vector<ExportedVolume>& shares)
{
    std::string text = "[global]\n"
                       "server role = standalone server\n"
                       "security = user\n"
                       "map to guest = never\n"
                       "restrict anonymous = 2\n"
                       "server min protocol = SMB2_10\n"
                       "smb ports = " +
                       std::to_string(smbPort) +
                       "\n"
                       "disable netbios = yes\n"
                       "multicast dns register = no\n"
                       "load printers = no\n"
                       "printing = bsd\n"
                       "printcap name = /dev/null\n"
                       "disable spoolss = yes\n"
                       "usershare max shares = 0\n"
                       "passdb backend = tdbsam:" +
                       folder + "/private/passdb.tdb\n";
    for (const char* kind : {"private", "lock", "state", "cache", "pid", "ncalrpc"})
        text += std::string(kind) + (std::string_view(kind) == "ncalrpc" ? " dir" : " directory") + " = " + folder +
                "/" + (std::string_view(kind) == "pid" ? "" : kind) + "\n";
    // Until a share is asked for on the LAN, the LAN does not even reach the login.
    if (std::none_of(shares.begin(), shares.end(), [](const ExportedVolume& share) { return share.lan; }))
        text += "hosts allow = 127.0.0.1 ::1\n";
    text += "logging = file\n"
            "log file = " +
            folder +
            "/log\n"
            "log level = 0\n"
            "max log size = 1000\n";
    for (const auto& share : shares) {
        text += "\n[" + share.share + "]\n";
        text += "path = " + share.path + "\n";
        text += "valid users = " + std::string(smbUser) + "\n";
        // The files keep their owners and modes, whoever they belong to in the containers.
        text += "force user = root\n"
                "force group = root\n"
                "read only = no\n"
                "browseable = no\n"
                "case sensitive = yes\n"
                "preserve case = yes\n"
                "short preserve case = yes\n"
                "mangled names = no\n"
                "wide links = no\n"
                "store dos attributes = no\n"
                "map archive = no\n"
                "map hidden = no\n"
                "map system = no\n"
                "map readonly = no\n";
        if (!share.lan)
            text += "hosts allow = 127.0.0.1 ::1\n";
    }
    return text;
}

VolumeShares::~VolumeShares()
{
    stop();
}

bool VolumeShares::available()
{
    return (executable("/usr/sbin/smbd") || executable("/sbin/smbd")) &&
           (executable("/usr/bin/smbpasswd") || executable("/bin/smbpasswd")) &&
           hasAccount(files::readIfPresent("/etc/passwd").value_or(""), smbUser);
}

std::string VolumeShares::share(const VolumeShareRequest& request)
{
    std::scoped_lock lock(mutex_);
    ExportedVolume volume{.share = shareNameOf(request.name), .path = volumePath(request.name), .lan = request.lan};
    // A volume removed meanwhile leaves its share; so does one exported under another name.
    std::erase_if(exported_, [&](const auto& entry) {
        return !files::isFolder(entry.second.path) || entry.second.share == volume.share;
    });
    exported_[request.name] = volume;

    files::createFolders(setup_.folder, 0700);
    for (const char* sub : {"private", "lock", "state", "cache", "ncalrpc"})
        files::createFolders(setup_.folder + "/" + sub, 0700);
    std::vector<ExportedVolume> shares;
    for (const auto& [name, exported] : exported_)
        shares.push_back(exported);
    const auto configuration = sambaConfiguration(setup_.folder, shares);
    if (files::readIfPresent(configurationFile()) != configuration)
        files::writeAtomically(configurationFile(), configuration, 0600);
    setPassword(request.password);
    if (serverRuns(smbd_))
        (void)::kill(smbd_, SIGHUP); // it reads its configuration again
    else
        startServer();
    return volume.share;
}

std::string VolumeShares::volumePath(const std::string& name) const
{
    const auto answer = askEngine(setup_.engineSocket, "GET", "/volumes/" + pathSegment(name));
    if (answer.status == 404)
        throw NotFound("No such volume: " + name);
    if (answer.status != 200)
        throw AppFailure("The Docker Engine refused the volume " + name + ": " + answer.body);
    const auto document = json::parse(answer.body);
    const json::Reader in(document, "$");
    const auto driver = in.optional<std::string>("Driver").value_or("");
    const auto mountpoint = in.optional<std::string>("Mountpoint").value_or("");
    // Only the engine's own folder of a local volume is served: nothing else of the guest.
    const auto expected = setup_.volumesFolder + "/" + name + "/_data";
    if (driver != "local" || mountpoint != expected || !files::isFolder(expected))
        throw AppFailure("The volume " + name + " is not a local volume of the engine.");
    return expected;
}

void VolumeShares::setPassword(const std::string& password)
{
    if (!password_.empty() && password == password_)
        return;
    // smbpasswd adds the user or sets its password; -s reads it twice from the standard input.
    const std::vector<std::string> command{"smbpasswd", "-c", configurationFile(), "-s", "-a", smbUser};
    const auto result = run(command, std::chrono::seconds(30), password + "\n" + password + "\n");
    if (result.status != 0)
        throw AppFailure(describeFailure(command, result));
    password_ = password;
}

void VolumeShares::startServer()
{
    // In a process group of its own (smbd's default), which it signals as it ends: not ours.
    smbd_ = spawn({"smbd", "--foreground", "--configfile=" + configurationFile()}, setup_.folder + "/smbd.out");
    if (smbd_ < 0)
        throw AppFailure("Samba could not be started.");
    // The host mounts the share right after the answer: answer once the server takes connections.
    const auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
    while (!connectLoopback(smbPort)) {
        if (!serverRuns(smbd_) || std::chrono::steady_clock::now() > deadline) {
            const auto output = files::readIfPresent(setup_.folder + "/smbd.out").value_or("");
            throw AppFailure("Samba did not start: " + output.substr(output.size() > 400 ? output.size() - 400 : 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void VolumeShares::stop()
{
    std::scoped_lock lock(mutex_);
    if (smbd_ > 0)
        terminate(smbd_, std::chrono::seconds(10));
    smbd_ = -1;
}

} // namespace qb::guest
