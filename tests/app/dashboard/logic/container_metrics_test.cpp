/*
 * Follows a container's figures from the engine's JSON answer to the text on the screen. An answer
 * becomes a reading of raw counters, two readings become a sample with percent and rates, and a
 * history keeps the samples of the last minute and writes the legends. An absent value means
 * unknown and is kept apart from a measured 0 at every stage. The times are fixed instants, so no
 * test depends on the real clock.
 */
#include "app/dashboard/logic/container_metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qb {
namespace {

using namespace std::chrono_literals;
using Values = std::array<std::optional<double>, ContainerMetricsSample::valueCount>;
// Marks a value that cannot be worked out in the tables below, as opposed to a 0 that was
// measured.
constexpr auto none = std::nullopt;

// An answer that the engine gave for a busy container with a memory limit of 512 MiB.
std::string recordedAnswer()
{
    // The folder comes from the build as a macro. If the file cannot be opened, the text stays
    // empty, and parsing it then throws instead of passing unnoticed.
    std::ifstream file(std::string(QB_SUMMARY_ANSWERS) + "/container_stats.json", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

Clock::Instant at(Clock::Duration offset)
{
    // The base of 1000 seconds is arbitrary; the tests depend on the distances between instants.
    return Clock::Instant(1000s + offset);
}

// The counters of a reading in declaration order, for comparing whole readings at once.
struct Counters {
    // Everything is absent by default except the count of CPUs, which is one. A case therefore
    // names just the counters it expects, and the comparison still covers all nine.
    std::optional<double> cpu{}, system{};
    double cores = 1;
    std::optional<double> memory{}, limit{}, rx{}, tx{}, read{}, write{};
    bool operator==(const Counters&) const = default;
};

Counters countersOf(const ContainerMetrics& reading)
{
    // Filled by position, so the order must match the declaration in Counters. Two swapped members
    // of the same type would compile and compare the wrong counters.
    return {reading.cpu, reading.system, reading.cores, reading.memory, reading.limit,
            reading.rx,  reading.tx,     reading.read,  reading.write};
}

// GoogleTest finds this function by its name and argument type and uses it in failure messages.
// Writing "absent" makes a missing counter distinguishable from 0 there.
void PrintTo(const Counters& c, std::ostream* out)
{
    const auto show = [out](const char* name, const std::optional<double>& value) {
        *out << name << "=" << (value ? std::to_string(*value) : "absent") << " ";
    };
    show("cpu", c.cpu);
    show("system", c.system);
    *out << "cores=" << c.cores << " ";
    show("memory", c.memory);
    show("limit", c.limit);
    show("rx", c.rx);
    show("tx", c.tx);
    show("read", c.read);
    show("write", c.write);
}

TEST(ContainerMetrics, ReadsTheCountersOfAnAnswerAndLeavesWhatIsMissingOrMistypedAbsent)
{
    struct Case {
        const char* what;
        std::string body;
        Counters expected;
    };
    // A broken entry in networks or in the block-I/O list voids the whole group, while an entry
    // that merely lacks a usable op or value is skipped: {"op": "read", "value": "3"} gives read
    // 0, not absent. Receive and send are judged apart: without rx_bytes on eth1, rx is absent,
    // but tx is 20 + 5 = 25. Memory is usage less the inactive file cache, not below zero: 1000 -
    // 300 = 700, and 100 - 150 gives 0. READ, Read and read add up to 1 + 2 + 4 = 7, and Total is
    // left out.
    const std::vector<Case> cases = {
        {"an empty object", "{}", {}},
        {"a list", "[1, 2]", {}},
        {"a string", R"("stats")", {}},
        {"every object of another type",
         R"({"cpu_stats": [], "memory_stats": "1", "networks": [], "blkio_stats": 7})",
         {}},
        {"every number a string",
         R"({"cpu_stats": {"cpu_usage": {"total_usage": "5"}, "system_cpu_usage": "9", "online_cpus": "2"},
             "memory_stats": {"usage": "100", "limit": "200"},
             "networks": {"eth0": {"rx_bytes": "1", "tx_bytes": "2"}},
             "blkio_stats": {"io_service_bytes_recursive": [{"op": "read", "value": "3"}]}})",
         {.read = 0, .write = 0}},
        {"an interface entry that is no object",
         R"({"networks": {"eth0": {"rx_bytes": 1, "tx_bytes": 2}, "lo": 3}})",
         {}},
        {"a block-I/O entry that is no object",
         R"({"blkio_stats": {"io_service_bytes_recursive": [{"op": "read", "value": 3}, 4]}})",
         {}},
        {"a missing or null block-I/O list", R"({"blkio_stats": {"io_service_bytes_recursive": null}})", {}},
        {"usage below the inactive file cache",
         R"({"memory_stats": {"usage": 100, "stats": {"inactive_file": 150}}})",
         {.memory = 0}},
        {"both inactive file counters: the total one counts",
         R"({"memory_stats": {"usage": 1000, "stats": {"total_inactive_file": 300, "inactive_file": 100}}})",
         {.memory = 700}},
        {"no inactive file cache", R"({"memory_stats": {"usage": 1000, "limit": 0}})", {.memory = 1000, .limit = 0}},
        {"an inactive file cache without usage", R"({"memory_stats": {"stats": {"inactive_file": 100}}})", {}},
        {"no interfaces", R"({"networks": {}})", {}},
        {"one interface without a receive counter: no partial sum",
         R"({"networks": {"eth0": {"rx_bytes": 10, "tx_bytes": 20}, "eth1": {"tx_bytes": 5}}})",
         {.tx = 25}},
        {"no read entries",
         R"({"blkio_stats": {"io_service_bytes_recursive": [{"op": "write", "value": 8}]}})",
         {.read = 0, .write = 8}},
        {"operations in any letter case; entries without a string op or a value skipped",
         R"({"blkio_stats": {"io_service_bytes_recursive": [
             {"op": "READ", "value": 1}, {"op": "Read", "value": 2}, {"op": "read", "value": 4},
             {"op": "Write", "value": 16}, {"op": "Total", "value": 23}, {"op": 1, "value": 64},
             {"value": 128}, {"op": "read"}]}})",
         {.read = 7, .write = 16}},
        {"CPU counters and the CPUs online",
         R"({"cpu_stats": {"cpu_usage": {"total_usage": 5000}, "system_cpu_usage": 90000, "online_cpus": 4}})",
         {.cpu = 5000, .system = 90000, .cores = 4}},
        {"no count of CPUs: one", R"({"cpu_stats": {"cpu_usage": {"total_usage": 5}}})", {.cpu = 5}},
        {"a count of no CPUs: one", R"({"cpu_stats": {"online_cpus": 0, "system_cpu_usage": 7}})", {.system = 7}},
        {"the counters of the reading before are not this reading's",
         R"({"precpu_stats": {"cpu_usage": {"total_usage": 5}, "system_cpu_usage": 9, "online_cpus": 2}})",
         {}},
        {"an answer of the engine",
         recordedAnswer(),
         {.cpu = 2'558'528'000,
          .system = 66'820'000'000,
          .cores = 1,
          .memory = 4'190'208 - 368'640,
          .limit = 536'870'912,
          .rx = 0,
          .tx = 0,
          .read = 368'640,
          .write = 0}},
    };
    // Every body goes in with the same instant, as the time is not part of Counters and has a test
    // of its own.
    for (const auto& c : cases)
        EXPECT_EQ(countersOf(ContainerMetrics(c.body, at(0s))), c.expected) << c.what;
}

TEST(ContainerMetrics, KeepsTheTimeItIsGivenAndRefusesWhatIsNoJSON)
{
    EXPECT_EQ(ContainerMetrics("{}", at(5s)).time, at(5s));
    // Text that is no JSON throws, while valid JSON of the wrong shape, such as a list, gives a
    // reading without counters. "{} {}" shows that anything after the first value is refused too.
    for (const char* body : {"", "{", "{} {}", "stats"})
        EXPECT_THROW(ContainerMetrics(body, at(0s)), json::Error) << body;
}

// Builds a reading straight from numbers, without JSON, so that the tests of samples and history
// do not depend on the parsing.
ContainerMetrics reading(Clock::Duration time, Counters counters)
{
    ContainerMetrics made;
    // The offset goes through at(), so readings made with different offsets lie exactly that far
    // apart.
    made.time = at(time);
    made.cpu = counters.cpu;
    made.system = counters.system;
    made.cores = counters.cores;
    made.memory = counters.memory;
    made.limit = counters.limit;
    made.rx = counters.rx;
    made.tx = counters.tx;
    made.read = counters.read;
    made.write = counters.write;
    return made;
}

TEST(ContainerMetricsSample, MakesPercentAndRatesFromTwoReadings)
{
    // The earlier reading in most cases. Its counters are above zero so that the later ones can
    // also go back.
    const Counters before{
        .cpu = 1000, .system = 10'000, .memory = 50, .rx = 1000, .tx = 2000, .read = 300, .write = 400};
    struct Case {
        const char* what;
        // Empty for the first reading, when there is nothing to compare with.
        std::optional<ContainerMetrics> previous;
        ContainerMetrics current;
        // In the order CPU percent, memory, received, sent, read and written; the last four are
        // per second.
        Values expected;
    };
    // Two seconds apart, the CPU gives 500 / 2000 * 1 CPU * 100 = 25 and the receive rate (801'000
    // - 1000) / 2 = 400'000. With the four CPUs of the later reading, 2000 / 2000 * 4 * 100 = 400,
    // so percent may exceed 100. Memory comes from the current reading alone. A counter that went
    // back spoils just its own value: rx falls from 1000 to 10 and is absent, while tx still gives
    // 1000. An unchanged counter gives 0, but an unchanged host counter gives no percent, as it is
    // the divisor.
    const std::vector<Case> cases = {
        {"the first reading", std::nullopt, reading(2s, before), {none, 50, none, none, none, none}},
        {"two readings at the same time", reading(2s, before), reading(2s, before), {none, 50, none, none, none, none}},
        {"a reading earlier than the one before",
         reading(4s, before),
         reading(2s, before),
         {none, 50, none, none, none, none}},
        {"two seconds apart",
         reading(0s, before),
         reading(2s,
                 {.cpu = 1500, .system = 12'000, .memory = 70, .rx = 801'000, .tx = 2000, .read = 900, .write = 1400}),
         {25, 70, 400'000, 0, 300, 500}},
        {"all of the host's time on four CPUs",
         reading(0s, before),
         reading(1s, {.cpu = 3000, .system = 12'000, .cores = 4}),
         {400, none, none, none, none, none}},
        {"a container's CPU counter that went back",
         reading(0s, before),
         reading(1s, {.cpu = 999, .system = 12'000, .memory = 60, .rx = 1100, .tx = 2200, .read = 300, .write = 400}),
         {none, 60, 100, 200, 0, 0}},
        {"a host CPU counter that did not move",
         reading(0s, before),
         reading(1s, {.cpu = 1500, .system = 10'000}),
         {none, none, none, none, none, none}},
        {"a host CPU counter that went back",
         reading(0s, before),
         reading(1s, {.cpu = 1500, .system = 9000}),
         {none, none, none, none, none, none}},
        {"counters that went back, as after a restart",
         reading(0s, before),
         reading(1s, {.cpu = 10, .system = 11'000, .rx = 10, .tx = 3000, .read = 0, .write = 0}),
         {none, none, none, 1000, none, none}},
        {"counters that only one reading has",
         reading(0s, {.rx = 5}),
         reading(1s, {.cpu = 5, .system = 5, .tx = 9, .read = 1}),
         {none, none, none, none, none, none}},
    };
    for (const auto& c : cases) {
        // The current reading comes first and the previous one second.
        const ContainerMetricsSample sample(c.current, c.previous);
        EXPECT_EQ(sample.values, c.expected) << c.what;
        EXPECT_EQ(sample.time, c.current.time) << c.what;
    }
    // Samples made from equal readings still get different ids, so an id names one sample and not
    // its content.
    EXPECT_NE(ContainerMetricsSample(reading(0s, {}), std::nullopt).id,
              ContainerMetricsSample(reading(0s, {}), std::nullopt).id);
}

TEST(ContainerMetricsHistory, KeepsOneMinuteUpToTheNewestReading)
{
    ContainerMetricsHistory history;
    history.record(reading(0s, {.memory = 1}), std::nullopt);
    history.record(reading(1s, {.memory = 2}), std::nullopt);
    // The first sample is now exactly 60 seconds older than the newest, and the limit includes
    // that.
    history.record(reading(60s, {.memory = 3}), std::nullopt);
    ASSERT_EQ(history.samples().size(), 3u) << "a sample exactly a minute older stays";
    // Moves the limit to 1s: the sample at 0s is 61 seconds old and goes, and the one at 1s is
    // just within the minute.
    history.record(reading(61s, {.memory = 4}), std::nullopt);
    std::vector<std::optional<double>> kept;
    // Index 1 is the memory value, which serves here as a label for the samples.
    for (const auto& sample : history.samples())
        kept.push_back(sample.values[1]);
    EXPECT_EQ(kept, (std::vector<std::optional<double>>{2, 3, 4}));
    EXPECT_EQ(history.latest()->memory, 4);
}

// The legend of every value, in the order of the cards.
std::vector<std::string> legends(const ContainerMetricsHistory& history, bool active)
{
    // The number is the index into the values of a sample and has to fit the name and unit beside
    // it.
    return {history.legendText("CPU", 0, "%", active),      history.legendText("RAM", 1, "MB", active),
            history.legendText("↓", 2, "MB/s", active),     history.legendText("↑", 3, "MB/s", active),
            history.legendText("Lesen", 4, "MB/s", active), history.legendText("Schreiben", 5, "MB/s", active)};
}

TEST(ContainerMetricsHistory, ShowsValuesOrSaysWhyNot)
{
    const Counters first{.cpu = 0, .system = 0, .memory = 123'456'789, .rx = 0, .tx = 0, .read = 0, .write = 0};
    // Chosen for the rounding: 12'345 of 100'000 is 12.345 percent and shows as 12.3. Over two
    // seconds, 800'000 bytes make 0.4 MB/s, 4'000'000 make 2.0, and 50 bytes vanish into 0.0.
    const Counters second{
        .cpu = 12'345, .system = 100'000, .memory = 2'000'000, .rx = 800'000, .tx = 50, .read = 0, .write = 4'000'000};
    ContainerMetricsHistory history;
    // Without any reading, every value counts as still loading, memory included.
    EXPECT_EQ(legends(history, true), (std::vector<std::string>{"CPU: Lädt …", "RAM: Lädt …", "↓: Lädt …", "↑: Lädt …",
                                                                "Lesen: Lädt …", "Schreiben: Lädt …"}));

    // One reading is enough for memory, and 123'456'789 bytes round to 123.5 MB. The other values
    // need a second reading and say that they are being determined.
    history.record(reading(0s, first), std::nullopt);
    EXPECT_EQ(
        legends(history, true),
        (std::vector<std::string>{"CPU: Wird ermittelt …", "RAM: 123.5 MB", "↓: Wird ermittelt …",
                                  "↑: Wird ermittelt …", "Lesen: Wird ermittelt …", "Schreiben: Wird ermittelt …"}));

    // The caller hands over the previous reading with each record.
    history.record(reading(2s, second), reading(0s, first));
    EXPECT_EQ(legends(history, true),
              (std::vector<std::string>{"CPU: 12.3 %", "RAM: 2.0 MB", "↓: 0.4 MB/s", "↑: 0.0 MB/s", "Lesen: 0.0 MB/s",
                                        "Schreiben: 2.0 MB/s"}));
    const std::vector<std::string> unavailable = {"CPU: Nicht verfügbar",   "RAM: Nicht verfügbar",
                                                  "↓: Nicht verfügbar",     "↑: Nicht verfügbar",
                                                  "Lesen: Nicht verfügbar", "Schreiben: Nicht verfügbar"};
    // Being inactive outranks the values that are there; the same history showed them a moment
    // ago.
    EXPECT_EQ(legends(history, false), unavailable) << "inactive";

    // A failure hides the values but keeps both samples already recorded.
    history.fail();
    EXPECT_EQ(legends(history, true), unavailable) << "after a failed request";
    EXPECT_EQ(history.samples().size(), 2u);

    // A new reading ends the failed state, so memory shows again. The counters missing from it are
    // reported as unavailable and not as being determined, although there is no previous reading
    // here either.
    history.record(reading(4s, {.memory = 1'000'000}), std::nullopt);
    EXPECT_EQ(legends(history, true),
              (std::vector<std::string>{"CPU: Nicht verfügbar", "RAM: 1.0 MB", "↓: Nicht verfügbar",
                                        "↑: Nicht verfügbar", "Lesen: Nicht verfügbar", "Schreiben: Nicht verfügbar"}))
        << "counters that the engine did not deliver";

    // Forgets the latest reading along with the samples, so the legend starts again at loading.
    history.clear();
    EXPECT_TRUE(history.samples().empty());
    EXPECT_FALSE(history.latest());
    EXPECT_EQ(history.legendText("RAM", 1, "MB", true), "RAM: Lädt …");
}

TEST(ContainerMetricsHistory, ShowsAPositiveMemoryLimitInGibibytes)
{
    struct Case {
        std::optional<double> limit;
        std::optional<std::string> expected;
    };
    // A gibibyte is 1'073'741'824 bytes, so 8'326'942'720 bytes are about 7.755 and round to 7.76.
    // A limit of zero, a negative one and an absent one give no text at all.
    for (const auto& [limit, expected] : std::vector<Case>{{2'147'483'648.0, "RAM-Limit: 2.00 GiB"},
                                                           {8'326'942'720.0, "RAM-Limit: 7.76 GiB"},
                                                           {0.0, std::nullopt},
                                                           {-1.0, std::nullopt},
                                                           {std::nullopt, std::nullopt}}) {
        ContainerMetricsHistory history;
        history.record(reading(0s, {.limit = limit}), std::nullopt);
        // The -2 only labels the absent limit in a failure message, apart from the -1 that is a
        // case of its own.
        EXPECT_EQ(history.memoryLimitText(), expected) << limit.value_or(-2);
    }
    // A history without any reading has no limit to show either.
    EXPECT_EQ(ContainerMetricsHistory().memoryLimitText(), std::nullopt);
}

TEST(ContainerMetrics, FormatsFixedPointWithAPoint)
{
    EXPECT_EQ(fixedPoint(12.345, 1), "12.3");
    // The double nearest to 0.05 lies slightly above it, so it rounds up.
    EXPECT_EQ(fixedPoint(0.05, 1), "0.1");
    // No separators between the thousands, and the decimals are filled up with zeros.
    EXPECT_EQ(fixedPoint(1234567.0, 2), "1234567.00");
    EXPECT_EQ(fixedPoint(0, 1), "0.0");
    // 301 digits before the point, the point and one decimal make 303 characters, so a huge value
    // is neither cut off nor written with an exponent.
    EXPECT_EQ(fixedPoint(1e300, 1).size(), 303u);
}

} // namespace
} // namespace qb
