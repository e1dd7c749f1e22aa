/*
 * Turns the guest service's health answer into summary cards and shows them in a widget.
 * guestSummaryCards puts a status card first, then a card per network interface, then the card of
 * the shares, each built by a helper of its own. The helpers only read the JSON they are given:
 * what is missing there becomes a default or a placeholder, so a poor answer still gives a page.
 * The view parses its string in the constructor, hands the finished cards to its SummaryView and
 * keeps no JSON.
 */
#include "app/dashboard/details/guest_summary.h"

#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "shared/texts.h"

namespace qb {

namespace {

using Look = SummaryLine::Look;

// The entries of a list that are all objects; none when one is not.
std::vector<const json::Value*> objects(const json::Value& value, std::string_view key)
{
    const json::Value* list = answer::array(value, key);
    if (list == nullptr)
        return {};
    // The pointers refer into the JSON value passed in, so they hold only while that value lives
    // unchanged.
    std::vector<const json::Value*> entries;
    for (const json::Value& entry : *list) {
        // One bad entry empties the whole result: a list of two objects and a number gives no
        // entries, not two.
        if (!entry.is_object())
            return {};
        entries.push_back(&entry);
    }
    return entries;
}

// eth0 and an interface without a name sort first.
std::string interfaceSortName(const json::Value& entry)
{
    const std::string name = answer::text(entry, "ifname").value_or("");
    // An empty string compares below every other name. That puts eth0 ahead of docker0, which
    // plain comparison would place before it.
    return name == "eth0" ? std::string() : name;
}

SummaryCard statusCard(const json::Value& health)
{
    // A flag that cannot be read counts as false, so an empty answer reads "Nicht bereit" and
    // "Nicht vorhanden".
    const bool ready = answer::flag(health, "ready").value_or(false);
    const bool socket = answer::flag(health, "dockerSocket").value_or(false);
    return {.title = localized("Gaststatus"),
            .groups = {
                {.lines = {{.text = localized(ready ? "Bereit" : "Nicht bereit"), .label = localized("Gastdienst")}}},
                {.lines = {{.text = localized(socket ? "Vorhanden" : "Nicht vorhanden"),
                            .label = localized("Docker-Socket")}}}}};
}

SummaryCard interfaceCard(const json::Value& entry)
{
    SummaryCard card{.title = answer::text(entry, "ifname").value_or(std::string(missingValue)), .groups = {}};
    const auto flags = answer::texts(entry, "flags").value_or(std::vector<std::string>{});
    // The whole string has to match: a list with LOWER_UP but no UP counts as disabled.
    const bool up = std::ranges::find(flags, "UP") != flags.end();
    card.groups.push_back(summaryLine(localized(up ? "Schnittstelle aktiviert" : "Schnittstelle deaktiviert")));
    bool addressed = false;
    for (const json::Value* address : objects(entry, "addr_info")) {
        // An optional without a value differs from both names, so an entry without a family is
        // skipped like one of another family.
        const auto family = answer::text(*address, "family");
        if (family != "inet" && family != "inet6")
            continue;
        card.groups.push_back(summaryLine(addressLine(*address)));
        addressed = true;
    }
    // Asks for shown addresses, not for entries: an interface whose entries were all skipped gets
    // this line too.
    if (!addressed)
        card.groups.push_back(summaryLine(localized("Keine IP-Adresse zugewiesen")));
    if (const auto hardware = answer::text(entry, "address"))
        card.groups.push_back(summaryLine("MAC: " + *hardware, Look::secondary));
    // Linux keeps an interface's MTU as an unsigned 32-bit number.
    if (const auto mtu = answer::integer(entry, "mtu", 0, std::numeric_limits<std::uint32_t>::max()))
        card.groups.push_back(summaryLine("MTU: " + std::to_string(*mtu), Look::secondary));
    return card;
}

SummaryCard sharesCard(const json::Value& health)
{
    SummaryCard card{.title = localized("Mac-Freigaben"), .groups = {}};
    const auto shares = answer::orderedBy(
        objects(health, "shares"), [](const json::Value& share) { return answer::text(share, "path").value_or(""); });
    if (shares.empty())
        card.groups.push_back(summaryLine(localized("Keine Freigaben gemountet")));
    for (const json::Value* share : shares) {
        // Without a readable flag the share is listed as "Lesen und Schreiben".
        const bool readOnly = answer::flag(*share, "readonly").value_or(false);
        card.groups.push_back({.lines = {{.text = answer::text(*share, "path").value_or(std::string(missingValue))},
                                         {.text = localized(readOnly ? "Schreibgeschützt" : "Lesen und Schreiben"),
                                          .look = Look::secondary}},
                               .spacing = 2});
    }
    return card;
}

} // namespace

std::string addressLine(const json::Value& address)
{
    std::string line = answer::text(address, "family") == "inet6" ? "IPv6: " : "IPv4: ";
    line += answer::text(address, "local").value_or(std::string(missingValue));
    // No address has a longer prefix than the 128 bits of IPv6.
    if (const auto length = answer::integer(address, "prefixlen", 0, 128))
        line += "/" + std::to_string(*length);
    return line;
}

Summary guestSummaryCards(const json::Value& health)
{
    // The first and last card do not depend on the interfaces; without any, the page consists of
    // these two.
    Summary cards{statusCard(health)};
    for (const json::Value* entry : answer::orderedBy(objects(health, "addresses"), interfaceSortName))
        cards.push_back(interfaceCard(*entry));
    cards.push_back(sharesCard(health));
    return cards;
}

GuestSummaryView::GuestSummaryView(DashboardModel& /*model*/, const std::string& data, QWidget* parent)
    : QWidget(parent)
    , cards_(new SummaryView(this))
{
    setObjectName("guestSummary");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cards_);
    // The parsed object lives until the end of this statement, and so do the pointers into it that
    // the helpers collect.
    cards_->setSummary(guestSummaryCards(answer::parseObject(data)));
}

} // namespace qb
