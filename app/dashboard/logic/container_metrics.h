#pragma once

// One reading of a container's resource counters, as the engine's one-shot stats answer gives
// them, and the chart values that two consecutive readings make: the CPU percentage, the memory
// in use and four rates per second. Plain values: no I/O, no threads, no widgets. What the
// metrics view shows of them (its history, legends and placeholders) is decided here too.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/clock.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace qb {

struct ContainerMetrics {
    // The moment of the reading, on the monotonic clock, so that rates survive a change of the
    // system's time.
    Clock::Instant time{};
    std::optional<double> cpu;    // cumulative CPU time of the container, the engine's counter
    std::optional<double> system; // cumulative CPU time of the whole host, same unit
    double cores = 1;             // CPUs online for the container
    std::optional<double> memory; // bytes in use: usage minus the inactive file cache, never below 0
    std::optional<double> limit;  // the memory limit in bytes
    std::optional<double> rx;     // bytes received, over all interfaces
    std::optional<double> tx;     // bytes transmitted, over all interfaces
    std::optional<double> read;   // bytes read from block devices
    std::optional<double> write;  // bytes written to block devices

    ContainerMetrics() = default;
    // Reads the answer's counters; a value that is missing or of another type stays absent, and
    // `cores` falls back to 1. Throws json::Error only when `stats` is not JSON.
    ContainerMetrics(std::string_view stats, Clock::Instant time);

    // The sum of `key` over every interface entry of `networks`; absent when there are none or
    // one of them lacks the counter, never a partial sum.
    static std::optional<double> networkBytes(std::string_view key, const json::Value* networks);
    // The sum of "value" over the entries whose "op" is `operation` in any letter case; 0 when
    // none matches, absent without a list.
    static std::optional<double> blockIOBytes(std::string_view operation, const json::Value* entries);
};

// One point of the charts. Values by index: 0 CPU percent (100 per fully used CPU), 1 memory in
// use in bytes, 2 receive, 3 transmit, 4 block read and 5 block write rates in bytes per second.
struct ContainerMetricsSample {
    static constexpr std::size_t valueCount = 6;

    // From the current reading and the one before it; without that (or with no time between
    // the two) only the memory is known.
    ContainerMetricsSample(const ContainerMetrics& current, const std::optional<ContainerMetrics>& previous);

    Uuid id;
    Clock::Instant time;
    std::array<std::optional<double>, valueCount> values;
};

// What the metrics view keeps between two polls and shows: about one minute of samples, the last
// reading and whether the last request failed. The previous reading that rates come from is the
// poller's, not this state's.
class ContainerMetricsHistory {
public:
    // A sample leaves once it is more than this older than the newest reading.
    static constexpr Clock::Duration span = std::chrono::seconds(60);

    void clear();
    // Appends the sample of `reading` and `previous`, drops what fell out of the span and makes
    // `reading` the latest one; the view is available again.
    void record(const ContainerMetrics& reading, const std::optional<ContainerMetrics>& previous);
    // The last request failed: samples and the latest reading stay.
    void fail() { unavailable_ = true; }

    const std::vector<ContainerMetricsSample>& samples() const { return samples_; }
    const std::optional<ContainerMetrics>& latest() const { return latest_; }
    bool unavailable() const { return unavailable_; }

    // The text in place of value `index` (0 to 5) while the view is `active` or not.
    std::string placeholder(std::size_t index, bool active) const;
    // "name: value unit", the value of the last sample (divided by a million but for the CPU),
    // or the placeholder.
    std::string legendText(std::string_view name, std::size_t index, std::string_view unit, bool active) const;
    // "RAM-Limit: 2.00 GiB", or nothing without a positive limit in the latest reading.
    std::optional<std::string> memoryLimitText() const;

private:
    std::vector<ContainerMetricsSample> samples_;
    std::optional<ContainerMetrics> latest_;
    bool unavailable_ = false;
};

// `value` with `decimals` digits after a point, whatever the locale ("%.1f" of C's own locale).
std::string fixedPoint(double value, int decimals);

} // namespace qb
