// The guest service's answers as the runtime reads them: the health answer's capabilities, the
// mounted answer, the engine update's answers and its upgrade list. None may crash or hang, and an
// answer that is not JSON is refused with the reader's error, never with another one.

#include "app/runtime/guest_protocol.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qb;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (const auto health = healthObject(answer))
        (void)guestCapabilities(*health);
    (void)decodeShareMounts(answer);
    try {
        (void)engineVersionOf(answer);
        (void)engineUpdateProgressOf(answer);
        (void)parseAPKUpgrades(upgradeListOf(answer), "26.1.5");
    } catch (const json::Error&) {
    }
    (void)parseAPKUpgrades(answer, "26.1.5");
    return 0;
}
