#pragma once

// The bundle's switch for bridged VM networking.

#include <string>

namespace qb {

// Whether "Info.json" in `resourcesFolder` holds "QuillbarrowNativeBridgeEnabled" as the Boolean
// true. A missing or unreadable file, a missing key or a value of another type gives false.
bool nativeBridgeEnabled(const std::string& resourcesFolder);

} // namespace qb
