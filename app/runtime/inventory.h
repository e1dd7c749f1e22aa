#pragma once

// What one synchronisation makes of the engine's and the guest's answers, apart from the runtime
// that publishes it: the order of the four inventory lists, the guest's addresses from its
// "/health" answer, and the container ports that the host forwards. None of it needs the main
// thread, so the large part (decoding and ordering the lists) runs off it.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shared/engine_records.h"

class QCollator;

namespace qb {

// The file manager's order of names in the current locale: letters without regard to case, runs
// of digits by their value. Where the locale is C, which has no numeric order, English stands in.
// One object per thread.
class LocalizedOrder {
public:
    LocalizedOrder();
    ~LocalizedOrder();
    LocalizedOrder(const LocalizedOrder&) = delete;
    LocalizedOrder& operator=(const LocalizedOrder&) = delete;

    // Below 0 when `a` sorts first, 0 when the two count as equal, above 0 otherwise.
    int compare(std::string_view a, std::string_view b) const;

    const QCollator& collator() const { return *collator_; }

private:
    std::unique_ptr<QCollator> collator_;
};

// The key by which a list matches its entries: `Id`, for volumes `Name`.
const std::string& inventoryKey(const DockerContainer& container);
const std::string& inventoryKey(const DockerImage& image);
const std::string& inventoryKey(const DockerVolume& volume);
const std::string& inventoryKey(const DockerNetwork& network);

// The keys of a list, in its order.
template <class Record>
std::vector<std::string> inventoryKeys(const std::vector<Record>& list)
{
    std::vector<std::string> keys;
    keys.reserve(list.size());
    for (const auto& record : list)
        keys.push_back(inventoryKey(record));
    return keys;
}

// The list to publish: the fresh record of every entry of the list as shown (given by its keys)
// that is still there, in the shown order, then the fresh records that are new, sorted by the
// list's order. A key that `fresh` holds twice counts once, with its later record.
std::vector<DockerContainer> mergeKeepingOrder(const std::vector<std::string>& previous,
                                               std::vector<DockerContainer> fresh);
std::vector<DockerImage> mergeKeepingOrder(const std::vector<std::string>& previous, std::vector<DockerImage> fresh);
std::vector<DockerVolume> mergeKeepingOrder(const std::vector<std::string>& previous, std::vector<DockerVolume> fresh);
std::vector<DockerNetwork> mergeKeepingOrder(const std::vector<std::string>& previous,
                                             std::vector<DockerNetwork> fresh);

template <class Record>
std::vector<Record> mergeKeepingOrder(const std::vector<Record>& previous, std::vector<Record> fresh)
{
    return mergeKeepingOrder(inventoryKeys(previous), std::move(fresh));
}

// The outcome of one inventory request: its body, or what it failed with.
struct InventoryAnswer {
    std::string body{};
    std::exception_ptr error{};
};

struct InventoryAnswers {
    InventoryAnswer containers, images, volumes, networks;
};

// The keys of the four lists as they are shown.
struct InventoryOrder {
    std::vector<std::string> containers, images, volumes, networks;
};

// The four lists decoded and merged; a list is none when its request or its decoding failed,
// and then `errors` holds its label with the failure's description, in list order.
struct InventoryDigest {
    std::optional<std::vector<DockerContainer>> containers{};
    std::optional<std::vector<DockerImage>> images{};
    std::optional<std::vector<DockerVolume>> volumes{};
    std::optional<std::vector<DockerNetwork>> networks{};
    std::vector<std::string> errors{};
};

InventoryDigest digestInventory(InventoryAnswers answers, const InventoryOrder& shown);

// The guest's global IPv4 and IPv6 addresses on "eth0", in the order of its "/health" answer;
// none when the answer cannot be read as the guest service writes it.
std::optional<std::vector<std::string>> guestAddresses(std::string_view health);

// The first address without ":", which is the first IPv4 address of the list.
std::optional<std::string> firstIPv4Address(const std::vector<std::string>& addresses);

// The ports that running containers publish over TCP on every guest address or on
// `destination`, the VM's IPv4 address: all for the IPv4 listeners, and those of containers
// labelled "com.quillbarrow.ipv6" = "enabled" also for the IPv6 listeners.
struct ForwardedPorts {
    std::set<std::uint16_t> ipv4{};
    std::set<std::uint16_t> ipv6{};
    bool operator==(const ForwardedPorts&) const = default;
};

ForwardedPorts forwardedPorts(const std::vector<DockerContainer>& containers, std::string_view destination);

} // namespace qb
