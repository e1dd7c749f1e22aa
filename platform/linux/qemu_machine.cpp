#include "platform/linux/qemu_machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "channel/host_channel.h"
#include "platform/async/blocking.h"
#include "platform/async/clock.h"
#include "platform/async/main_thread.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/linux/child_process.h"
#include "platform/linux/qmp.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb::qemu {
namespace {

using namespace std::chrono_literals;
using linux_host::ChildProcess;
using linux_host::SharesDevice;

// Where the runs' folders go: the user's runtime folder, else /tmp.
std::string runFolderBase()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && files::isFolder(runtime) && ::access(runtime, W_OK) == 0)
        return runtime;
    return "/tmp";
}

int connectTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the file system of `disk` has room for the writes a paused machine retries.
bool hasRoomToGrow(const std::string& disk)
{
    constexpr std::uint64_t enough = std::uint64_t{64} << 20;
    struct statvfs room{};
    return ::statvfs(disk.c_str(), &room) == 0 && std::uint64_t{room.f_bavail} * room.f_frsize >= enough;
}

class QemuMachine final : public Machine {
public:
    QemuMachine(MachineConfiguration configuration, HostPrograms programs)
        : configuration_(std::move(configuration))
        , programs_(std::move(programs))
    {
    }

    ~QemuMachine() override
    {
        *alive_ = false;
        qmp_->close();
        closeChannel();
        qemu_.reset(); // kills and reaps
        shares_.reset();
        removeRunFolder();
    }

    MachineState state() const override { return state_; }
    bool canStop() const override { return state_ == MachineState::running; }

    QCoro::Task<> start() override
    {
        if (state_ != MachineState::stopped)
            throw AppFailure(localized("Die VM läuft bereits."));
        if (!linux_host::isRunnable(programs_.qemu.qemu))
            throw AppFailure(localized("QEMU fehlt: ") + programs_.qemu.qemu + ". " +
                             localized("Bitte das Paket installieren: ") + "qemu-system-x86");
        if (!configuration_.bridge.empty() && !linux_host::isRunnable(programs_.qemu.bridgeHelper))
            throw AppFailure(localized("qemu-bridge-helper fehlt: ") + programs_.qemu.bridgeHelper + ". " +
                             localized("Bitte das Paket installieren: ") + "qemu-system-common");
        state_ = MachineState::starting;
        std::string reason;
        try {
            co_await boot();
            state_ = MachineState::running;
            watching_.emplace(watchDisks());
            co_return;
        } catch (const std::exception& error) {
            reason = describe(error);
        }
        // A QEMU that ended by itself says best what went wrong.
        if (qemu_) {
            co_await qemu_->finish(1s);
            if (qemu_->process().exitStatus() == QProcess::NormalExit)
                reason = exitText();
        }
        co_await endRun(); // nothing of the attempt stays behind
        state_ = MachineState::stopped;
        throw AppFailure(localized("Die VM konnte nicht starten: ") + reason + consoleExcerpt());
    }

    QCoro::Task<> stop() override
    {
        if (!canStop())
            co_return;
        state_ = MachineState::stopping;
        if (qmp_->connected())
            qmp_->send("quit");
        co_await qemu_->finish(5s);
        co_await endRun();
        state_ = MachineState::stopped;
    }

    QCoro::Task<UniqueFd> connect(std::uint16_t guestPort) override
    {
        auto channel = channel_;
        if (!channel || state_ != MachineState::running)
            throw AppFailure(localized("Die VM läuft nicht."));
        auto connection =
            co_await async::runBlocking([channel, guestPort] { return channel->connect(guestPort, 30s); });
        if (!connection)
            throw AppFailure(localized("Gastport nicht erreichbar: ") + std::to_string(guestPort) + " (" +
                             connection.failure + ")");
        co_return std::move(connection.stream);
    }

    QCoro::Task<UniqueFd> dial(std::string address, std::uint16_t port) override
    {
        auto channel = channel_;
        if (!channel || state_ != MachineState::running)
            throw AppFailure(localized("Die VM läuft nicht."));
        auto connection =
            co_await async::runBlocking([channel, address, port] { return channel->dial(address, port, 30s); });
        if (!connection)
            throw AppFailure(localized("Adresse in der VM nicht erreichbar: ") + address + " (" + connection.failure +
                             ")");
        co_return std::move(connection.stream);
    }

    void listen(std::uint16_t hostPort, std::function<void(UniqueFd stream)> accepted) override
    {
        listeners_[hostPort] = std::move(accepted);
        if (channel_)
            serve(*channel_, hostPort);
    }

    void stopListening(std::uint16_t hostPort) override
    {
        listeners_.erase(hostPort);
        if (channel_)
            channel_->stopListening(hostPort);
    }

    QCoro::Task<> setShares(std::vector<MachineShare> shares) override
    {
        if (shares_) {
            // While the machine runs its share device serves the folders; with the device gone
            // nothing would reach the guest.
            if (!shares_->running())
                throw AppFailure(localized("VirtioFS-Gerät fehlt."));
            co_await shares_->apply(shares);
        }
        configuration_.shares = std::move(shares);
    }

private:
    QCoro::Task<> boot()
    {
        auto folder = makeRunFolder(runFolderBase());
        runFolder_ = std::move(folder.path);
        runFolderLock_ = std::move(folder.lock);
        RunFiles files{.qmpSocket = paths::join(runFolder_, "qmp.sock"),
                       .channelSocket = paths::join(runFolder_, "channel.sock"),
                       .sharesSocket = paths::join(runFolder_, "shares.sock")};
        shares_ = co_await SharesDevice::start(programs_.shares, paths::join(runFolder_, "shares"), files.sharesSocket,
                                               configuration_.shares);
        // virtiofsd ends with QEMU as well, when the guest powers off, and the helper's end may be
        // handled before QEMU's: it counts only while QEMU still runs a moment later, with no stop
        // under way.
        shares_->onEnded = [this, alive = alive_] {
            QTimer::singleShot(1s, [this, alive] {
                if (*alive && state_ == MachineState::running && qemu_ && qemu_->running() && onDeviceFailed)
                    onDeviceFailed(localized("Der Dienst für Ordnerfreigaben (virtiofsd) wurde beendet; die Mac-Ordner "
                                             "sind in der VM nicht mehr erreichbar."));
            });
        };
        createConsoleLog(configuration_.consoleLog); // QEMU writes into it as it finds it
        qemu_ = std::make_unique<ChildProcess>(commandLine(configuration_, files, usableAccelerator(), programs_.qemu));
        QObject::connect(&qemu_->process(), &QProcess::finished,
                         [this](int code, QProcess::ExitStatus status) { ended(code, status); });
        MonotonicClock clock;
        const auto deadline = clock.now() + 20s;
        while (!files::exists(files.qmpSocket)) {
            if (!qemu_->running())
                throw AppFailure(exitText());
            if (clock.now() > deadline)
                throw AppFailure(localized("QEMU antwortet nicht."));
            co_await sleep(clock, 10ms);
        }
        qmp_ = std::make_shared<QmpClient>();
        co_await qmp_->open(files.qmpSocket, 10s);
        const auto status = co_await qmp_->execute("query-status");
        if (!status.is_object() || status.value("status", "") != "running")
            throw AppFailure(localized("QEMU hat die VM nicht gestartet."));
        UniqueFd port(connectTo(files.channelSocket));
        if (!port)
            throw std::system_error(errno, std::generic_category(), files.channelSocket);
        channel_ = std::make_shared<channel::HostChannel>(std::move(port));
        for (const auto& listener : listeners_)
            serve(*channel_, listener.first);
    }

    // QEMU pauses the machine when a disk write fails for want of room on the host (its default
    // policy for that error, "io-error"), and takes it up where it stopped once told to go on.
    // While the run lasts, this tells the runtime, and lets the machine go on once the disks'
    // file systems have room again. Holds what it uses, as the machine may go first.
    QCoro::Task<> watchDisks()
    {
        const auto alive = alive_;
        const auto qmp = qmp_;
        MonotonicClock clock;
        bool paused = false;
        while (true) {
            co_await sleep(clock, 2s);
            if (!*alive || state_ != MachineState::running || !qmp->connected())
                co_return;
            json::Value status;
            try {
                status = co_await qmp->execute("query-status", nullptr, 5s);
            } catch (const std::exception&) {
                continue; // a slow answer; an ended run ends the loop above
            }
            if (!*alive || state_ != MachineState::running)
                co_return;
            const bool full = status.is_object() && status.value("status", "") == "io-error";
            if (full != paused) {
                paused = full;
                if (onDiskFull)
                    onDiskFull(full);
            }
            if (full && std::ranges::all_of(configuration_.disks, hasRoomToGrow)) {
                try {
                    co_await qmp->execute("cont", nullptr, 5s);
                } catch (const std::exception&) {
                    // asked again on the next round
                }
            }
        }
    }

    // Hands the guest's streams to the listener of `hostPort` on the main thread. A stream that
    // arrives after the listener went is closed.
    void serve(channel::HostChannel& channel, std::uint16_t hostPort)
    {
        const auto alive = alive_;
        channel.listen(hostPort, [this, alive, hostPort](UniqueFd stream) {
            auto owned = std::make_shared<UniqueFd>(std::move(stream));
            async::postToMainThread([this, alive, hostPort, owned] {
                if (!*alive)
                    return;
                if (const auto listener = listeners_.find(hostPort); listener != listeners_.end())
                    listener->second(std::move(*owned));
            });
        });
    }

    // QEMU ended. During a start or a stop, that operation takes care of it.
    void ended(int code, QProcess::ExitStatus status)
    {
        if (state_ != MachineState::running)
            return;
        state_ = MachineState::error;
        const bool poweredOff = status == QProcess::NormalExit && code == 0;
        // A guest that powers off before its service has come up did not boot, as when its first
        // stage finds no root: the console says why.
        const bool booted = channel_ && channel_->greeted();
        std::string reason;
        if (!poweredOff)
            reason = exitText() + consoleExcerpt();
        else if (!booted)
            reason = localized("Linux hat sich beendet, bevor der Gastdienst lief.") + consoleExcerpt();
        ending_.emplace(finishAfterEnd(poweredOff && booted, reason));
    }

    QCoro::Task<> finishAfterEnd(bool poweredOff, std::string reason)
    {
        co_await endRun();
        state_ = MachineState::stopped;
        if (poweredOff && onGuestStopped)
            onGuestStopped();
        else if (!poweredOff && onStoppedWithError)
            onStoppedWithError(reason);
    }

    // Everything of the run goes; returns when every process of it is reaped.
    QCoro::Task<> endRun()
    {
        qmp_->close();
        closeChannel();
        if (qemu_)
            co_await qemu_->finish(0ms);
        if (shares_)
            co_await shares_->stop();
        shares_.reset();
        removeRunFolder();
    }

    std::string exitText()
    {
        const auto errors = qemu_ ? qemu_->errorOutput() : std::string();
        if (!configuration_.bridge.empty())
            if (auto refused = bridgeHelperFailure(errors, configuration_.bridge, programs_.qemu.bridgeHelper);
                !refused.empty())
                return refused;
        return localized("QEMU wurde beendet.") + (errors.empty() ? "" : " " + errors);
    }

    std::string consoleExcerpt() const
    {
        const auto tail = tailOf(configuration_.consoleLog, 1500);
        return tail.empty() ? "" : "\n" + localized("Konsole: ") + tail;
    }

    void closeChannel() { channel_.reset(); }

    void removeRunFolder()
    {
        if (runFolder_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(runFolder_, ignored);
        runFolder_.clear();
        runFolderLock_ = {};
    }

    MachineConfiguration configuration_;
    HostPrograms programs_;
    MachineState state_ = MachineState::stopped;
    std::string runFolder_;
    UniqueFd runFolderLock_;
    std::unique_ptr<ChildProcess> qemu_;
    std::unique_ptr<SharesDevice> shares_;
    std::shared_ptr<QmpClient> qmp_ = std::make_shared<QmpClient>(); // each run its own, held by its watch
    std::shared_ptr<channel::HostChannel> channel_;                  // shared with the threads that wait on it
    std::map<std::uint16_t, std::function<void(UniqueFd)>> listeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<QCoro::Task<>> ending_;
    std::optional<QCoro::Task<>> watching_;
};

} // namespace

QemuHost::QemuHost(HostPrograms programs) : programs_(std::move(programs)) {}

MachineLimits QemuHost::limits() const
{
    const auto resources = host::resources();
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    return {.minimumCPUs = 1,
            .maximumCPUs = static_cast<unsigned>(std::clamp<std::int64_t>(resources.processorCount, 1, 255)),
            .maximumMemoryBytes = std::max(resources.physicalMemory / mebibyte * mebibyte, std::uint64_t{1} << 30)};
}

std::vector<NetworkAdapter> QemuHost::adapters() const
{
    return bridgesIn();
}

std::unique_ptr<Machine> QemuHost::create(MachineConfiguration configuration)
{
    validate(configuration, limits());
    return std::make_unique<QemuMachine>(std::move(configuration), programs_);
}

std::vector<NetworkAdapter> bridgesIn(const std::string& classNet)
{
    std::vector<NetworkAdapter> bridges;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(classNet, error)) {
        const auto name = entry.path().filename().string();
        if (files::isFolder(paths::join(entry.path().string(), "bridge")))
            bridges.push_back({.identifier = name, .displayName = name});
    }
    std::ranges::sort(bridges, {}, &NetworkAdapter::identifier);
    return bridges;
}

std::string bridgeHelperFailure(const std::string& errors, const std::string& bridge, const std::string& helper)
{
    if (errors.find("bridge helper failed") == std::string::npos)
        return {};
    // The helper writes its reason on a line of its own; QEMU's lines start with its program name.
    std::string reason;
    std::size_t start = 0;
    while (start < errors.size()) {
        const auto end = std::min(errors.find('\n', start), errors.size());
        const auto line = errors.substr(start, end - start);
        if (!line.empty() && !line.starts_with("qemu-system-"))
            reason += (reason.empty() ? "" : "; ") + line;
        start = end + 1;
    }
    return localized("Die VM kann nicht an die Bridge %1 angebunden werden: %2. Dafür muss %3 mit Root-Rechten "
                     "laufen (setuid root), und /etc/qemu/bridge.conf muss die Zeile „allow %1“ enthalten.",
                     {bridge, reason.empty() ? "bridge helper failed" : reason, helper});
}

void createConsoleLog(const std::string& path)
{
    (void)::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path);
    (void)::fchmod(fd, 0600); // whatever the umask
    (void)::close(fd);
}

namespace {

constexpr std::string_view runFolderPrefix = "quillbarrow-vm-";

// A folder of this user's at `path` whose run holds no lock on it any more.
bool isEndedRunFolder(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    const UniqueFd lock(::open(paths::join(path, "run.lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    return lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

RunFolder makeRunFolder(const std::string& base)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error))
        if (entry.path().filename().string().starts_with(runFolderPrefix) && isEndedRunFolder(entry.path().string()))
            std::filesystem::remove_all(entry.path(), error);

    std::string pattern = paths::join(base, std::string(runFolderPrefix) + "XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) // mode 0700
        throw std::system_error(errno, std::generic_category(), pattern);
    // The lock takes its name only once it is held, so a folder is never seen with a free lock
    // before its run has taken it.
    const auto pending = paths::join(pattern, "run.lock.new");
    UniqueFd lock(::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX) != 0 ||
        ::rename(pending.c_str(), paths::join(pattern, "run.lock").c_str()) != 0) {
        const int failure = errno;
        std::filesystem::remove_all(pattern, error);
        throw std::system_error(failure, std::generic_category(), pending);
    }
    return {.path = std::move(pattern), .lock = std::move(lock)};
}

std::string tailOf(const std::string& path, std::size_t bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(static_cast<std::streamoff>(size > bytes ? size - bytes : 0));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace qb::qemu
