/*
 * Reads a container's stats answer into counters, derives plot values from two successive readings
 * and keeps them for a limited time span. A ContainerMetrics holds raw counters, a
 * ContainerMetricsSample the values computed from one and its predecessor, and the history holds
 * the samples together with the latest reading. Missing data stays an empty optional all the way,
 * so the legend can tell an unknown value from zero and choose a placeholder. The value indexes 0
 * to 5 are shared by the sample's constructor, hasCounter and the legend, and have to agree.
 */
#include "app/dashboard/logic/container_metrics.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>

#include "shared/texts.h"

namespace qb {
namespace {

// Static, so that object can return a reference that stays valid after the call.
const json::Value& emptyObject()
{
    static const json::Value empty = json::Value::object();
    return empty;
}

// The member `key` of `value` when that is an object; an empty object for anything else, so
// that lookups below it find nothing.
const json::Value& object(const json::Value& value, std::string_view key)
{
    if (!value.is_object())
        return emptyObject();
    const auto member = value.find(key);
    return member != value.end() && member->is_object() ? *member : emptyObject();
}

const json::Value* member(const json::Value& value, std::string_view key)
{
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// Integers are converted to double as well; a number written as a string counts as missing.
std::optional<double> number(const json::Value& value, std::string_view key)
{
    const json::Value* found = member(value, key);
    if (found == nullptr || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

// "networks" only when every interface entry is an object.
const json::Value* networksOf(const json::Value& stats)
{
    // One malformed entry discards the whole member, so that no sum is built from the rest.
    const json::Value* networks = member(stats, "networks");
    if (networks == nullptr || !networks->is_object())
        return nullptr;
    const bool entries =
        std::ranges::all_of(networks->items(), [](const auto& item) { return item.value().is_object(); });
    return entries ? networks : nullptr;
}

// The block-I/O byte counts only when they are a list of objects.
const json::Value* blockIOEntries(const json::Value& stats)
{
    const json::Value* entries = member(object(stats, "blkio_stats"), "io_service_bytes_recursive");
    if (entries == nullptr || !entries->is_array())
        return nullptr;
    const bool objects = std::ranges::all_of(*entries, [](const json::Value& entry) { return entry.is_object(); });
    return objects ? entries : nullptr;
}

// Changes ASCII letters only, independent of the locale.
std::string lowercase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// (current − previous) ÷ seconds, when both are known and the counter did not go back.
std::optional<double> rate(const std::optional<double>& current, const std::optional<double>& previous, double seconds)
{
    // The negated comparison also rejects NaN. A counter that fell, as after a restart, gives no
    // value instead of a negative rate. From 1000 to 3000 bytes in 2 seconds the rate is 1000.
    if (!current || !previous || !(*current >= *previous))
        return std::nullopt;
    return (*current - *previous) / seconds;
}

std::optional<double> cpuPercent(const ContainerMetrics& current, const ContainerMetrics& previous)
{
    if (!current.cpu || !previous.cpu || !(*current.cpu >= *previous.cpu))
        return std::nullopt;
    if (!current.system || !previous.system || !(*current.system >= *previous.system))
        return std::nullopt;
    const double host = *current.system - *previous.system;
    // Without progress in the host's counter there is nothing to divide by.
    if (!(host > 0))
        return std::nullopt;
    // If the container used 200 units while the host counted 1000, on 4 CPUs, the result is 200 /
    // 1000 * 4 * 100 = 80. One fully used CPU is thus 100, and several can exceed it.
    return (*current.cpu - *previous.cpu) / host * current.cores * 100;
}

// Whether the reading carries the counter behind value `index`.
bool hasCounter(const ContainerMetrics& reading, std::size_t index)
{
    // The same order as the values the sample's constructor fills in. The CPU value needs both
    // counters, since it is a share of the host's time.
    switch (index) {
    case 0:
        return reading.cpu && reading.system;
    case 1:
        return reading.memory.has_value();
    case 2:
        return reading.rx.has_value();
    case 3:
        return reading.tx.has_value();
    case 4:
        return reading.read.has_value();
    case 5:
        return reading.write.has_value();
    default:
        return false;
    }
}

} // namespace

ContainerMetrics::ContainerMetrics(std::string_view stats, Clock::Instant time) : time(time)
{
    // Has to stay alive to the end of the constructor: the references and pointers below point
    // into it.
    const json::Value answer = json::parse(stats);

    const json::Value& cpuStats = object(answer, "cpu_stats");
    cpu = number(object(cpuStats, "cpu_usage"), "total_usage");
    system = number(cpuStats, "system_cpu_usage");
    // An engine that cannot count the CPUs says 0; the percentage then counts one CPU.
    const auto online = number(cpuStats, "online_cpus");
    cores = online && *online > 0 ? *online : 1;

    const json::Value& memoryStats = object(answer, "memory_stats");
    const json::Value& memoryDetails = object(memoryStats, "stats");
    // The "total_" member wins when both are present, and 0 is subtracted when neither is.
    const double inactiveFile =
        number(memoryDetails, "total_inactive_file").value_or(number(memoryDetails, "inactive_file").value_or(0));
    if (const auto usage = number(memoryStats, "usage")) {
        // A usage of 500 with 120 inactive gives 380; a usage of 100 with 150 inactive gives 0,
        // not -50.
        const double inUse = *usage - inactiveFile;
        memory = inUse >= 0 ? inUse : 0;
    }
    limit = number(memoryStats, "limit");

    const json::Value* networks = networksOf(answer);
    rx = networkBytes("rx_bytes", networks);
    tx = networkBytes("tx_bytes", networks);

    const json::Value* blockIO = blockIOEntries(answer);
    read = blockIOBytes("read", blockIO);
    write = blockIOBytes("write", blockIO);
}

std::optional<double> ContainerMetrics::networkBytes(std::string_view key, const json::Value* networks)
{
    // No interfaces means unknown, not 0 bytes.
    if (networks == nullptr || !networks->is_object() || networks->empty())
        return std::nullopt;
    double sum = 0;
    for (const auto& [name, entry] : networks->items()) {
        const auto counter = number(entry, key);
        if (!counter)
            return std::nullopt; // never a partial sum
        sum += *counter;
    }
    return sum;
}

std::optional<double> ContainerMetrics::blockIOBytes(std::string_view operation, const json::Value* entries)
{
    if (entries == nullptr || !entries->is_array())
        return std::nullopt;
    // Both sides are lowercased, so "Read" and "read" count as the same operation. Entries of 100
    // "Read", 50 "read" and 30 "Write" sum to 150 for "read".
    const std::string wanted = lowercase(std::string(operation));
    double sum = 0;
    for (const json::Value& entry : *entries) {
        const json::Value* op = member(entry, "op");
        if (op == nullptr || !op->is_string() || lowercase(op->get<std::string>()) != wanted)
            continue;
        sum += number(entry, "value").value_or(0);
    }
    // Unlike the network sum, an empty list or one without a matching entry gives 0, and a
    // matching entry without a number adds 0.
    return sum;
}

ContainerMetricsSample::ContainerMetricsSample(const ContainerMetrics& current,
                                               const std::optional<ContainerMetrics>& previous)
    : id(Uuid::random())
    , time(current.time)
{
    // Memory is a level, not a difference, so it is known from the first reading on and is set
    // before the early return.
    values[1] = current.memory;
    // Equal or reversed times end here, which keeps the divisor of the rates above zero.
    if (!previous || current.time <= previous->time)
        return;
    const double seconds = std::chrono::duration<double>(current.time - previous->time).count();
    values[0] = cpuPercent(current, *previous);
    values[2] = rate(current.rx, previous->rx, seconds);
    values[3] = rate(current.tx, previous->tx, seconds);
    values[4] = rate(current.read, previous->read, seconds);
    values[5] = rate(current.write, previous->write, seconds);
}

void ContainerMetricsHistory::clear()
{
    samples_.clear();
    latest_.reset();
    unavailable_ = false;
}

void ContainerMetricsHistory::record(const ContainerMetrics& reading, const std::optional<ContainerMetrics>& previous)
{
    samples_.emplace_back(reading, previous);
    // The span counts back from the new reading, not from the current time; a sample exactly that
    // old is kept.
    const auto oldest = reading.time - span;
    std::erase_if(samples_, [oldest](const ContainerMetricsSample& sample) { return sample.time < oldest; });
    // Kept apart from the samples because the placeholder and the memory limit need the raw
    // counters.
    latest_ = reading;
    unavailable_ = false;
}

std::string ContainerMetricsHistory::placeholder(std::size_t index, bool active) const
{
    // The order matters: an inactive container reads as unavailable even if nothing was ever
    // loaded, and only a reading that exists is asked for its counter.
    if (!active || unavailable_)
        return localized("Nicht verfügbar");
    if (!latest_)
        return localized("Lädt …");
    if (!hasCounter(*latest_, index))
        return localized("Nicht verfügbar");
    return localized("Wird ermittelt …"); // the counter is there; its value needs one more reading
}

std::string ContainerMetricsHistory::legendText(std::string_view name, std::size_t index, std::string_view unit,
                                                bool active) const
{
    std::optional<double> value;
    // Only the newest sample counts. If its value is missing, an older one is not shown in its
    // place.
    if (active && !unavailable_ && !samples_.empty() && index < ContainerMetricsSample::valueCount)
        value = samples_.back().values[index];
    std::string line = std::string(name) + ": ";
    if (!value)
        return line + placeholder(index, active);
    // Index 0 is a percentage and stays as it is; the others are bytes or bytes per second, shown
    // in millions: 2500000 becomes "2.5".
    return line + fixedPoint(index == 0 ? *value : *value / 1'000'000, 1) + " " + std::string(unit);
}

std::optional<std::string> ContainerMetricsHistory::memoryLimitText() const
{
    // A limit of 0 or less gives no text, as does a missing one. 2147483648 bytes read as "2.00
    // GiB".
    if (!latest_ || !latest_->limit || !(*latest_->limit > 0))
        return std::nullopt;
    constexpr double gibibyte = 1024.0 * 1024.0 * 1024.0;
    return localized("RAM-Limit: ") + fixedPoint(*latest_->limit / gibibyte, 2) + " GiB";
}

std::string fixedPoint(double value, int decimals)
{
    char text[400]; // the longest double in fixed notation has 309 digits before the point
    // std::to_chars ignores the locale, so the decimal separator is a point everywhere. It fails
    // when the text does not fit the buffer, which the dash below covers.
    const auto [end, error] =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "—";
    return {std::begin(text), end};
}

} // namespace qb
