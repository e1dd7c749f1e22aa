// The engine's answers to the resource actions as the runtime reads them: a log stream, a pull's
// progress, a network's inspect answer and the container list, and the address texts of the
// network form. None may crash or hang; a log comes back whole or as its frames' payloads, and
// every text shown is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/runtime/network_creation.h"
#include "app/runtime/network_rename.h"
#include "app/runtime/resource_requests.h"
#include "shared/characters.h"
#include "shared/failure.h"

namespace {

bool isValidUTF8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto character = qb::characters::at(text, i);
        if (!character.valid)
            return false;
        i += character.size;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qb;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);

    const auto logs = demultiplexedLogs(answer);
    if (logs != answer && logs.size() + 8 > answer.size())
        std::abort(); // payloads without at least one header
    if (!isValidUTF8(validUTF8(answer)))
        std::abort();
    if (const auto failure = pullFailure(answer); failure && !isValidUTF8(*failure))
        std::abort();
    (void)percentDecoded(answer);
    (void)parseIPv4CIDR(answer);
    (void)parseIPv6CIDR(answer);

    if (const auto document = json::tryParse(answer)) {
        try {
            (void)recoveryFileContents(networkRenamePayload(*document, "renamed"));
        } catch (const AppFailure&) {
        }
        try {
            (void)containersUseNetwork(*document, "n1", "old");
            (void)networkNameTaken(*document, "old");
        } catch (const AppFailure&) {
        }
    }

    NetworkCreation form;
    form.subnet = answer;
    form.gateway = answer;
    form.ipv6Enabled = true;
    form.ipv6Subnet = answer;
    try {
        (void)form.payload("n");
    } catch (const AppFailure&) {
    }
    return 0;
}
