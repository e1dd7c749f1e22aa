// VM restarts pressed on the window's toolbar, many in a row, with the dashboard shown and its
// polls running, over the real channel to the fake guest: they leave the live Qt objects, the live
// heap and the resident memory flat. The binary runs this test alone, so that its heap arenas are
// limited before any thread allocates, as the app's are.

#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include <QTest>
#include <QToolButton>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "app/host/heap_arenas.h"
#include "app/shell/app_delegate.h"
#include "app/shell/main_window.h"
#include "channel/guest_channel.h"
#include "channel/host_channel.h"
#include "channel/wire.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/app/shell/inert_menu_desktop.h"

// Qt's hooks for tools that follow its objects: slots 3 and 4 are called as each QObject is made
// and destroyed.
extern Q_CORE_EXPORT quintptr qtHookData[];

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Reaches the guest's ports as the QEMU machine does, through the host end of the channel on a
// blocking thread; the guest end runs in this process and hands each stream to the fake guest.
class ChannelMachine final : public Machine {
public:
    explicit ChannelMachine(FakeGuest& guest) { guest.attach(inner_); }
    ~ChannelMachine() override { closeChannel(); }

    MachineState state() const override { return inner_.state(); }
    bool canStop() const override { return inner_.canStop(); }

    QCoro::Task<> start() override
    {
        co_await inner_.start();
        int port[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, port) != 0)
            throw std::runtime_error("socketpair failed");
        io_ = std::make_unique<boost::asio::io_context>();
        work_.emplace(io_->get_executor());
        guestEnd_ = std::make_unique<channel::GuestChannel>(*io_, UniqueFd(port[1]));
        for (const std::uint16_t service : {channel::ports::engine, channel::ports::control})
            guestEnd_->serve(service,
                             [this, service](UniqueFd stream) { inner_.services[service](std::move(stream)); });
        guestEnd_->start();
        guestThread_ = std::thread([io = io_.get()] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            io->run();
        });
        channel_ = std::make_shared<channel::HostChannel>(UniqueFd(port[0]));
        co_await async::runBlocking([channel = channel_] {
            while (!channel->ready())
                std::this_thread::sleep_for(1ms);
        });
    }

    QCoro::Task<> stop() override
    {
        co_await inner_.stop();
        closeChannel();
    }

    QCoro::Task<UniqueFd> connect(std::uint16_t guestPort) override
    {
        const auto channel = channel_;
        if (!channel)
            throw AppFailure("Die VM läuft nicht.");
        auto connection =
            co_await async::runBlocking([channel, guestPort] { return channel->connect(guestPort, 30s); });
        if (!connection)
            throw AppFailure("Gastport nicht erreichbar: " + connection.failure);
        co_return std::move(connection.stream);
    }

    QCoro::Task<> setShares(std::vector<MachineShare> shares) override { return inner_.setShares(std::move(shares)); }
    QCoro::Task<UniqueFd> dial(std::string address, std::uint16_t port) override
    {
        return inner_.dial(std::move(address), port);
    }
    void listen(std::uint16_t hostPort, std::function<void(UniqueFd)> accepted) override
    {
        inner_.listen(hostPort, std::move(accepted));
    }
    void stopListening(std::uint16_t hostPort) override { inner_.stopListening(hostPort); }

private:
    void closeChannel()
    {
        channel_.reset();
        if (!io_)
            return;
        boost::asio::post(*io_, [this] {
            guestEnd_->stop();
            work_.reset();
        });
        guestThread_.join();
        guestEnd_.reset();
        io_.reset();
    }

    FakeMachine inner_; // the run's state and the fake guest's services
    std::unique_ptr<boost::asio::io_context> io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::unique_ptr<channel::GuestChannel> guestEnd_;
    std::thread guestThread_;
    std::shared_ptr<channel::HostChannel> channel_;
};

class ChannelMachineHost final : public MachineHost {
public:
    explicit ChannelMachineHost(FakeGuest& guest) : guest_(guest) {}
    MachineLimits limits() const override { return FakeMachineHost().limitsValue; }
    std::vector<NetworkAdapter> adapters() const override { return {}; }
    std::unique_ptr<Machine> create(MachineConfiguration) override
    {
        ++created;
        return std::make_unique<ChannelMachine>(guest_);
    }
    int created = 0;

private:
    FakeGuest& guest_;
};

std::atomic<long> liveObjects = 0;

// What the process holds at rest.
struct Reading {
    long objects;
    std::size_t heap; // bytes allocated and not freed
    long residentKiB;
};

Reading reading()
{
    long pages = 0;
    long residentPages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &residentPages) != 2)
        ADD_FAILURE() << "no /proc/self/statm";
    if (statm != nullptr)
        std::fclose(statm);
    return {liveObjects, mallinfo2().uordblks, residentPages * (::sysconf(_SC_PAGESIZE) / 1024)};
}

// The least of a few readings a little apart: a poll's page being rebuilt, or a worker thread that
// has not yet ended and still holds its allocator cache, raises a single reading by up to 300 KiB.
Reading restingReading()
{
    Reading least = reading();
    for (int turn = 0; turn < 10; ++turn) {
        QTest::qWait(20);
        const Reading next = reading();
        least = {std::min(least.objects, next.objects), std::min(least.heap, next.heap),
                 std::min(least.residentKiB, next.residentKiB)};
    }
    return least;
}

class RestartMemory : public RuntimeFixture {
protected:
    static void SetUpTestSuite() { limitHeapArenas(); }

    RestartMemory()
    {
        qtHookData[3] = reinterpret_cast<quintptr>(+[](QObject*) { ++liveObjects; });
        qtHookData[4] = reinterpret_cast<quintptr>(+[](QObject*) { --liveObjects; });
    }
    ~RestartMemory() override
    {
        settle();
        qtHookData[3] = 0;
        qtHookData[4] = 0;
    }

    // One press of "VM neu starten", once it can be pressed, until the new run is up; then five
    // seconds of the dashboard's polls, and the work they left finishes.
    void restart(QToolButton& button)
    {
        ASSERT_TRUE(waitUntil([&] { return button.isEnabled(); }));
        const int made = channelMachines.created;
        button.click();
        ASSERT_TRUE(waitUntil([&] {
            if (clock.pendingAlarms() > 0)
                clock.advance(100ms);
            return channelMachines.created == made + 1 && runtime->state() == "Läuft" && button.isEnabled();
        }));
        for (int turn = 0; turn < 50; ++turn) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
        }
        settle();
        guest.forgetRequests();
    }

    ChannelMachineHost channelMachines{guest};
    const std::unique_ptr<RuntimeManager> runtime = std::make_unique<RuntimeManager>(RuntimeManager::Services{
        .machines = channelMachines,
        .clock = clock,
        .makeVolumeFinder = [this] { return std::make_unique<VolumeFinder>(smbMounts, discovery, socketFolder); },
        .hostname = std::make_unique<VMHostname>(discovery),
        .resourcesFolder = resourcesFolder,
    });
    Preferences preferences{folder / "config/preferences.json"};
    AppDelegate delegate{*runtime, preferences, inertMenuDesktop()};
};

TEST_F(RestartMemory, RestartsThroughTheToolbarLeaveObjectsHeapAndResidentMemoryFlat)
{
    delegate.showDashboard();
    awaitMovingClock(runtime->start());
    auto* button = delegate.window()->findChild<QToolButton*>("vmRestart");
    ASSERT_NE(button, nullptr);
    // Qt's and the allocator's caches fill during the first restarts.
    for (int warmUp = 0; warmUp < 10; ++warmUp)
        restart(*button);
    const Reading before = restingReading();
    constexpr int restarts = 30;
    for (int index = 0; index < restarts; ++index)
        restart(*button);
    const Reading after = restingReading();

    // A page rebuilt by the last poll and Qt's pooled threads come and go with a dozen objects; one
    // object left by each restart is more.
    EXPECT_LE(after.objects, before.objects + 16);
    // A leak of 9 KiB a restart breaks the live heap's bound. With glibc's default arenas the
    // resident memory rose 135–250 KiB a restart here; with the app's limit, 6–11 KiB.
    EXPECT_LE(after.heap, before.heap + 256 * 1024) << "live heap " << before.heap << " → " << after.heap;
    EXPECT_LE(after.residentKiB, before.residentKiB + 1024)
        << "resident " << before.residentKiB << " → " << after.residentKiB << " KiB";
}

} // namespace
} // namespace qb::test
