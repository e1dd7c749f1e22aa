/*
 * Decodes the engine's four lists one at a time, so that a failed list costs only itself, and
 * merges each into the order already shown. The lists share one template, merge, which matches
 * records by inventoryKey and sorts new ones by displayName, then tieBreak; a further record type
 * needs an overload of all three. The guest's health answer is read member by member into
 * addresses, and decoded containers are reduced to the ports to forward. No state is kept between
 * calls.
 */
#include "app/runtime/inventory.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include <QCollator>
#include <QLocale>
#include <QString>

#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"

namespace qb {

namespace {

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QLocale orderLocale()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return system;
}

// Display name and tie-break of each list, the two things its order looks at.
std::string displayName(const DockerContainer& container)
{
    return container.name();
}
std::string displayName(const DockerImage& image)
{
    return image.name();
}
std::string displayName(const DockerVolume& volume)
{
    return volume.Name;
}
std::string displayName(const DockerNetwork& network)
{
    return network.Name;
}

const std::string& tieBreak(const DockerContainer& container)
{
    return container.Id;
}
const std::string& tieBreak(const DockerImage& image)
{
    return image.Id;
}
const std::string& tieBreak(const DockerVolume& volume)
{
    return volume.Name;
}
const std::string& tieBreak(const DockerNetwork& network)
{
    return network.Id;
}

// Names that the collator holds equal, such as "Web" and "web", fall back to the tie-break.
// Without it their order would follow the hash map's iteration and could change from one
// synchronisation to the next.
bool precedes(int byName, const std::string& a, const std::string& b)
{
    if (byName != 0)
        return byName < 0;
    return a < b; // std::string compares bytes as unsigned, which orders UTF-8 by code point
}

// Works on indices into `fresh` and moves the records only at the end. With previous a, b, c and
// fresh d, c, a, `kept` becomes 2, 1 and `added` becomes 0, so the result is a, c, d; b is dropped
// because it is no longer there.
template <class Record>
std::vector<Record> merge(const std::vector<std::string>& previous, std::vector<Record> fresh)
{
    // Key to the index of its last record in `fresh`.
    std::unordered_map<std::string_view, std::size_t> remaining;
    remaining.reserve(fresh.size());
    // The map's keys are views into the records' own strings, so `fresh` must not be changed or
    // moved from while `remaining` is in use.
    for (std::size_t i = 0; i < fresh.size(); ++i)
        remaining.insert_or_assign(std::string_view(inventoryKey(fresh[i])), i);

    std::vector<std::size_t> kept;
    kept.reserve(remaining.size());
    for (const auto& key : previous) {
        const auto found = remaining.find(key);
        if (found == remaining.end())
            continue;
        kept.push_back(found->second);
        // Erasing makes a key that `previous` repeats count once, so no record is moved from
        // twice, and leaves exactly the new entries in the map.
        remaining.erase(found);
    }

    // The new entries, each with its name converted once for the many comparisons of the sort.
    const LocalizedOrder order;
    struct Added {
        std::size_t index = 0;
        QString name;
    };
    std::vector<Added> added;
    added.reserve(remaining.size());
    for (const auto& [key, index] : remaining)
        added.push_back({index, text(displayName(fresh[index]))});
    // The comparison reads names and ids through `fresh`, so it has to finish before the moves
    // below empty those records.
    std::sort(added.begin(), added.end(), [&](const Added& a, const Added& b) {
        return precedes(order.collator().compare(a.name, b.name), tieBreak(fresh[a.index]), tieBreak(fresh[b.index]));
    });

    std::vector<Record> result;
    result.reserve(kept.size() + added.size());
    for (const auto index : kept)
        result.push_back(std::move(fresh[index]));
    for (const auto& entry : added)
        result.push_back(std::move(fresh[entry.index]));
    return result;
}

// A failed request and a failed decoding take the same path: the stored exception is rethrown
// inside the try block, so both end as one labelled line in `errors` and an empty optional.
template <class List>
std::optional<List> decoded(const InventoryAnswer& answer, std::string_view label, std::vector<std::string>& errors)
{
    try {
        if (answer.error)
            std::rethrow_exception(answer.error);
        return json::decode<List>(answer.body);
    } catch (const std::exception& error) {
        errors.push_back(localized(label) + describe(error));
        return std::nullopt;
    }
}

// None stays none, while an empty list is a valid answer and merges to an empty list: every shown
// entry is gone.
template <class Record>
std::optional<std::vector<Record>> mergedIfDecoded(std::optional<std::vector<Record>> fresh,
                                                   const std::vector<std::string>& shown)
{
    if (!fresh)
        return std::nullopt;
    return merge(shown, std::move(*fresh));
}

// The pointer refers into `object` and is valid only as long as that value lives unchanged.
const json::Value* member(const json::Value& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An empty array passes; a single element that is not an object rejects the whole array. Callers
// can therefore look up members in each element without a further check.
bool isArrayOfObjects(const json::Value* value)
{
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const json::Value& item) { return item.is_object(); });
}

bool isString(const json::Value* value, std::string_view expected)
{
    return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

} // namespace

LocalizedOrder::LocalizedOrder() : collator_(std::make_unique<QCollator>(orderLocale()))
{
    // Digit runs compare as numbers, so "web2" comes before "web10".
    collator_->setNumericMode(true);
    collator_->setCaseSensitivity(Qt::CaseInsensitive);
}

// Defined here, where QCollator is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
LocalizedOrder::~LocalizedOrder() = default;

// Converts both names on every call. The sort in merge uses collator() with names converted
// beforehand instead.
int LocalizedOrder::compare(std::string_view a, std::string_view b) const
{
    return collator_->compare(text(a), text(b));
}

const std::string& inventoryKey(const DockerContainer& container)
{
    return container.Id;
}
const std::string& inventoryKey(const DockerImage& image)
{
    return image.Id;
}
const std::string& inventoryKey(const DockerVolume& volume)
{
    return volume.Name;
}
const std::string& inventoryKey(const DockerNetwork& network)
{
    return network.Id;
}

std::vector<DockerContainer> mergeKeepingOrder(const std::vector<std::string>& previous,
                                               std::vector<DockerContainer> fresh)
{
    return merge(previous, std::move(fresh));
}

std::vector<DockerImage> mergeKeepingOrder(const std::vector<std::string>& previous, std::vector<DockerImage> fresh)
{
    return merge(previous, std::move(fresh));
}

std::vector<DockerVolume> mergeKeepingOrder(const std::vector<std::string>& previous, std::vector<DockerVolume> fresh)
{
    return merge(previous, std::move(fresh));
}

std::vector<DockerNetwork> mergeKeepingOrder(const std::vector<std::string>& previous, std::vector<DockerNetwork> fresh)
{
    return merge(previous, std::move(fresh));
}

// The calls run in the order containers, images, volumes, networks, and that alone gives `errors`
// its order.
InventoryDigest digestInventory(InventoryAnswers answers, const InventoryOrder& shown)
{
    InventoryDigest digest;
    auto& errors = digest.errors;
    digest.containers = mergedIfDecoded(
        decoded<std::vector<DockerContainer>>(answers.containers, "Container: ", errors), shown.containers);
    digest.images =
        mergedIfDecoded(decoded<std::vector<DockerImage>>(answers.images, "Images: ", errors), shown.images);
    // Volumes arrive wrapped in an object. When that object decodes but its list has no value, the
    // result is an empty list, not none, so the shown volumes disappear without an error.
    if (auto list = decoded<VolumeList>(answers.volumes, "Volumes: ", errors))
        digest.volumes = merge(shown.volumes, std::move(list->Volumes).value_or(std::vector<DockerVolume>{}));
    digest.networks =
        mergedIfDecoded(decoded<std::vector<DockerNetwork>>(answers.networks, "Netzwerke: ", errors), shown.networks);
    return digest;
}

// None and an empty list differ: none means the answer was unusable, an empty list that it was
// readable but held no matching address.
std::optional<std::vector<std::string>> guestAddresses(std::string_view health)
{
    const auto answer = json::tryParse(health);
    if (!answer || !answer->is_object() || answer->empty())
        return std::nullopt;
    const auto* interfaces = member(*answer, "addresses");
    if (!isArrayOfObjects(interfaces))
        return std::nullopt;

    std::vector<std::string> addresses;
    for (const auto& interface : *interfaces) {
        if (!isString(member(interface, "ifname"), "eth0"))
            continue;
        const auto* entries = member(interface, "addr_info");
        // A malformed "addr_info" skips only this interface, whereas a malformed "addresses" above
        // gives up the whole answer.
        if (!isArrayOfObjects(entries))
            continue;
        for (const auto& entry : *entries) {
            const auto* local = member(entry, "local");
            const bool family = isString(member(entry, "family"), "inet") || isString(member(entry, "family"), "inet6");
            // The scope test leaves out link-local entries, whose scope is "link".
            if (family && isString(member(entry, "scope"), "global") && local != nullptr && local->is_string())
                addresses.push_back(local->get<std::string>());
        }
    }
    return addresses;
}

std::optional<std::string> firstIPv4Address(const std::vector<std::string>& addresses)
{
    const auto found = std::find_if(addresses.begin(), addresses.end(),
                                    [](const std::string& address) { return address.find(':') == std::string::npos; });
    if (found == addresses.end())
        return std::nullopt;
    return *found;
}

ForwardedPorts forwardedPorts(const std::vector<DockerContainer>& containers, std::string_view destination)
{
    ForwardedPorts ports;
    for (const auto& container : containers) {
        if (container.State != "running" || !container.Ports)
            continue;
        // `contains` comes first because `at` throws for a missing key. Any value other than
        // exactly "enabled" leaves the container out of the IPv6 set.
        const bool ipv6 = container.Labels && container.Labels->contains("com.quillbarrow.ipv6") &&
                          container.Labels->at("com.quillbarrow.ipv6") == "enabled";
        for (const auto& port : *container.Ports) {
            const bool everyAddress = !port.IP || port.IP->empty() || *port.IP == "0.0.0.0" || *port.IP == destination;
            // The engine sends 64-bit numbers: a port beyond 65535 is refused, never cut down.
            if (port.Type != "tcp" || !everyAddress || !port.PublicPort || *port.PublicPort < 1 ||
                *port.PublicPort > std::numeric_limits<std::uint16_t>::max())
                continue;
            const auto number = static_cast<std::uint16_t>(*port.PublicPort);
            ports.ipv4.insert(number);
            if (ipv6)
                ports.ipv6.insert(number);
        }
    }
    return ports;
}

} // namespace qb
