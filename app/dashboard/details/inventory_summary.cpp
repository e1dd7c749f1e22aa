/*
 * Builds the cards for the inspect record of an image, a volume or a network and keeps them
 * current in a widget. inventorySummaryCards picks the builder by the section's name; the builders
 * read the record field by field, and those for images and volumes also search the container list
 * for users of the record. The view parses the record once and keeps it, so that refresh can
 * rebuild the page from the same record and the current containers. It refreshes in its
 * constructor and again when the runtime reports changed containers.
 */
#include "app/dashboard/details/inventory_summary.h"

#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "shared/characters.h"
#include "shared/formatting.h"

namespace qb {

namespace {

using Look = SummaryLine::Look;

std::string labelled(const std::string& label, const std::string& value)
{
    return label + ": " + value;
}

// An unknown value reads "Nein", the same as false, and not as the placeholder.
std::string yesNo(std::optional<bool> value)
{
    return localized(value.value_or(false) ? "Ja" : "Nein");
}

// The entries of a list of strings joined by spaces; "—" when the list is missing or that
// gives no text.
std::string words(const json::Value* config, std::string_view key)
{
    // The config may be null, when the record has none. Entries are joined without quotes, so
    // ["echo", "a b"] and ["echo", "a", "b"] both read "echo a b".
    const std::string text =
        config ? answer::joined(answer::texts(*config, key).value_or(std::vector<std::string>{}), " ") : std::string();
    return text.empty() ? std::string(missingValue) : text;
}

// "Size" as a whole number of bytes; a negative, a fraction out of range or another type is
// no size.
std::optional<std::int64_t> sizeOf(const json::Value& record)
{
    const json::Value* size = answer::member(record, "Size");
    if (size == nullptr || !size->is_number())
        return std::nullopt;
    // A number written with a fraction or an exponent is held as a double even when it is whole,
    // as 1e3 is. Its range is checked before the cast, because converting a double that does not
    // fit the integer type is undefined. The cast cuts the fraction off: 1536.7 becomes 1536.
    if (size->is_number_float()) {
        // The test below is written as a negation so that NaN, for which both comparisons are
        // false, is rejected too.
        const double value = size->get<double>();
        // 2^63 is the first double past the largest 64-bit integer.
        if (!(value >= 0 && value < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return answer::integer(record, "Size", 0, std::numeric_limits<std::int64_t>::max());
}

// The predicate decides what using means: the image's ID for images, the volume's name for
// volumes. Containers in every state are listed, with the state after the name, and lines puts
// them in order.
SummaryGroup usersOf(const std::vector<DockerContainer>& containers, const auto& uses)
{
    std::vector<std::string> users;
    for (const DockerContainer& container : containers)
        if (uses(container))
            users.push_back(container.name() + " \u00b7 " + containerStateLabel(container.State));
    return lines(std::move(users));
}

Summary imageCards(const json::Value& record, const std::vector<DockerContainer>& containers)
{
    auto tags = answer::texts(record, "RepoTags").value_or(std::vector<std::string>{});
    // Sorting makes the shown order independent of the order in the record.
    std::ranges::sort(tags);
    std::vector<std::string> platform;
    // Empty parts are left out so that no slash is left dangling: linux, arm64 and an empty
    // variant give linux/arm64, while the variant v8 gives linux/arm64/v8.
    for (const char* key : {"Os", "Architecture", "Variant"})
        if (auto part = answer::text(record, key); part && !part->empty())
            platform.push_back(std::move(*part));
    const auto size = sizeOf(record);
    // Null when the record has no such object. The card of the start configuration is still shown
    // then, so each use below handles null and falls back to the placeholder.
    const json::Value* config = answer::object(record, "Config");
    Summary cards{
        {.title = localized("Image"),
         .groups = {summaryLine(tags.empty() ? std::string(missingValue) : answer::joined(tags, "\n"), Look::bold),
                    summaryLine("ID: " + answer::textOr(record, "Id")),
                    summaryLine(labelled(localized("Grösse"), size ? fileSize(*size) : std::string(missingValue))),
                    summaryLine(labelled(localized("Plattform"),
                                         platform.empty() ? std::string(missingValue) : answer::joined(platform, "/"))),
                    summaryLine(labelled(localized("Erstellt"), answer::textOr(record, "Created")))}},
        {.title = localized("Startkonfiguration"),
         .groups = {summaryLine("Entrypoint: " + words(config, "Entrypoint")),
                    summaryLine("Cmd: " + words(config, "Cmd")),
                    summaryLine(labelled(localized("Arbeitsverzeichnis"),
                                         config ? answer::textOr(*config, "WorkingDir") : std::string(missingValue))),
                    summaryLine(labelled(localized("Benutzer"),
                                         config ? answer::textOr(*config, "User") : std::string(missingValue)))}}};
    // Without an ID there is nothing to compare with, so the card is left out. A card that shows
    // the placeholder therefore means that the ID was known and no container uses the image.
    if (const auto id = answer::text(record, "Id"))
        cards.push_back({.title = localized("Verwendende Container"),
                         .groups = {usersOf(containers, [&](const auto& c) { return c.ImageID == *id; })}});
    return cards;
}

Summary volumeCards(const json::Value& record, const std::vector<DockerContainer>& containers)
{
    // Kept as an optional because the title can fall back to the placeholder, whereas the search
    // for users needs the real name.
    const auto name = answer::text(record, "Name");
    Summary cards{{.title = localized("Volume"),
                   .groups = {summaryLine(name.value_or(std::string(missingValue)), Look::bold),
                              summaryLine(labelled(localized("Treiber"), answer::textOr(record, "Driver"))),
                              summaryLine("Scope: " + answer::textOr(record, "Scope")),
                              summaryLine(labelled(localized("Pfad in der VM"), answer::textOr(record, "Mountpoint"))),
                              summaryLine(labelled(localized("Erstellt"), answer::textOr(record, "CreatedAt")))}}};
    // As with images, no name means no card of users; searching for the placeholder would wrongly
    // report that nobody uses the volume.
    if (name)
        cards.push_back(
            {.title = localized("Verwendende Container"),
             .groups = {usersOf(containers, [&](const DockerContainer& c) { return c.usesVolume(*name); })}});
    return cards;
}

std::vector<std::string> subnetLines(const json::Value& record)
{
    const json::Value* ipam = answer::object(record, "IPAM");
    const json::Value* config = ipam ? answer::array(*ipam, "Config") : nullptr;
    // The list is taken whole or not at all: one entry that is no object gives no subnets, and the
    // card then shows the placeholder.
    if (config == nullptr || !std::ranges::all_of(*config, [](const json::Value& entry) { return entry.is_object(); }))
        return {};
    std::vector<std::string> subnets;
    // An entry without a subnet or a gateway keeps its line, with the placeholder in the gap.
    for (const json::Value& entry : *config)
        subnets.push_back(answer::text(entry, "Subnet").value_or(std::string(missingValue)) +
                          " \u00b7 Gateway: " + answer::text(entry, "Gateway").value_or(std::string(missingValue)));
    return subnets;
}

std::vector<std::string> endpointLines(const json::Value& record)
{
    // This is an object keyed by container ID, not a list, hence the walk over its items.
    const json::Value* attached = answer::object(record, "Containers");
    if (attached == nullptr ||
        !std::ranges::all_of(attached->items(), [](const auto& item) { return item.value().is_object(); }))
        return {};
    std::vector<std::string> endpoints;
    for (const auto& [id, endpoint] : attached->items()) {
        // An endpoint without a name is shown by the first 12 characters of its key.
        std::string line = answer::text(endpoint, "Name").value_or(std::string(characters::prefix(id, 12)));
        // An empty address is skipped like a missing one, so that no separator stands at the end
        // of the line.
        if (const auto address = answer::text(endpoint, "IPv4Address"); address && !address->empty())
            line += " \u00b7 " + *address;
        endpoints.push_back(std::move(line));
    }
    return endpoints;
}

// Takes no containers: the attached ones are read from the record itself, so a refresh gives the
// same network page again.
Summary networkCards(const json::Value& record)
{
    // The fallback is empty, not the placeholder, so that a missing and an empty ID take the same
    // branch below.
    const auto id = answer::textOr(record, "Id", "");
    return {
        {.title = localized("Netzwerk"),
         .groups = {summaryLine("IPv6: " + yesNo(answer::flag(record, "EnableIPv6"))),
                    summaryLine(answer::text(record, "Name").value_or(std::string(missingValue)), Look::bold),
                    summaryLine("ID: " +
                                (id.empty() ? std::string(missingValue) : std::string(characters::prefix(id, 12)))),
                    summaryLine(labelled(localized("Treiber"), answer::textOr(record, "Driver"))),
                    summaryLine("Scope: " + answer::textOr(record, "Scope")),
                    summaryLine(labelled(localized("Internes Netzwerk"), yesNo(answer::flag(record, "Internal"))))}},
        {.title = localized("Subnetze"), .groups = {lines(subnetLines(record))}},
        {.title = localized("Verbundene Container"), .groups = {lines(endpointLines(record))}}};
}

} // namespace

SummaryGroup lines(std::vector<std::string> lines)
{
    // The empty case still gives a group with one line, so a card built from an empty list is not
    // blank.
    if (lines.empty())
        return summaryLine(localized(missingValue));
    // The list is the function's own copy, so it can be sorted and its strings moved out without
    // touching the caller's.
    std::ranges::sort(lines);
    SummaryGroup group{.spacing = 4};
    for (std::string& line : lines)
        group.lines.push_back({.text = std::move(line)});
    return group;
}

Summary inventorySummaryCards(const std::string& section, const json::Value& record,
                              const std::vector<DockerContainer>& containers)
{
    // The names are compared as they stand, without localized, so the caller has to pass the
    // untranslated section name.
    if (section == "Images")
        return imageCards(record, containers);
    if (section == "Volumes")
        return volumeCards(record, containers);
    if (section == "Netzwerke")
        return networkCards(record);
    return {};
}

InventorySummaryView::InventorySummaryView(DashboardModel& model, const InventorySummary& summary, QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
    , section_(summary.section)
    , record_(answer::parseObject(summary.data))
    , cards_(new SummaryView(this))
{
    setObjectName("inventorySummary");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cards_);
    // Uses section_, record_, runtime_ and cards_, which the initialisers above have set. The
    // runtime is held by reference and so has to outlive this view.
    refresh();
    // With this widget as the context Qt drops the connection when the widget is destroyed, so the
    // lambda does not run on a dead view. Other properties play no part in the cards and are
    // ignored.
    connect(&model.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        if (property == RuntimeProperty::containers)
            refresh();
    });
}

void InventorySummaryView::refresh()
{
    // All cards are built anew, not just the users' lines, from the record kept since
    // construction.
    cards_->setSummary(inventorySummaryCards(section_, record_, runtime_.containers()));
}

} // namespace qb
