/*
 * Checks a machine's configuration before it starts and handles the MAC addresses, CPU counts and
 * share keys in it. validate() goes through the fields in a fixed order and ends at the first
 * fault, because refuse() throws. Nothing is kept between calls.
 */
#include "platform/machine_configuration.h"

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>

#include "shared/characters.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {
namespace {

[[noreturn]] void refuse(std::string_view german, const std::string& detail = {})
{
    throw AppFailure(localized(german) + detail);
}

// stat() follows symbolic links, so a link to a regular file passes, while a folder or a device
// node is refused like a missing path.
void requireFile(const std::string& path)
{
    struct stat info{};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        refuse("Datei der VM fehlt: ", path);
}

// Linux interface names: 1 to 15 bytes, no "/", ":" or blank, not "." or "..".
bool isInterfaceName(std::string_view name)
{
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    return std::ranges::none_of(name, [](char c) {
        // As signed chars, bytes from 0x80 up would be negative and count as below the blank; the
        // cast lets them pass.
        return c == '/' || c == ':' || c == ',' || static_cast<unsigned char>(c) <= ' ' || c == 0x7f;
    });
}

} // namespace

std::optional<MacAddress> MacAddress::parse(std::string_view text)
{
    if (text.size() != 17)
        return std::nullopt;
    std::array<std::uint8_t, 6> bytes{};
    for (std::size_t i = 0; i < 6; ++i) {
        // Pair i starts at 3 * i and its colon stands at 3 * i + 2; the last pair, at 15 and 16,
        // has none. In "02:1a:…" pair 1 gives 1 << 4 | 10 = 26.
        const int high = characters::hexValue(text[i * 3]);
        const int low = characters::hexValue(text[i * 3 + 1]);
        if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != ':'))
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return MacAddress(bytes);
}

MacAddress MacAddress::randomLocallyAdministered()
{
    std::random_device random;
    std::array<std::uint8_t, 6> bytes{};
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random() & 0xff);
    // 0xff becomes 0xfe and 0x00 becomes 0x02, so the address is never zero and passes the checks
    // in validate().
    bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0xfc) | 0x02); // unicast, locally administered
    return MacAddress(bytes);
}

std::string MacAddress::text() const
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes_) {
        if (!text.empty())
            text += ':';
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

bool MacAddress::isZero() const
{
    return std::ranges::all_of(bytes_, [](std::uint8_t byte) { return byte == 0; });
}

unsigned clampCPUs(unsigned requested, const MachineLimits& limits)
{
    // With a minimum of 2 and a maximum of 1, a request for 4 drops to 1 and rises to 2;
    // std::clamp is undefined for such limits.
    return std::max(std::min(requested, limits.maximumCPUs), limits.minimumCPUs);
}

bool isShareKey(std::string_view key)
{
    // Refusing a leading dot also rules out "." and "..", which the character test below would let
    // through.
    if (key.empty() || key.size() > 64 || key.front() == '.')
        return false;
    return std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

void validate(const MachineConfiguration& configuration, const MachineLimits& limits)
{
    requireFile(configuration.kernel);
    requireFile(configuration.initialRamdisk);
    if (configuration.disks.empty())
        refuse("Die VM hat keine Systemdisk.");
    for (const auto& disk : configuration.disks)
        requireFile(disk);
    if (configuration.cpus < limits.minimumCPUs || configuration.cpus > limits.maximumCPUs)
        refuse("Ungültige Anzahl CPUs: ", std::to_string(configuration.cpus));
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    if (configuration.memoryBytes < 256 * mebibyte || configuration.memoryBytes > limits.maximumMemoryBytes ||
        configuration.memoryBytes % mebibyte != 0)
        refuse("Ungültige Speichergröße: ", std::to_string(configuration.memoryBytes / mebibyte) + " MiB");
    // The zero address has its group bit clear and so counts as unicast; it needs a test of its
    // own.
    if (!configuration.macAddress.isUnicast() || configuration.macAddress.isZero())
        refuse("Ungültige MAC-Adresse: ", configuration.macAddress.text());
    if (!configuration.bridge.empty() && !isInterfaceName(configuration.bridge))
        refuse("Netzwerkschnittstelle nicht verfügbar.");
    if (configuration.consoleLog.empty())
        refuse("Die VM hat kein Konsolenprotokoll.");
    std::set<std::string> keys;
    for (const auto& share : configuration.shares) {
        // insert() runs only for a well-formed key, and its `second` is false when an earlier
        // share has the same key.
        if (!isShareKey(share.key) || !keys.insert(share.key).second)
            refuse("Ungültiger Freigabeschlüssel: ", share.key);
        if (share.path.empty() || share.path.front() != '/')
            refuse("Freigabe fehlt: ", share.path);
    }
}

} // namespace qb
