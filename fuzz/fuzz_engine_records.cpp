// The engine's list replies and the guest's health answer come from inside the VM. Each input is
// read as every record list; whatever decodes must give its display values without a fault, and a
// health answer must give a browser address or one of the documented failures. The pretty printer
// must turn any bytes into valid UTF-8 text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/characters.h"
#include "shared/engine_records.h"
#include "shared/failure.h"
#include "shared/formatting.h"

namespace {

template <class T>
std::optional<T> tryDecode(std::string_view bytes)
{
    try {
        return qb::json::decode<T>(bytes);
    } catch (const qb::json::Error&) {
        return std::nullopt;
    }
}

void validUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = qb::characters::at(text, i);
        if (!c.valid)
            std::abort();
        i += c.size;
    }
}

void openPorts(const std::vector<qb::DockerPort>& ports, std::string_view health)
{
    for (const qb::DockerPort& port : qb::DockerPort::publishedTCP(ports)) {
        if (*port.PublicPort < 1 || *port.PublicPort > 65535)
            std::abort();
        try {
            const std::string url = port.browserURL(health);
            if (!url.ends_with(":" + std::to_string(*port.PublicPort)))
                std::abort();
        } catch (const qb::AppFailure&) {
        } catch (const qb::json::Error&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    validUtf8(qb::prettyJSON(bytes));

    if (const auto containers = tryDecode<std::vector<qb::DockerContainer>>(bytes)) {
        for (const qb::DockerContainer& container : *containers) {
            validUtf8(container.name());
            (void)container.usesVolume("data");
            for (const qb::DockerPort& port : container.Ports.value_or(std::vector<qb::DockerPort>{}))
                (void)port.label();
        }
    }
    if (const auto images = tryDecode<std::vector<qb::DockerImage>>(bytes)) {
        for (const qb::DockerImage& image : *images)
            (void)image.name();
    }
    (void)tryDecode<qb::VolumeList>(bytes);
    (void)tryDecode<std::vector<qb::DockerNetwork>>(bytes);

    const std::vector<qb::DockerPort> ports = {
        {.IP = "0.0.0.0", .PrivatePort = 80, .PublicPort = 8080, .Type = "tcp"},
        {.IP = "::", .PrivatePort = 443, .PublicPort = 8443, .Type = "tcp"},
    };
    openPorts(ports, bytes);
    return 0;
}
