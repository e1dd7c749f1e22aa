// "settings.json" may have been damaged or written by another version. Whatever decodes must come
// back unchanged from the writer, and its network settings must give a guest document that is
// JSON, or one of the two documented failures.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/failure.h"
#include "shared/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qb::RuntimeSettings settings;
    try {
        settings = qb::json::decode<qb::RuntimeSettings>(bytes);
    } catch (const qb::json::Error&) {
        return 0;
    }
    try {
        if (qb::json::decode<qb::RuntimeSettings>(qb::json::write(settings.toJson())) != settings)
            std::abort();
    } catch (const qb::json::Error&) {
        // Texts that are not UTF-8 are refused by the writer; the reader refused them already.
        std::abort();
    }
    try {
        (void)qb::json::parse(settings.networkConfiguration().payload());
    } catch (const qb::AppFailure&) {
    }
    qb::VMNetworkSettings network = settings.networkConfiguration();
    network.suggestIPv4Gateway();
    settings.setAutomaticSharing(false, "/Volumes");
    return 0;
}
