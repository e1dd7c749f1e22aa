/*
 * Turns a container's engine record and a snapshot of the runtime's network state into cards of
 * text lines, and keeps those cards current on screen. The conversion is done by free functions
 * that touch no widget: containerSummaryCards picks the parts of the record and hands them to one
 * builder per card. The view parses the record once; a relevant runtime change then rebuilds the
 * whole summary from that stored record and a new snapshot. JSON of an unexpected shape is not
 * reported but shown as a placeholder, an empty list or a default.
 */
#include "app/dashboard/details/container_summary.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <utility>

#include "app/dashboard/logic/dashboard_model.h"
#include "app/runtime/runtime_manager.h"
#include "app/shell/labels.h"
#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/surfaces.h"
#include "shared/characters.h"

namespace qb {

namespace {

using Look = SummaryLine::Look;

// A port number from 1 to 65535 written in decimal digits, else nothing: "73616" names no port.
std::optional<std::uint16_t> portNumber(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so comparing `end` refuses "80a",
    // and a number too large for `unsigned` sets `error`. "73616" passes both tests and falls only
    // to the range check, which also makes the narrowing cast below lossless.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The bindings of one port; none unless every binding is an object of strings.
std::vector<std::pair<std::string, std::string>> bindings(const json::Value& value)
{
    // The engine writes null for a port that is exposed but not published, so such a port ends
    // here and gets no row.
    if (!value.is_array())
        return {};
    std::vector<std::pair<std::string, std::string>> found;
    for (const json::Value& binding : value) {
        // One malformed entry discards the whole list, including the bindings already collected.
        if (!binding.is_object())
            return {};
        for (const auto& [key, member] : binding.items())
            if (!member.is_string())
                return {};
        // An empty HostIp later counts as "any address" in bindingAddress, and an empty HostPort
        // yields no port number, so it never matches a forwarded port.
        found.emplace_back(answer::text(binding, "HostIp").value_or(""),
                           answer::text(binding, "HostPort").value_or(""));
    }
    return found;
}

// The last piece of "80/tcp" that is not empty.
std::string protocolOf(std::string_view key)
{
    std::string_view last;
    std::size_t start = 0;
    // For "80/tcp" the first pass finds the slash at 2 and keeps "80", the second runs from 3 to
    // the end at 6 and keeps "tcp", and `start` becomes 7, which ends the loop. Empty pieces leave
    // `last` alone, so "80/" gives "80".
    while (start <= key.size()) {
        const std::size_t slash = std::min(key.find('/', start), key.size());
        if (slash > start)
            last = key.substr(start, slash - start);
        start = slash + 1;
    }
    return std::string(last);
}

// The first address of the wanted family in list order, or nothing. A colon is what tells IPv6
// from IPv4 here, as the list mixes both.
std::optional<std::string> firstAddress(const std::vector<std::string>& addresses, bool ipv6)
{
    const auto found = std::ranges::find_if(
        addresses, [ipv6](const std::string& address) { return (address.find(':') != std::string::npos) == ipv6; });
    return found == addresses.end() ? std::nullopt : std::optional(*found);
}

// Chooses the address to show for one binding: the Mac's where a forwarder serves the port, else
// the VM's first address of the same family for a wildcard binding, else the bound address itself.
// The result is empty only for a wildcard binding when the VM has no address of that family.
std::optional<std::string> bindingAddress(const std::string& hostIP, const std::string& protocol,
                                          std::optional<std::uint16_t> port, const ContainerSummaryContext& context)
{
    // The later `*port` relies on this test: `forwardable` is true only if the port was parsed.
    // With a bridged VM the Mac's addresses are not used at all.
    const bool forwardable = !context.bridged && protocol == "tcp" && port.has_value();
    if (hostIP.find(':') != std::string::npos) {
        if (forwardable && context.forwardedIPv6TCPPorts.contains(*port) && !context.macIPv6Addresses.empty())
            return context.macIPv6Addresses.front();
        if (hostIP == "::")
            return firstAddress(context.vmIPAddresses, true);
        return hostIP;
    }
    const bool anyAddress = hostIP.empty() || hostIP == "0.0.0.0";
    // A binding to one particular IPv4 address takes the Mac's address only if the VM itself holds
    // that address. Another one, such as a loopback address, falls through and is returned as
    // written.
    if (forwardable &&
        (anyAddress || std::ranges::find(context.vmIPAddresses, hostIP) != context.vmIPAddresses.end()) &&
        context.forwardedTCPPorts.contains(*port) && context.macIPAddress)
        return context.macIPAddress;
    if (anyAddress)
        return firstAddress(context.vmIPAddresses, false);
    return hostIP;
}

// The object is static so that a reference to it stays valid after the call; callers use it in
// place of a missing part of the record.
const json::Value& emptyObject()
{
    static const json::Value empty = json::Value::object();
    return empty;
}

// An object whose members are all objects; else empty.
const json::Value& objectOfObjects(const json::Value* value)
{
    // A single member that is no object empties the whole result. Otherwise the reference points
    // at the caller's value, which must outlive its use.
    if (value == nullptr || !value->is_object())
        return emptyObject();
    for (const auto& [key, member] : value->items())
        if (!member.is_object())
            return emptyObject();
    return *value;
}

// The mounts, ordered by their destination. The pointers lead into `record`, so they hold only
// while it lives unchanged. As with the bindings, one entry of the wrong type gives an empty list.
std::vector<const json::Value*> mountsOf(const json::Value& record)
{
    const json::Value* list = answer::array(record, "Mounts");
    if (list == nullptr)
        return {};
    std::vector<const json::Value*> mounts;
    for (const json::Value& mount : *list) {
        if (!mount.is_object())
            return {};
        mounts.push_back(&mount);
    }
    return answer::orderedBy(std::move(mounts),
                             [](const json::Value& mount) { return answer::text(mount, "Destination").value_or(""); });
}

SummaryCard containerCard(const json::Value& record)
{
    std::string name = answer::text(record, "Name").value_or("");
    const auto first = name.find_first_not_of('/');
    // The engine puts a slash before the name: in "/web" the first other character is at 1 and the
    // last at 3, so 3 - 1 + 1 characters give "web". A name that is empty or all slashes is caught
    // first, because substr would throw for a start of npos.
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('/') - first + 1);
    const json::Value* state = answer::object(record, "State");
    const json::Value* config = answer::object(record, "Config");
    return {
        .title = localized("Container"),
        .groups = {
            summaryLine(std::move(name), Look::headline),
            summaryLine(containerStateLabel(state ? answer::text(*state, "Status").value_or("") : std::string())),
            summaryLine("ID: " + std::string(characters::prefix(answer::text(record, "Id").value_or(""), 12))),
            summaryLine("Image: " +
                        (config ? answer::text(*config, "Image") : std::nullopt).value_or(std::string(missingValue)))}};
}

// One group per line. An empty list gets a placeholder line, so the card never has a title alone;
// of the two callers only the ports need this, since vmAttachment always returns lines.
SummaryCard linesCard(std::string title, const std::vector<std::string>& lines)
{
    SummaryCard card{.title = std::move(title)};
    if (lines.empty())
        card.groups.push_back(summaryLine(localized(missingValue)));
    for (const std::string& line : lines)
        card.groups.push_back(summaryLine(line));
    return card;
}

SummaryCard mountsCard(const json::Value& record)
{
    SummaryCard card{.title = localized("Mounts")};
    const auto mounts = mountsOf(record);
    if (mounts.empty())
        card.groups.push_back(summaryLine(localized(missingValue)));
    for (const json::Value* mount : mounts) {
        // A named volume is shown by its name, while a bind mount has none and is shown by its
        // source path.
        const std::string what =
            answer::text(*mount, "Name").value_or(answer::text(*mount, "Source").value_or(std::string(missingValue)));
        // Without a readable "RW" flag the mount is shown as "ro".
        const bool writable = answer::flag(*mount, "RW").value_or(false);
        card.groups.push_back(
            {.lines = {{.text = answer::text(*mount, "Destination").value_or(std::string(missingValue)),
                        .look = Look::bold},
                       {.text = what, .look = Look::secondary},
                       {.text = answer::text(*mount, "Type").value_or("") + " \u00b7 " + (writable ? "rw" : "ro"),
                        .look = Look::secondary}},
             .spacing = 2});
    }
    return card;
}

} // namespace

// The members are values, so a context does not follow later changes of the runtime; refresh takes
// a new one each time. A non-empty bridge ID is what makes the VM count as bridged.
ContainerSummaryContext ContainerSummaryContext::of(const RuntimeManager& runtime)
{
    return {.vmIPAddresses = runtime.vmIPAddresses(),
            .macIPAddress = runtime.macIPAddress(),
            .macIPv6Addresses = runtime.macIPv6Addresses(),
            .forwardedTCPPorts = runtime.forwardedTCPPorts(),
            .forwardedIPv6TCPPorts = runtime.forwardedIPv6TCPPorts(),
            .networks = runtime.networks(),
            .bridged = !runtime.activeBridgeID().empty()};
}

std::vector<std::string> portRows(const json::Value& ports, const ContainerSummaryContext& context)
{
    std::vector<std::string> rows;
    if (!ports.is_object())
        return rows;
    // The keys come in ascending byte order, so 443/tcp stands before 80/tcp.
    for (const auto& [key, value] : ports.items()) {
        const std::string protocol = protocolOf(key);
        for (const auto& [hostIP, hostPort] : bindings(value)) {
            const auto address = bindingAddress(hostIP, protocol, portNumber(hostPort), context);
            // IPv6 addresses go in brackets, as otherwise their own colons would run into the one
            // before the port.
            std::string row = !address                                  ? localized("Nicht verfügbar")
                              : address->find(':') != std::string::npos ? "[" + *address + "]"
                                                                        : *address;
            row += ":" + hostPort + " \u2192 " + key;
            if (hostIP == "::1" || hostIP.starts_with("127."))
                row += " \u00b7 " + localized("Nur innerhalb der VM");
            if (std::ranges::find(rows, row) == rows.end())
                rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<std::string> vmAttachment(const json::Value& networks, const ContainerSummaryContext& context)
{
    const std::string unavailable = localized("Nicht verfügbar");
    std::vector<std::string> lines{localized("VM-Anbindung: ") + (context.bridged ? "Bridge" : "NAT")};
    // The Mac's address is listed only under NAT, the one case in which bindingAddress may use it.
    if (!context.bridged)
        lines.push_back(localized("Mac-IPv4: ") + context.macIPAddress.value_or(unavailable));
    lines.push_back(localized("VM-IP: ") +
                    (context.vmIPAddresses.empty() ? unavailable : answer::joined(context.vmIPAddresses, ", ")));
    const json::Value& endpoints = objectOfObjects(&networks);
    if (endpoints.empty())
        lines.push_back(localized(missingValue));
    for (const auto& [name, endpoint] : endpoints.items())
        lines.push_back(networkRows(name, endpoint, context));
    return lines;
}

std::string networkRows(const std::string& name, const json::Value& endpoint, const ContainerSummaryContext& context)
{
    const auto id = answer::text(endpoint, "NetworkID");
    // The endpoint is matched by network ID or by name, so one without an ID still finds its
    // network. The first candidate that fits either way is taken.
    const auto network = std::ranges::find_if(context.networks, [&](const DockerNetwork& candidate) {
        return (id && candidate.Id == *id) || candidate.Name == name;
    });
    // A network the runtime does not list leaves the driver empty; its line then has no driver in
    // parentheses and calls the address internal.
    const std::string driver = network == context.networks.end() ? std::string() : network->Driver;
    std::string line = localized("Docker-Netzwerk: ") + name;
    // With host networking the container shares the VM's network stack and has no address of its
    // own to list.
    if (driver == "host" || name == "host")
        return line + " \u00b7 " + localized("Verwendet die VM-IP");
    // The default network "bridge" has the driver "bridge", so this avoids "bridge (bridge)".
    if (!driver.empty() && driver != name)
        line += " (" + driver + ")";
    std::vector<std::string> addresses;
    // The engine writes an empty string for an address that is not assigned, hence the second
    // test.
    for (const char* key : {"IPAddress", "GlobalIPv6Address"})
        if (auto address = answer::text(endpoint, key); address && !address->empty())
            addresses.push_back(std::move(*address));
    // These two drivers put the container on the parent interface's network with its own address,
    // while other drivers keep it on a network inside the VM.
    const bool direct = driver == "macvlan" || driver == "ipvlan";
    return line + " \u00b7 " + localized(direct ? "Direkte Container-IP" : "Interne Container-IP") + ": " +
           (addresses.empty() ? std::string(missingValue) : answer::joined(addresses, ", "));
}

// The pointers lead into `record`. Where a part is missing, the empty object takes its place: the
// ports card then shows its placeholder, and the networks card still tells how the VM is attached.
Summary containerSummaryCards(const json::Value& record, const ContainerSummaryContext& context)
{
    const json::Value* settings = answer::object(record, "NetworkSettings");
    const json::Value* portsObject = settings ? answer::object(*settings, "Ports") : nullptr;
    const json::Value* networks = settings ? answer::object(*settings, "Networks") : nullptr;
    return {
        containerCard(record),
        linesCard(localized("Veröffentlichte Ports"), portRows(portsObject ? *portsObject : emptyObject(), context)),
        linesCard(localized("Netzwerke"), vmAttachment(networks ? *networks : emptyObject(), context)),
        mountsCard(record)};
}

ContainerSummaryView::ContainerSummaryView(DashboardModel& model, const std::optional<std::string>& data,
                                           QWidget* parent)
    : QWidget(parent)
    , runtime_(model.runtime())
{
    setObjectName("containerSummary");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // This state is final for the widget: it connects to nothing and `cards_` stays null. When the
    // record arrives, DetailColumn sees another part identity and builds a new view.
    if (!data) {
        auto* row = new QHBoxLayout();
        row->addWidget(new Spinner(Spinner::Size::small, this));
        auto* loading = plainLabel(uiText("Lädt …"), this);
        loading->setObjectName("loading");
        row->addWidget(loading);
        row->addStretch(1);
        layout->addLayout(row);
        return;
    }
    record_ = answer::parseObject(*data);
    cards_ = new SummaryView(this);
    layout->addWidget(cards_);
    // `cards_` must exist by now, as refresh uses it unchecked; that is why the connection, too,
    // is made only on this path.
    refresh();
    // Only properties that can alter the cards cause a rebuild. With `this` as context, Qt drops
    // the connection when the view is destroyed.
    connect(&model.runtime(), &RuntimeManager::changed, this, [this](RuntimeProperty property) {
        switch (property) {
        case RuntimeProperty::vmIPAddresses:
        case RuntimeProperty::macIPAddress:
        case RuntimeProperty::macIPv6Addresses:
        case RuntimeProperty::forwardedTCPPorts:
        case RuntimeProperty::forwardedIPv6TCPPorts:
        case RuntimeProperty::networks:
        case RuntimeProperty::settings:
            refresh();
            break;
        default:
            break;
        }
    });
}

const Summary& ContainerSummaryView::summary() const
{
    // Static, so that the reference returned while loading stays valid.
    static const Summary none;
    return cards_ ? cards_->summary() : none;
}

void ContainerSummaryView::refresh()
{
    cards_->setSummary(containerSummaryCards(record_, ContainerSummaryContext::of(runtime_)));
}

} // namespace qb
