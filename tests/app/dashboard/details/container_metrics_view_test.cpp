// The metrics view on the fake engine: when it polls, what its legends and charts show from the
// answers, and that it can go away at any moment.

#include "app/dashboard/details/container_metrics_view.h"

#include <QLabel>
#include <QLocale>

#include <atomic>
#include <memory>
#include <string>

#include "app/dashboard/details/detail_column.h"
#include "tests/app/dashboard/dashboard_fixture.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// Runs the metrics view against an engine handler that numbers its readings and a clock that moves
// only when a test advances it. The counters in the answers grow linearly with that number, so two
// readings 2 s apart give known rates while a single one gives none. A test waits until an answer
// has reached the view, ends the sleep with nextPoll, and reads legends, chart points and history
// back. The last test hands samples straight to a MetricsChart and checks where it places them.
const std::string id = "0123456789abcdef0123456789abcdef";
const std::string statsPath = "/containers/" + id + "/stats";

// The answer of the n-th reading: per 2 s the container uses 12.345 % of one CPU, receives
// 0.4 MB/s and reads 1 MB/s; its memory in use stays 123.5 MB of a 2 GiB limit.
std::string statsAnswer(int n)
{
    // From one n to the next the CPU counter grows by 24,690 while the system counter grows by
    // 200,000: 24,690 / 200,000 on one CPU is 12.345 %. Received bytes grow by 800,000 in 2 s,
    // which is 0.4 MB/s, and read bytes by 2,000,000, which is 1 MB/s. Memory in use is the usage
    // without the inactive file cache: 133,456,789 - 10,000,000 = 123,456,789 bytes.
    return R"({"cpu_stats": {"cpu_usage": {"total_usage": )" + std::to_string(n * 24'690) +
           R"(}, "system_cpu_usage": )" + std::to_string(1'000'000 + n * 200'000) +
           R"(, "online_cpus": 1},
        "memory_stats": {"usage": 133456789, "limit": 2147483648, "stats": {"inactive_file": 10000000}},
        "networks": {"eth0": {"rx_bytes": )" +
           std::to_string(n * 800'000) + R"(, "tx_bytes": 0}},
        "blkio_stats": {"io_service_bytes_recursive": [{"op": "read", "value": )" +
           std::to_string(n * 2'000'000) + "}]}}";
}

// Starts with every condition for polling met: the dashboard visible, the VM running and the
// container listed as running. Each test then takes away what it is about.
class ContainerMetricsViewTest : public DashboardFixture {
protected:
    ContainerMetricsViewTest()
    {
        runtime->setDashboardVisible(true);
        runtime->setContainers({container(id, "web", "running")});
        guest.onEngine("GET", statsPath, [this](const FakeRequest&) {
            // Counted before the failure check, so a failed reading uses up a number too and the
            // counters go on growing across it.
            const int n = answers++;
            if (failing)
                return FakeResponse{500, R"({"message": "engine trouble"})"};
            return FakeResponse{200, statsAnswer(n)};
        });
    }

    // The view is a top-level window owned by the caller; resetting the pointer destroys it, which
    // is how the tests make it go away in the middle of its work.
    std::unique_ptr<ContainerMetricsView> showView()
    {
        auto view = std::make_unique<ContainerMetricsView>(model, id);
        view->resize(360, 300);
        view->show();
        return view;
    }

    // Counts all stats requests since the test began, failed ones included, so tests compare it
    // with an earlier count.
    std::size_t requestsSent() const { return guest.requests(statsPath).size(); }

    // Lets the view's 2 s sleep pass once it has begun.
    void nextPoll()
    {
        // The alarm must be pending before the clock moves. Advanced too early, the clock would
        // pass before the sleep began, and the sleep would then wait for time that never comes.
        ASSERT_TRUE(waitUntil([this] { return clock.pendingAlarms() > 0; }));
        clock.advance(2s);
    }

    // Texts in a fixed order: the first two cards have one legend each, CPU and RAM, the other two
    // have a pair each, receive and send, read and write. That makes six lines.
    static std::vector<std::string> legends(const ContainerMetricsView& view)
    {
        std::vector<std::string> lines;
        for (std::size_t card = 0; card < 4; ++card)
            for (std::size_t position = 0; position < (card < 2 ? 1u : 2u); ++position)
                lines.push_back(view.legend(card, position)->text().toStdString());
        return lines;
    }

    static bool shows(const ContainerMetricsView& view, const std::string& line)
    {
        const auto lines = legends(view);
        return std::ranges::find(lines, line) != lines.end();
    }

    std::atomic<int> answers = 0;
    // Atomic like the counter above, because the handler reads it while the test writes it and may
    // do so on another thread.
    std::atomic<bool> failing = false;
};

TEST_F(ContainerMetricsViewTest, PollsEveryTwoSecondsAndShowsTheValuesWithAPointUnderAGermanLocale)
{
    const QLocale before;
    // German formatting would write 123,5 with a comma; the expected texts carry a point and so
    // must not follow the default locale. The default is global to the process, hence the copy
    // above that is put back at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto view = showView();
    EXPECT_EQ(view->nameLabel()->text(), "web");

    ASSERT_TRUE(waitUntil([&] { return shows(*view, "RAM: 123.5 MB"); }));
    // After one reading only memory has a value. The other five lines are rates, which need the
    // difference between two readings.
    EXPECT_EQ(legends(*view), (std::vector<std::string>{"CPU: Wird ermittelt …", "RAM: 123.5 MB", "↓: Wird ermittelt …",
                                                        "↑: Wird ermittelt …", "Lesen: Wird ermittelt …",
                                                        "Schreiben: Wird ermittelt …"}));
    EXPECT_EQ(view->memoryLimitLabel()->text(), "RAM-Limit: 2.00 GiB");
    EXPECT_EQ(view->chart(1)->points(0).size(), 1u);
    // No point is drawn for a rate that is not known yet, whereas the memory chart already has its
    // first.
    EXPECT_TRUE(view->chart(0)->points(0).empty());
    EXPECT_EQ(requestsSent(), 1u);

    nextPoll();
    ASSERT_TRUE(waitUntil([&] { return shows(*view, "CPU: 12.3 %"); }));
    EXPECT_EQ(legends(*view), (std::vector<std::string>{"CPU: 12.3 %", "RAM: 123.5 MB", "↓: 0.4 MB/s", "↑: 0.0 MB/s",
                                                        "Lesen: 1.0 MB/s", "Schreiben: 0.0 MB/s"}));
    EXPECT_EQ(view->chart(1)->points(0).size(), 2u);
    // Two readings span one interval, so a rate chart has one point where the memory chart has
    // two.
    EXPECT_EQ(view->chart(2)->points(0).size(), 1u);
    EXPECT_EQ(view->history().samples().size(), 2u);
    for (const auto& request : guest.requests(statsPath))
        EXPECT_EQ(request.target, statsPath + "?stream=false&one-shot=true");
    QLocale::setDefault(before);
}

TEST_F(ContainerMetricsViewTest, SendsNothingWhileInactive)
{
    struct Case {
        const char* what;
        bool dashboardVisible, running;
        std::vector<DockerContainer> containers;
        QString name;
    };
    // Each case breaks a single condition and keeps the rest. An unlisted container has no name to
    // show, so the label falls back to the first 12 characters of its ID.
    const std::vector<Case> cases = {
        {"the dashboard hidden", false, true, {container(id, "web", "running")}, "web"},
        {"the VM stopped", true, false, {container(id, "web", "running")}, "web"},
        {"the container stopped", true, true, {container(id, "web", "exited")}, "web"},
        {"the container not listed", true, true, {container("other", "db", "running")}, "0123456789ab"},
    };
    for (const auto& c : cases) {
        // All three settings are written in every round, so nothing carries over from the case
        // before.
        runtime->setDashboardVisible(c.dashboardVisible);
        runtime->setRunning(c.running);
        runtime->setContainers(c.containers);
        const auto view = showView();
        EXPECT_FALSE(view->isActive()) << c.what;
        EXPECT_FALSE(view->polling()) << c.what;
        // The view must not even sleep: a pending alarm would mean a poll loop that merely skips
        // its requests.
        EXPECT_EQ(clock.pendingAlarms(), 0u) << c.what;
        EXPECT_EQ(view->nameLabel()->text(), c.name) << c.what;
        EXPECT_EQ(view->legend(0, 0)->text(), "CPU: Nicht verfügbar") << c.what;
        EXPECT_FALSE(view->memoryLimitLabel()->isVisible()) << c.what;
    }
    EXPECT_EQ(requestsSent(), 0u);
}

TEST_F(ContainerMetricsViewTest, StopsWhenItBecomesInactiveOrHiddenAndStartsAfreshWithAnEmptyHistory)
{
    const auto view = showView();
    ASSERT_TRUE(waitUntil([&] { return shows(*view, "RAM: 123.5 MB"); }));
    nextPoll();
    ASSERT_TRUE(waitUntil([&] { return view->history().samples().size() == 2; }));

    // Waits for the loop to end, then lets 10 s pass, the length of five poll intervals, and runs
    // the events. Neither an alarm nor a further request may come of it.
    const auto quiet = [&](const char* what) {
        ASSERT_TRUE(waitUntil([&] { return !view->polling(); })) << what;
        const auto sent = requestsSent();
        clock.advance(10s);
        QCoreApplication::processEvents();
        EXPECT_EQ(clock.pendingAlarms(), 0u) << what;
        EXPECT_EQ(requestsSent(), sent) << what;
    };

    runtime->setDashboardVisible(false);
    quiet("the dashboard closed");
    // Becoming inactive empties the history and the charts, unlike a failed reading, which keeps
    // them.
    EXPECT_TRUE(view->history().samples().empty());
    EXPECT_EQ(view->legend(1, 0)->text(), "RAM: Nicht verfügbar");
    EXPECT_EQ(view->chart(1)->points(0).size(), 0u);

    runtime->setDashboardVisible(true);
    // Checked without running the event loop: the legend leaves "Nicht verfügbar" as soon as the
    // view is active, before any answer.
    EXPECT_EQ(view->legend(1, 0)->text(), "RAM: Lädt …");
    ASSERT_TRUE(waitUntil([&] { return shows(*view, "RAM: 123.5 MB"); }));

    runtime->setContainers({container(id, "web", "exited")});
    quiet("the container stopped");
    EXPECT_EQ(view->legend(0, 0)->text(), "CPU: Nicht verfügbar");

    runtime->setContainers({container(id, "web", "running")});
    ASSERT_TRUE(waitUntil([&] { return shows(*view, "RAM: 123.5 MB"); }));
    view->hide();
    quiet("the view hidden");
}

TEST_F(ContainerMetricsViewTest, AMinimisedWindowPollsOnWithItsHistoryWhileAViewHiddenAndShownStartsAfresh)
{
    QWidget window;
    // Owned by the window through Qt's parent relation, so it is never deleted here. As a child it
    // is not itself minimised, only its window is.
    auto* view = new ContainerMetricsView(model, id, &window);
    view->resize(360, 300);
    window.resize(360, 300);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return view->history().samples().size() == 1; }));
    nextPoll();
    ASSERT_TRUE(waitUntil([&] { return view->history().samples().size() == 2; }));

    // The window stays open while minimised: the charts go on and keep their minute.
    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->polling());
    nextPoll();
    ASSERT_TRUE(waitUntil([&] { return view->history().samples().size() == 3; }));
    window.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    // Still three samples: neither minimising nor restoring began a new history.
    EXPECT_EQ(view->history().samples().size(), 3u);
    EXPECT_TRUE(shows(*view, "CPU: 12.3 %"));
    // A change of activity while minimised is followed as ever.
    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    runtime->setContainers({container(id, "web", "exited")});
    ASSERT_TRUE(waitUntil([&] { return !view->polling(); }));
    runtime->setContainers({container(id, "web", "running")});
    window.setWindowState(Qt::WindowNoState);
    // One sample instead of a fourth proves the restart: stopping the container cleared the
    // history although the window was minimised.
    ASSERT_TRUE(waitUntil([&] { return view->history().samples().size() == 1; }));

    // Hidden by the app (another detail shown), it sends nothing; shown again, it starts afresh.
    view->hide();
    ASSERT_TRUE(waitUntil([&] { return !view->polling(); }));
    const auto sent = requestsSent();
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingAlarms(), 0u);
    EXPECT_EQ(requestsSent(), sent);
    view->show();
    EXPECT_EQ(view->legend(1, 0)->text(), "RAM: Lädt …");
    ASSERT_TRUE(waitUntil([&] { return shows(*view, "RAM: 123.5 MB"); }));
    EXPECT_EQ(view->history().samples().size(), 1u);
}

TEST_F(ContainerMetricsViewTest, AFailedReadingKeepsTheChartsAndTheNextOneStartsWithoutRates)
{
    // Two ways to fail: first an error status, then a success status whose body is cut-off JSON.
    // Both must look the same to the user.
    for (const bool invalidJSON : {false, true}) {
        // Restarts the numbering, so that in both rounds readings 0 and 1 succeed and reading 2
        // fails.
        answers = 0;
        if (invalidJSON)
            guest.onEngine("GET", statsPath, [this](const FakeRequest&) {
                const int n = answers++;
                return FakeResponse{200, n == 2 ? "{\"cpu_stats\": " : statsAnswer(n)};
            });
        const auto view = showView();
        ASSERT_TRUE(waitUntil([&] { return view->history().samples().size() == 1; }));
        nextPoll();
        ASSERT_TRUE(waitUntil([&] { return view->history().samples().size() == 2; }));

        // Only the first round uses the flag; in the second, the handler installed above breaks
        // reading 2 by itself.
        failing = !invalidJSON;
        nextPoll();
        ASSERT_TRUE(waitUntil([&] { return view->history().unavailable(); })) << invalidJSON;
        EXPECT_EQ(legends(*view), (std::vector<std::string>{"CPU: Nicht verfügbar", "RAM: Nicht verfügbar",
                                                            "↓: Nicht verfügbar", "↑: Nicht verfügbar",
                                                            "Lesen: Nicht verfügbar", "Schreiben: Nicht verfügbar"}));
        EXPECT_EQ(view->chart(1)->points(0).size(), 2u) << "the lines stay";
        EXPECT_EQ(view->memoryLimitLabel()->text(), "RAM-Limit: 2.00 GiB") << "the last known limit stays";

        failing = false;
        nextPoll();
        ASSERT_TRUE(waitUntil([&] { return !view->history().unavailable(); }));
        // The failed reading adds no sample: two before it and one after make three.
        EXPECT_EQ(view->history().samples().size(), 3u);
        // Rates are not computed across the gap. The CPU legend waits for another reading although
        // earlier samples exist, while memory needs only this one.
        EXPECT_EQ(view->legend(0, 0)->text(), "CPU: Wird ermittelt …");
        EXPECT_EQ(view->legend(1, 0)->text(), "RAM: 123.5 MB");
    }
}

TEST_F(ContainerMetricsViewTest, GoesAwaySafelyWhileItsRequestRunsOrWhileItSleeps)
{
    guest.onEngine("GET", statsPath, guest.heldUntilReleased({200, statsAnswer(0)}));
    auto view = showView();
    // The request has to have reached the guest before the view is destroyed, otherwise its
    // running state would not be tested.
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    view.reset();
    guest.release();
    // Lets the released answer travel all the way back; the events run next would deliver it to
    // the destroyed view if it were still connected.
    ASSERT_TRUE(waitUntil([] { return async::blockingWorkInFlight() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingAlarms(), 0u) << "the answer is dropped and nothing polls on";

    guest.onEngine("GET", statsPath, [](const FakeRequest&) { return FakeResponse{200, statsAnswer(0)}; });
    view = showView();
    // Second half: the answer has been handled and the view is in its sleep when it is destroyed.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() > 0; }));
    const auto sent = requestsSent();
    view.reset();
    EXPECT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 0; })) << "the sleep ends with the view";
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsSent(), sent);
}

TEST_F(ContainerMetricsViewTest, TheDetailColumnShowsTheSelectedContainersResourcesAndPollsNoLongerWhenTheyAreGone)
{
    DetailColumn column(model);
    column.resize(400, 700);
    column.show();
    runtime->setSelectedContainerID(id);
    runtime->setContainerDetailMode(ContainerDetailMode::resources);
    // The column is given a turn of the event loop before its children are searched.
    QCoreApplication::processEvents();
    auto* view = column.findChild<ContainerMetricsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->containerID(), id);
    ASSERT_TRUE(waitUntil([&] { return shows(*view, "RAM: 123.5 MB"); }));

    // Asking for the same container's resources again passes through the output mode; the view
    // and its history stay.
    runtime->setContainerDetailMode(ContainerDetailMode::output);
    // No events run between the two switches, so the column never settles in the output mode. The
    // identical pointer below shows that the view was not rebuilt.
    runtime->setContainerDetailMode(ContainerDetailMode::resources);
    QCoreApplication::processEvents();
    EXPECT_EQ(column.findChild<ContainerMetricsView*>(), view);
    EXPECT_TRUE(shows(*view, "RAM: 123.5 MB"));

    // This time the events run while the output mode is set, and the metrics view is removed
    // together with its pending sleep.
    runtime->setContainerDetailMode(ContainerDetailMode::output);
    QCoreApplication::processEvents();
    EXPECT_EQ(column.findChild<ContainerMetricsView*>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingAlarms() == 0; }));
    const auto sent = requestsSent();
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsSent(), sent);
}

TEST(MetricsChart, PlacesTheLastMinuteAcrossItsWidthAndZeroAtItsFoot)
{
    const Clock::Instant end(100s);
    // Builds a reading with a time and memory only; the other values stay unset.
    const auto reading = [](Clock::Instant time, std::optional<double> memory) {
        ContainerMetrics made;
        made.time = time;
        made.memory = memory;
        return made;
    };
    // Four samples but three expected points: the one at 45 s before the end has no memory value
    // and is left out.
    const std::vector<ContainerMetricsSample> samples = {
        {reading(end - 60s, 0), std::nullopt},
        {reading(end - 45s, std::nullopt), std::nullopt},
        {reading(end - 30s, 150), std::nullopt},
        {reading(end, 200), std::nullopt},
    };
    MetricsChart chart({1});
    chart.resize(122, MetricsChart::height);
    chart.showSamples(samples, end);
    EXPECT_EQ(chart.scaleTop(), 200);
    // The minute covers x from 1 to 121, 2 pixels a second, so 30 s before the end lies at 61.
    // Zero lies at y 39 and the scale's top at 1, a span of 38: 150 of 200 is 0.75, giving 39 -
    // 28.5 = 10.5.
    EXPECT_EQ(chart.points(0), (std::vector<QPointF>{{1, 39}, {61, 39 - 0.75 * 38}, {121, 1}}));

    // The top is rounded up to an even figure: 200 stays as it is, 1234 becomes 2000 and 0.3
    // becomes 0.5. With nothing but zeros it is 1, so the scale never has a height of zero.
    chart.showSamples({{reading(end, 1234), std::nullopt}}, end);
    EXPECT_EQ(chart.scaleTop(), 2000);
    chart.showSamples({{reading(end, 0.3), std::nullopt}}, end);
    EXPECT_EQ(chart.scaleTop(), 0.5);
    chart.showSamples({{reading(end, 0), std::nullopt}}, end);
    EXPECT_EQ(chart.scaleTop(), 1);
}

} // namespace
} // namespace qb::test
