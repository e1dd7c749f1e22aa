/*
 * Runs the helper process that exports the host's folders to the VM, and keeps the list of shares
 * that the helper has confirmed. Starting checks the needed programs, creates the listening
 * socket, launches the helper under unshare and waits for its first line before any share is sent.
 * From then on each change is one JSON line to the helper's input and one line back, with no id to
 * pair them, so requests must not overlap. Stopping closes that input, which the helper takes as
 * the order to end.
 */
#include "platform/linux/shares_device.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

#include <qcoro/qcoroprocess.h>

#include "platform/files.h"
#include "platform/linux/shares_protocol.h"
#include "shared/failure.h"
#include "shared/integers.h"
#include "shared/json.h"
#include "shared/texts.h"

namespace qb::linux_host {
namespace {

using namespace std::chrono_literals;

// An account without an entry yields its number as text, which hasSubordinateIds accepts as an
// owner too.
std::string userName(uid_t uid)
{
    // Holds the strings that entry points to, so it must live until pw_name is copied into the
    // result. An entry too long for it fails the call and gives the number.
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

void requireProgram(const std::string& program, std::string_view package)
{
    if (!isRunnable(program))
        throw AppFailure(localized("Programm für Ordnerfreigaben fehlt: ") + program + ". " +
                         localized("Bitte das Paket installieren: ") + std::string(package));
}

// A listening unix socket at `path`, close-on-exec, mode 0600.
int listenAt(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below includes the terminating zero: with the 108
    // bytes of Linux, 107 characters are the longest path.
    if (path.size() >= sizeof address.sun_path)
        throw AppFailure(localized("Pfad zu lang für einen Socket: ") + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    ::unlink(path.c_str());
    // A socket file left at the path would make bind fail, hence the unlink before it. The mode is
    // set before listen, so nobody can connect while the file still has its default permissions.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 1) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), path);
    }
    return fd;
}

std::string shareFailure(const MachineShare& share, const std::string& reason)
{
    return localized("Freigabe konnte nicht eingerichtet werden: ") + share.path + " (" + reason + ")";
}

} // namespace

bool hasSubordinateIds(const std::string& database, const std::string& user, unsigned id)
{
    // A file that cannot be opened reads as empty, so the answer is false.
    std::ifstream in(database);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        if (first == std::string::npos)
            continue;
        const auto owner = line.substr(0, first);
        const auto second = line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        // Lines are owner:start:count. In "user:100000:65536" the colons are at 4 and 11, so the
        // count is read from 12 on as 65536. A count of 0 or one that is no number gives no range.
        const auto count = unsignedInteger(line.substr(second + 1));
        if ((owner == user || owner == std::to_string(id)) && count && *count > 0)
            return true;
    }
    return false;
}

void checkSharesPrerequisites(const SharesPrograms& programs, unsigned uid)
{
    requireProgram(programs.virtiofsd, "qemu-system-common");
    requireProgram(programs.unshare, "util-linux");
    requireProgram(programs.helper, "Quillbarrow");
    // Root mounts without a user namespace, so neither newuidmap nor subordinate ids are needed.
    if (uid == 0)
        return;
    requireProgram(programs.newuidmap, "uidmap");
    const auto name = userName(uid);
    if (!hasSubordinateIds(programs.subuid, name, uid) || !hasSubordinateIds(programs.subgid, name, uid))
        throw AppFailure(localized("Für Ordnerfreigaben braucht der Benutzer untergeordnete IDs in /etc/subuid und "
                                   "/etc/subgid. Bitte als Administrator ausführen: ") +
                         "usermod --add-subuids 100000-165535 --add-subgids 100000-165535 " + name);
}

std::vector<std::string> helperCommand(const SharesPrograms& programs, const std::string& runFolder, bool asRoot)
{
    std::vector<std::string> command{programs.unshare, "--mount"};
    // An ordinary user may mount only inside a user namespace of his own. The first option makes
    // him root there, the second maps his subordinate ids, which is what the prerequisites check
    // for.
    if (!asRoot) {
        command.emplace_back("--map-root-user");
        command.emplace_back("--map-auto");
    }
    // Slave: later mounts of the host (a stick, a network folder) reach the shares too.
    for (const char* word : {"--propagation", "slave", "--"})
        command.emplace_back(word);
    // Everything after "--" is the helper's own command line: it expects exactly virtiofsd and the
    // run folder, in this order.
    command.push_back(programs.helper);
    command.push_back(programs.virtiofsd);
    command.push_back(runFolder);
    return command;
}

QCoro::Task<std::unique_ptr<SharesDevice>> SharesDevice::start(SharesPrograms programs, std::string runFolder,
                                                               std::string socketPath, std::vector<MachineShare> shares)
{
    // Comes before any folder or socket is created, so a missing program leaves nothing behind.
    checkSharesPrerequisites(programs, ::getuid());
    const auto layout = shares::layoutIn(runFolder);
    for (const auto& folder : {layout.staging, layout.exported, layout.preparing})
        files::createFolders(folder, 0700);
    // The socket listens before virtiofsd exists, so a client that connects early waits in the
    // queue instead of being refused.
    const int socket = listenAt(socketPath);
    std::unique_ptr<ChildProcess> helper;
    try {
        // The child gets its own copy of the socket. This process closes its copy whether or not
        // the launch succeeds.
        helper = std::make_unique<ChildProcess>(helperCommand(programs, runFolder, ::getuid() == 0), socket,
                                                ChildProcess::Output::read);
    } catch (...) {
        ::close(socket);
        throw;
    }
    ::close(socket);
    std::unique_ptr<SharesDevice> device(new SharesDevice(std::move(helper)));
    QObject::connect(&device->helper_->process(), &QProcess::finished, [device = device.get()] {
        if (!device->stopping_ && device->onEnded)
            device->onEnded();
    });
    // The first line is either "ready" or the reason why the mounts failed. A helper that ended
    // without a word gives an empty line, which does not parse, and its error output becomes the
    // reason.
    const auto first = co_await device->readLine();
    const auto ready = json::tryParse(first);
    if (!ready || !ready->is_object() || !ready->contains("ready")) {
        std::string reason = ready && ready->is_object() && ready->contains("error") && (*ready)["error"].is_string()
                                 ? (*ready)["error"].get<std::string>()
                                 : device->helper_->errorOutput();
        co_await device->stop();
        throw AppFailure(localized("Ordnerfreigaben konnten nicht gestartet werden: ") + reason);
    }
    // The first shares take the same path as later changes, so one that cannot be exported makes
    // the whole start fail.
    co_await device->apply(std::move(shares));
    co_return device;
}

// Returns one line without its newline, or an empty string once the helper has ended. Buffered
// lines are looked for before the state, so a last message written just before the end is still
// delivered.
QCoro::Task<std::string> SharesDevice::readLine()
{
    auto& process = helper_->process();
    while (!process.canReadLine()) {
        if (process.state() == QProcess::NotRunning)
            co_return std::string();
        // The second only sets how soon the process state is looked at again; it does not limit
        // the whole wait.
        co_await qCoro(process).waitForReadyRead(1s);
    }
    auto line = process.readLine().toStdString();
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    co_return line;
}

QCoro::Task<std::string> SharesDevice::request(std::string line)
{
    if (!running())
        co_return localized("Der Dienst für Ordnerfreigaben läuft nicht mehr.") + " " + helper_->errorOutput();
    // The line must already end in a newline, as the request builders make it, or the helper keeps
    // waiting for the rest.
    helper_->process().write(line.data(), static_cast<qint64>(line.size()));
    const auto reply = json::tryParse(co_await readLine());
    if (reply && reply->is_object() && reply->contains("ok"))
        co_return std::string();
    if (reply && reply->is_object() && reply->contains("error") && (*reply)["error"].is_string())
        co_return (*reply)["error"].get<std::string>();
    co_return localized("Der Dienst für Ordnerfreigaben antwortet nicht.") + " " + helper_->errorOutput();
}

QCoro::Task<> SharesDevice::apply(std::vector<MachineShare> shares)
{
    // Compares the whole share, not just the key. A share whose mode changed counts as gone in its
    // old form and as new in its new one.
    const auto kept = [&](const MachineShare& share) { return std::ranges::find(shares, share) != shares.end(); };
    while (true) {
        // Searched afresh in each round, because erase invalidates the iterators. Removal must
        // precede adding: the helper refuses a key whose folder still exists.
        const auto gone = std::ranges::find_if(shares_, [&](const auto& share) { return !kept(share); });
        if (gone == shares_.end())
            break;
        if (const auto error = co_await request(shares::removeRequest(gone->key)); !error.empty())
            throw AppFailure(shareFailure(*gone, error));
        // The list changes only after the helper has confirmed, so after a failure it still tells
        // what is exported and a later call continues from there.
        shares_.erase(gone);
    }
    for (const auto& share : shares) {
        // Unchanged shares stay mounted without interruption, and a share listed twice is added
        // once.
        if (std::ranges::find(shares_, share) != shares_.end())
            continue;
        if (!files::isFolder(share.path))
            throw AppFailure(localized("Freigabe fehlt: ") + share.path);
        if (const auto error = co_await request(shares::addRequest(share)); !error.empty())
            throw AppFailure(shareFailure(share, error));
        shares_.push_back(share);
    }
}

QCoro::Task<> SharesDevice::stop()
{
    if (!helper_)
        co_return;
    // Set before the input closes, so that the helper's end is not reported through onEnded.
    stopping_ = true;
    helper_->process().closeWriteChannel(); // the helper ends virtiofsd and itself
    co_await helper_->finish(3s);
}

} // namespace qb::linux_host
